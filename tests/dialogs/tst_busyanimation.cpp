// The busy window: one window reused by consecutive storing steps, painted before the caller
// goes on, a looping animation, retitling only from number 9 on, and nothing left on screen.
#include "dialogs/busyanimation.h"

#include <QtTest>

using namespace dialogs;

class TstBusyAnimation : public QObject
{
    Q_OBJECT
private slots:
    void init() { CreateBusyForm(); }
    void cleanup() { HideBusy(); }
    void cleanupTestCase() { DestroyBusyForm(); }

    void createdOnceAndReused()
    {
        TANIForm *f = BusyForm();
        QVERIFY(f);
        QCOMPARE(CreateBusyForm(), f);
        QVERIFY(!f->isVisible());
        QVERIFY(f->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(f->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)));

        ShowBusy(QStringLiteral("Speichere Kennlinie als CRV"), 5);
        // On screen and painted when ShowBusy returns, with the control's size as client area.
        QVERIFY(f->isVisible());
        QVERIFY(f->player()->isVisible());
        QCOMPARE(f->size(), f->player()->size());
        QCOMPARE(f->windowTitle(), QStringLiteral("Speichere Kennlinie als CRV"));
        ShowBusy(QStringLiteral("Speichere Kennlinie als CSV"), 5);
        QCOMPARE(BusyForm(), f);
        QCOMPARE(f->windowTitle(), QStringLiteral("Speichere Kennlinie als CSV"));
        HideBusy();
        QVERIFY(!f->isVisible());
        QVERIFY(!f->player()->isPlaying());
        QCOMPARE(f->player()->frame(), 0);
        // Hiding a hidden window changes nothing.
        HideBusy();
        QVERIFY(!f->isVisible());
    }

    // The animation runs on its own: the frames go round and start again at the first.
    void loopsWhileShown()
    {
        ShowBusy(QStringLiteral("Speichere letztes Bild als JPG"), 5);
        BusyPlayer *p = BusyForm()->player();
        QVERIFY(p->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(p->frame() == BusyPlayer::FrameCount - 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(p->frame() == 1, 10000);
        // The painted frames differ: something moves.
        const QImage a = p->grab().toImage();
        QTRY_VERIFY_WITH_TIMEOUT(p->grab().toImage() != a, 10000);
    }

    void numberNineOrMoreOnlyRetitles_data()
    {
        QTest::addColumn<bool>("shownBefore");
        QTest::newRow("window on screen") << true;
        QTest::newRow("window hidden") << false;
    }
    void numberNineOrMoreOnlyRetitles()
    {
        QFETCH(bool, shownBefore);
        if (shownBefore) ShowBusy(QStringLiteral("Speichere Kennlinie als JPG"), 5);
        ShowBusy(QStringLiteral("Anderer Titel"), 9);
        TANIForm *f = BusyForm();
        QCOMPARE(f->windowTitle(), QStringLiteral("Anderer Titel"));
        QCOMPARE(f->isVisible(), shownBefore);
        QVERIFY(!f->player()->isPlaying());
        QVERIFY(!f->player()->isVisible());
    }

    // Numbers outside 1..8 that are not retitles show the window without a moving picture.
    void numberZeroShowsStillWindow()
    {
        ShowBusy(QStringLiteral("Titel"), 0);
        QVERIFY(BusyForm()->isVisible());
        QVERIFY(!BusyForm()->player()->isPlaying());
    }
};

QTEST_MAIN(TstBusyAnimation)
#include "tst_busyanimation.moc"
