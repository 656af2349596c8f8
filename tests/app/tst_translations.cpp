// The program's texts in English: a station started with language 1033 goes through every
// window and dialog; every text shown must come from the shipped 1033.lng (a text missing
// there would be added to the station's copy of the file, and that is what fails here).
// The results window and a replay follow a switch of language both ways; the simulator's panel
// window (its own table) and the refusal of --replay are English on an English station.
#include "../results/support_rows.h"
#include "app/einstellungenpanel.h"
#include "app/operatorcommands.h"
#include "app/program.h"
#include "app/replaymode.h"
#include "archive/h5archive.h"
#include "chart/curvechart.h"
#include "chart/tfoxyt.h"
#include "core/hooks.h"
#include "dialogs/dlgapi.h"
#include "dialogs/msgapi.h"
#include "dialogs/msgwindow.h"
#include "dialogs/translate.h"
#include "dialogs/tzrtranslator.h"
#include "dialogs/windowtexts.h"
#include "links/tfobedienpanel.h"
#include "links/tfomessgeraet.h"
#include "paramedit/editini.h"
#include "paramedit/paramtree.h"
#include "paramedit/tfoparams.h"
#include "results/resultsdb.h"
#include "results/resultswindow.h"
#include "runtime/environment.h"
#include "runtime/hooks.h"
#include "runtime/inistore.h"
#include "runtime/programini.h"
#include "runtime/startup.h"
#include "runtime/strings.h"
#include "scope/tfoadc.h"
#include "settings/tfovrtsetup.h"

#include <QApplication>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

namespace
{
runtime::IniStore loadIni(const QString &path)
{
    QFile f(path);
    runtime::IniStore s;
    if (f.open(QIODevice::ReadOnly)) s.loadBytes(f.readAll());
    return s;
}

QStringList keysOf(const runtime::IniStore &s)
{
    QStringList keys;
    for (const auto &sec : s.sections())
        for (const QString &line : sec.lines)
            keys << sec.name.toUpper() + u'/' + line.section(u'=', 0, 0).toUpper();
    return keys;
}

// Closes the next modal dialog as soon as it is open (cancel).
void closeNextModal()
{
    auto *t = new QTimer;
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, t, [t] {
        QWidget *m = QApplication::activeModalWidget();
        if (!m) return;
        t->stop();
        t->deleteLater();
        if (auto *d = qobject_cast<QDialog *>(m))
            d->reject();
        else
            m->close();
    });
    t->start();
}
// With VRT_MISSING_TEXTS set, the texts missing in 1033.lng are appended to that file, ready
// to be translated.
void dumpMissing(const QStringList &missing)
{
    const QString path = qEnvironmentVariable("VRT_MISSING_TEXTS");
    if (path.isEmpty() || missing.isEmpty()) return;
    QFile f(path);
    if (f.open(QIODevice::Append)) f.write((missing.join(u'\n') + u'\n').toUtf8());
}
} // namespace

class TstTranslations : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    QString base;
    app::ProgramWindows w;

    QString stationLng() const { return runtime::env().Resourcepath + QStringLiteral("/1033.lng"); }

    // Pictures for a person to look at, kept in the build folder.
    static QString shotFolder()
    {
        const QString folder = QStringLiteral(VRT_BIN_DIR "/screenshots");
        QDir().mkpath(folder);
        return folder;
    }
    static void shot(QWidget *w, const QString &name)
    {
        if (w->layout()) w->layout()->activate(); // texts just switched: their room too
        w->grab().save(shotFolder() + u'/' + name);
    }

    // The results window's texts a person sees, in the order of `expected` below.
    static QStringList resultsTexts(results::ResultsWindow *win)
    {
        auto *table = win->findChild<QTableWidget *>(QStringLiteral("Zeilen"));
        auto *hist = win->findChild<QCustomPlot *>(QStringLiteral("Histogramm"));
        auto *run = win->findChild<QCustomPlot *>(QStringLiteral("Verlauf"));
        QString status;
        for (QLabel *l : win->findChildren<QLabel *>())
            if (l->text().contains(QLatin1String(".csv"))) status = l->text();
        return {win->windowTitle(),
                win->findChild<QComboBox *>(QStringLiteral("Los"))->itemText(0),
                win->findChild<QComboBox *>(QStringLiteral("Urteil"))->itemText(0),
                table->horizontalHeaderItem(10)->text(), // "Urteil"
                hist->xAxis->label(),
                hist->yAxis->label(),
                run->xAxis->label(),
                win->findChild<QLabel *>(QStringLiteral("Kennzahlen"))->text().section(u' ', 0, 1),
                status.section(u' ', 0, 0)};
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        base = tmp.path() + QStringLiteral("/station/VRT");
        QDir().mkpath(base + QStringLiteral("/Config"));
        QFile f(base + QStringLiteral("/Config/TALVEK.INI"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[PROGRAMM]\r\nLanguage=1033\r\n[Threads]\r\nProgPriority=3\r\nProgAffinity=0\r\n");
        f.close();
        runtime::SetMessageBoxHook(
            [](const QString &, const QString &, const QStringList &) { return 1; });
        runtime::SetLanguageHook(app::InstallLanguage);
        runtime::StartupOptions o;
        o.workingDir = base;
        o.programFilePath = tmp.path() + QStringLiteral("/bin/vrttexts");
        o.arguments << QStringLiteral("TEST");
        QVERIFY(runtime::Startup(o));
        app::PrepareProcess();

        app::SpineHooks noInstruments;
        const auto nothing = [] {};
        noInstruments.openDevicePort = noInstruments.closeDevicePort = nothing;
        noInstruments.openPanelPort = noInstruments.closePanelPort = nothing;
        noInstruments.initScope = noInstruments.createAcquisition = nothing;
        w = app::CreateWindows(noInstruments);
        app::WireServices(w);
        w.main->startupTimer().stop();
    }

    // A new station gets the shipped files; it starts in the stored language.
    void stationStartsInEnglish()
    {
        QVERIFY(QFile::exists(stationLng()));
        QVERIFY(QFile::exists(runtime::env().Resourcepath + QStringLiteral("/1031.lng")));
        QCOMPARE(dialogs::CurrentLanguage(), 1033);
        QCOMPARE(w.setup->windowTitle(), QStringLiteral("Settings VRT900"));
        dialogs::TranslateAllWindows();
        QCOMPARE(w.main->Speichernbtn->text(), QStringLiteral("Save"));
    }

    // Switching languages changes the open main window and a message at once, both ways.
    void switchingChangesCaptionsAndMessages()
    {
        w.commands->StartStopSeries(); // no element chosen: a message
        dialogs::TFoMsg *msg = dialogs::MsgWindow();
        QVERIFY(msg);
        const QString english = msg->findChild<QLabel *>(QStringLiteral("MsgLabel"))->text();
        QVERIFY2(english.startsWith(QLatin1String("Select")), qPrintable(english));

        dialogs::SetLanguage(1031);
        QCOMPARE(w.main->Speichernbtn->text(), QStringLiteral("Speichern"));
        QCOMPARE(w.main->CheckKennlinieanzeigen->text(), QStringLiteral("&Kennlinie"));
        QCOMPARE(w.setup->windowTitle(), QStringLiteral("Einstellungen VRT900"));
        w.commands->StartStopSeries();
        QCOMPARE(msg->findChild<QLabel *>(QStringLiteral("MsgLabel"))->text(),
                 QStringLiteral("Wählen Sie ein Messelement aus !"));

        dialogs::SetLanguage(1033);
        QCOMPARE(w.main->Speichernbtn->text(), QStringLiteral("Save"));
        QCOMPARE(w.setup->windowTitle(), QStringLiteral("Settings VRT900"));
        QVERIFY(w.main->CheckKennlinieanzeigen->text() != QStringLiteral("&Kennlinie"));
    }

    // The rate and the element come from the station's lists as German words; they are shown
    // in the language of the moment (the default lists start at "1 aus 1" and "Aus").
    void rateAndElementFollowTheLanguage()
    {
        app::Einstellungen *panel = w.main->einstellungen();
        QLineEdit *rate = panel->field(app::ParamField::Messrate);
        QLineEdit *element = panel->field(app::ParamField::Messelement);
        QCOMPARE(rate->text(), QStringLiteral("1 of 1"));
        QCOMPARE(element->text(), QStringLiteral("Off"));
        dialogs::SetLanguage(1031);
        QCOMPARE(rate->text(), QStringLiteral("1 aus 1"));
        QCOMPARE(element->text(), QStringLiteral("Aus"));
        dialogs::SetLanguage(1033);
        QCOMPARE(rate->text(), QStringLiteral("1 of 1"));
        QCOMPARE(element->text(), QStringLiteral("Off"));
    }

    // The results window in English, then switched to German and back while it is open: list
    // entries, axis titles, the statistics line and the export's status line follow; the
    // table's column "Urteil" shares no text with the filter's label (no colon).
    void resultsWindowFollowsTheLanguage()
    {
        results::DatabaseConfig config;
        config.sqliteFile = tmp.filePath(QStringLiteral("results/Ergebnisse.sqlite"));
        {
            QString problem;
            QSqlDatabase db =
                results::OpenSqlite(config.sqliteFile, QStringLiteral("seed"), &problem);
            QVERIFY2(results::EnsureSchema(db, &problem), qPrintable(problem));
            for (int n = 1; n <= 2; ++n)
                QVERIFY2(results::InsertRow(db, SampleRow(QStringLiteral("L"), n), &problem),
                         qPrintable(problem));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));

        QCOMPARE(dialogs::CurrentLanguage(), 1033);
        results::ResultsWindow win(config, tmp.filePath(QStringLiteral("results")));
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        QTRY_VERIFY_WITH_TIMEOUT(!win.loading(), 20000);
        QVERIFY2(win.problem().isEmpty(), qPrintable(win.problem()));
        QCOMPARE(win.rows().size(), 2);
        const QString csv = tmp.filePath(QStringLiteral("results/rows.csv"));
        QSignalSpy exported(&win, &results::ResultsWindow::exported);
        win.exportCsv(csv);
        QVERIFY(exported.wait(20000));
        QCOMPARE(exported.at(0).at(1).toString(), QString());

        const QStringList english{QStringLiteral("Results"),
                                  QStringLiteral("(all lots)"),
                                  QStringLiteral("(all)"),
                                  QStringLiteral("Verdict"),
                                  QStringLiteral("U at Iref [V]"),
                                  QStringLiteral("Count"),
                                  QStringLiteral("Element (test order)"),
                                  QStringLiteral("Count: 2"),
                                  QStringLiteral("Exported:")};
        const QStringList german{QStringLiteral("Ergebnisse"),
                                 QStringLiteral("(alle Lose)"),
                                 QStringLiteral("(alle)"),
                                 QStringLiteral("Urteil"),
                                 QStringLiteral("U bei Iref [V]"),
                                 QStringLiteral("Anzahl"),
                                 QStringLiteral("Prüfling (Reihenfolge)"),
                                 QStringLiteral("Anzahl: 2"),
                                 QStringLiteral("Exportiert:")};
        QCOMPARE(resultsTexts(&win), english);
        shot(&win, QStringLiteral("results-english.png"));
        dialogs::SetLanguage(1031);
        QCOMPARE(resultsTexts(&win), german);
        shot(&win, QStringLiteral("results-german.png"));
        dialogs::SetLanguage(1033);
        QCOMPARE(resultsTexts(&win), english);
        win.hide();
    }

    // A replay's title says what is played in the language of the moment, both ways.
    void replayTitleFollowsTheLanguage()
    {
        auto file = std::make_shared<archive::ArchiveFile>();
        file->records.emplace_back();
        app::SetReplay(tmp.filePath(QStringLiteral("Serie_0001.h5")), file);
        app::WireReplay(w);
        const QString product = runtime::env().Produkinfo;
        QCOMPARE(w.main->windowTitle(), QStringLiteral("Replay: Serie_0001.h5 - ") + product);
        dialogs::SetLanguage(1031);
        QCOMPARE(w.main->windowTitle(), QStringLiteral("Wiedergabe: Serie_0001.h5 - ") + product);
        dialogs::SetLanguage(1033);
        QCOMPARE(w.main->windowTitle(), QStringLiteral("Replay: Serie_0001.h5 - ") + product);
        // The replay's notice comes with the next turn of the event loop.
        dialogs::TFoMsg *msg = dialogs::MsgWindow();
        QTRY_VERIFY(msg->findChild<QLabel *>(QStringLiteral("MsgLabel"))
                        ->text()
                        .startsWith(QLatin1String("Replay: Serie_0001.h5")));
    }

    // The simulator's panel window on an English station: its own table has every text it
    // shows (the run's VRT900_SIM_MISSING_TEXTS stays empty), the rate reads "1 of N".
    void simulatorPanelInEnglish()
    {
        const QString run = tmp.filePath(QStringLiteral("sim"));
        const QString shotFile = tmp.filePath(QStringLiteral("panel.png"));
        const QString missing = tmp.filePath(QStringLiteral("panel-missing.txt"));
        QProcess sim;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VRT900_SIM_PANEL_SHOT"), shotFile);
        env.insert(QStringLiteral("VRT900_SIM_MISSING_TEXTS"), missing);
        sim.setProcessEnvironment(env);
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(QStringLiteral(VRT_BIN_DIR "/sim/vrt900-sim"),
                  {QStringLiteral("--run-dir"), run, QStringLiteral("--panel-window"),
                   QStringLiteral("--station"), base});
        QVERIFY(sim.waitForStarted(10000));
        // The picture and its texts are written once the window shows the unit's state.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shotFile) || sim.state() == QProcess::NotRunning,
                                 30000);
        const QByteArray out = sim.readAllStandardOutput();
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            QVERIFY(sim.waitForFinished(10000));
        }
        QVERIFY2(QFile::exists(shotFile), out.constData());
        QFile texts(shotFile + QStringLiteral(".txt"));
        QVERIFY(texts.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(texts.readAll()).split(u'\n');
        QCOMPARE(lines.value(0), QStringLiteral("Operator panel (simulator)"));
        const QStringList unit = lines.filter(QRegularExpression(QStringLiteral("^Test unit: ")));
        QCOMPARE(unit.size(), 1);
        QVERIFY2(unit[0].contains(QRegularExpression(QStringLiteral(" · 1 of [0-9]+ · "))),
                 qPrintable(unit[0]));
        QFile notFound(missing);
        QVERIFY2(
            !notFound.exists() ||
                (notFound.open(QIODevice::ReadOnly) && notFound.readAll().isEmpty()),
            qPrintable(QStringLiteral("no English for: ") + QString::fromUtf8(notFound.readAll())));
        const QString kept = shotFolder() + QStringLiteral("/simulator-panel-english.png");
        QFile::remove(kept);
        QFile::copy(shotFile, kept);
    }

    // `vrt900 --replay` refuses a file that is no archive in the language of the working
    // folder's station, before any window exists.
    void replayRefusalInTheStationsLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("English station")
            << 1033 << QStringLiteral("The file is not a readable archive of a series");
        QTest::newRow("German station")
            << 1031 << QStringLiteral("Die Datei ist kein lesbares Archiv einer Messreihe");
    }
    void replayRefusalInTheStationsLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, refusal);
        QTemporaryDir station;
        QVERIFY(QDir().mkpath(station.filePath(QStringLiteral("Config"))));
        QFile ini(station.filePath(QStringLiteral("Config/TALVEK.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[PROGRAMM]\r\nLanguage=%1\r\n").arg(language).toLatin1());
        ini.close();
        QFile notAnArchive(station.filePath(QStringLiteral("Serie.h5")));
        QVERIFY(notAnArchive.open(QIODevice::WriteOnly));
        notAnArchive.write("no archive\n");
        notAnArchive.close();
        QProcess vrt;
        vrt.setWorkingDirectory(station.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        vrt.setProcessEnvironment(env);
        vrt.start(QStringLiteral(VRT_BIN_DIR "/src/app/vrt900"),
                  {QStringLiteral("--replay"), notAnArchive.fileName()});
        QVERIFY(vrt.waitForFinished(20000));
        QCOMPARE(vrt.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(vrt.readAllStandardError());
        QVERIFY2(err.startsWith(refusal), qPrintable(err));
        QVERIFY2(err.contains(notAnArchive.fileName()), qPrintable(err));
    }

    // Every window and dialog once; afterwards the station's file may hold no new key.
    void everyShownTextIsInTheShippedFile()
    {
        for (QWidget *tool :
             std::initializer_list<QWidget *>{w.messgeraet, w.bedienpanel, w.adc, w.xyt, w.setup}) {
            tool->show();
            QVERIFY(QTest::qWaitForWindowExposed(tool));
            tool->hide();
        }
        dialogs::TranslateAllWindows(); // the main window, shown or not
        for (QMenu *m : {w.main->xyChart->chartMenu(), w.commands->clipboardPopup()}) {
            m->popup(QPoint(10, 10));
            QTRY_VERIFY(m->isVisible());
            m->hide();
        }
        dialogs::MsgError(dialogs::Translate(QStringLiteral("Grenzwerteüberschreitung")), false);
        dialogs::MsgInfo(dialogs::Translate(QStringLiteral("Scope initialisiert")));
        dialogs::MsgHide();

        QString value = QStringLiteral("x");
        closeNextModal();
        dialogs::AskInput(QStringLiteral("?"), value);
        closeNextModal();
        dialogs::AskYesNo(QStringLiteral("?"));
        closeNextModal();
        dialogs::AskWarning(QStringLiteral("!"));
        closeNextModal();
        dialogs::ShowNotice(QStringLiteral("."));
        closeNextModal();
        dialogs::ChooseLanguage();
        closeNextModal();
        w.main->xyChart->Grafikeinstellen1Click();

        // The parameter editor (F1) and its pop-up menu.
        bool editorShown = false, menuShown = false;
        paramedit::SetEditorOpeningHook([&](paramedit::TFoParams *ed) {
            QTimer::singleShot(0, ed, [&, ed] {
                editorShown = ed->isVisible();
                ed->tree()->setCurrentItem(ed->tree()->topLevelItem(0));
                QMenu *m = ed->popupMenu();
                m->popup(QPoint(10, 10));
                QTRY_VERIFY(m->isVisible());
                menuShown = true;
                m->hide();
                ed->escButton()->click();
            });
        });
        QVERIFY(!paramedit::EditProgramIni());
        paramedit::SetEditorOpeningHook({});
        QVERIFY(editorShown);
        QVERIFY(menuShown);

        // Refused take-over: the message goes through the program's message box.
        w.setup->show();
        w.setup->EditSamplefreqDC->setCurrentText(QStringLiteral("1,5"));
        QVERIFY(!w.setup->takeOver());
        w.setup->hide();

        dialogs::LanguageWindow()->manager().flush();
        QFile shipped(QStringLiteral(":/lang/1033.lng"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        runtime::IniStore ship;
        ship.loadBytes(shipped.readAll());
        const QStringList shippedKeys = keysOf(ship);
        QStringList missing;
        const runtime::IniStore station = loadIni(stationLng());
        for (const auto &sec : station.sections())
            for (const QString &line : sec.lines)
                if (!shippedKeys.contains(sec.name.toUpper() + u'/' +
                                          line.section(u'=', 0, 0).toUpper()))
                    missing << u'[' + sec.name + QStringLiteral("] ") + line;
        dumpMissing(missing);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("\n") + missing.join(u'\n')));
    }

    // Texts the program composes at run time: every literal handed to Translate is in the file.
    void everyTranslatedLiteralIsInTheShippedFile()
    {
        QFile shipped(QStringLiteral(":/lang/1033.lng"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        runtime::IniStore ship;
        ship.loadBytes(shipped.readAll());
        // Translate(QStringLiteral("...")) with the literal's escapes kept, and the short
        // T("...") wrappers some files use around Translate.
        const QRegularExpression call(QStringLiteral(
            "(?:Translate\\(\\s*QStringLiteral\\(|\\bT\\()\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\s*\\)"));
        QStringList missing;
        int found = 0;
        QDirIterator it(QStringLiteral(VRT_SOURCE_DIR "/src"), {QStringLiteral("*.cpp")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString code = QString::fromUtf8(f.readAll());
            for (auto m = call.globalMatch(code); m.hasNext();) {
                const QString text = m.next().captured(1);
                ++found;
                const QString key = runtime::TextToIdentifier(text);
                if (!key.isEmpty() && !ship.value(dialogs::GlobalSection, key))
                    missing << QStringLiteral("[Global] %1=%2").arg(key, text);
            }
        }
        QVERIFY(found > 10);
        dumpMissing(missing);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("\n") + missing.join(u'\n')));
    }

    void cleanupTestCase()
    {
        app::DestroyWindows(w);
        runtime::Shutdown();
    }
};

QTEST_MAIN(TstTranslations)
#include "tst_translations.moc"
