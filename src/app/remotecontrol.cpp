#include "app/remotecontrol.h"

#include "app/einstellungenpanel.h"
#include "app/elementidentity.h"
#include "app/operatorcommands.h"
#include "app/testparameters.h"
#include "chart/chartfigures.h"
#include "chart/chartreference.h"
#include "chart/curvechart.h"
#include "core/hooks.h"
#include "core/sharedstate.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "links/devicelink.h"
#include "links/panelline.h"
#include "links/tfomessgeraet.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"
#include "scpi/errors.h"
#include "series/seriesstorage.h"
#include "settings/tfovrtsetup.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>

namespace app
{

namespace
{
const QString Section = QStringLiteral("Fernsteuerung");
std::atomic<bool> remoteHeld{false};

remote::Outcome conflict(const QString &detail)
{
    return {scpi::SettingsConflict, detail, 0};
}

QString T(const char *german)
{
    return dialogs::Translate(QString::fromUtf8(german));
}
} // namespace

RemoteSettings ReadRemoteSettings()
{
    RemoteSettings s;
    s.active = runtime::ParamReadBool(Section, QStringLiteral("Aktiv"), false);
    s.address = runtime::ParamReadString(Section, QStringLiteral("Adresse"), s.address).trimmed();
    s.port =
        quint16(qBound(0, runtime::ParamReadInteger(Section, QStringLiteral("Port"), 5025), 65535));
    s.allowed = runtime::ParamReadString(Section, QStringLiteral("Erlaubt"), QString());
    return s;
}

bool RemoteHeld()
{
    return remoteHeld.load(std::memory_order_acquire);
}

bool RefusedWhileRemote(const links::PanelMessage &m)
{
    if (!RemoteHeld()) return false;
    using Kind = links::PanelMessage::Kind;
    const char code = m.code.toLatin1();
    if (m.kind == Kind::Press && (code == 'S' || code == 'F')) return false;
    dialogs::MsgError(T("Fernsteuerung aktiv: Einstellungen gesperrt, Lokal gibt sie frei"), false);
    return true;
}

RemoteControl::RemoteControl(const ProgramWindows &w, QObject *parent) : QObject(parent), w_(w)
{
    settings_ = ReadRemoteSettings();
    w_.commands->addStartCondition(
        [this](production::StartConditions &c) { c.remote = c.remote || remote_; });

    menuEntry_ = w_.main->xyChart->chartMenu()->addAction(T("Fernsteuerung zulassen"));
    menuEntry_->setCheckable(true);
    connect(menuEntry_, &QAction::toggled, this, [this](bool on) {
        runtime::ParamWriteBool(Section, QStringLiteral("Aktiv"), on);
        setActive(on);
    });

    // Plain while it lasts, at the head of the parameter panel; a click takes control back.
    indication_ = new QPushButton(T("Fernsteuerung aktiv, Klick: Lokal"), w_.main->einstellungen());
    indication_->setObjectName(QStringLiteral("Fernsteuerung"));
    indication_->setStyleSheet(
        QStringLiteral("QPushButton { background: #ffd000; color: black; font-weight: bold; }"));
    indication_->hide();
    if (auto *column = qobject_cast<QBoxLayout *>(w_.main->einstellungen()->layout()))
        column->insertWidget(0, indication_);
    connect(indication_, &QPushButton::clicked, this, &RemoteControl::takeLocal);
    // The settings dialog, F1, F3, K and the compensation box; the chart menu's entries that
    // change what a series measures or how it is judged are refused at the menu itself.
    w_.commands->setSettingsLock([this] {
        if (remote_) refuseLocalChange();
        return remote_;
    });
    w_.main->xyChart->chartMenu()->installEventFilter(this);

    connect(
        w_.main->xyChart->reference(), &chart::ChartReference::verdictChanged, this,
        [this](analysis::Verdict v, const analysis::DeviationFigures &) { referenceVerdict_ = v; });
    connect(w_.storage, &series::SeriesStorage::seriesStored, this,
            [this](const series::StoredSeries &s) {
                storedNow_ = true;
                const chart::ChartFigures *f = w_.main->xyChart->figures();
                lastRow_ = QStringList{s.stem,
                                       QString::number(s.number),
                                       s.when.toString(Qt::ISODateWithMs),
                                       RemoteVerdictWord(f->overall()),
                                       QString::number(f->figures().UBeiIref, 'g', 15),
                                       QString::number(f->figures().ILeck, 'g', 15),
                                       QString::number(f->figures().Alpha, 'g', 15),
                                       QString::number(f->figures().RDyn, 'g', 15),
                                       w_.identity ? w_.identity->series().elementId : QString()}
                               .join(QLatin1Char(';'));
            });
    // The unit's own reports, in their order: a series stopped at its first record begins
    // and ends between two looks at Beimmessen.
    connect(&w_.messgeraet->link(), &links::DeviceLink::answerDecoded, this,
            [this](const links::DeviceAnswer &a) {
                using M = links::DeviceAnswer::Measuring;
                if (a.measuring != M::Unchanged) ++reportsSeen_;
                if (a.measuring == M::Running) {
                    startPending_ = false;
                    running_ = true;
                } else if (a.measuring == M::Stopped && running_) {
                    running_ = false;
                    endReported_ = true;
                }
            });
    connect(&tick_, &QTimer::timeout, this, &RemoteControl::publish);
    tick_.setInterval(50);
    publish();
    if (settings_.active) {
        const QSignalBlocker quiet(menuEntry_);
        menuEntry_->setChecked(true);
        setActive(true);
    }
}

RemoteControl::~RemoteControl()
{
    // The server thread ends before anything it reaches goes.
    server_.reset();
    remoteHeld.store(false, std::memory_order_release);
}

void RemoteControl::log(const QString &text) const
{
    runtime::LogWrite(QStringLiteral("Remote"), text);
}

void RemoteControl::setActive(bool on)
{
    if (!on) {
        setRemote(false);
        if (server_) {
            server_.reset();
            aborts_.clear(); // their connections went with the server
            generation_.fetch_add(1, std::memory_order_acq_rel);
            log(QStringLiteral("Fernsteuerung aus"));
        }
        tick_.stop();
        publish();
        return;
    }
    if (server_) return;
    remote::ServerConfig c;
    QString bad;
    const auto allowed = remote::ParseAllowed(settings_.allowed, &bad);
    const QHostAddress address(settings_.address);
    QString problem;
    if (!allowed)
        problem = T("Fernsteuerung: Eintrag in Erlaubt ist keine Adresse: ") + bad;
    else if (address.isNull())
        problem = T("Fernsteuerung: Adresse ist keine gültige Adresse: ") + settings_.address;
    if (problem.isEmpty()) {
        c.address = address;
        c.port = settings_.port;
        c.allowed = *allowed;
        generation_.fetch_add(1, std::memory_order_acq_rel);
        server_ = std::make_unique<remote::Server>(*this, [this](const QString &t) { log(t); });
        const QString fault = server_->start(c);
        if (!fault.isEmpty()) {
            problem = T("Fernsteuerung: Port nicht nutzbar: ") + fault;
            server_.reset();
        }
    }
    if (!problem.isEmpty()) {
        // Said once, on screen and in the log; the menu entry shows it is off.
        dialogs::MsgError(problem, true);
        const QSignalBlocker quiet(menuEntry_);
        menuEntry_->setChecked(false);
        return;
    }
    tick_.start();
    publish();
}

void RemoteControl::takeLocal()
{
    if (remote_) log(QStringLiteral("Lokal: vom Bediener zurückgenommen"));
    setRemote(false);
    publish();
}

void RemoteControl::setRemote(bool on)
{
    remote_ = on;
    remoteHeld.store(on, std::memory_order_release);
    indication_->setVisible(on);
    for (QWidget *field :
         {static_cast<QWidget *>(w_.main->Testpfad), static_cast<QWidget *>(w_.main->Testheader),
          static_cast<QWidget *>(w_.main->LfdNr)})
        if (field) field->setEnabled(!on);
    // A settings dialog left open when the client took over shows, but changes nothing.
    if (w_.setup) w_.setup->setEnabled(!on);
}

void RemoteControl::refuseLocalChange() const
{
    dialogs::MsgError(T("Fernsteuerung aktiv: Einstellungen gesperrt, Lokal gibt sie frei"), false);
}

bool RemoteControl::eventFilter(QObject *watched, QEvent *event)
{
    auto *menu = qobject_cast<QMenu *>(watched);
    if (!remote_ || !menu) return QObject::eventFilter(watched, event);
    // A menu entry is taken on the button's release or on Enter; refused there, before its
    // dialog opens.
    QAction *a = nullptr;
    if (event->type() == QEvent::MouseButtonRelease) {
        a = menu->actionAt(static_cast<QMouseEvent *>(event)->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
            a = menu->activeAction();
    }
    static const QStringList locked{QStringLiteral("Setup1"), QStringLiteral("RezeptWaehlen1"),
                                    QStringLiteral("Referenzladen1"),
                                    QStringLiteral("Referenzentfernen1"),
                                    QStringLiteral("Referenztoleranz1")};
    if (!a || !a->isEnabled() || !locked.contains(a->objectName()))
        return QObject::eventFilter(watched, event);
    menu->close();
    refuseLocalChange();
    return true;
}

std::shared_ptr<const remote::Snapshot> RemoteControl::snapshot() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return snapshot_;
}

void RemoteControl::abortNow()
{
    // The unit stops now; the series' own stop follows on the UI thread.
    core::SendCommand(QStringLiteral("X"));
}

void RemoteControl::perform(const remote::Action &a, std::function<void(remote::Outcome)> done)
{
    // Called on the server thread: the action waits in the list, the call by name carries
    // nothing. The generation tells an action of a server the operator has since switched off
    // (its answer has no server left to go to).
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back({a, std::move(done), generation_.load(std::memory_order_acquire)});
    }
    QMetaObject::invokeMethod(this, "runPending", Qt::QueuedConnection);
}

void RemoteControl::runPending()
{
    std::vector<Pending> taken;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(pending_);
    }
    for (Pending &p : taken) {
        if (!server_ || p.generation != generation_.load(std::memory_order_acquire)) continue;
        const remote::Outcome o = run(p.action);
        publish();
        if (p.action.kind == remote::Action::Abort) {
            // Told when the unit has stopped (see settleAborts).
            if (aborts_.empty()) abortAsked_.start();
            aborts_.push_back(std::move(p.done));
            settleAborts();
            continue;
        }
        p.done(o);
    }
}

void RemoteControl::settleAborts()
{
    if (aborts_.empty()) return;
    // Stopped: the unit reports it, it owes no answer to a start or stop sent before, no start
    // of ours waits for its first report, and every report has been taken here (a series'
    // end counted before the next start). Until then a new start would meet the old one.
    const links::DeviceLink &link = w_.messgeraet->link();
    const bool stopped = !core::Beimmessen.load(std::memory_order_acquire) && !startPending_ &&
                         link.stateAnswersDue() == 0 && link.stateReports() == reportsSeen_;
    remote::Outcome o;
    if (!stopped) {
        if (abortAsked_.elapsed() < StartTimeoutMs) return;
        log(QStringLiteral("ABORt: die Einheit hat den Stopp nicht bestätigt"));
        o = {scpi::ExecutionError, QStringLiteral("the unit did not confirm the stop"), 0};
    }
    std::vector<std::function<void(remote::Outcome)>> told;
    told.swap(aborts_);
    for (auto &done : told)
        done(o);
}

remote::Outcome RemoteControl::run(const remote::Action &a)
{
    using K = remote::Action::Kind;
    const bool measuring = core::Beimmessen.load(std::memory_order_acquire);
    switch (a.kind) {
    case K::Abort:
        if (measuring) {
            w_.commands->StartStopSeries(production::StartSource::Remote);
        } else if (startPending_) {
            // Stopped before the unit began: the server's stop may have gone out before our
            // start, so the unit is told again after it. This series has ended all the same.
            core::SendCommand(QStringLiteral("X"));
            startPending_ = false;
            ++seriesEnded_;
        }
        return {};
    case K::Remote:
        if (!server_) return {scpi::ExecutionError, QStringLiteral("remote not allowed"), 0};
        if (!remote_) log(QStringLiteral("Fernsteuerung übernommen"));
        setRemote(true);
        return {};
    case K::Local:
        if (remote_) log(QStringLiteral("Lokal: vom Client zurückgegeben"));
        setRemote(false);
        return {};
    default:
        break;
    }
    if (!remote_) return conflict(QStringLiteral("station in local control (SYSTem:REMote)"));
    if (measuring || startPending_) return conflict(QStringLiteral("series running"));
    switch (a.kind) {
    case K::Initiate: {
        const QString refusal = w_.commands->StartStopSeries(production::StartSource::Remote);
        if (!refusal.isEmpty()) return conflict(refusal);
        log(QStringLiteral("INITiate: Serie gestartet"));
        startPending_ = true;
        startAsked_.start();
        return {0, {}, qint64(seriesEnded_)};
    }
    case K::Reset:
        return reset();
    case K::Store: {
        storedNow_ = false;
        log(QStringLiteral("MMEMory:STORe"));
        w_.storage->SpeichernbtnClick();
        if (!storedNow_) return {scpi::ExecutionError, QStringLiteral("series not stored"), 0};
        return {};
    }
    case K::ElementId: {
        if (!w_.identity) return {scpi::ExecutionError, QStringLiteral("no element identity"), 0};
        const QString refusal = w_.identity->offerId(a.text, production::StartSource::Remote);
        if (!refusal.isEmpty()) return {scpi::IllegalParameterValue, refusal, 0};
        log(QStringLiteral("ID ") + a.text);
        return {};
    }
    case K::Recipe: {
        if (!selectRecipe_)
            return {scpi::ExecutionError, QStringLiteral("recipe selection not available"), 0};
        const QString refusal = selectRecipe_(a.text);
        if (!refusal.isEmpty()) return {scpi::ExecutionError, refusal, 0};
        log(QStringLiteral("Rezept ") + a.text);
        return {};
    }
    default:
        return configure(a);
    }
}

remote::Outcome RemoteControl::configure(const remote::Action &a)
{
    using K = remote::Action::Kind;
    TestParameters *p = w_.main->params();
    if (!p) return {scpi::ExecutionError, QStringLiteral("station not ready"), 0};
    const qint32 v = qint32(a.value);
    // The knob's own step, by the difference to the value now.
    switch (a.kind) {
    case K::Element:
        p->StepMesselement(v - p->PotiMesselement.Value);
        break;
    case K::CurrentRange:
        p->StepStrombereich(v - p->PotiStrombereich.Value);
        break;
    case K::VoltageRange:
        p->StepSpannungsbereich(v - p->PotiSpannungsbereich.Value);
        break;
    case K::Rate:
        p->StepMessrate(v - p->PotiMessrate.Value);
        break;
    case K::CurrentLimit:
        p->StepStromlimit(v - p->PotiStromlimit.Value);
        break;
    case K::VoltageLimit:
        p->StepSpannungslimit(v - p->PotiSpannungslimit.Value);
        break;
    case K::Setpoint:
        p->StepSollwert(v - p->PotiSollwertSpannung.Value);
        break;
    case K::StartValue:
        p->StepStartwert(v - p->PotiStartwertSpannung.Value);
        break;
    case K::StepWidth:
        p->StepSchrittweite(v - p->PotiSchrittweiteSpannung.Value);
        break;
    case K::Mode:
        // As knob D's push: manual setpoint or the autostart ramp.
        p->DAktiv = v == 0 ? 0 : 1;
        p->RefreshParameterDisplay();
        break;
    default:
        return {scpi::ExecutionError, QStringLiteral("unknown action"), 0};
    }
    log(QStringLiteral("setting %1 = %2").arg(int(a.kind)).arg(a.value));
    return {};
}

remote::Outcome RemoteControl::reset()
{
    TestParameters *p = w_.main->params();
    if (!p) return {scpi::ExecutionError, QStringLiteral("station not ready"), 0};
    log(QStringLiteral("*RST"));
    // High voltage off, then the stored settings, sent to the unit as the knobs send them.
    core::SendCommand(QStringLiteral("X"));
    p->load();
    const qint32 a = p->AAktiv, b = p->BAktiv, c = p->CAktiv, d = p->DAktiv;
    p->StepStrombereich(0);
    p->StepSpannungsbereich(0);
    p->StepMessrate(0);
    p->StepMesselement(0);
    p->StepSollwert(0);
    p->AAktiv = a;
    p->BAktiv = b;
    p->CAktiv = c;
    p->DAktiv = d;
    p->RefreshParameterDisplay();
    return {};
}

} // namespace app
