// Runs vrt900-sim for a benchmark: spawn, ready line, device line, control socket, and
// libtiepie.so from the build tree. Plain POSIX so the figures carry no framework overhead.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace simbench
{

// Reads CLOCK_MONOTONIC, which is unaffected by wall-clock changes, and folds it into nanoseconds;
// for example, tv_sec 2 and tv_nsec 5 give 2'000'000'005.
inline int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Owns the spawned simulator process, its temporary base folder and two descriptors: the raw
// device line and the control socket. start must return true before ask or control are used, and
// the destructor calls stop.
class Sim
{
public:
    ~Sim() { stop(); }

    // Creates a fresh base folder and spawns the simulator with --run-dir set to base/run, with
    // the child's stdout sent into a pipe. It then waits for a first line starting with "ready ",
    // opens the device line in raw mode and connects the control socket. Returns false at the
    // first failure; whatever was set up by then is released by stop.
    bool start(const std::string &binDir)
    {
        char tmpl[] = "/tmp/vrt900-simbench-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        m_base = tmpl;
        m_dir = m_base + "/run";
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child writes its stdout into the pipe and closes its copy of the read end.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string exe = binDir + "/sim/vrt900-sim";
        char *argv[] = {const_cast<char *>(exe.c_str()), const_cast<char *>("--run-dir"),
                        const_cast<char *>(m_dir.c_str()), nullptr};
        const int rc = posix_spawn(&m_pid, exe.c_str(), &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent drops its write end, so read sees end-of-file if the child exits without
        // printing a line.
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            return false;
        }
        std::string line;
        char ch;
        pollfd p{out[0], POLLIN, 0};
        // Reads one byte at a time so nothing past the first newline is consumed, with up to 10 s
        // of waiting for each byte.
        while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0 &&
               read(out[0], &ch, 1) == 1)
            line += ch;
        close(out[0]);
        // rfind at position 0 is a "starts with" test.
        if (line.rfind("ready ", 0) != 0) return false;
        m_line = open((m_dir + "/messgeraet").c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        tcgetattr(m_line, &tio);
        // Raw mode turns off echo, line buffering and CR/NL translation, so answer bytes arrive
        // exactly as the simulator sends them.
        cfmakeraw(&tio);
        tcsetattr(m_line, TCSANOW, &tio);
        m_control = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/control", m_dir.c_str());
        return m_line >= 0 &&
               connect(m_control, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }

    // Sends SIGTERM and reaps the child, then closes both descriptors. Every field is reset to -1,
    // so a second call does nothing. rmdir removes only an empty folder, so the base stays if the
    // run folder is still there.
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_line >= 0) close(m_line);
        if (m_control >= 0) close(m_control);
        m_line = m_control = -1;
        if (!m_base.empty()) rmdir(m_base.c_str());
    }

    const std::string &dir() const { return m_dir; }

    // A command to the unit and its answer line.
    std::string ask(const std::string &cmd) { return exchange(m_line, cmd + ";", "\r\n"); }
    std::string control(const std::string &cmd) { return exchange(m_control, cmd + "\n", "\n"); }

private:
    // Writes the whole command at once and returns an empty string on a short write. It then reads
    // until eol appears, waiting up to 5 s for each chunk, and returns the text before eol;
    // "ok\r\nxx" gives "ok". On a timeout it returns whatever arrived, and bytes after eol are
    // dropped.
    static std::string exchange(int fd, const std::string &out, const char *eol)
    {
        if (write(fd, out.data(), out.size()) != ssize_t(out.size())) return {};
        std::string in;
        char buf[65536];
        pollfd p{fd, POLLIN, 0};
        while (in.find(eol) == std::string::npos && poll(&p, 1, 5000) > 0) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            in.append(buf, size_t(n));
        }
        return in.substr(0, in.find(eol));
    }

    pid_t m_pid = -1;
    std::string m_base, m_dir;
    int m_line = -1, m_control = -1;
};

// The library's entry points a benchmark needs, resolved by name.
struct Lib {
    void *handle = nullptr;
    void (*LibInit)();
    void (*LstUpdate)();
    uint32_t (*LstOpenOscilloscope)(uint32_t, uint32_t);
    uint16_t (*DevTrGetInputIndexById)(uint32_t, uint32_t);
    uint8_t (*DevTrInSetEnabled)(uint32_t, uint16_t, uint8_t);
    uint8_t (*ScpSetResolution)(uint32_t, uint8_t);
    double (*ScpSetSampleFrequency)(uint32_t, double);
    uint64_t (*ScpSetRecordLength)(uint32_t, uint64_t);
    uint8_t (*ScpStart)(uint32_t);
    uint8_t (*ScpStop)(uint32_t);
    uint8_t (*ScpIsDataReady)(uint32_t);
    uint64_t (*ScpGetDataRaw2Ch)(uint32_t, uint16_t *, uint16_t *, uint64_t, uint64_t);

    // Looks the symbol up by name in handle and casts it to the pointer type of fn.
    template <typename F> bool get(F &fn, const char *name)
    {
        fn = reinterpret_cast<F>(dlsym(handle, name));
        return fn != nullptr;
    }

    // RTLD_NOW resolves all symbols while loading, and the && chain stops at the first name that
    // is not found.
    bool load(const std::string &binDir)
    {
        handle = dlopen((binDir + "/sim/libtiepie.so").c_str(), RTLD_NOW);
        return handle && get(LibInit, "LibInit") && get(LstUpdate, "LstUpdate") &&
               get(LstOpenOscilloscope, "LstOpenOscilloscope") &&
               get(DevTrGetInputIndexById, "DevTrGetInputIndexById") &&
               get(DevTrInSetEnabled, "DevTrInSetEnabled") &&
               get(ScpSetResolution, "ScpSetResolution") &&
               get(ScpSetSampleFrequency, "ScpSetSampleFrequency") &&
               get(ScpSetRecordLength, "ScpSetRecordLength") && get(ScpStart, "ScpStart") &&
               get(ScpStop, "ScpStop") && get(ScpIsDataReady, "ScpIsDataReady") &&
               get(ScpGetDataRaw2Ch, "ScpGetDataRaw2Ch");
    }

    // Sets VRT900_SIM_DIR to the run folder before LibInit and LstUpdate run, then opens a device
    // and configures it. A zero handle means failure. The return values of the setter calls are
    // ignored.
    uint32_t open(const std::string &runDir, double frequency, uint64_t length)
    {
        setenv("VRT900_SIM_DIR", runDir.c_str(), 1);
        LibInit();
        LstUpdate();
        const uint32_t h = LstOpenOscilloscope(2, 0);
        if (!h) return 0;
        DevTrInSetEnabled(h, DevTrGetInputIndexById(h, 0x00300100), 1);
        ScpSetResolution(h, 12);
        ScpSetSampleFrequency(h, frequency);
        ScpSetRecordLength(h, length);
        return h;
    }
};

} // namespace simbench
