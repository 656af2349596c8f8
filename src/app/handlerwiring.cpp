#include "app/handlerwiring.h"

#include "app/operatorcommands.h"
#include "app/program.h"
#include "app/setupnotices.h"
#include "app/tfovrt900.h"
#include "chart/chartfigures.h"
#include "chart/curvechart.h"
#include "core/hooks.h"
#include "core/sharedstate.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "handler/modbuslink.h"
#include "production/handshake.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"

#include <QBoxLayout>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

namespace app
{

namespace
{

using dialogs::Translate;
using production::Handshake;

const QString LogKind = QStringLiteral("Handler");
const QString Part = QStringLiteral("handler");
// A start the unit did not take up (no "Z1") within this long ends the handshake as n.i.O.
constexpr int StartTakenMs = 3000;
// A series the interlock cut short has ended once the unit has stopped measuring this long; its
// figures may never reach an end of their own (stopped before the ramp showed one).
constexpr int CutSettleMs = 1000;

class HandlerStation : public QObject
{
public:
    HandlerStation(const handler::HandlerSettings &s, OperatorCommands *commands,
                   chart::ChartFigures *figures, QLabel *state, QObject *parent)
        : QObject(parent), s_(s), commands_(commands), figures_(figures), state_(state),
          handshake_(s.testEndPulseMs), notices_(new SetupNotices(this))
    {
        if (!s.problems.isEmpty()) {
            problem_ = QStringLiteral("Handler nicht verwendbar: Abschnitt Handler in "
                                      "Config/TALVEK.INI prüfen");
            dialogs::MsgError(Translate(problem_) + QStringLiteral("<BR>") +
                                  s.problems.join(QStringLiteral("<BR>")),
                              true);
        }
        commands_->addStartCondition([this](production::StartConditions &c) {
            c.handlerActive = true;
            c.interlockClosed = link_ && link_->interlockClosed();
            c.handlerProblem = problem_;
        });
        clock_.start();
        if (!problem_.isEmpty()) {
            showState();
            return;
        }
        // The interlock's stop is the limit stop's, written to the unit from the link's thread:
        // "X", and in autostart the setpoint back to zero.
        link_ = new handler::ModbusLink(
            s,
            [] {
                core::SendCommand(QStringLiteral("X"));
                if (core::Autostart.load(std::memory_order_acquire))
                    core::SendCommand(QStringLiteral("S0"));
            },
            this);
        link_->setMeasuring([] { return core::Beimmessen.load(std::memory_order_acquire); });
        connect(link_, &handler::ModbusLink::inputsChanged, this, &HandlerStation::onInputs);
        connect(link_, &handler::ModbusLink::faultChanged, this, &HandlerStation::onFault);
        connect(link_, &handler::ModbusLink::interlockStopped, this, [this] {
            cutShort_ = true;
            dialogs::MsgError(Translate(QStringLiteral("Verriegelung offen: Serie gestoppt")),
                              false);
        });
        connect(&follow_, &QTimer::timeout, this, &HandlerStation::follow);
        follow_.start(10);
        link_->setOutputs(handshake_.outputs(false, false));
        link_->start();
        showState();
    }

    ~HandlerStation() override
    {
        if (link_) link_->stop();
    }

private:
    void onInputs(bool closed, bool start)
    {
        showState();
        switch (handshake_.startInput(start, closed)) {
        case Handshake::StartAction::None:
            break;
        case Handshake::StartAction::IgnoredTesting:
            runtime::LogWrite(LogKind, QStringLiteral("START während einer Serie ignoriert"));
            break;
        case Handshake::StartAction::IgnoredInterlock:
            runtime::LogWrite(LogKind, QStringLiteral("START bei offener Verriegelung ignoriert"));
            break;
        case Handshake::StartAction::Start:
            if (core::Beimmessen.load(std::memory_order_acquire)) {
                // Started by the operator meanwhile: asking now would stop it.
                runtime::LogWrite(LogKind, QStringLiteral("START während einer Serie ignoriert"));
                break;
            }
            // Armed before the start: an opening from here on stops the unit.
            link_->setArmed(true);
            if (!commands_->StartStopSeries(production::StartSource::Handler).isEmpty()) {
                link_->setArmed(false);
                break;
            }
            began();
            break;
        }
        follow();
    }

    void began()
    {
        handshake_.seriesStarted();
        link_->setArmed(true);
        seenMeasuring_ = false;
        cutShort_ = false;
        startedAt_.start();
        idleSince_.invalidate();
    }

    void follow()
    {
        const bool measuring = core::Beimmessen.load(std::memory_order_acquire);
        // A series the operator started: the handler sees it busy too. Not a measuring state
        // the unit reports once more after a limit stop (a ramp step's "O" crossing the stop):
        // the stop's flag stays until the next start clears it.
        if (measuring && handshake_.state() == Handshake::State::Ready &&
            !core::LimitStop.load(std::memory_order_acquire))
            began();
        if (handshake_.state() == Handshake::State::Testing) {
            if (measuring) {
                seenMeasuring_ = true;
                idleSince_.invalidate();
            } else if (!idleSince_.isValid()) {
                idleSince_.start();
            }
            const bool ended = seenMeasuring_ && !measuring && figures_ &&
                               figures_->seriesEnd() != analysis::SeriesEnd::Running &&
                               !core::NewData.load(std::memory_order_acquire);
            const bool notTaken =
                !seenMeasuring_ && !measuring && startedAt_.elapsed() > StartTakenMs;
            const bool stoppedOpen = cutShort_ && !measuring && idleSince_.isValid() &&
                                     idleSince_.elapsed() > CutSettleMs;
            if (ended || notTaken || stoppedOpen) sort(ended);
        }
        handshake_.tick(clock_.elapsed());
        link_->setOutputs(handshake_.outputs(link_->interlockClosed(), measuring));
    }

    void sort(bool measured)
    {
        link_->setArmed(false);
        // Open now: the series was cut short, also when the stop's notice is still on its way.
        if (!link_->interlockClosed()) cutShort_ = true;
        production::Sorting sorting;
        if (measured && figures_)
            sorting = production::SortElement(figures_->figures(), figures_->overall(), !cutShort_,
                                              s_.bins);
        // Cut short in autostart: a ramp step may have crossed the stop; the setpoint goes back
        // to zero as after a limit stop.
        if (cutShort_ && core::Autostart.load(std::memory_order_acquire))
            core::SendCommand(QStringLiteral("S0"));
        handshake_.seriesEnded(sorting, clock_.elapsed());
        QString text = sorting.pass ? QStringLiteral("i.O.") : QStringLiteral("n.i.O.");
        if (sorting.bin) text += QStringLiteral(", Klasse %1").arg(sorting.bin);
        runtime::LogWrite(LogKind, QStringLiteral("Serie beendet: ") + text);
    }

    void onFault(int fault, const QString &detail)
    {
        const auto f = handler::ModuleFault(fault);
        const QString who =
            Translate(QStringLiteral("E/A-Modul des Handlers an %1")).arg(link_->where());
        if (f == handler::ModuleFault::None) {
            notices_->partOver(Part, who + u' ' + Translate(QStringLiteral("antwortet wieder")));
        } else {
            notices_->partFault(
                Part, QString::number(fault),
                who + u' ' + Translate(handler::ModbusLink::FaultText(f)) + QStringLiteral(": ") +
                    detail + QStringLiteral("<BR>") +
                    Translate(QStringLiteral("Die Verriegelung gilt als offen: kein Start")));
        }
        showState();
    }

    void showState()
    {
        if (!state_) return;
        const bool closed = link_ && link_->interlockClosed();
        state_->setText(closed ? Translate(QStringLiteral("Verriegelung geschlossen"))
                               : Translate(QStringLiteral("Verriegelung offen")));
        state_->setStyleSheet(closed ? QStringLiteral("color: black; background: #80e080")
                                     : QStringLiteral("color: white; background: #d02020"));
    }

    handler::HandlerSettings s_;
    OperatorCommands *commands_;
    chart::ChartFigures *figures_;
    QLabel *state_;
    Handshake handshake_;
    SetupNotices *notices_;
    handler::ModbusLink *link_ = nullptr;
    QString problem_;
    QTimer follow_;
    QElapsedTimer clock_, startedAt_, idleSince_;
    bool seenMeasuring_ = false;
    bool cutShort_ = false;
};

} // namespace

void WireHandler(const ProgramWindows &w)
{
    const handler::HandlerSettings s = handler::ReadHandlerSettings([](const QString &key) {
        return runtime::ParamReadString(handler::Section, key, QString());
    });
    if (!s.active) return;
    // The interlock's state above how the last series ended.
    auto *state = new QLabel(w.main->Serienende->parentWidget());
    state->setObjectName(QStringLiteral("Verriegelung"));
    state->setMargin(4);
    state->setAlignment(Qt::AlignCenter);
    if (auto *column = qobject_cast<QBoxLayout *>(w.main->Serienende->parentWidget()->layout()))
        column->insertWidget(column->indexOf(w.main->Serienende), state);
    new HandlerStation(s, w.commands, w.main->xyChart ? w.main->xyChart->figures() : nullptr, state,
                       w.main);
}

} // namespace app
