#include "app/tfovrt900.h"

#include <QAbstractEventDispatcher>

#include "app/einstellungenpanel.h"
#include "app/testparameters.h"
#include "chart/chartreference.h"
#include "chart/curvechart.h"
#include "chart/figurereadout.h"
#include "chart/verdictdisplay.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "dialogs/lamp.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "dialogs/windowtexts.h"
#include "runtime/environment.h"
#include "runtime/programini.h"
#include "runtime/strings.h"
#include "settings/programsettings.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

namespace app {

using runtime::ProgramEnding;

TFoVRT900::TFoVRT900(SpineHooks hooks, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("TFoVRT900"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192)); // silver
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(QFont(QStringLiteral("Arial"), 9));

    // 1. Flags of a fresh main window.
    firstActivationPending_ = true;
    core::Beimmessen.store(false, std::memory_order_release);
    ProgramEnding.store(false, std::memory_order_release);
    core::HS3ThreadEnded.store(true, std::memory_order_release);

    buildTopPanel();

    // 3. Not editing; test number 1.
    core::Editing.store(false, std::memory_order_release);
    LfdNr->setValue(1);

    // 4. The last test folder: folder part into Testpfad, the name into Testheader.
    const runtime::Environment &env = runtime::env();
    const QString lastPath =
        runtime::ParamReadString(QStringLiteral("Programm"), QStringLiteral("LetzterVersuchsPfad"),
                                 env.Datapath + runtime::PathSep +
                                     runtime::DateToYYYYMMDD(QDateTime::currentDateTime()))
            .trimmed();
    QString folder, name;
    if (runtime::SplitPathName(lastPath, folder, name)) {
        Testpfad->setText(folder);
        Testheader->setText(name);
    }

    // 5. Last test number; no storage stem yet.
    LfdNr->setValue(runtime::ParamReadInteger(QStringLiteral("Programm"),
                                              QStringLiteral("LetzteVersuchsNr"), 1));
    storageStem_.clear();

    // 6. The nine test parameters with their panel; the chart takes their axis ranges.
    xyChart = new chart::CurveChart(this);
    xyChart->setObjectName(QStringLiteral("xyChart"));
    xyChart->setMaxLabels(StromMax, SpannungMax);
    Referenzurteil->follow(xyChart->reference(), xyChart->figures());
    Kennwerte->follow(xyChart->figures());
    xyChart->setCompensationLabel(KompensationC);
    panel_ = new Einstellungen(this);
    // How the last series ended, at the foot of the parameter panel: the top row has no room
    // left on a 1280-pixel screen, the panel has room below its groups.
    Serienende = new QLabel(panel_);
    Serienende->setObjectName(QStringLiteral("Serienende"));
    dialogs::KeepText(Serienende);
    Serienende->setWordWrap(true);
    Serienende->setFrameShape(QFrame::Box);
    Serienende->setMargin(4);
    {
        QFont f = Serienende->font();
        f.setBold(true);
        Serienende->setFont(f);
    }
    Serienende->hide();
    if (auto *column = qobject_cast<QBoxLayout *>(panel_->layout()))
        column->addWidget(Serienende);
    params_ = new TestParameters(panel_, xyChart, this);

    // 7. Buffers, allocated once at full size.
    core::buffers().allocate();
    // Records reach the charts reduced to their pixel columns by a thread of its own, which
    // wakes the run loop once a record is reduced.
    if (!reducer_) {
        QAbstractEventDispatcher *ui = QAbstractEventDispatcher::instance(thread());
        reducer_ = std::make_unique<core::ScreenReducer>([ui] {
            if (ui) ui->wakeUp();
        });
    }

    // 8. Caption and tray hint.
    setWindowTitle(env.Produkinfo);

    // 9. Settings of this window.
    readSettings();

    // Layout: top panel, then chart with the parameter panel on its right.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(TopPanel);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(xyChart, 1);
    body->addWidget(panel_);
    outer->addLayout(body, 1);
    // A benchmark's floor: the window around the chart, the chart not shown (VRT900_HIDE_CHART).
    if (qEnvironmentVariableIsSet("VRT900_HIDE_CHART")) xyChart->hide();

    // 10. Parameters from the INI, shown.
    params_->load();

    // 11. The curve check box follows its setting.
    CheckKennlinieanzeigen->setChecked(settings::programSettings().KennlinieAnzeigen);
    Kompensation->setChecked(settings::programSettings().Kompensation);

    // 12. Chart definition and colours.
    xyChart->setUsefastpen(settings_.Usefastpen);
    xyChart->setSchussbild(settings_.Schussbild);
    xyChart->setMausbeimMessen(settings_.MausbeimMessen);
    xyChart->LoadChartSettings();
    xyChart->ApplyChartSettings();

    // 13. The start-up sequence about one second from now.
    Startuptimer.setSingleShot(true);
    Startuptimer.setTimerType(Qt::PreciseTimer);
    Startuptimer.setInterval(1000);
    connect(&Startuptimer, &QTimer::timeout, this, &TFoVRT900::StartupSequence);
    Startuptimer.start();

    StatusTimer.setInterval(1000);
    connect(&StatusTimer, &QTimer::timeout, this, [this] {
        if (hooks_.statusTick)
            hooks_.statusTick();
    });

    // 14. The start message that enters the run loop.
    QCoreApplication::postEvent(this, new QEvent(StartMessage));

    // 15. Focus on the top panel; an empty clipboard.
    TopPanel->setFocus();
    if (QClipboard *cb = QGuiApplication::clipboard())
        cb->clear();
}

TFoVRT900::~TFoVRT900() = default;

void TFoVRT900::buildTopPanel()
{
    TopPanel = new QFrame(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setFixedHeight(41);
    TopPanel->setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(TopPanel);
    row->setContentsMargins(6, 2, 6, 2);

    aktivlabel = new dialogs::Lamp(TopPanel);
    aktivlabel->setObjectName(QStringLiteral("aktivlabel"));
    aktivlabel->setToolTip(dialogs::Translate(QStringLiteral("Aktiv")));
    aktivlabel->setFixedSize(24, 24);
    row->addWidget(aktivlabel);

    auto label = [&](const QString &text) {
        auto *l = new QLabel(dialogs::Translate(text), TopPanel);
        row->addWidget(l);
        return l;
    };
    label(QStringLiteral("I"));
    StromMax = new QLabel(TopPanel);
    StromMax->setObjectName(QStringLiteral("StromMax"));
    StromMax->setMinimumWidth(70);
    row->addWidget(StromMax);
    label(QStringLiteral("gesamt"));
    label(QStringLiteral("U"));
    SpannungMax = new QLabel(TopPanel);
    SpannungMax->setObjectName(QStringLiteral("SpannungMax"));
    SpannungMax->setMinimumWidth(70);
    row->addWidget(SpannungMax);
    Referenzurteil = new chart::VerdictDisplay(TopPanel);
    row->addWidget(Referenzurteil);
    Kennwerte = new chart::FigureReadout(TopPanel);
    row->addWidget(Kennwerte);

    CheckKennlinieanzeigen = new QCheckBox(dialogs::Translate(QStringLiteral("&Kennlinie")), TopPanel);
    CheckKennlinieanzeigen->setObjectName(QStringLiteral("CheckKennlinieanzeigen"));
    row->addWidget(CheckKennlinieanzeigen);
    useCursor = new QCheckBox(dialogs::Translate(QStringLiteral("&Cursor")), TopPanel);
    useCursor->setObjectName(QStringLiteral("useCursor"));
    row->addWidget(useCursor);
    Kompensation = new QCheckBox(dialogs::Translate(QStringLiteral("Kompensation")), TopPanel);
    Kompensation->setObjectName(QStringLiteral("Kompensation"));
    Kompensation->setToolTip(dialogs::Translate(QStringLiteral("[ K ]  Kapazitiven Strom abziehen")));
    row->addWidget(Kompensation);
    KompensationC = new QLabel(TopPanel);
    KompensationC->setObjectName(QStringLiteral("KompensationC"));
    KompensationC->setMinimumWidth(80);
    row->addWidget(KompensationC);

    label(QStringLiteral("Pfad Datenablage"));
    Testpfad = new QLineEdit(TopPanel);
    Testpfad->setObjectName(QStringLiteral("Testpfad"));
    // The two name fields are what this row gives up on a narrow screen (they scroll); with
    // their minimums the whole row needs about 1 200 pixels in German and English, so the
    // window fits a 1280-pixel screen with the parameter panel whole.
    Testpfad->setMinimumWidth(TestpfadMinWidth);
    row->addWidget(Testpfad, 2);
    Testheader = new QLineEdit(TopPanel);
    Testheader->setObjectName(QStringLiteral("Testheader"));
    Testheader->setMinimumWidth(TestheaderMinWidth);
    row->addWidget(Testheader, 1);
    label(QStringLiteral("Index"));
    LfdNr = new QSpinBox(TopPanel);
    LfdNr->setObjectName(QStringLiteral("LfdNr"));
    LfdNr->setRange(1, 9999);
    row->addWidget(LfdNr);

    auto button = [&](const char *name, const QString &text, const QString &hint) {
        auto *b = new QPushButton(dialogs::Translate(text), TopPanel);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(dialogs::Translate(hint));
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        return b;
    };
    xytBtn = button("xytBtn", QStringLiteral("XYT"), QStringLiteral("[ F2 ]  xy-t-Darstellung"));
    Speichernbtn = button("Speichernbtn", QStringLiteral("Speichern"),
                          QStringLiteral("[ F3 ]  Messreihe speichern"));
    PrintBtn = button("PrintBtn", QStringLiteral("Print"),
                      QStringLiteral("[ F4 ]  Drucken Scopebild/Kennlinie"));
    CloseBtn = button("CloseBtn", QString(), QStringLiteral("[ ENDE ]  Programm beenden "));
    CloseBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(CloseBtn, &QPushButton::clicked, this, &TFoVRT900::CloseBtnClick);
}

void TFoVRT900::readSettings()
{
    const QString P = QStringLiteral("Programm");
    settings_.Usefastpen = runtime::ParamReadBool(P, QStringLiteral("Usefastpen"), true);
    settings_.Schussbild = runtime::ParamReadBool(P, QStringLiteral("Schussbild"), true);
    settings_.MausbeimMessen = runtime::ParamReadBool(P, QStringLiteral("MausbeimMessen"), true);
    settings_.Excelautomatisch = runtime::ParamReadBool(P, QStringLiteral("Excelautomatisch"), false);
    settings_.FTastenbelegung = runtime::ParamReadInteger(P, QStringLiteral("FTastenbelegung"), 4);
    settings_.ZeigeADCStatus = runtime::ParamReadBool(P, QStringLiteral("ZeigeADCStatus"), false);
    settings_.FragenBeimUeberschreiben =
        runtime::ParamReadBool(P, QStringLiteral("FragenBeimÜberschreiben"), true);
    // The curve display reads these two from the program settings record.
    settings::programSettings().Usefastpen = settings_.Usefastpen;
    settings::programSettings().Schussbild = settings_.Schussbild;
}

void TFoVRT900::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!(windowState() & Qt::WindowMaximized)) {
        setWindowState(windowState() | Qt::WindowMaximized);
        // Without a window manager nobody carries out the maximising: take the work area.
        if (const QScreen *s = screen())
            setGeometry(s->availableGeometry());
    }
}

void TFoVRT900::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && firstActivationPending_)
        firstActivation();
}

// The scope initialisation and the run loop must not wait for a window manager that delays
// or refuses the activation (focus-stealing prevention, another screen): once the shown window's
// event loop has nothing left to do, the first activation counts as done.
void TFoVRT900::TakeFirstActivationWhenIdle()
{
    if (firstActivationArmed_ || !firstActivationPending_)
        return;
    firstActivationArmed_ = true;
    auto take = [this] {
        if (firstActivationPending_ && !ProgramEnding.load(std::memory_order_acquire))
            firstActivation();
    };
    firstActivationDeadline_.setSingleShot(true);
    firstActivationDeadline_.setInterval(FirstActivationDeadlineMs);
    connect(&firstActivationDeadline_, &QTimer::timeout, this, take);
    firstActivationDeadline_.start();
    if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance(thread())) {
        auto conn = std::make_shared<QMetaObject::Connection>();
        // Not run inside aboutToBlock itself: the scope initialisation may process events.
        *conn = connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this, conn, take] {
            disconnect(*conn);
            QMetaObject::invokeMethod(this, take, Qt::QueuedConnection);
        });
    }
}

void TFoVRT900::firstActivation()
{
    firstActivationPending_ = false;
    firstActivationDeadline_.stop();
    if (hooks_.initScope)
        hooks_.initScope();
    firstActivationDone_ = true;
    // The start message may have arrived before the activation; it waited for this.
    if (startMessageWaiting_) {
        startMessageWaiting_ = false;
        QCoreApplication::postEvent(this, new QEvent(StartMessage));
    }
}

void TFoVRT900::customEvent(QEvent *e)
{
    if (e->type() != StartMessage)
        return QWidget::customEvent(e);
    if (!firstActivationDone_) {
        startMessageWaiting_ = true;
        return;
    }
    if (runLoopEntered_ || shutdownStarted_)
        return;
    // Not inside the start-up sequence (its message and its wait process events): the run loop
    // would never return to it, and the unit would never be connected. It comes after it.
    if (startupRunning_) {
        startMessageWaiting_ = true;
        return;
    }
    if (hooks_.runLoop)
        hooks_.runLoop();
    else
        RunLoop();
}

void TFoVRT900::CloseBtnClick()
{
    dialogs::MsgShutdown();
    ProgramEnding.store(true, std::memory_order_release);
    // Without the run loop nobody would stop the unit: run the shutdown from the event loop.
    if (!runLoopEntered_)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!runLoopEntered_)
                    ShutdownSequence();
            },
            Qt::QueuedConnection);
}

// A close request of the window manager (close shortcut, wmctrl, logout) is the close command;
// only the shutdown's own close ends the window.
void TFoVRT900::closeEvent(QCloseEvent *e)
{
    if (shutdownDone_) {
        e->accept();
        return;
    }
    e->ignore();
    if (!ProgramEnding.load(std::memory_order_acquire))
        CloseBtnClick();
}

} // namespace app
