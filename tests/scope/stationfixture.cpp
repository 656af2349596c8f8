/*
 * Runs the scope acquisition against a simulated measuring device for tests. start sets up a fresh
 * temporary program INI, program and scope settings, shared state and sample buffers, and launches
 * the simulator process. It then loads the instrument library and installs hooks that collect
 * error messages, count scope starts, record a summary of every publication and time each stop
 * command. Finally it initialises the scope and opens the device link, in that order, and returns
 * the failing step's name or an empty string. Tests then drive the device with send, setRanges and
 * seriesStart and read the collected lists, which share messagesMutex_. The destructor ends the
 * acquisition thread before removing the hooks and stopping the link and simulator.
 */
#include "stationfixture.h"

#include "core/hooks.h"
#include "core/publication.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "links/devicelink.h"
#include "runtime/environment.h"
#include "runtime/programini.h"
#include "scope/acquisition.h"
#include "scope/hs3thread.h"
#include "scope/libtiepie.h"
#include "scope/scopesettings.h"
#include "scope/scopesetup.h"
#include "settings/programsettings.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonObject>
#include <QThread>

namespace scopetest
{

// The index is clamped to 0..5 before the lookup, e.g. -1 gives 200 and 9 gives 10.
int voltageRangeNumber(int index)
{
    static const int n[] = {200, 500, 1, 2, 5, 10};
    return n[qBound(0, index, 5)];
}

// The index is clamped to 0..12, e.g. 12 gives 100 and 20 gives 100 as well.
int currentRangeNumber(int index)
{
    static const int n[] = {10, 20, 50, 100, 200, 500, 1, 2, 5, 10, 20, 50, 100};
    return n[qBound(0, index, 12)];
}

Station::Station() = default;

Station::~Station()
{
    // The thread goes first, since the hooks it can call capture this and use link_ and the
    // message lists.
    endThread();
    core::hooks::sendCommand().reset();
    core::hooks::msgError().reset();
    core::hooks::logTraffic().reset();
    core::setPublishWakeup(nullptr);
    if (link_) link_->CloseDevicePort();
    link_.reset();
    if (sim_) sim_->stop();
    qunsetenv("VRT900_SIM_DIR");
    runtime::ReleaseProgramIni();
}

QString Station::start(const StationOptions &o)
{
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) return QStringLiteral("temporary folder");
    // Cleared so a value left over from an earlier station cannot carry into the new run.
    runtime::ProgramEnding.store(false);
    runtime::env().DebugModus = o.debug;
    runtime::ReleaseProgramIni();
    runtime::SetProgramIniFile(dir_->filePath(QStringLiteral("TALVEK.INI")));

    settings::ProgramSettings &ps = settings::programSettings();
    ps = settings::ProgramSettings{};
    ps.Sleep_or_Waitmues = o.sleepOrWait;
    ps.ScanPriority = o.scanPriority;
    ps.Delayafterscan = o.delayAfterScanUs;
    ps.MAxMethode = o.maxMethode;

    core::ResetSharedState();
    core::buffers().release();
    // Buffers are freed and then sized to the option's curve capacity before the thread can use
    // them.
    core::buffers().allocate(o.curveCapacity);
    scope::scopeSettings() = scope::ScopeSettings{};
    scope::ResetInitScopeForTests();

    sim_ = std::make_unique<simtest::SimProcess>(1);
    if (!sim_->start()) return QStringLiteral("vrt900-sim did not start");
    sim_->control("slew 0");
    qputenv("VRT900_SIM_DIR", QFile::encodeName(sim_->runDir()));

    // The library stays loaded once loaded, so later stations in the same process reuse it.
    if (!scope::libTiePie().isLoaded() && !scope::LoadLibTiePie())
        return QStringLiteral("libtiepie: ") + scope::libTiePie().errorText();

    core::hooks::msgError().set([this](const QString &text, bool) {
        QMutexLocker lock(&messagesMutex_);
        messages_ << text;
    });
    core::hooks::logTraffic().set([this](const QString &line) {
        // Counts scope starts by an exact match on the traffic line, leading blank included.
        if (line == QLatin1String(" Start HS3")) scopeStarts_.fetch_add(1);
    });
    core::setPublishWakeup([this] {
        // On the acquisition thread, which wrote the slot: reading it here races with nothing.
        const core::TSample &s = core::buffers().SampleRing[size_t(core::LastSampleIndex.load())];
        Published p;
        p.recordLength = s.RecordLength;
        p.sampleFrequency = s.SampleFrequency;
        p.durationMs = s.DurationMs;
        p.tOfMax = s.T[size_t(s.MaxIndex)];
        p.uMax = s.UMax;
        p.curve = core::CurveLastIndex.state();
        // The curve copy runs only when snapshotCurve is set. It takes entries start through start
        // + last, so it copies nothing when last is -1.
        if (snapshotCurve.load()) {
            const core::TMaxwerte &c = core::buffers().Maxwerte;
            for (qint32 k = 0; k <= p.curve.last; ++k) {
                p.curveU << c.CurveU[size_t(p.curve.start + k)];
                p.curveI << c.CurveI[size_t(p.curve.start + k)];
                p.curveRecord << core::CurveRecordNumber(c.CurveRecord[size_t(p.curve.start + k)]);
            }
        }
        {
            QMutexLocker lock(&messagesMutex_);
            published_ << p;
        }
        // fetch_add returns the previous count, so adding 1 gives this publication's number,
        // starting at 1. When it reaches endMeasuringAfter, the hook polls every 100 µs for up to
        // 10 s for a trigger and then ends the series, whether or not the trigger came.
        if (publications_.fetch_add(1) + 1 == endMeasuringAfter.load()) {
            // The next record is armed already; once the unit's pulse has triggered it, the
            // series ends under its feet.
            scope::LibTiePie &lib = scope::libTiePie();
            const scope::TpHandle h = scope::scopeSettings().ScopeHandle;
            QDeadlineTimer deadline(10000);
            while (!lib.ScpIsTriggered(h) && !deadline.hasExpired())
                QThread::usleep(100);
            core::Beimmessen.store(false);
        }
    });

    scope::Acquisition::initScope();
    // The device link is only opened once the scope is ready; a missing instrument stops start
    // here.
    if (!core::ScopeReady.load()) return QStringLiteral("InitScope found no instrument");

    links::PortSettings port;
    port.port = sim_->devicePath();
    link_ = std::make_unique<links::DeviceLink>(port);
    connect(link_.get(), &links::DeviceLink::answerDecoded, this, &Station::onAnswer);
    // Every command goes to the device link, and the monotonic time of each "X" is recorded for
    // stopWrittenNs.
    core::hooks::sendCommand().set([this](const QString &text) {
        link_->SendCommand(text);
        if (text == QLatin1String("X")) {
            const qint64 t = simtest::monotonicNs();
            QMutexLocker lock(&messagesMutex_);
            stopWritten_ << t;
        }
    });
    if (!link_->OpenDevicePort()) return QStringLiteral("device port");
    return QString();
}

void Station::startThread()
{
    scope::Acquisition::createAndStart();
}

// cancelPause comes first so that a paused thread can reach its end. The result is true only when
// the thread is gone and has flagged its end, or when there was no thread.
bool Station::endThread()
{
    if (!scope::Acquisition::exists()) return true;
    scope::Acquisition::cancelPause();
    scope::Acquisition::terminateAndWait();
    return !scope::Acquisition::exists() && core::HS3ThreadEnded.load();
}

void Station::send(const QString &command)
{
    core::SendCommand(command);
}

// Appends what the simulator reports to the kept list and returns the whole list; each time is
// read from JSON as a double and cast to nanoseconds.
const QList<SimEvent> &Station::events()
{
    const QJsonArray a = sim_->events();
    for (const QJsonValue &v : a) {
        const QJsonObject o = v.toObject();
        events_.append({qint64(o.value(QStringLiteral("t_ns")).toDouble()),
                        o.value(QStringLiteral("kind")).toString(),
                        o.value(QStringLiteral("text")).toString()});
    }
    return events_;
}

QStringList Station::commandsReceived()
{
    QStringList out;
    for (const SimEvent &e : events())
        if (e.kind == QLatin1String("rx")) out << e.text;
    return out;
}

qint64 Station::simStatusInt(const char *key)
{
    return qint64(sim_->status().value(QLatin1String(key)).toDouble());
}

// Sends the range commands and stores the numbers and units that go with them. Voltage indexes
// below 2 use "V" and others "kV"; current indexes below 6 use "µA" and others "mA". For example,
// voltage index 1 stores 500 with "V", and index 2 stores 1 with "kV".
void Station::setRanges(int voltageIndex, int currentIndex)
{
    send(QStringLiteral("VR%1").arg(voltageIndex));
    send(QStringLiteral("IR%1").arg(currentIndex));
    core::VoltageRangeNumber.store(voltageRangeNumber(voltageIndex));
    core::CurrentRangeNumber.store(currentRangeNumber(currentIndex));
    core::VoltageUnit.set(voltageIndex < 2 ? QStringLiteral("V") : QStringLiteral("kV"));
    core::CurrentUnit.set(currentIndex < 6 ? QStringLiteral("µA") : QStringLiteral("mA"));
}

void Station::setUpDcSeries(int voltageIndex, int currentIndex)
{
    setRanges(voltageIndex, currentIndex);
    send(QStringLiteral("BR1"));
    send(QStringLiteral("RR3"));
    send(QStringLiteral("S500"));
    core::VoltageLimitValue.store(100.0);
    core::CurrentLimitValue.store(1e6);
}

void Station::seriesStart(bool autostart, int startSetpoint, int step)
{
    // What the series start does before "O": a fresh curve, processing allowed again.
    core::LimitStop.store(false);
    core::CurveLastIndex.store(-1);
    core::Autostart.store(autostart);
    core::PotiSchrittweiteSpannungValue.store(step);
    if (autostart) {
        core::RampSetpoint.store(startSetpoint);
        send(QStringLiteral("S%1").arg(startSetpoint));
    }
    send(QStringLiteral("O"));
}

// These getters return copies taken under the lock, since the acquisition thread appends to the
// same lists.
QList<Station::Published> Station::published()
{
    QMutexLocker lock(&messagesMutex_);
    return published_;
}

QList<qint64> Station::stopWrittenNs()
{
    QMutexLocker lock(&messagesMutex_);
    return stopWritten_;
}

QStringList Station::errorMessages()
{
    QMutexLocker lock(&messagesMutex_);
    return messages_;
}

// Follows the device's setpoint only when followSetpoint is set and the answer carries one; the
// setpoint value is a tenth of it, e.g. 1234 stores 123.4.
void Station::onAnswer(const links::DeviceAnswer &answer)
{
    if (answer.sollwertSpannung && followSetpoint) {
        core::PotiSollwertSpannungValue.store(*answer.sollwertSpannung);
        core::SetpointValue.store(*answer.sollwertSpannung / 10.0);
    }
}

} // namespace scopetest
