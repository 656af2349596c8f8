/*
 * Runs the simulated I/O module as a Modbus TCP server on loopback. start binds a listener, reads
 * back the port actually bound and starts run on its own thread. run polls an eventfd, the
 * listener and up to eight client sockets, and passes each readable client to serve. serve answers
 * from a libmodbus mapping filled from the input and output arrays, or applies the chosen fault.
 * command and statusJson come from the control side and share the inputs, outputs, fault and link
 * state with the server under m_mutex; command writes the eventfd so run re-evaluates deadlines
 * and sockets at once.
 */
#include "iomodule.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace sim
{

namespace
{

// Nanoseconds per millisecond, for converting between monotonicNs values and poll timeouts.
constexpr int64_t kMs = 1'000'000;
// The length of the START pulse that a bare "io start" gives.
constexpr int kStartPulseMs = 100;
// Coil names by coil number; coils 10..15 have no name, are logged as Q10..Q15 and are left out of
// status and the outputs text.
const char *const kOutputNames[] = {"BEREIT",  "BUSY",    "TESTENDE", "IO",      "NIO",
                                    "KLASSE1", "KLASSE2", "KLASSE3",  "KLASSE4", "HVEIN"};
// 10 here, the number of named coils.
constexpr int kNamedOutputs = int(sizeof kOutputNames / sizeof *kOutputNames);

// Accepts only a whole decimal string from 0 to 600000; an empty string, trailing text, overflow
// or a negative gives false. For example "250" gives 250 and true, and "250ms" gives false.
bool parseMs(const std::string &text, long &ms)
{
    char *end = nullptr;
    // Cleared first so a leftover ERANGE from an earlier call is not read as overflow here.
    errno = 0;
    ms = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0 && ms >= 0 && ms <= 600'000;
}

} // namespace

IoModule::~IoModule()
{
    stop();
}

bool IoModule::start(int port, std::string &error)
{
    // A slot holding -1 is free; run looks for -1 to place a new client.
    m_clientFds.fill(-1);
    m_inputs[kInterlock] = 1; // the fixture starts closed
    // The port may still be 0 here; the context is rebuilt below once the real port is known.
    m_ctx = modbus_new_tcp("127.0.0.1", port);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // On either failure start returns false; the destructor's stop still frees whichever of the
    // two was made.
    if (!m_ctx || m_wakeFd < 0) {
        error = std::string("I/O module: ") + std::strerror(errno);
        return false;
    }
    if (!listen()) {
        error = std::string("I/O module: cannot listen on 127.0.0.1:") + std::to_string(port) +
                ": " + std::strerror(errno);
        return false;
    }
    // With port 0 the system picks the port, and getsockname reads back the one actually bound so
    // status and later listens report and reuse it.
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Later listens take this same port.
    modbus_free(m_ctx);
    // listen binds through m_ctx, and run calls it again after a cut; a context left on port 0
    // could reopen on a different port each time.
    m_ctx = modbus_new_tcp("127.0.0.1", m_port);
    // The thread starts last, once the wake fd and the listener it polls exist.
    m_thread = std::thread([this] { run(); });
    return true;
}

void IoModule::stop()
{
    // Only a started server has a thread; the eventfd write wakes a blocked poll so run sees
    // m_quit without waiting for a timeout.
    if (m_thread.joinable()) {
        m_quit.store(true, std::memory_order_release);
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    // Sockets are closed only after the join, so the thread never polls a closed descriptor.
    closeClients();
    closeListen();
    if (m_ctx) {
        modbus_free(m_ctx);
        m_ctx = nullptr;
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
}

bool IoModule::listen()
{
    // Binds m_ctx's address and port with a backlog of 4; on failure errno keeps the reason that
    // run and start print.
    m_listenFd = modbus_tcp_listen(m_ctx, 4);
    return m_listenFd >= 0;
}

void IoModule::closeListen()
{
    if (m_listenFd >= 0) ::close(m_listenFd);
    m_listenFd = -1;
}

void IoModule::closeClients()
{
    for (int &fd : m_clientFds)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

// Each pass, under the lock, ends an expired START pulse or timed cut, matches the sockets to the
// cut state and computes the time to the nearest deadline. It then polls without the lock and
// handles the ready descriptors.
void IoModule::run()
{
    std::vector<pollfd> fds;
    while (!m_quit.load(std::memory_order_acquire)) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(m_mutex);
            const int64_t now = monotonicNs();
            // A value of 0 means no pulse is pending.
            if (m_startOffAtNs && now >= m_startOffAtNs) {
                m_startOffAtNs = 0;
                m_inputs[kStart] = 0;
                m_log.add(now, "io", "START 0");
            }
            // m_cutUntilNs 0 is a cut that lasts until "io link", so it never expires here.
            if (m_cut && m_cutUntilNs && now >= m_cutUntilNs) {
                m_cut = false;
                m_log.add(now, "io", "link back");
            }
            const bool cut = m_cut;
            // While cut, sockets are closed on every pass, so clients are dropped and connections
            // refused; once the cut ends, listen reopens on m_port.
            if (cut) {
                closeClients();
                closeListen();
            } else if (m_listenFd < 0 && !listen()) {
                m_log.add(now, "io", std::string("listen failed: ") + std::strerror(errno));
            }
            // The timeout is the nearest deadline rounded up to whole milliseconds so poll does
            // not wake just before it: 2.5 ms left gives 3. With no deadline it stays -1 and poll
            // waits until a socket or the eventfd wakes it.
            for (int64_t due : {m_startOffAtNs, m_cut ? m_cutUntilNs : 0})
                if (due) {
                    const int ms = int(std::max<int64_t>(0, (due - now + kMs - 1) / kMs));
                    timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
                }
        }
        fds.clear();
        fds.push_back({m_wakeFd, POLLIN, 0});
        if (m_listenFd >= 0) fds.push_back({m_listenFd, POLLIN, 0});
        for (int fd : m_clientFds)
            if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        // EINTR just loops again; any other poll failure ends the thread.
        if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;
        for (const pollfd &p : fds) {
            if (!p.revents) continue;
            if (p.fd == m_wakeFd) {
                uint64_t count = 0;
                // Reading resets the eventfd counter so the next poll blocks again.
                [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &count, sizeof count);
            } else if (p.fd == m_listenFd) {
                const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                // When all eight slots are in use, the new connection is closed straight away.
                auto slot = std::find(m_clientFds.begin(), m_clientFds.end(), -1);
                if (slot == m_clientFds.end()) {
                    ::close(fd);
                    continue;
                }
                *slot = fd;
                m_log.add(monotonicNs(), "io", "client connected");
            } else {
                serve(p.fd);
            }
        }
    }
}

// Serves one readable client: it receives one request, counts it and answers according to the
// current fault setting.
void IoModule::serve(int fd)
{
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    modbus_set_socket(m_ctx, fd);
    const int rc = modbus_receive(m_ctx, query);
    if (rc == 0) return; // not for this unit
    // A receive error or a closed peer frees the client's slot and closes the socket.
    if (rc < 0) {
        for (int &c : m_clientFds)
            if (c == fd) c = -1;
        ::close(fd);
        m_log.add(monotonicNs(), "io", "client gone");
        return;
    }
    // The fault settings are copied under the lock so the lock is not held through a late delay.
    Fault fault;
    int lateMs;
    {
        std::lock_guard lock(m_mutex);
        ++m_requests;
        fault = m_fault;
        lateMs = m_lateMs;
    }
    if (fault == Fault::Silent) return;
    if (fault == Fault::Late) {
        // The simulator's end does not wait for it.
        const int64_t until = monotonicNs() + lateMs * kMs;
        // The delay waits in poll on the eventfd rather than sleeping, and m_quit is checked after
        // each wait so stop can end it.
        for (int64_t now = monotonicNs(); now < until; now = monotonicNs()) {
            pollfd p{m_wakeFd, POLLIN, 0};
            poll(&p, 1, int((until - now + kMs - 1) / kMs));
            if (m_quit.load(std::memory_order_acquire)) return;
        }
    }
    if (fault == Fault::Exception) {
        modbus_reply_exception(m_ctx, query, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        return;
    }
    // Byte 7 is the function code, which follows the 7-byte MBAP header.
    const int function = query[7];
    if (fault == Fault::WrongLength) {
        // The header's transaction and unit, then one byte more than the request asks for.
        std::vector<uint8_t> rsp(query, query + 8);
        // For 0x0F and 0x05 the request's 16-bit field at bytes 10..11 is echoed plus one. Any
        // other function gets a byte count one larger than the read needs, followed by zeros:
        // reading 10 bits needs 2 bytes, so 3 are sent.
        if (function == 0x0F || function == 0x05) {
            const int quantity = (query[10] << 8 | query[11]) + 1;
            for (const uint8_t b : {query[8], query[9], uint8_t(quantity >> 8), uint8_t(quantity)})
                rsp.push_back(b);
        } else {
            const int quantity = query[10] << 8 | query[11];
            const int bytes = (quantity + 7) / 8 + 1;
            rsp.push_back(uint8_t(bytes));
            rsp.resize(rsp.size() + size_t(bytes), 0);
        }
        // The MBAP length field counts the bytes after its own six-byte prefix, from the unit byte
        // on.
        const size_t after = rsp.size() - 6;
        rsp[4] = uint8_t(after >> 8);
        rsp[5] = uint8_t(after);
        // MSG_NOSIGNAL makes a peer that has gone return an error instead of raising SIGPIPE.
        [[maybe_unused]] ssize_t n = ::send(fd, rsp.data(), rsp.size(), MSG_NOSIGNAL);
        return;
    }
    // A fresh mapping for each request, with 16 coils and 8 discrete inputs and no registers,
    // loaded from the shared arrays.
    modbus_mapping_t *map = modbus_mapping_new(kOutputs, kInputs, 0, 0);
    if (!map) return;
    // The lock is held to the end so a coil write and its log lines appear atomically to status
    // readers.
    std::lock_guard lock(m_mutex);
    std::copy(m_inputs.begin(), m_inputs.end(), map->tab_input_bits);
    std::copy(m_outputs.begin(), m_outputs.end(), map->tab_bits);
    modbus_reply(m_ctx, query, rc, map);
    const int64_t now = monotonicNs();
    // Coils changed by a write request are copied back and logged one by one; for example coil 1
    // turning on logs "BUSY 1".
    for (int i = 0; i < kOutputs; ++i) {
        if (map->tab_bits[i] == m_outputs[i]) continue;
        m_outputs[i] = map->tab_bits[i];
        const std::string name = i < kNamedOutputs ? kOutputNames[i] : "Q" + std::to_string(i);
        m_log.add(now, "io", name + " " + std::to_string(m_outputs[i]));
    }
    modbus_mapping_free(map);
}

// The caller holds m_mutex, which command takes before calling.
void IoModule::setInput(int n, bool on, const char *what)
{
    m_inputs[size_t(n)] = on;
    m_log.add(monotonicNs(), "io", std::string(what) + (on ? " 1" : " 0"));
}

// Builds "BEREIT=0 BUSY=1 ..." from the named coils, with the caller holding m_mutex.
std::string IoModule::outputsText()
{
    std::string text;
    for (int i = 0; i < kNamedOutputs; ++i)
        text += std::string(i ? " " : "") + kOutputNames[i] + "=" + char('0' + m_outputs[i]);
    return text;
}

// Reads up to three words and ignores any beyond them. An accepted command changes state under the
// lock and then wakes run so new deadlines and cut state apply at once; any other form returns the
// usage line.
std::string IoModule::command(const std::string &args)
{
    std::istringstream in(args);
    std::string verb, a, extra;
    in >> verb >> a >> extra;
    const char *usage = "error usage: io interlock open|close | io start [on|off] | io outputs | "
                        "io cut MS | io link | io fault exception|length|late MS|silent|none";
    long ms = 0;
    std::lock_guard lock(m_mutex);
    if (verb == "interlock" && extra.empty() && (a == "open" || a == "close")) {
        setInput(kInterlock, a == "close", "INTERLOCK");
    } else if (verb == "start" && extra.empty() && (a.empty() || a == "on" || a == "off")) {
        // "on" and a bare "start" set START; "off" clears it and also cancels a pending pulse end.
        setInput(kStart, a != "off", "START");
        // A bare "start" is a pulse, as a handler gives it.
        m_startOffAtNs = a.empty() ? monotonicNs() + kStartPulseMs * kMs : 0;
    } else if (verb == "outputs" && a.empty()) {
        return outputsText();
    } else if (verb == "cut" && extra.empty() && parseMs(a, ms)) {
        m_cut = true;
        // 0 cuts until "io link"; otherwise the cut ends by itself, so "io cut 500" lets clients
        // connect again about 500 ms later.
        m_cutUntilNs = ms ? monotonicNs() + ms * kMs : 0;
        m_log.add(monotonicNs(), "io", "link cut");
    } else if (verb == "link" && a.empty()) {
        if (m_cut) m_log.add(monotonicNs(), "io", "link back");
        m_cut = false;
    } else if (verb == "fault" && a == "late" && parseMs(extra, ms)) {
        m_fault = Fault::Late;
        m_lateMs = int(ms);
    } else if (verb == "fault" && extra.empty() &&
               (a == "exception" || a == "length" || a == "silent" || a == "none")) {
        m_fault = a == "exception" ? Fault::Exception
                  : a == "length"  ? Fault::WrongLength
                  : a == "silent"  ? Fault::Silent
                                   : Fault::None;
    } else {
        return usage;
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    return "ok";
}

// Returns only the "io" member without enclosing braces, for the caller to join into the status
// object.
std::string IoModule::statusJson()
{
    std::lock_guard lock(m_mutex);
    std::string out = "\"io\":{\"port\":" + std::to_string(m_port) +
                      ",\"start\":" + std::to_string(m_inputs[kStart]) +
                      ",\"interlock_closed\":" + std::to_string(m_inputs[kInterlock]) +
                      ",\"link\":" + (m_cut ? "false" : "true") +
                      ",\"requests\":" + std::to_string(m_requests) + ",\"outputs\":{";
    for (int i = 0; i < kNamedOutputs; ++i)
        out += std::string(i ? "," : "") + "\"" + kOutputNames[i] +
               "\":" + std::to_string(m_outputs[i]);
    return out + "}}";
}

} // namespace sim
