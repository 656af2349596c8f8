/*
 * Runs the simulator as a child process and talks to it three ways: a Unix control socket carrying
 * one newline-ended command and one answer line, raw pty clients that read CR LF lines, and the
 * tiepie library, whose entry points are resolved by name. SimProcess::start must succeed before
 * control, status or events give anything but empty results. It launches the executable, waits for
 * the "ready " line on standard output, and only then connects the socket under the run folder.
 * Blocking reads go through waitReadable with a QDeadlineTimer, so a silent peer ends in an empty
 * or null result rather than a hang. captureRecord uses whatever record length the handle holds,
 * so openScope and setTiming set the handle up first.
 */
#include "support_sim.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace simtest
{

int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds folded into one count on a clock that wall-clock changes don't move,
    // so two readings can be subtracted; 3 s and 250 ns give 3000000250.
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

namespace
{

QString simExecutable()
{
    QString bin = qEnvironmentVariable("VRT_BIN_DIR");
    // An environment variable that is set but empty counts as unset and falls back to the
    // build-time VRT_BIN_DIR.
    if (bin.isEmpty()) bin = QStringLiteral(VRT_BIN_DIR);
    return bin + QStringLiteral("/sim/vrt900-sim");
}

// Waits until fd is readable; false at the deadline.
bool waitReadable(int fd, const QDeadlineTimer &deadline)
{
    while (true) {
        const qint64 left = deadline.remainingTime();
        // remainingTime is 0 once expired and -1 only for a forever timer, which poll takes as an
        // infinite wait.
        if (left == 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, left < 0 ? -1 : int(left));
        if (r > 0) return true;
        if (r == 0) return false;
        // A signal interrupting poll retries with the recomputed remaining time; any other error
        // counts as not readable.
        if (errno != EINTR) return false;
    }
}

} // namespace

SimProcess::SimProcess(quint64 seed) : m_seed(seed) {}

SimProcess::~SimProcess()
{
    // Closes the socket and ends the simulator, so a test that never calls stop leaves no child
    // running.
    stop();
}

bool SimProcess::start()
{
    // The temporary folder could not be created, so there is no run folder to pass.
    if (!m_dir.isValid()) return false;
    m_process.setProgram(simExecutable());
    m_process.setArguments(QStringList{"--run-dir", runDir(), "--seed", QString::number(m_seed)} +
                           m_extraArgs);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000)) return false;
    QDeadlineTimer deadline(10000);
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) return false;
        // The wait is at least 1 ms, so it is never handed 0 as the deadline nears; the loop also
        // ends if the process exits before printing a line.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    m_ready = QString::fromUtf8(m_process.readLine()).trimmed();
    // readyLine keeps the whole trimmed line; tests search it for the paths it names.
    if (!m_ready.startsWith("ready ")) return false;

    m_control = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(runDir() + "/control");
    qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
    // A failed connect returns false with the descriptor still in m_control; stop closes it.
    return ::connect(m_control, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
}

bool SimProcess::stop()
{
    // The control connection is dropped before SIGTERM is sent.
    if (m_control >= 0) {
        ::close(m_control);
        m_control = -1;
    }
    // Already exited: the result only reports how it ended.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.terminate(); // SIGTERM
    // Five seconds of grace, then SIGKILL; a killed simulator is reported as failure.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
        return false;
    }
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QByteArray SimProcess::control(const QByteArray &command)
{
    if (m_control < 0) return {};
    const QByteArray line = command + '\n';
    // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that would
    // end the test; a partial send also counts as failure.
    if (::send(m_control, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size())
        return {};
    QByteArray answer;
    QDeadlineTimer deadline(5000);
    // One 5 s deadline covers the whole answer, which may arrive in several chunks.
    while (!answer.endsWith('\n')) {
        if (!waitReadable(m_control, deadline)) return {};
        char buf[65536];
        const ssize_t n = ::recv(m_control, buf, sizeof buf, 0);
        // 0 means the simulator closed the connection.
        if (n <= 0) return {};
        answer.append(buf, int(n));
    }
    // "ok\n" becomes "ok".
    answer.chop(1);
    return answer;
}

QJsonObject SimProcess::status()
{
    // An empty answer parses to a null document, whose object() is empty, so callers just see
    // missing keys.
    return QJsonDocument::fromJson(control("status")).object();
}

QJsonArray SimProcess::events()
{
    return QJsonDocument::fromJson(control("events")).array();
}

PtyClient::~PtyClient()
{
    close();
}

bool PtyClient::open(const QString &path)
{
    close();
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal; O_NONBLOCK keeps reads
    // from blocking, since waiting is done in poll.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) return false;
    termios tio{};
    tcgetattr(m_fd, &tio);
    // Raw mode: no echo, line editing or CR/NL translation, so bytes arrive exactly as sent,
    // including the CR LF line ends.
    cfmakeraw(&tio);
    tcsetattr(m_fd, TCSANOW, &tio);
    return true;
}

void PtyClient::close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    // A partial line from the previous link is dropped.
    m_buffer.clear();
}

bool PtyClient::write(const QByteArray &bytes)
{
    // A short write counts as failure; there is no retry.
    return m_fd >= 0 && ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

QByteArray PtyClient::readLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // One read can bring several lines; later calls return the buffered ones without waiting.
        const int end = m_buffer.indexOf("\r\n");
        if (end >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            // An empty line would come back null and look like a timeout, so it is turned into an
            // empty but non-null array.
            return line.isNull() ? QByteArray("") : line;
        }
        if (m_fd < 0 || !waitReadable(m_fd, deadline)) return {};
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        // EAGAIN and EINTR keep the loop going; end of file or another error returns null.
        if (n <= 0 && errno != EAGAIN && errno != EINTR) return {};
        if (n > 0) m_buffer.append(buf, int(n));
    }
}

QByteArray PtyClient::readFor(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Drains until the whole deadline has passed or a read fails, and also returns whatever
    // readLine left buffered, such as a partial line.
    while (m_fd >= 0 && waitReadable(m_fd, deadline)) {
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0) break;
        m_buffer.append(buf, int(n));
    }
    const QByteArray out = m_buffer;
    m_buffer.clear();
    return out;
}

QByteArray PtyClient::ask(const QByteArray &cmd, int timeoutMs)
{
    // The unit's commands end in ';', and its answers end in CR LF.
    if (!write(cmd + ';')) return {};
    return readLine(timeoutMs);
}

bool PtyClient::waitHangup(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_fd >= 0 && !deadline.hasExpired()) {
        pollfd p{m_fd, POLLIN, 0};
        // A timeout or poll error just goes round again until the deadline check ends the loop.
        if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0) continue;
        // Hang-up or error reported by poll means the other side is gone; otherwise pending data
        // is read and thrown away.
        if (p.revents & (POLLHUP | POLLERR)) return true;
        char buf[256];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
}

bool TiePie::load(QString *error)
{
    // The library is loaded once, but every call resolves all symbols again.
    if (!lib.isLoaded() && !lib.load()) {
        if (error) *error = lib.errorString();
        return false;
    }
    bool ok = true;
    // The generic lambda casts resolve's untyped pointer to the exact type of the member it is
    // given. Every name is tried even after a failure, so error lists each missing one, separated
    // by spaces.
    auto resolve = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.resolve(name));
        if (!fn) {
            ok = false;
            if (error) *error += QStringLiteral("missing %1 ").arg(QLatin1String(name));
        }
    };
// The member and its symbol share one spelling, so the macro passes both from one token.
#define TP_RESOLVE(name) resolve(name, #name)
    TP_RESOLVE(LibInit);
    TP_RESOLVE(LibExit);
    TP_RESOLVE(LibIsInitialized);
    TP_RESOLVE(LibGetVersion);
    TP_RESOLVE(LibGetLastStatus);
    TP_RESOLVE(LstUpdate);
    TP_RESOLVE(LstDevGetName);
    TP_RESOLVE(LstDevGetSerialNumber);
    TP_RESOLVE(LstDevGetCalibrationDate);
    TP_RESOLVE(LstOpenOscilloscope);
    TP_RESOLVE(ScpSetMeasureMode);
    TP_RESOLVE(ScpGetSampleFrequencyMax);
    TP_RESOLVE(ScpGetRecordLengthMax);
    TP_RESOLVE(DevTrGetInputIndexById);
    TP_RESOLVE(DevTrInSetEnabled);
    TP_RESOLVE(DevTrInSetKind);
    TP_RESOLVE(ScpChSetEnabled);
    TP_RESOLVE(ScpChTrSetEnabled);
    TP_RESOLVE(ScpChSetAutoRanging);
    TP_RESOLVE(ScpChSetRange);
    TP_RESOLVE(ScpChSetCoupling);
    TP_RESOLVE(ScpSetTriggerTimeOut);
    TP_RESOLVE(ScpSetResolution);
    TP_RESOLVE(ScpVerifySampleFrequency);
    TP_RESOLVE(ScpSetSampleFrequency);
    TP_RESOLVE(ScpGetSampleFrequency);
    TP_RESOLVE(ScpSetRecordLength);
    TP_RESOLVE(ScpSetPreSampleRatio);
    TP_RESOLVE(ScpGetRecordLength);
    TP_RESOLVE(ScpStart);
    TP_RESOLVE(ScpStop);
    TP_RESOLVE(ScpIsRunning);
    TP_RESOLVE(ScpIsTriggered);
    TP_RESOLVE(ScpIsDataReady);
    TP_RESOLVE(ScpGetDataRaw2Ch);
    TP_RESOLVE(ScpChGetDataRawValueMin);
    TP_RESOLVE(ScpChGetDataRawValueZero);
    TP_RESOLVE(ScpChGetDataRawValueMax);
    TP_RESOLVE(ScpChIsRangeMaxReachable);
    TP_RESOLVE(ScpChGetCoupling);
    TP_RESOLVE(ScpChGetRange);
#undef TP_RESOLVE
    return ok;
}

uint32_t TiePie::openScope(const QString &runDir)
{
    // The run folder goes into this process's environment before the library is initialized and
    // its device list updated.
    qputenv("VRT900_SIM_DIR", QFile::encodeName(runDir));
    LibInit();
    LstUpdate();
    const uint32_t h = LstOpenOscilloscope(2, 0);
    // 0 means no oscilloscope was opened; no settings are applied.
    if (h == 0) return 0;
    ScpSetMeasureMode(h, 2);
    const uint16_t input = DevTrGetInputIndexById(h, 0x00300100);
    DevTrInSetEnabled(h, input, 1);
    DevTrInSetKind(h, input, 1);
    // Both channels get the same settings, each with its own channel trigger off.
    for (uint16_t ch = 0; ch < 2; ++ch) {
        ScpChSetEnabled(h, ch, 1);
        ScpChTrSetEnabled(h, ch, 0);
        ScpChSetAutoRanging(h, ch, 0);
        ScpChSetRange(h, ch, 8);
        ScpChSetCoupling(h, ch, 1);
    }
    ScpSetTriggerTimeOut(h, -1.0);
    ScpSetResolution(h, 12);
    return h;
}

void TiePie::setTiming(uint32_t h, double frequency, double milliseconds)
{
    ScpSetSampleFrequency(h, frequency);
    // The record length comes from the frequency read back, not the one asked for; 20 ms at 1 MHz
    // gives 20000 samples.
    const double f = ScpGetSampleFrequency(h);
    ScpSetRecordLength(h, uint64_t(std::nearbyint(milliseconds / 1000.0 * f)));
}

TiePie &tiepie()
{
    // Constructed on first call and shared by the whole process; load still has to be called on
    // it.
    static TiePie tp;
    return tp;
}

Record captureRecord(TiePie &tp, uint32_t h, int timeoutMs)
{
    Record r;
    // Arms the scope, then polls data-ready every 100 µs until the deadline.
    tp.ScpStart(h);
    QDeadlineTimer deadline(timeoutMs);
    while (!tp.ScpIsDataReady(h)) {
        // On timeout, both vectors are empty and readySeenNs stays 0.
        if (deadline.hasExpired()) return r;
        QThread::usleep(100); // polling pause, as the acquisition thread does
    }
    // Taken as soon as data-ready is seen, before the fetch, so the copy time isn't included.
    r.readySeenNs = monotonicNs();
    const int n = int(tp.ScpGetRecordLength(h));
    r.u.resize(n);
    r.i.resize(n);
    // A short fetch clears both channels, so callers see the same empty record as on a timeout.
    if (int(tp.ScpGetDataRaw2Ch(h, r.u.data(), r.i.data(), 0, uint64_t(n))) != n) {
        r.u.clear();
        r.i.clear();
    }
    return r;
}

} // namespace simtest
