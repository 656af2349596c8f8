// The program's texts in English: a station started with language 1033 goes through every
// window and dialog; every text shown must come from the shipped 1033.lng (a text missing
// there would be added to the station's copy of the file, and that is what fails here).
#include "app/operatorcommands.h"
#include "app/program.h"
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
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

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
