// Storing and printing reached through the real main window: the store button and F3 with
// their questions while Editing stays set (also when the focus was in an input field), and
// F4 and the space key reaching the print-out.
#include "support_dialoganswers.h"
#include "app/operatorcommands.h"
#include "app/program.h"
#include "app/tfovrt900.h"
#include "chart/curvechart.h"
#include "chart/tfoxyt.h"
#include "core/sharedstate.h"
#include "dialogs/msgapi.h"
#include "dialogs/msgwindow.h"
#include "links/tfobedienpanel.h"
#include "links/tfomessgeraet.h"
#include "runtime/environment.h"
#include "runtime/hooks.h"
#include "runtime/programini.h"
#include "runtime/startup.h"
#include "scope/tfoadc.h"
#include "series/seriesstorage.h"
#include "settings/tfovrtsetup.h"
#include "support_dialoganswers.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TstStorageWiring : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    app::ProgramWindows w;

    QString data() const { return tmp.filePath(QStringLiteral("Daten")); }

private slots:
    void initTestCase()
    {
        const QString base = tmp.path() + QStringLiteral("/station/VRT");
        QDir().mkpath(base + QStringLiteral("/Config"));
        runtime::SetMessageBoxHook(
            [](const QString &, const QString &, const QStringList &) { return 1; });
        runtime::StartupOptions o;
        o.workingDir = base;
        o.programFilePath = tmp.path() + QStringLiteral("/bin/vrtstorage");
        o.arguments << QStringLiteral("TEST");
        QVERIFY(runtime::Startup(o));
        app::PrepareProcess();
        runtime::env().Datapath = data();

        app::SpineHooks hooks;
        hooks.initScope = [] {};
        w = app::CreateWindows(hooks);
        w.main->startupTimer().stop();
        // These tests drive the window themselves; the run loop is not entered.
        QCoreApplication::removePostedEvents(w.main, app::TFoVRT900::StartMessage);
        w.main->show();
        w.main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.main));
    }

    void cleanupTestCase()
    {
        app::DestroyWindows(w);
        runtime::Shutdown();
    }

    // Focus in the name field, store button: both questions run with Editing set.
    void storeButtonKeepsEditing()
    {
        w.main->Testheader->clear();
        w.main->LfdNr->setValue(12);
        w.main->Testheader->setFocus();
        QTRY_VERIFY(core::Editing.load());
        DialogAnswers answers;
        answers.text(QStringLiteral("Probe 7")).text(QStringLiteral("Titel"));
        w.main->Speichernbtn->click();
        QCOMPARE(answers.prompts,
                 (QStringList{"Dateiname für diesen Test", "Titel für diesen Test"}));
        QCOMPARE(answers.editingWhileOpen, (QList<bool>{true, true}));
        QVERIFY(!core::Editing.load());
        for (const char *suffix : {".xls", ".crv", ".csv", ".jpg", "xy.jpg"})
            QVERIFY2(
                QFile::exists(data() + QStringLiteral("/Probe 7_0012") + QLatin1String(suffix)),
                suffix);
        QCOMPARE(w.main->LfdNr->value(), 13);
        QCOMPARE(runtime::ParamReadInteger(QStringLiteral("Programm"),
                                           QStringLiteral("LetzteVersuchsNr"), 0),
                 13);
    }

    void f3Stores()
    {
        w.main->TopPanel->setFocus();
        DialogAnswers answers;
        answers.text(QStringLiteral("Titel 2"));
        QTest::keyClick(w.main->TopPanel, Qt::Key_F3);
        QCOMPARE(answers.prompts, QStringList{"Titel für diesen Test"});
        QVERIFY(QFile::exists(data() + QStringLiteral("/Probe 7_0013.crv")));
    }

    // A second store or a print-out requested while a store runs (a double click on
    // "Speichern", "Print", the panel's F key) arrives inside the store's question and is
    // ignored: one title question, each file written once, one number further.
    void oneStoreAtATime_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("second click on Speichern") << "store";
        QTest::newRow("click on Print") << "print";
        QTest::newRow("panel key F (print)") << "panel F";
    }
    void oneStoreAtATime()
    {
        QFETCH(QString, request);
        w.main->xyChart->setPrintChoice(chart::CurveChart::PrintCharacteristic);
        const auto noChoice =
            qScopeGuard([this] { w.main->xyChart->setPrintChoice(chart::CurveChart::PrintNone); });
        w.main->Testheader->setText(QStringLiteral("Doppel ") + request);
        w.main->LfdNr->setValue(20);
        w.main->TopPanel->setFocus();
        if (dialogs::MsgWindow())
            dialogs::MsgWindow()->setMessage(dialogs::MsgKind::Info, QString());
        QSignalSpy written(w.storage, &series::SeriesStorage::fileWritten);
        bool deliveredDuringStore = false;
        QMetaObject::invokeMethod(
            w.main,
            [&] {
                // The store has begun (its questions run with Editing set) and written nothing.
                deliveredDuringStore = core::Editing.load() && written.isEmpty();
                if (request == QStringLiteral("store"))
                    w.main->Speichernbtn->click();
                else if (request == QStringLiteral("print"))
                    w.main->PrintBtn->click();
                else
                    w.commands->FKeyAction();
            },
            Qt::QueuedConnection);
        {
            DialogAnswers answers;
            answers.text(QStringLiteral("Erster")).text(QStringLiteral("Zweiter"));
            w.main->Speichernbtn->click();

            QVERIFY(deliveredDuringStore);
            QCOMPARE(answers.prompts, QStringList{"Titel für diesen Test"});
            QCOMPARE(answers.unexpected, 0);
            QStringList files;
            for (const QList<QVariant> &args : written)
                files << QFileInfo(args.value(0).toString()).fileName();
            const QString stem = QStringLiteral("Doppel ") + request + QStringLiteral("_0020");
            QCOMPARE(files, (QStringList{stem + ".xls", stem + ".crv", stem + ".csv", stem + ".jpg",
                                         stem + "xy.jpg", stem + "_kennwerte.ini"}));
            QCOMPARE(w.main->LfdNr->value(), 21);
            QVERIFY(!dialogs::MsgWindow() ||
                    !dialogs::MsgWindow()->text().contains(QStringLiteral("Standarddrucker")));
            QVERIFY(!core::Editing.load());
            QVERIFY(core::LiveDisplay.load());
        }
        // Once the store is over, the next request is taken again.
        DialogAnswers next;
        next.cancel();
        w.main->Speichernbtn->click();
        QCOMPARE(next.prompts, QStringList{"Titel für diesen Test"});
    }

    // Space (FTastenbelegung 4) and F4 print by the choice: none yet, then the curve. With
    // a default printer the title question comes (cancelled here), without one the message.
    void spaceAndF4Print()
    {
        w.main->TopPanel->setFocus();
        QCOMPARE(w.main->mainSettings().FTastenbelegung, 4);
        if (dialogs::MsgWindow())
            dialogs::MsgWindow()->setMessage(dialogs::MsgKind::Info, QString());
        DialogAnswers answers;
        QTest::keyClick(w.main->TopPanel, Qt::Key_Space);
        QVERIFY(answers.prompts.isEmpty());
        QVERIFY(!dialogs::MsgWindow() || dialogs::MsgWindow()->text().isEmpty());

        w.main->xyChart->setPrintChoice(chart::CurveChart::PrintCharacteristic);
        const bool printer = !QPrinterInfo::defaultPrinter().isNull();
        DialogAnswers cancel;
        cancel.cancel();
        QTest::keyClick(w.main->TopPanel, Qt::Key_F4);
        if (printer) {
            QCOMPARE(cancel.prompts, QStringList{"Titel für diesen Test"});
        } else {
            QVERIFY(cancel.prompts.isEmpty());
            QVERIFY(dialogs::MsgWindow()->text().contains(QStringLiteral("kein Standarddrucker")));
        }
        QVERIFY(core::LiveDisplay.load());
    }
};

QTEST_MAIN(TstStorageWiring)
#include "tst_storagewiring.moc"
