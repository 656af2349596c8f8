// Test fixtures for the station simulator: the real vrt900-sim process in a temporary folder,
// a raw client on one of its ptys, its control socket, and libtiepie.so loaded by name.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace simtest
{

int64_t monotonicNs();

// One vrt900-sim in its own temporary run folder; stopped with SIGTERM on destruction.
class SimProcess
{
public:
    explicit SimProcess(quint64 seed = 1);
    ~SimProcess();

    // Arguments beyond --run-dir and --seed, and the environment, for the next start().
    void setExtraArguments(const QStringList &args) { m_extraArgs = args; }
    void setEnvironment(const QProcessEnvironment &env) { m_process.setProcessEnvironment(env); }
    bool start();
    QProcess &process() { return m_process; }
    // SIGTERM and wait; true when it ended with exit code 0.
    bool stop();

    QString runDir() const { return m_dir.path() + "/run"; }
    QString devicePath() const { return runDir() + "/messgeraet"; }
    QString panelPath() const { return runDir() + "/bedienpanel"; }
    QString scannerPath() const { return runDir() + "/scanner"; }
    QString readyLine() const { return m_ready; }

    // One control command; the answer line without its newline (empty on timeout).
    QByteArray control(const QByteArray &command);
    QJsonObject status();
    QJsonArray events();

private:
    quint64 m_seed;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_ready;
    QStringList m_extraArgs;
    int m_control = -1;
};

// A raw client on a pty link, as a serial port program would open it.
class PtyClient
{
public:
    PtyClient() = default;
    ~PtyClient();
    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    bool write(const QByteArray &bytes);
    // The next line without CR LF, or a null array after timeoutMs.
    QByteArray readLine(int timeoutMs = 2000);
    // Whatever arrives within timeoutMs (for checking that nothing comes).
    QByteArray readFor(int timeoutMs);
    // Writes "cmd;" and reads the answer line.
    QByteArray ask(const QByteArray &cmd, int timeoutMs = 2000);
    // True once the other side has gone (read error or hang-up), within timeoutMs.
    bool waitHangup(int timeoutMs);

private:
    int m_fd = -1;
    QByteArray m_buffer;
};

// libtiepie.so resolved by name, entry point by entry point, as the program does it.
struct TiePie {
    bool load(QString *error = nullptr);
    QLibrary lib{QStringLiteral("tiepie")};

    void (*LibInit)();
    void (*LibExit)();
    uint8_t (*LibIsInitialized)();
    uint64_t (*LibGetVersion)();
    int32_t (*LibGetLastStatus)();
    void (*LstUpdate)();
    uint32_t (*LstDevGetName)(uint32_t, uint32_t, char *, uint32_t);
    uint32_t (*LstDevGetSerialNumber)(uint32_t, uint32_t);
    uint32_t (*LstDevGetCalibrationDate)(uint32_t, uint32_t);
    uint32_t (*LstOpenOscilloscope)(uint32_t, uint32_t);
    uint32_t (*ScpSetMeasureMode)(uint32_t, uint32_t);
    double (*ScpGetSampleFrequencyMax)(uint32_t);
    uint64_t (*ScpGetRecordLengthMax)(uint32_t);
    uint16_t (*DevTrGetInputIndexById)(uint32_t, uint32_t);
    uint8_t (*DevTrInSetEnabled)(uint32_t, uint16_t, uint8_t);
    uint64_t (*DevTrInSetKind)(uint32_t, uint16_t, uint64_t);
    uint8_t (*ScpChSetEnabled)(uint32_t, uint16_t, uint8_t);
    uint8_t (*ScpChTrSetEnabled)(uint32_t, uint16_t, uint8_t);
    uint8_t (*ScpChSetAutoRanging)(uint32_t, uint16_t, uint8_t);
    double (*ScpChSetRange)(uint32_t, uint16_t, double);
    uint64_t (*ScpChSetCoupling)(uint32_t, uint16_t, uint64_t);
    double (*ScpSetTriggerTimeOut)(uint32_t, double);
    uint8_t (*ScpSetResolution)(uint32_t, uint8_t);
    double (*ScpVerifySampleFrequency)(uint32_t, double);
    double (*ScpSetSampleFrequency)(uint32_t, double);
    double (*ScpGetSampleFrequency)(uint32_t);
    uint64_t (*ScpSetRecordLength)(uint32_t, uint64_t);
    double (*ScpSetPreSampleRatio)(uint32_t, double);
    uint64_t (*ScpGetRecordLength)(uint32_t);
    uint8_t (*ScpStart)(uint32_t);
    uint8_t (*ScpStop)(uint32_t);
    uint8_t (*ScpIsRunning)(uint32_t);
    uint8_t (*ScpIsTriggered)(uint32_t);
    uint8_t (*ScpIsDataReady)(uint32_t);
    uint64_t (*ScpGetDataRaw2Ch)(uint32_t, uint16_t *, uint16_t *, uint64_t, uint64_t);
    int64_t (*ScpChGetDataRawValueMin)(uint32_t, uint16_t);
    int64_t (*ScpChGetDataRawValueZero)(uint32_t, uint16_t);
    int64_t (*ScpChGetDataRawValueMax)(uint32_t, uint16_t);
    uint8_t (*ScpChIsRangeMaxReachable)(uint32_t, uint16_t);
    uint64_t (*ScpChGetCoupling)(uint32_t, uint16_t);
    double (*ScpChGetRange)(uint32_t, uint16_t);

    // Opens the scope of the simulator in runDir and sets it up as the program's StartScope
    // does (12 bit, 8 V, DC volt, trigger input enabled); returns the handle or 0.
    uint32_t openScope(const QString &runDir);
    void setTiming(uint32_t h, double frequency, double milliseconds);
};

// The process-wide library, loaded once.
TiePie &tiepie();

struct Record {
    QVector<uint16_t> u, i;
    int64_t readySeenNs = 0;
};

// Arms, waits for data-ready (deadline) and fetches both channels; empty on timeout.
Record captureRecord(TiePie &tp, uint32_t h, int timeoutMs = 3000);

} // namespace simtest
