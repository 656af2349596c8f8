// The message window: kinds, display time, staying messages, placement, shutdown, and
// messages handed over from another thread.
#include "dialogs/dlgapi.h"
#include "dialogs/eingabe.h"
#include "dialogs/msgapi.h"
#include "dialogs/msgwindow.h"
#include "dialogs/pictures.h"
#include "dialogs/translate.h"
#include "runtime/environment.h"
#include "runtime/programini.h"
#include "support_dialogs.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace dialogs;

// Lets MsgKind be held in a QVariant, which QTest data columns and QTEST need.
Q_DECLARE_METATYPE(dialogs::MsgKind)

namespace
{
// Long enough that no message goes away by itself during a test unless the test sets a shorter
// time.
constexpr int LongDisplayMs = 600000;

QSize screenSize()
{
    return QGuiApplication::primaryScreen()->geometry().size();
}

// Only counts pixels with alpha above 200, so transparent and faint edge pixels are ignored.
int countPixels(const QImage &img, const std::function<bool(QColor)> &match)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() > 200 && match(c)) ++n;
        }
    return n;
}
} // namespace

// The message window is one instance shared by all tests. init stops its timer, hides it, and
// resets the translator, placement, display time and log. Test order matters:
// hideWithoutWindowDoesNothing has to run first.
class TstMsgWindow : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> log;

private slots:
    // LogCapture collects the log lines that the message calls write.
    void initTestCase() { log = std::make_unique<LogCapture>(); }
    void cleanupTestCase()
    {
        log.reset();
        // MsgShutdown sets ProgramEnding, so it is cleared here and in init to keep later message
        // calls working.
        runtime::ProgramEnding = false;
    }

    void init()
    {
        runtime::ProgramEnding = false;
        // With an empty translator, titles are shown exactly as given.
        SetTranslator({});
        // 0,0 means centred, as placementRule shows.
        SetMsgPlacement(0, 0);
        SetMsgDisplayTime(LongDisplayMs);
        if (MsgWindow()) {
            MsgWindow()->timer().stop();
            MsgWindow()->hide();
        }
        log->restart();
    }

    // Must run first: no message has made the window yet.
    void hideWithoutWindowDoesNothing()
    {
        QVERIFY(!MsgWindow());
        MsgHide();
        QVERIFY(!MsgWindow());
        // Hiding before any message exists writes nothing to the log.
        QVERIFY(log->entries().isEmpty());
    }

    void kindsLookAndLog_data()
    {
        QTest::addColumn<int>("op"); // 0 MsgError, 1 MsgError staying, 2 MsgInfo
        QTest::addColumn<QString>("title");
        QTest::addColumn<QColor>("start");
        QTest::addColumn<QColor>("end");
        QTest::addColumn<int>("picture");
        QTest::addColumn<QColor>("textColor");
        QTest::addColumn<bool>("timerRuns");
        QTest::addColumn<QString>("logKind");
        // Error: red gradient, picture 0, red text, countdown running, logged as ErrInfo. A
        // staying error looks the same but without the countdown. Info: green gradient, picture 1,
        // black text, logged as Info.
        QTest::newRow("error") << 0 << " F e h l e r " << QColor(255, 128, 128) << QColor(255, 0, 0)
                               << 0 << QColor(255, 0, 0) << true << "ErrInfo";
        QTest::newRow("error staying")
            << 1 << " F e h l e r " << QColor(255, 128, 128) << QColor(255, 0, 0) << 0
            << QColor(255, 0, 0) << false << "ErrInfo";
        QTest::newRow("info") << 2 << " H i n w e i s " << QColor(0, 255, 128) << QColor(0, 255, 0)
                              << 1 << QColor(Qt::black) << true << "Info";
    }
    void kindsLookAndLog()
    {
        QFETCH(int, op);
        const QString text = QStringLiteral("Meldung Nr. %1").arg(op);
        if (op == 2)
            MsgInfo(text);
        else
            MsgError(text, op == 1);
        TFoMsg *w = MsgWindow();
        QVERIFY(w);
        // The window has to be visible before the call returns.
        QVERIFY(w->isVisible()); // on screen before the call returns
        QTEST(w->title(), "title");
        QTEST(w->headerStart(), "start");
        QTEST(w->headerEnd(), "end");
        QTEST(int(w->picture()), "picture");
        QTEST(w->textColor(), "textColor");
        QCOMPARE(w->messageLabel()->text(), text);
        QTEST(w->timer().isActive(), "timerRuns");
        QFETCH(QString, logKind);
        // Each message is logged exactly once, under its kind.
        QCOMPARE(log->entriesOfKind(logKind), QStringList{text});
    }

    void windowLayout()
    {
        MsgInfo(QStringLiteral("Aussehen"));
        TFoMsg *w = MsgWindow();
        // A frameless 739x171 window. The message label starts right of the picture area, at x =
        // PictureAreaWidth.
        QCOMPARE(w->size(), QSize(739, 171));
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w->messageLabel()->font().pixelSize(), 21);
        QCOMPARE(w->messageLabel()->alignment(), Qt::AlignCenter);
        QVERIFY(w->messageLabel()->wordWrap());
        QCOMPARE(w->messageLabel()->geometry().left(), TFoMsg::PictureAreaWidth);

        // The title strip: 15 bands from the start colour at the top to the end colour.
        MsgError(QStringLiteral("Farbverlauf"));
        // Grabs the header strip and samples column 1 from top to bottom; each colour change
        // starts a new band. HeaderSteps bands from (255,128,128) to (255,0,0) means a stepped
        // gradient.
        const QImage strip = w->grab(QRect(0, 0, w->width(), TFoMsg::HeaderHeight)).toImage();
        QList<QColor> bands;
        for (int y = 0; y < strip.height(); ++y) {
            const QColor c = strip.pixelColor(1, y);
            if (bands.isEmpty() || bands.last() != c) bands << c;
        }
        QCOMPARE(bands.size(), TFoMsg::HeaderSteps);
        QCOMPARE(bands.first(), QColor(255, 128, 128));
        QCOMPARE(bands.last(), QColor(255, 0, 0));
    }

    void picturesDrawnBySize()
    {
        const QImage hand = RaisedHandPicture().toImage();
        const QImage mark = ExclamationPicture().toImage();
        // Both pictures are drawn at 48x64.
        QCOMPARE(hand.size(), QSize(48, 64));
        QCOMPARE(mark.size(), QSize(48, 64));
        const int handRed = countPixels(
            hand, [](QColor c) { return c.red() > 150 && c.green() < 60 && c.blue() < 60; });
        const int markYellow = countPixels(
            mark, [](QColor c) { return c.red() > 200 && c.green() > 170 && c.blue() < 80; });
        // The thresholds are pixel counts out of 48*64 = 3072.
        QVERIFY2(handRed > 600, qPrintable(QString::number(handRed)));
        QVERIFY2(markYellow > 300, qPrintable(QString::number(markYellow)));
        // Each is mostly its own colour, not the other's.
        QCOMPARE(countPixels(hand, [](QColor c) { return c.green() > 170; }), 0);
    }

    void transientHidesAfterDisplayTime_data()
    {
        QTest::addColumn<int>("displayMs");
        // At 0 ms the window still appears, then goes once events run.
        QTest::newRow("0 ms: once the UI is idle") << 0;
        QTest::newRow("50 ms") << 50;
    }
    void transientHidesAfterDisplayTime()
    {
        QFETCH(int, displayMs);
        SetMsgDisplayTime(displayMs);
        MsgInfo(QStringLiteral("kurz"));
        TFoMsg *w = MsgWindow();
        QVERIFY(w->isVisible());
        // The countdown interval equals the display time in force.
        QCOMPARE(w->timer().interval(), displayMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 5000);
        // The timer is no longer running once the window has hidden itself.
        QVERIFY(!w->timer().isActive());
    }

    void replacementRestartsDisplayTime()
    {
        MsgInfo(QStringLiteral("erste"));
        TFoMsg *w = MsgWindow();
        // Let the first countdown run down a good second ...
        QTRY_VERIFY_WITH_TIMEOUT(w->timer().remainingTime() <= LongDisplayMs - 1000, 10000);
        // ... then a new message replaces everything and counts from its own start.
        MsgError(QStringLiteral("zweite"));
        // Replacing the message restarts the countdown: remainingTime is back above LongDisplayMs
        // - 1000. Kind and picture switch to the error's.
        QVERIFY(w->timer().isActive());
        QVERIFY(w->timer().remainingTime() > LongDisplayMs - 1000);
        QCOMPARE(w->text(), QStringLiteral("zweite"));
        QCOMPARE(w->kind(), MsgKind::Error);
        QCOMPARE(w->picture(), Picture::RaisedHand);
    }

    void stayingCancelsCountdownUntilHide()
    {
        SetMsgDisplayTime(50);
        MsgInfo(QStringLiteral("läuft ab"));
        TFoMsg *w = MsgWindow();
        QVERIFY(w->timer().isActive());
        // A staying error stops the countdown that the info started.
        MsgError(QStringLiteral("bleibt"), true);
        QVERIFY(!w->timer().isActive());
        // Staying means: still there once the earlier countdown would long have ended.
        QTest::qWait(200);
        QVERIFY(w->isVisible());
        // MsgHide does not hide at once: it restarts the countdown with the display time (50 ms
        // here), and the window goes when that runs out.
        MsgHide();
        QVERIFY(w->isVisible()); // goes only after the display time
        QVERIFY(w->timer().isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 5000);
    }

    // Staying errors that come together are all on show, each text whole, until clicked away;
    // a message that goes by itself comes and goes beside them; a fault that is over gives
    // its place to a notice.
    void stayingMessagesShownTogether()
    {
        SetMsgDisplayTime(50);
        const QString library = QStringLiteral(
            "LibTiepie konnte nicht initialisiert werden.<BR>libtiepie.so nicht gefunden, gesucht "
            "in: /home/operator/VRT/lib, /usr/lib/x86_64-linux-gnu, /usr/local/lib<BR>Grund: "
            "libtiepie.so: cannot open shared object file: No such file or directory");
        const QString device = QStringLiteral("Prüfgerät: Port /dev/ttyUSB0 nicht vorhanden");
        const QString panel = QStringLiteral("Bedienpanel: Port /dev/ttyUSB1 nicht vorhanden");
        // Three staying errors stack in one window, in the order sent.
        MsgError(library, true);
        MsgError(device, true);
        MsgError(panel, true);
        TFoMsg *w = MsgWindow();
        QVERIFY(w->isVisible());
        // Stored texts hold CRLF where the message had <BR>.
        auto shown = [](const QString &t) {
            QString s = t;
            return s.replace(QStringLiteral("<BR>"), QStringLiteral("\r\n"));
        };
        const QStringList three{shown(library), device, panel};
        QCOMPARE(w->texts(), three);
        // Every text whole: each label at least as high as its wrapped text, inside the window.
        const QList<QLabel *> labels = w->findChildren<QLabel *>(QStringLiteral("MsgLabel"));
        QCOMPARE(labels.size(), 3);
        for (const QLabel *l : labels) {
            QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(l->text()));
            QVERIFY(w->rect().contains(QRect(l->mapTo(w, QPoint(0, 0)), l->size())));
        }
        // The window grows by at least ClientHeight per message, and its width stays ClientWidth.
        QVERIFY(w->height() >= 3 * TFoMsg::ClientHeight);
        QCOMPARE(w->width(), TFoMsg::ClientWidth);

        // The same fault again is not shown twice; a notice goes by itself, the faults stay.
        MsgError(device, true);
        // The repeated device error is not added again. The info is appended last and leaves after
        // the display time, while the faults stay.
        MsgInfo(QStringLiteral("Scope initialisiert"));
        QCOMPARE(w->texts(), three + QStringList{QStringLiteral("Scope initialisiert")});
        QTRY_COMPARE_WITH_TIMEOUT(w->texts(), three, 5000);
        QTest::qWait(200);
        QVERIFY(w->isVisible());

        // The device port is back: its notice in its place, then the two others.
        QVERIFY(
            MsgInfoInstead(device, QStringLiteral("Prüfgerät: Port /dev/ttyUSB0 wieder bereit")));
        // The notice takes the device error's place at index 1, then leaves after its display
        // time.
        QCOMPARE(w->texts().at(1), QStringLiteral("Prüfgerät: Port /dev/ttyUSB0 wieder bereit"));
        QTRY_COMPARE_WITH_TIMEOUT(w->texts(), (QStringList{shown(library), panel}), 5000);
        // MsgInfoInstead returns false once the text it should replace is no longer shown.
        QVERIFY(!MsgInfoInstead(device, QStringLiteral("nochmals")));
        QVERIFY(w->isVisible());

        // A click hides the window with all its messages at once.
        QTest::mouseClick(w->messageLabel(), Qt::LeftButton);
        QVERIFY(!w->isVisible());
        // Clicked away is gone: the next message is alone, at the single size.
        MsgError(QStringLiteral("neu"), true);
        // After the click the list starts empty, so the window is back to its single size.
        QCOMPARE(w->texts(), QStringList{QStringLiteral("neu")});
        QCOMPARE(w->size(), QSize(TFoMsg::ClientWidth, TFoMsg::ClientHeight));
    }

    void clickHidesAtOnce()
    {
        MsgError(QStringLiteral("anklicken"), true);
        TFoMsg *w = MsgWindow();
        QTest::mouseClick(w->messageLabel(), Qt::LeftButton);
        QVERIFY(!w->isVisible());
        MsgInfo(QStringLiteral("wieder da"));
        // A click anywhere on the window, here at (5,100), also hides it.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 100));
        QVERIFY(!w->isVisible());
        QVERIFY(w->timer().isActive()); // a click leaves the countdown alone
    }

    void lineBreakInAnyCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("upper") << "eins<BR>zwei";
        QTest::newRow("lower") << "eins<br>zwei";
        QTest::newRow("mixed") << "eins<bR>zwei";
    }
    void lineBreakInAnyCase()
    {
        QFETCH(QString, text);
        MsgError(text);
        TFoMsg *w = MsgWindow();
        // <BR> in any letter case becomes CRLF in the stored text, and the label shows a plain LF.
        QCOMPARE(w->text(), QStringLiteral("eins\r\nzwei"));
        QCOMPARE(w->messageLabel()->text(), QStringLiteral("eins\nzwei"));
        // The log file blanks the line break's control characters.
        QCOMPARE(log->entriesOfKind(QStringLiteral("ErrInfo")),
                 QStringList{QStringLiteral("eins  zwei")});
    }

    void titlesTranslatedWhenShown()
    {
        MsgError(QStringLiteral("vorher"));
        QCOMPARE(MsgWindow()->title(), QStringLiteral(" F e h l e r "));
        // The translator is applied to the title when a message is shown. The spaced-out title
        // goes in as it is: " F e h l e r " becomes "[ F e h l e r ]".
        SetTranslator([](const QString &t) { return QStringLiteral("[") + t + u']'; });
        MsgError(QStringLiteral("nachher"));
        QCOMPARE(MsgWindow()->title(), QStringLiteral("[ F e h l e r ]"));
        QCOMPARE(MsgWindow()->text(), QStringLiteral("nachher")); // callers translate texts
    }

    void placementRule_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("current");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QPoint>("expected");
        const QSize s1024(1024, 768);
        // Centred: (1024/2 - 739/2, 768/2 - 171/2) = (512 - 369, 384 - 85) = (143, 299).
        QTest::newRow("centred on 1024x768") << s1024 << QPoint(7, 9) << 0 << 0 << QPoint(143, 299);
        // When only one coordinate is non-zero, it is set and the zero axis keeps the current
        // position. Only 0,0 centres.
        QTest::newRow("x only, top stays") << s1024 << QPoint(7, 9) << 100 << 0 << QPoint(100, 9);
        QTest::newRow("y only, left stays") << s1024 << QPoint(7, 9) << 0 << 50 << QPoint(7, 50);
        QTest::newRow("both") << s1024 << QPoint(7, 9) << 100 << 50 << QPoint(100, 50);
        // A negative coordinate counts as non-zero and is used as it is.
        QTest::newRow("negative is set") << s1024 << QPoint(7, 9) << -20 << 0 << QPoint(-20, 9);
        // Each half truncated on its own: 1023/2 - 739/2 = 511 - 369.
        QTest::newRow("odd screen") << QSize(1023, 767) << QPoint() << 0 << 0 << QPoint(142, 298);
        // On a screen narrower than the window, the left edge goes negative: 320 - 369 = -49.
        QTest::newRow("screen narrower than window")
            << QSize(640, 480) << QPoint() << 0 << 0 << QPoint(320 - 369, 240 - 85);
    }
    void placementRule()
    {
        QFETCH(QSize, screen);
        QFETCH(QPoint, current);
        QFETCH(int, x);
        QFETCH(int, y);
        QTEST(MsgPlacement(current, QSize(739, 171), screen, x, y), "expected");
    }

    void placementOfTheWindow()
    {
        const QSize s = screenSize();
        // The same centring formula, applied to the real primary screen.
        const QPoint centred(s.width() / 2 - 739 / 2, s.height() / 2 - 171 / 2);
        MsgInfo(QStringLiteral("mittig"));
        QCOMPARE(MsgWindow()->pos(), centred);
        SetMsgPlacement(100, 0);
        MsgError(QStringLiteral("links 100"));
        // x becomes 100, and y keeps the centred value the window already had.
        QCOMPARE(MsgWindow()->pos(), QPoint(100, centred.y()));
    }

    void placementReadAtModuleStart()
    {
        // The INI values are taken only by MsgModuleStart. Afterwards X=0 keeps the current left
        // edge and Y=40 sets the top.
        QVERIFY(runtime::ParamWriteInteger(QStringLiteral("PROGRAMM"),
                                           QStringLiteral("FehlerAnzeige_X"), 0));
        QVERIFY(runtime::ParamWriteInteger(QStringLiteral("PROGRAMM"),
                                           QStringLiteral("FehlerAnzeige_Y"), 40));
        MsgInfo(QStringLiteral("vorher"));
        const int left = MsgWindow()->x();
        MsgModuleStart();
        MsgInfo(QStringLiteral("aus der INI"));
        QCOMPARE(MsgWindow()->pos(), QPoint(left, 40));
    }

    void messageKeepsDialogActive()
    {
        bool dialogStillActive = false;
        bool messageShown = false;
        // ModalDriver runs the action while AskYesNo's dialog is open.
        ModalDriver driver([&](TFoEingabe *dlg) {
            QTRY_VERIFY(dlg->isActiveWindow());
            MsgError(QStringLiteral("während der Frage"));
            messageShown = MsgWindow()->isVisible();
            // Showing the message leaves the dialog active and still the open input dialog.
            dialogStillActive = dlg->isActiveWindow() && OpenInputDialog() == dlg;
            // Escape answers no, which AskYesNo returns as false.
            PressKey(dlg, Qt::Key_Escape);
        });
        QVERIFY(!AskYesNo(QStringLiteral("Weiter?")));
        QVERIFY(driver.acted());
        QVERIFY(messageShown);
        QVERIFY(dialogStillActive);
    }

    void fromAnotherThreadArrivesOnUiThread()
    {
        // A window made on demand by a request from another thread is made on the UI thread.
        delete MsgWindow();
        // MsgWindow() reports null after the delete, so the next message has to create a new
        // window.
        QVERIFY(!MsgWindow());
        std::thread worker([] { MsgError(QStringLiteral("Grenzwerteüberschreitung")); });
        worker.join();
        // The window appears while QTRY runs the UI thread's events, after the worker has ended.
        QTRY_VERIFY_WITH_TIMEOUT(MsgWindow() && MsgWindow()->isVisible(), 5000);
        TFoMsg *w = MsgWindow();
        QCOMPARE(w->thread(), QCoreApplication::instance()->thread());
        QCOMPARE(w->text(), QStringLiteral("Grenzwerteüberschreitung"));
        QCOMPARE(w->kind(), MsgKind::Error);
        QVERIFY(w->timer().isActive());

        // A staying error followed by a hide, both from one thread. They arrive in that order, so
        // the hide turns the countdown back on.
        std::thread infoAndHide([] {
            MsgError(QStringLiteral("bleibt vom Thread"), true);
            MsgHide();
        });
        infoAndHide.join();
        QTRY_COMPARE_WITH_TIMEOUT(w->text(), QStringLiteral("bleibt vom Thread"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(w->timer().isActive(), 5000); // the hide came after it
        // Both errors from the threads are logged once each, in the order sent.
        QCOMPARE(log->entriesOfKind(QStringLiteral("ErrInfo")),
                 QStringList({QStringLiteral("Grenzwerteüberschreitung"),
                              QStringLiteral("bleibt vom Thread")}));
    }

    // The acquisition thread reports while the UI thread shows messages of its own (each of
    // which lets events run): every message arrives once, each thread's in the order sent.
    // The worker is joined only afterwards, so ThreadSanitizer sees the hand-over itself.
    void manyFromAnotherThreadWhileUiShows()
    {
        // Every fifth message (i = 4, 9, ..., 39) is an info, so the worker sends 8 infos and 32
        // errors.
        constexpr int Sent = 40;
        std::atomic<int> posted{0};
        std::thread worker([&posted] {
            for (int i = 0; i < Sent; ++i) {
                if (i % 5 == 4)
                    MsgInfo(QStringLiteral("Thread-Hinweis %1").arg(i));
                else
                    MsgError(QStringLiteral("Thread-Fehler %1").arg(i));
                // The release store pairs with the acquire load in the QTRY. posted == Sent then
                // means every call on the worker has returned.
                posted.fetch_add(1, std::memory_order_release);
            }
        });
        QStringList ui;
        // Each UI message lets events run, so worker messages arrive interleaved with these.
        for (int i = 0; i < 10; ++i) {
            ui << QStringLiteral("UI-Fehler %1").arg(i);
            MsgError(ui.last());
        }
        // Log entries pad the kind to ten characters before ';', e.g. "ErrInfo   ;" and "Info
        // ;". Searching for ";Thread-" picks out the worker's entries.
        const auto fromWorker = [this] {
            QStringList out;
            for (const QString &e : log->entries())
                if (e.contains(QStringLiteral(";Thread-"))) out << e;
            return out;
        };
        QTRY_VERIFY_WITH_TIMEOUT(posted.load(std::memory_order_acquire) == Sent &&
                                     fromWorker().size() >= Sent,
                                 20000);
        worker.join();
        QStringList expected;
        for (int i = 0; i < Sent; ++i)
            expected << (i % 5 == 4 ? QStringLiteral("Info      ;Thread-Hinweis %1").arg(i)
                                    : QStringLiteral("ErrInfo   ;Thread-Fehler %1").arg(i));
        // Runs any events still pending, so a late duplicate would show up in the compare.
        QCoreApplication::processEvents(); // nothing else may come
        QCOMPARE(fromWorker(), expected);
        // The UI thread's errors are logged in their own order, unaffected by the worker's.
        QCOMPARE(log->entriesOfKind(QStringLiteral("ErrInfo")).filter(QStringLiteral("UI-")), ui);
        QCOMPARE(MsgWindow()->thread(), QCoreApplication::instance()->thread());
    }

    void shutdownFreezesEverything()
    {
        MsgError(QStringLiteral("vor dem Ende"));
        // MsgShutdown sets ProgramEnding and shows a fixed text as kind Shutdown, with the info
        // title, the exclamation picture and no countdown. It is logged as SysInfo.
        MsgShutdown();
        QVERIFY(runtime::ProgramEnding.load());
        TFoMsg *w = MsgWindow();
        QVERIFY(w->isVisible());
        QCOMPARE(w->text(), QStringLiteral("Programm wird beendet"));
        QCOMPARE(w->kind(), MsgKind::Shutdown);
        QCOMPARE(w->title(), QStringLiteral(" H i n w e i s "));
        QCOMPARE(w->picture(), Picture::Exclamation);
        QVERIFY(!w->timer().isActive());
        const QStringList before = log->entries();
        QCOMPARE(before.last(), QStringLiteral("SysInfo   ;Programm wird beendet"));

        // After shutdown, every message call is ignored, including hide and calls from another
        // thread: window, text, timer and log all stay as they were.
        MsgError(QStringLiteral("danach Fehler"));
        MsgError(QStringLiteral("danach bleibend"), true);
        MsgInfo(QStringLiteral("danach Hinweis"));
        MsgHide();
        std::thread worker([] { MsgError(QStringLiteral("danach vom Thread")); });
        worker.join();
        QCoreApplication::processEvents();
        QVERIFY(w->isVisible());
        QCOMPARE(w->text(), QStringLiteral("Programm wird beendet"));
        QVERIFY(!w->timer().isActive());
        QCOMPARE(log->entries(), before);
    }

    void shutdownTextTranslated()
    {
        // The shutdown text goes through the translator, both on screen and in the log.
        SetTranslator([](const QString &t) {
            return t == QStringLiteral("Programm wird beendet") ? QStringLiteral("Program ends")
                                                                : t;
        });
        MsgShutdown();
        QCOMPARE(MsgWindow()->text(), QStringLiteral("Program ends"));
        QCOMPARE(log->entriesOfKind(QStringLiteral("SysInfo")),
                 QStringList{QStringLiteral("Program ends")});
    }
};

// Creates the application object and runs the private slots in order, which
// hideWithoutWindowDoesNothing depends on.
QTEST_MAIN(TstMsgWindow)
#include "tst_msgwindow.moc"
