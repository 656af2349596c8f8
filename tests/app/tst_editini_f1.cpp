// F1 in the main window opens the parameter editor on the station's program INI, as the
// start-up left it; OK writes the edit back into TALVEK.INI.
#include "app/operatorcommands.h"
#include "app/program.h"
#include "chart/tfoxyt.h"
#include "links/tfobedienpanel.h"
#include "links/tfomessgeraet.h"
#include "paramedit/editini.h"
#include "paramedit/markup.h"
#include "paramedit/paramtree.h"
#include "paramedit/tfoparams.h"
#include "runtime/hooks.h"
#include "runtime/inistore.h"
#include "runtime/programini.h"
#include "runtime/startup.h"
#include "scope/tfoadc.h"
#include "settings/tfovrtsetup.h"

#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// Starts the runtime once in a station folder under a temporary directory, then presses F1 in the
// created windows and checks what the editor showed and what OK wrote back to TALVEK.INI.
class TstEditIniF1 : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    QString iniPath;

    // Reads TALVEK.INI as it is on disk now; an unreadable file gives an empty store, so later
    // lookups find nothing.
    runtime::IniStore fileStore() const
    {
        QFile f(iniPath);
        runtime::IniStore s;
        if (f.open(QIODevice::ReadOnly)) s.loadBytes(f.readAll());
        return s;
    }

private slots:
    void initTestCase()
    {
        const QString base = tmp.path() + QStringLiteral("/station/VRT");
        QDir().mkpath(base + QStringLiteral("/Config"));
        iniPath = base + QStringLiteral("/Config/TALVEK.INI");
        // Every message box is answered with 1 without being shown, so start-up never waits on
        // one.
        runtime::SetMessageBoxHook(
            [](const QString &, const QString &, const QStringList &) { return 1; });
        runtime::StartupOptions o;
        o.workingDir = base;
        o.programFilePath = tmp.path() + QStringLiteral("/bin/vrtf1");
        // Nothing writes TALVEK.INI beforehand; the test below expects start-up to have left
        // FTastenbelegung in it.
        QVERIFY(runtime::Startup(o));
        app::PrepareProcess();
    }

    void f1EditsTheProgramIni()
    {
        // Every instrument hook does nothing and acquisitionExists answers false, so creating the
        // windows opens no port and starts no acquisition.
        app::SpineHooks hooks;
        hooks.initScope = [] {};
        hooks.createAcquisition = [] {};
        hooks.acquisitionExists = [] { return false; };
        hooks.openDevicePort = hooks.closeDevicePort = [] {};
        hooks.openPanelPort = hooks.closePanelPort = [] {};
        app::ProgramWindows w = app::CreateWindows(hooks);

        const runtime::IniStore before = fileStore();
        QVERIFY(before.value(QStringLiteral("PROGRAMM"), QStringLiteral("FTastenbelegung")));
        QString caption;
        int sections = 0;
        // The work is posted with a zero timer so it runs once the opened editor handles events:
        // it reads the title and tree, sets FTastenbelegung to 2 and clicks OK.
        paramedit::SetEditorOpeningHook([&](paramedit::TFoParams *ed) {
            QTimer::singleShot(0, ed, [&, ed] {
                caption = ed->windowTitle();
                paramedit::ParamTree *t = ed->tree();
                sections = t->topLevelItemCount();
                QTreeWidgetItem *item =
                    t->findVariable(QStringLiteral("PROGRAMM"), QStringLiteral("FTastenbelegung"));
                // A missing variable leaves the file unchanged, so the comparison of the new value
                // fails.
                if (item)
                    item->setText(0,
                                  paramedit::ReplaceNodeValue(item->text(0), QStringLiteral("2")));
                ed->okButton()->click();
            });
        });
        QVERIFY(w.commands->handleKey(Qt::Key_F1, Qt::NoModifier));
        // Cleared so no later editor runs this lambda, whose references point into this function's
        // locals.
        paramedit::SetEditorOpeningHook({});

        QCOMPARE(caption, QStringLiteral("Talvek.ini"));
        // The editor's tree has one top-level item per section of the file.
        QCOMPARE(sections, int(before.sections().size()));
        const runtime::IniStore after = fileStore();
        QCOMPARE(after.value(QStringLiteral("PROGRAMM"), QStringLiteral("FTastenbelegung"))
                     .value_or(QString()),
                 QStringLiteral("2"));
        // Every other key is still there with its value.
        for (const runtime::IniStore::Section &s : before.sections()) {
            for (const QString &line : s.lines) {
                // A line without '=' gives eq -1; left(-1) and mid(0) both return the whole line,
                // so it is compared as its own key and value.
                const qsizetype eq = line.indexOf(u'=');
                const QString key = line.left(eq);
                if (key == QStringLiteral("FTastenbelegung")) continue;
                QCOMPARE(after.value(s.name, key).value_or(QStringLiteral("<none>")),
                         line.mid(eq + 1));
            }
        }
        app::DestroyWindows(w);
    }

    void cleanupTestCase() { runtime::Shutdown(); }
};

QTEST_MAIN(TstEditIniF1)
#include "tst_editini_f1.moc"
