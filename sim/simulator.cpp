/*
 * Runs the simulated station's single event loop. setUp() creates the run folder, the signal and
 * wake descriptors, the shared scope block, three pty lines, the control socket and the I/O
 * module, then starts the pulse scheduler thread. run() polls all of these and dispatches. Device
 * bytes are split on ';' into commands for the Station, whose answers wait in m_deviceOut under
 * not-before times until pumpDeviceOutput writes them. One-shot timers in m_timers end silences
 * and re-plug lines. The scheduler thread reaches the loop only through the eventfd, and
 * tearDown() runs its cleanup at most once.
 */
#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim
{

namespace
{

constexpr int64_t kMs = 1'000'000;
constexpr size_t kMaxCommandBytes = 256;

// Absolute, normalized form of the run folder; on any filesystem error the path is kept as given.
std::string absolutePath(const std::string &dir)
{
    std::error_code ec;
    const auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec);
    return ec ? dir : p.string();
}

} // namespace

Simulator::Simulator(std::string runDir, uint64_t seed)
    : m_dir(absolutePath(runDir)), m_seed(seed), m_station(seed, monotonicNs(), m_log),
      m_device(m_dir + "/messgeraet"), m_panel(m_dir + "/bedienpanel"),
      m_scanner(m_dir, m_log), m_rng(seed ^ 0x5DEECE66Dull)
{
    // The demo sends its panel lines through sendPanelLine and reads the unit's state from the
    // station, so it holds no handle to either.
    m_demo = std::make_unique<OperatorDemo>([this](const std::string &l) { sendPanelLine(l); },
                                            [this] { return m_station.unitView(); });
}

Simulator::~Simulator()
{
    tearDown();
}

bool Simulator::setUp(std::string &error)
{
    std::error_code ec;
    // m_createdDir records whether this call made the folder, so that tearDown removes only a
    // folder it created itself.
    m_createdDir = std::filesystem::create_directories(m_dir, ec);
    if (ec) {
        error = "cannot create " + m_dir + ": " + ec.message();
        return false;
    }

    // Signals arrive through a descriptor; every thread started later inherits the mask.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    // Ignored so that a write to a control client that has gone fails with an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    m_signalFd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_signalFd < 0 || m_wakeFd < 0) {
        error = std::string("signalfd/eventfd: ") + std::strerror(errno);
        return false;
    }
    // From here on tearDown has work to do, so a later failure in setUp is still cleaned up by it
    // through the destructor.
    m_setUp = true;

    // Shared scope block: a fresh file of zeros, filled in, then the magic stored last.
    m_shmPath = m_dir + "/" + kShmFileName;
    ::unlink(m_shmPath.c_str());
    // O_EXCL after the unlink ensures a new file, and ftruncate fills it with zeros, so a block
    // left by an earlier run is never mapped.
    const int fd = ::open(m_shmPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    if (fd < 0 || ftruncate(fd, off_t(sizeof(SharedScope))) != 0) {
        error = "cannot create " + m_shmPath + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    // The mapping stays valid after the descriptor is closed on the next line.
    void *p = mmap(nullptr, sizeof(SharedScope), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        error = std::string("mmap: ") + std::strerror(errno);
        return false;
    }
    m_shm = static_cast<SharedScope *>(p);
    m_shm->version.store(kShmVersion, std::memory_order_relaxed);
    m_shm->pid.store(int32_t(getpid()), std::memory_order_relaxed);
    m_shm->alive.store(1, std::memory_order_relaxed);
    // Release ordering makes version, pid and alive visible to any reader that has seen the magic.
    m_shm->magic.store(kShmMagic, std::memory_order_release);
    m_station.setScope(m_shm);

    if (!m_device.plug() || !m_panel.plug() || !m_scanner.plug()) {
        error = std::string("cannot create the pseudo-terminals: ") + std::strerror(errno);
        return false;
    }

    m_controlPath = m_dir + "/control";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, hence the >= test.
    if (m_controlPath.size() >= sizeof addr.sun_path) {
        error = "run folder path too long for a socket: " + m_controlPath;
        return false;
    }
    std::strcpy(addr.sun_path, m_controlPath.c_str());
    ::unlink(m_controlPath.c_str());
    m_controlFd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_controlFd < 0 ||
        bind(m_controlFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(m_controlFd, 16) != 0) {
        error = "control socket " + m_controlPath + ": " + std::strerror(errno);
        return false;
    }

    if (!m_io.start(m_modbusPort, error)) return false;

    // Wakes run() from another thread by making the eventfd readable; run() then sends the
    // station's unsolicited lines.
    m_station.setWake([this] {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    });
    // Started only after every descriptor above exists, since the wake callback writes m_wakeFd.
    m_scheduler = std::thread([this] { m_station.runScheduler(); });
    return true;
}

// One space-separated line of key=value pairs with every link, socket and shm path, the pid and
// the I/O module's port.
std::string Simulator::readyLine() const
{
    return "ready messgeraet=" + m_device.linkPath() + " bedienpanel=" + m_panel.linkPath() +
           " scanner=" + m_scanner.line().linkPath() +
           " control=" + m_controlPath + " shm=" + m_shmPath + " pid=" + std::to_string(getpid()) +
           " iomodule=127.0.0.1:" + std::to_string(m_io.port());
}

void Simulator::tearDown()
{
    // Reset at once, so the second call (from the destructor after run() has already torn down)
    // does nothing.
    if (!m_setUp) return;
    m_setUp = false;
    // The scheduler is stopped first because it writes into the shared block, which is unmapped
    // below.
    if (m_scheduler.joinable()) {
        m_station.requestQuit();
        m_scheduler.join();
    }
    m_io.stop();
    if (m_shm) {
        // Disarming and clearing alive before the unmap leaves the file telling the library that
        // no record will come.
        m_shm->armedSeq.store(0, std::memory_order_relaxed);
        m_shm->alive.store(0, std::memory_order_release);
        munmap(m_shm, sizeof(SharedScope));
        m_shm = nullptr;
        ::unlink(m_shmPath.c_str());
    }
    m_device.unplug();
    m_panel.unplug();
    m_scanner.unplug();
    for (auto &c : m_clients)
        ::close(c.first);
    m_clients.clear();
    if (m_controlFd >= 0) {
        ::close(m_controlFd);
        ::unlink(m_controlPath.c_str());
        m_controlFd = -1;
    }
    for (int *fd : {&m_wakeFd, &m_signalFd})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    if (m_createdDir) ::rmdir(m_dir.c_str()); // only if nothing else was put there
}

// The head of the device queue is enough, because pumpDeviceOutput stops at the first piece that
// is not yet due. run() treats INT64_MAX as no deadline and waits without a timeout.
int64_t Simulator::nextWakeNs() const
{
    int64_t due = m_demo->nextWakeNs();
    for (const Timer &t : m_timers)
        due = std::min(due, t.dueNs);
    if (!m_deviceOut.empty()) due = std::min(due, m_deviceOut.front().notBeforeNs);
    return due;
}

int Simulator::run()
{
    // The lines are read as promptly as hardware would: this loop runs under SCHED_FIFO, as the
    // pulse scheduler thread does, below the program's acquisition thread where the system
    // allows it, else as it is. It sleeps in ppoll almost all the time.
    sched_param p{};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO) + 9;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);

    while (true) {
        // The poll set is rebuilt every round because lines can be unplugged (fd -1, which poll
        // skips), clients come and go, and POLLOUT is requested only while output is waiting.
        std::vector<pollfd> fds;
        fds.push_back({m_signalFd, POLLIN, 0});
        fds.push_back({m_wakeFd, POLLIN, 0});
        fds.push_back({m_controlFd, POLLIN, 0});
        const size_t deviceIdx = fds.size();
        fds.push_back(
            {m_device.masterFd(), short(POLLIN | (m_device.hasPendingOutput() ? POLLOUT : 0)), 0});
        const size_t panelIdx = fds.size();
        fds.push_back(
            {m_panel.masterFd(), short(POLLIN | (m_panel.hasPendingOutput() ? POLLOUT : 0)), 0});
        // The two watch entries are adjacent: watchIdx belongs to the device line and watchIdx + 1
        // to the panel line.
        const size_t watchIdx = fds.size();
        for (const PtyLine *line : {&m_device, &m_panel})
            fds.push_back({line->watchFd(), POLLIN, 0}); // -1 (ignored) while unplugged
        // The scanner appends its two entries and records where they begin.
        m_scanner.addPollFds(fds);
        const size_t clientIdx = fds.size();
        for (const auto &c : m_clients)
            fds.push_back({c.first, POLLIN, 0});

        const int64_t due = nextWakeNs();
        timespec timeout{};
        timespec *tp = nullptr;
        if (due != INT64_MAX) {
            // A deadline already past gives a zero timeout. Example: a due time 3 ms away gives
            // wait 3'000'000, so tv_sec is 0 and tv_nsec is 3'000'000.
            const int64_t wait = std::max<int64_t>(0, due - monotonicNs());
            timeout.tv_sec = wait / 1'000'000'000;
            timeout.tv_nsec = wait % 1'000'000'000;
            tp = &timeout;
        }
        // Any error other than EINTR ends the loop and tears down.
        if (ppoll(fds.data(), fds.size(), tp, nullptr) < 0 && errno != EINTR) break;
        const int64_t now = monotonicNs();

        if (fds[0].revents & POLLIN) break; // SIGTERM or SIGINT
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            // Reading resets the eventfd counter, so several wakes since the last round cause one
            // read and one drain.
            [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &count, sizeof count);
            for (const std::string &line : m_station.takeUnsolicited())
                sendAnswer(line);
        }
        if (fds[2].revents & POLLIN) acceptControl();
        if (fds[deviceIdx].revents & POLLOUT) m_device.flush();
        if (fds[deviceIdx].revents & POLLIN) onDeviceInput(now);
        if (fds[panelIdx].revents & POLLOUT) m_panel.flush();
        if (fds[panelIdx].revents & POLLIN) onPanelInput();
        // Before the control clients: a client's close seen by now is acted on before a
        // control command that came after it is answered.
        if (fds[watchIdx].revents & POLLIN) m_device.onWatch();
        if (fds[watchIdx + 1].revents & POLLIN) m_panel.onWatch();
        m_scanner.onPoll(fds);
        // POLLHUP and POLLERR are passed on as well, so a client that hung up is not skipped.
        for (size_t i = clientIdx; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) onControlInput(fds[i].fd);

        // Timers, the demo and the output queue run every round, whatever woke ppoll, each with a
        // fresh time.
        runTimers(monotonicNs());
        m_demo->tick(monotonicNs());
        pumpDeviceOutput(monotonicNs());
    }
    tearDown();
    return 0;
}

// Splits the device bytes into ';'-terminated commands and ignores CR and LF. Example: the bytes
// "A1;\r\nB;" give the commands "A1" and "B".
void Simulator::onDeviceInput(int64_t now)
{
    const std::string bytes = m_device.read();
    for (char ch : bytes) {
        if (ch == '\r' || ch == '\n') continue; // line ends carry no meaning on this line
        // While discarding, every byte up to and including the next ';' is dropped, and that ';'
        // forms no command.
        if (m_discarding) {
            m_discarding = ch != ';';
            continue;
        }
        if (ch != ';') {
            m_deviceIn += ch;
            // Example: 257 bytes without a ';' trip this test on the 257th byte, and ZE4 is
            // answered once.
            if (m_deviceIn.size() > kMaxCommandBytes) {
                // Noise without a terminator: report it once and drop everything up to the
                // next ";", so the line is in step again with the next command.
                m_log.add(now, "rx", m_deviceIn);
                m_deviceIn.clear();
                m_discarding = true;
                sendAnswer("ZE4");
            }
            continue;
        }
        const std::string cmd = std::move(m_deviceIn);
        // Needed because a moved-from string is only valid, not guaranteed to be empty.
        m_deviceIn.clear();
        // Commands are still cut at ';' while silent, so the buffer stays in step, but they go
        // only to the log.
        if (m_silentUntilNs != 0) {
            m_log.add(now, "unheard", cmd); // the hung unit never takes it
            continue;
        }
        m_log.add(now, "rx", cmd);
        // A command made only of spaces and tabs is logged but reaches neither the station nor the
        // demo.
        if (cmd.find_first_not_of(" \t") == std::string::npos)
            continue; // an empty command is ignored
        for (const std::string &answer : m_station.command(cmd))
            sendAnswer(answer);
        // The demo sees each command after the station's answers to it have been queued.
        m_demo->onCommand(cmd, now);
    }
    // Writes any answer queued without a delay at once, instead of waiting for the next round.
    pumpDeviceOutput(monotonicNs());
}

void Simulator::onPanelInput()
{
    // Nothing is ever sent to the panel; whatever arrives is read and dropped.
    m_panel.read();
}

void Simulator::sendAnswer(const std::string &line)
{
    // Answers produced while silent are dropped, not held until the silence ends.
    if (m_silentUntilNs != 0) return; // a hung unit reports nothing, also nothing of its own
    const std::string bytes = line + "\r\n";
    const int64_t now = monotonicNs();
    // Unsplit answers are one piece with not-before 0: due at once, but still behind any piece
    // queued earlier.
    if (!m_station.splitAnswers()) {
        m_deviceOut.push_back({bytes, 0, line, "tx"});
        return;
    }
    // In pieces of 1..4 bytes, 1..5 ms apart, still in order with everything else.
    int64_t t = std::max(now, m_deviceOutLastNs);
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t len = std::min<size_t>(bytes.size() - pos, 1 + m_rng.next() % 4);
        const bool last = pos + len == bytes.size();
        // Only the last piece carries the line's text, so the tx log entry is stamped when the
        // whole line has gone out.
        m_deviceOut.push_back({bytes.substr(pos, len), t, last ? line : std::string(), "tx"});
        pos += len;
        t += int64_t(1 + m_rng.next() % 5) * kMs;
    }
    // t already includes one more gap after the last piece, so the next split answer starts at
    // least a gap later.
    m_deviceOutLastNs = t;
}

void Simulator::sendGarbage(int count)
{
    // Noise bytes that form no answer token and no line end, closed by CR LF as a line of its own.
    std::string bytes;
    while (int(bytes.size()) < count) {
        const char ch = char(m_rng.next() & 0xFF);
        // A rejected byte makes the loop draw again, so exactly count bytes are kept; a count of 0
        // or less gives CR LF alone.
        if (ch == '\r' || ch == '\n' || std::strchr("ZVIRBS", ch) != nullptr || ch == 0) continue;
        bytes += ch;
    }
    bytes += "\r\n";
    // Queued unsplit under the kind "garbage", and logged without its CR LF.
    m_deviceOut.push_back({bytes, 0, bytes.substr(0, bytes.size() - 2), "garbage"});
}

void Simulator::pumpDeviceOutput(int64_t now)
{
    // Stops at the first piece that is not yet due, so pieces always leave in queue order.
    while (!m_deviceOut.empty() && m_deviceOut.front().notBeforeNs <= now) {
        Piece p = std::move(m_deviceOut.front());
        m_deviceOut.pop_front();
        // Stamped as handed to the line: the client cannot have it any earlier.
        const int64_t t = monotonicNs();
        m_device.write(p.bytes);
        // A piece that is exactly CR LF is logged even with empty text, so an empty line still
        // leaves an entry; other pieces without text are inner parts of a split answer.
        if (!p.txText.empty() || p.bytes == "\r\n") m_log.add(t, p.kind, p.txText);
    }
}

void Simulator::sendPanelLine(const std::string &line)
{
    m_log.add(monotonicNs(), "panel", line);
    m_panel.write(line + "\r\n");
}

void Simulator::runTimers(int64_t now)
{
    // Due callbacks are collected first and run only after the walk, so a callback that adds a
    // timer does not change m_timers while it is being walked; such a timer runs in a later round.
    std::vector<std::function<void()>> due;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->dueNs <= now) {
            due.push_back(std::move(it->fn));
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    for (auto &fn : due)
        fn();
}

void Simulator::silentFor(int64_t ms)
{
    const bool already = m_silentUntilNs != 0;
    // A new call moves the end, and only the timer whose captured end still matches ends the
    // silence. Example: silentFor(100) at t and silentFor(500) at t+50 ms; the first timer fires
    // at t+100 ms, finds a different end and does nothing, and the second ends the silence at
    // t+550 ms.
    m_silentUntilNs = monotonicNs() + ms * kMs;
    // Logged only on entering silence, not when it is extended.
    if (!already) m_log.add(monotonicNs(), "link", "messgeraet silent");
    const int64_t until = m_silentUntilNs;
    m_timers.push_back({until, [this, until] {
                            if (m_silentUntilNs == until) endSilence();
                        }});
}

void Simulator::endSilence()
{
    m_silentUntilNs = 0;
    m_log.add(monotonicNs(), "link", "messgeraet answering");
}

void Simulator::unplugFor(PtyLine &line, int64_t ms)
{
    line.unplug();
    // For the device line the partial command, the discard state and the queued answers are
    // dropped as well, so nothing from before the unplug reaches the next client.
    if (&line == &m_device) {
        m_deviceIn.clear();
        m_discarding = false;
        m_deviceOut.clear();
    }
    // The link's file name, for the log; without a '/', npos + 1 wraps to 0 and the whole path is
    // kept.
    const std::string name = line.linkPath().substr(line.linkPath().rfind('/') + 1);
    m_log.add(monotonicNs(), "link", name + " unplugged");
    // The timer captures the line by reference. It re-plugs only if nothing plugged the line
    // meanwhile, and logs the new pty's slave path or the failure.
    m_timers.push_back({monotonicNs() + ms * kMs, [this, &line, name] {
                            if (line.plugged()) return;
                            const bool ok = line.plug();
                            m_log.add(monotonicNs(), "link",
                                      name + (ok ? " back at " + line.slavePath() : " failed"));
                        }});
}

} // namespace sim
