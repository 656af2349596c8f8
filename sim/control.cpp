// The control socket: line-based commands for tests and demonstrations, one answer line each.
#include "simulator.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace sim
{

namespace
{

// A client whose unfinished line grows past 64 KiB is disconnected.
constexpr size_t kMaxControlLine = 64 * 1024;

// Base-10 parse in which the whole text must be consumed; errno catches overflow, and the range is
// inclusive. "12x", "" and "70000" with hi 65536 are all rejected.
bool parseInt(const std::string &text, long lo, long hi, long &value)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    value = v;
    return true;
}

// Rejects trailing text and non-finite values, so "inf" and "nan" fail even though strtod accepts
// them.
bool parseDouble(const std::string &text, double &value)
{
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// Writes all of a reply; a client that does not read for a second is dropped.
bool sendAll(int fd, const std::string &data)
{
    // Partial sends advance pos. EINTR retries at once, and a full buffer waits up to 1 s for
    // room. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, and any
    // other failure, including a zero-byte send, gives false.
    size_t pos = 0;
    while (pos < data.size()) {
        const ssize_t n = ::send(fd, data.data() + pos, data.size() - pos, MSG_NOSIGNAL);
        if (n > 0) {
            pos += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0) continue;
        }
        return false;
    }
    return true;
}

// The text begins with "ok" so clients read it as a successful answer.
const char kHelp[] =
    "ok commands: panel LINE | scan TEXT | fault safety|current|comm|variac|notrigger|split | "
    "fault garbage N | fault unplug messgeraet|bedienpanel|scanner MS | "
    "fault silent messgeraet MS | "
    "clear | "
    "dut ELEMENT varistor|avalanche|resistor [key=value ...] | slew PERCENT_PER_S | "
    "noise FRACTION | status | events | operator demo [current 0..12]|stop | notice TEXT | "
    "io interlock open|close | io start [on|off] | io outputs | io cut MS | io link | "
    "io fault exception|length|late MS|silent|none";

} // namespace

// The listening socket is non-blocking, so the loop accepts every queued connection and ends when
// accept4 fails. operator[] gives each new client an empty input buffer.
void Simulator::acceptControl()
{
    while (true) {
        const int fd = accept4(m_controlFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        m_clients[fd];
    }
}

void Simulator::onControlInput(int fd)
{
    std::string &buf = m_clients[fd];
    char chunk[4096];
    bool closed = false;
    while (true) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buf.append(chunk, size_t(n));
            continue;
        }
        // End-of-file or a real error marks the client closed; a full receive buffer (EAGAIN) just
        // ends this read round.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed = true;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    // Every complete line that arrived is carried out, also when the client has already shut
    // down its side (echo CMD | socat ... does so right after the line): only the answer is lost
    // then, never the command.
    bool answering = true;
    size_t eol;
    while ((eol = buf.find('\n')) != std::string::npos) {
        std::string line = buf.substr(0, eol);
        buf.erase(0, eol + 1);
        // Strips the CR of a CRLF line ending.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string answer = controlCommand(line) + "\n";
        // After the first failed send, the remaining lines are still executed, but their answers
        // are no longer sent.
        if (answering && !sendAll(fd, answer)) {
            answering = false;
            closed = true;
        }
    }
    // The leftover partial line counts against the limit only after all complete lines are
    // consumed.
    if (buf.size() > kMaxControlLine) closed = true;
    if (closed) {
        ::close(fd);
        m_clients.erase(fd);
    }
}

// The verb is the text before the first space and args is everything after it; "dut 3 resistor
// r=10" gives verb "dut" and args "3 resistor r=10". Returns one answer line without a newline.
std::string Simulator::controlCommand(const std::string &line)
{
    const auto sp = line.find(' ');
    const std::string verb = line.substr(0, sp);
    const std::string args = sp == std::string::npos ? std::string() : line.substr(sp + 1);

    if (verb == "panel") {
        sendPanelLine(args);
        return "ok";
    }
    if (verb == "scan") return m_scanner.command(args);
    if (verb == "fault") return faultCommand(args);
    if (verb == "io") return m_io.command(args);
    // "clear" with arguments falls through to the unknown-command answer.
    if (verb == "clear" && args.empty()) {
        m_station.clearFaults();
        if (m_silentUntilNs != 0) endSilence();
        return "ok";
    }
    if (verb == "dut") {
        std::istringstream in(args);
        std::string element, kind, rest;
        in >> element >> kind;
        // rest keeps the remaining key=value text, including its leading space.
        std::getline(in, rest);
        const int index = parseElement(element);
        std::string error;
        if (index < 0 || kind.empty()) return "error usage: dut ELEMENT MODEL [key=value ...]";
        if (!m_station.configureElement(index, kind, rest, error)) return "error " + error;
        return "ok";
    }
    if (verb == "slew") {
        double v = 0;
        if (!parseDouble(args, v) || !m_station.setSlew(v))
            return "error usage: slew PERCENT_PER_S (0 = instant)";
        return "ok";
    }
    if (verb == "noise") {
        double v = 0;
        if (!parseDouble(args, v) || !m_station.setNoise(v))
            return "error usage: noise FRACTION (0..0.1 of full scale)";
        return "ok";
    }
    if (verb == "status" && args.empty()) return statusJson();
    if (verb == "events" && args.empty()) return m_log.takeJson();
    if (verb == "operator") {
        if (args == "demo" || args.rfind("demo current ", 0) == 0) {
            int range = 6; // "1 mA"
            if (args != "demo") {
                char *end = nullptr;
                // "demo current " is 13 characters long, so text points at the number.
                const char *text = args.c_str() + 13;
                const long v = std::strtol(text, &end, 10);
                // The index must lie within kCurrentRangesA; trailing text or no digits is a usage
                // error.
                if (end == text || *end != '\0' || v < 0 || v >= long(kCurrentRangesA.size()))
                    return "error usage: operator demo [current 0..12]";
                range = int(v);
            }
            m_demo->setCurrentRange(range);
            m_demo->start(monotonicNs());
            return "ok";
        }
        if (args == "stop") {
            m_demo->stop();
            return "ok";
        }
        return "error usage: operator demo [current 0..12]|stop";
    }
    if (verb == "notice") {
        // A line for whoever watches the simulator (the panel window shows it); the demo
        // script names the folder of the stored series here.
        if (args.size() > 4096) return "error notice longer than 4096 bytes";
        m_notice = args;
        // The counter changes even when the same text is set again, so a watcher can tell a repeat
        // from no change.
        ++m_noticeSeq;
        return "ok";
    }
    if (verb == "help") return kHelp;
    return "error unknown command: " + verb;
}

// Splits args into at most four words; a surplus word makes each multi-word form fall through to
// the usage answer. The first four names inject the error code listed next to them.
std::string Simulator::faultCommand(const std::string &args)
{
    std::istringstream in(args);
    std::string name, a, b, extra;
    in >> name >> a >> b >> extra;
    static const struct {
        const char *name;
        int code;
    } errors[] = {{"safety", 1}, {"current", 2}, {"comm", 4}, {"variac", 6}};
    for (const auto &e : errors) {
        if (name == e.name && a.empty()) {
            m_station.injectError(e.code);
            return "ok";
        }
    }
    if (name == "notrigger" && a.empty()) {
        m_station.setNoTrigger(true);
        return "ok";
    }
    if (name == "split" && a.empty()) {
        m_station.setSplitAnswers(true);
        return "ok";
    }
    long n = 0;
    // N lies in 1..65536 bytes, and the output is pumped at once so the bytes leave during this
    // command.
    if (name == "garbage" && b.empty() && parseInt(a, 1, 65536, n)) {
        sendGarbage(int(n));
        pumpDeviceOutput(monotonicNs());
        return "ok";
    }
    // MS lies in 0..600000; the second word chooses which line is unplugged.
    if (name == "unplug" && extra.empty() && parseInt(b, 0, 600'000, n)) {
        if (a == "messgeraet") {
            unplugFor(m_device, n);
            return "ok";
        }
        if (a == "bedienpanel") {
            unplugFor(m_panel, n);
            return "ok";
        }
        if (a == "scanner") {
            unplugFor(m_scanner.line(), n);
            return "ok";
        }
    }
    // Unlike unplug, a silence must last at least 1 ms.
    if (name == "silent" && a == "messgeraet" && extra.empty() && parseInt(b, 1, 600'000, n)) {
        silentFor(n);
        return "ok";
    }
    return "error usage: fault safety|current|comm|variac|notrigger|split | fault garbage N | "
           "fault unplug messgeraet|bedienpanel|scanner MS | fault silent messgeraet MS";
}

// Builds one line of JSON. A link is null while its line is unplugged, "silent" is true while
// m_silentUntilNs is nonzero, and the station and I/O parts are spliced in as ready-made members.
std::string Simulator::statusJson()
{
    auto link = [](const PtyLine &l) {
        return l.plugged() ? jsonString(l.slavePath()) : std::string("null");
    };
    return "{" + m_station.statusMembers() + ",\"demo\":" + jsonString(m_demo->state()) +
           ",\"notice\":" + jsonString(m_notice) +
           ",\"notice_seq\":" + std::to_string(m_noticeSeq) +
           ",\"links\":{\"messgeraet\":" + link(m_device) + ",\"bedienpanel\":" + link(m_panel) +
           "},\"clients\":{\"messgeraet\":" + std::to_string(m_device.clients()) +
           ",\"bedienpanel\":" + std::to_string(m_panel.clients()) +
           "},\"silent\":" + (m_silentUntilNs != 0 ? "true" : "false") + "," + m_io.statusJson() +
           "}";
}

} // namespace sim
