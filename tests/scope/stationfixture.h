// A station for the acquisition tests and benchmarks: the real vrt900-sim in a temporary run
// folder, our instrument library loaded by name and initialised by InitScope, the device link
// on the simulator's pty as the program's SendCommand, and the acquisition thread. It plays the
// main window's part where the thread needs one: the range numbers, units and limits, the
// setpoint the unit reports back, the series start's reset.
#pragma once

#include "core/curvewindow.h"
#include "links/deviceanswer.h"
#include "support_sim.h"

#include <QJsonArray>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

namespace links
{
class DeviceLink;
}

namespace scopetest
{

struct SimEvent {
    qint64 tNs = 0;
    QString kind;
    QString text;
};

struct StationOptions {
    int sleepOrWait = 0;  // Sleep_or_Waitmues
    int scanPriority = 3; // normal: a test machine must not lose a core to a real-time thread
    int delayAfterScanUs = 100;
    int maxMethode = 2;
    bool debug = false;
    int curveCapacity = 10000; // smaller: the curve runs past its end within a few records
};

class Station : public QObject
{
    Q_OBJECT
public:
    Station();
    ~Station() override;

    // Simulator, library, InitScope, link; the thread is not started yet. Empty text on
    // success, else what failed.
    QString start(const StationOptions &options = StationOptions());
    void startThread();
    // The shutdown's end of the thread: cancel a pause, terminate, wait, free.
    bool endThread();

    simtest::SimProcess &sim() { return *sim_; }
    links::DeviceLink &link() { return *link_; }

    // The program's way to the unit (core::SendCommand).
    void send(const QString &command);
    // The simulator's events so far (each call adds the new ones).
    const QList<SimEvent> &events();
    // Commands the unit has received, in order.
    QStringList commandsReceived();
    qint64 simStatusInt(const char *key);

    // The main window's part.
    void setRanges(int voltageIndex, int currentIndex); // sends VR/IR and sets range numbers
    // The unit as most tests want it: the given ranges, element "1 +", one pulse in four
    // half-waves (40 ms apart), setpoint 500, limits no record reaches.
    void setUpDcSeries(int voltageIndex = 3, int currentIndex = 3);
    void seriesStart(bool autostart, int startSetpoint = 0, int step = 0);
    // Applies what the unit reported: setpoint confirmations, for the autostart ramp.
    bool followSetpoint = true;

    // Error messages requested through core::MsgError.
    QStringList errorMessages();
    int publications() const { return publications_.load(); }
    // How often the thread armed the scope (its " Start HS3" traffic lines).
    int scopeStarts() const { return scopeStarts_.load(); }

    // What each publication carried, taken on the acquisition thread right after publishing.
    struct Published {
        qint32 recordLength = 0;
        double sampleFrequency = 0;
        double durationMs = 0;
        double tOfMax = 0; // ms from the record's start to its maximum point
        double uMax = 0;
        // The curve as published with this record (its window copied only when asked for).
        core::CurveState curve;
        QList<double> curveU, curveI;
        QList<quint32> curveRecord; // each point's record number (core::CurveRecordNumber)
    };
    // Copy the curve's window with each publication into published().
    std::atomic<bool> snapshotCurve{false};
    // After this many publications the thread sees the series end, as if "Z0" had come in
    // while the next record was being captured: that record is processed, but not published.
    std::atomic<int> endMeasuringAfter{-1};
    QList<Published> published();
    // When each "X" left the program (written to the port, CLOCK_MONOTONIC ns, the simulator's
    // clock): the program's share of the stop latency.
    QList<qint64> stopWrittenNs();

private:
    void onAnswer(const links::DeviceAnswer &answer);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<simtest::SimProcess> sim_;
    std::unique_ptr<links::DeviceLink> link_;
    QList<SimEvent> events_;
    QMutex messagesMutex_; // guards messages_ and published_
    QStringList messages_;
    QList<Published> published_;
    QList<qint64> stopWritten_;
    std::atomic<int> publications_{0};
    std::atomic<int> scopeStarts_{0};
};

// The range numbers of the unit's lists, as the program's range names carry them.
int voltageRangeNumber(int index); // 200 V, 500 V, 1, 2, 5, 10 kV
int currentRangeNumber(int index); // 10 µA ... 100 mA

} // namespace scopetest
