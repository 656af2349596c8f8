// The settings dialog wired into the program: its colours reach the real curve display, its
// take-over the scope settings, the chart definition file and the acquisition's flag.
#include "app/program.h"
#include "chart/arraycurve.h"
#include "chart/curvechart.h"
#include "chart/tfoxyt.h"
#include "core/hooks.h"
#include "core/sharedstate.h"
#include "dialogs/tzrtranslator.h"
#include "links/tfobedienpanel.h"
#include "links/tfomessgeraet.h"
#include "runtime/environment.h"
#include "runtime/hooks.h"
#include "runtime/programini.h"
#include "runtime/startup.h"
#include "scope/scopesettings.h"
#include "scope/tfoadc.h"
#include "settings/colorpicker.h"
#include "settings/programsettings.h"
#include "settings/tfovrtsetup.h"
#include "support_programwindows.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Imitates a person. setCurrentIndex alone does not emit activated, so the signal is emitted by
// hand. A missing colour fails the test before anything is changed.
void choose(settings::ColorPicker *p, qint32 colour)
{
    const int i = p->findData(colour);
    QVERIFY(i >= 0);
    p->setCurrentIndex(i);
    emit p->activated(i);
}
} // namespace

class TstSetupWiring : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    app::ProgramWindows w;

    // These three helpers read the colours straight from the chart that the main window shows.
    chart::CurveChart *chart() const { return w.main->xyChart; }
    QColor gridColour() const { return chart()->xAxis->grid()->pen().color(); }
    QColor curveColour() const { return chart()->Kennlinie()->pen().color(); }

private slots:
    void initTestCase()
    {
        // Set before the windows start so that the language is chosen during start-up.
        runtime::SetLanguageHook(app::InstallLanguage);
        QVERIFY(apptest::StartWindows(tmp, "[Threads]\r\nProgPriority=3\r\nProgAffinity=0\r\n",
                                      QStringLiteral("vrtsetup"), {QStringLiteral("TEST")},
                                      apptest::NoInstruments(), w));
        QCOMPARE(dialogs::CurrentLanguage(), 1031); // a new station stays German
    }

    void gridAtOnceCurveAfterTakeOver()
    {
        // Cleared first so that a true value after the take-over proves this take-over set it.
        core::ScopeSetupChanged.store(false);
        w.setup->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.setup));
        const QColor curveBefore = curveColour();
        choose(w.setup->EditFarbeGrid, 0xFFFFFF);
        choose(w.setup->EditFarbeKennlinie, 0x0000FF);
        // The grid colour applies as soon as it is picked. The curve colour must stay unchanged
        // until the dialog is closed.
        QCOMPARE(gridColour(), QColor(Qt::white));
        QCOMPARE(curveColour(), curveBefore);

        w.setup->EditSamplefreqDC->setCurrentText(QStringLiteral("625000"));
        // The close button is the take-over. It hides the dialog and pushes the pending settings
        // out.
        QTest::mouseClick(w.setup->CloseBtn, Qt::LeftButton);
        QVERIFY(!w.setup->isVisible());
        // The chosen value 0x0000FF, stored below as 255, is drawn as red, so these colour values
        // hold red in the lowest byte.
        QCOMPARE(curveColour(), QColor(Qt::red));
        QCOMPARE(scope::scopeSettings().SamplefreqDC.load(), 625000.0);
        QVERIFY(core::ScopeSetupChanged.load());
        QVERIFY(QFile::exists(chart::CurveChart::chartSettingsPath()));
        runtime::ReleaseProgramIni();
        QCOMPARE(runtime::ParamReadInteger("ADCSetup", "SamplefreqDC", 0), 625000);
        QCOMPARE(runtime::ParamReadInteger("Programm", "FarbeKennlinie", 0), 255);
    }

    void cleanupTestCase()
    {
        // The windows are destroyed before the runtime shuts down.
        app::DestroyWindows(w);
        runtime::Shutdown();
    }
};

QTEST_MAIN(TstSetupWiring)
#include "tst_setupwiring.moc"
