// libtiepie.so: the instrument library as the station program loads it, backed by vrt900-sim
// through the shared block in the run folder named by VRT900_SIM_DIR. Settings stay in this
// process until ScpStart copies them into the block and arms; trigger, data-ready and samples
// come back through the block, never through a socket or pipe. This file: library state, the
// device list and opening; tiepiescope.cpp: the scope calls.
#include "tiepiestate.h"

#include "scopemath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tiepie
{

namespace
{
// The status of the most recent call from any thread of the process, which LibGetLastStatus
// returns.
std::atomic<int32_t> g_status{kTpStatusSuccess};
} // namespace

int32_t lastStatus()
{
    return g_status.load(std::memory_order_acquire);
}

State &state()
{
    // A function-local static, created on first use and shared by every entry point.
    static State s;
    return s;
}

void setStatus(int32_t s)
{
    g_status.store(s, std::memory_order_release);
}

// After this, scopeFor refuses the handle until LstOpenOscilloscope opens it again.
void detach(State &st)
{
    if (st.shm) munmap(st.shm, sizeof(sim::SharedScope));
    st.shm = nullptr;
    st.open = false;
    st.running = false;
}

// Signal 0 only tests that the process exists; EPERM means it exists but signals to it are not
// allowed.
static bool simulatorAlive(const sim::SharedScope *shm)
{
    if (!shm || shm->alive.load(std::memory_order_acquire) == 0) return false;
    const pid_t pid = shm->pid.load(std::memory_order_relaxed);
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// Keeps an existing mapping while its simulator runs; otherwise it drops the mapping and maps the
// block file afresh from the run folder. A short file, a wrong magic or version, or a dead
// simulator gives false with nothing mapped.
bool attach(State &st)
{
    if (st.shm && simulatorAlive(st.shm)) return true;
    detach(st);
    const char *dir = std::getenv(sim::kRunDirEnv);
    if (!dir || !*dir) return false;
    const std::string path = std::string(dir) + "/" + sim::kShmFileName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat sb {
    };
    void *p = MAP_FAILED;
    if (fstat(fd, &sb) == 0 && size_t(sb.st_size) >= sizeof(sim::SharedScope))
        p = mmap(nullptr, sizeof(sim::SharedScope), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return false;
    auto *shm = static_cast<sim::SharedScope *>(p);
    if (shm->magic.load(std::memory_order_acquire) != sim::kShmMagic ||
        shm->version.load(std::memory_order_relaxed) != sim::kShmVersion || !simulatorAlive(shm)) {
        munmap(p, sizeof(sim::SharedScope));
        return false;
    }
    st.shm = shm;
    return true;
}

// Only list index 0 names a device, and only while attach succeeds; the status is set in every
// case.
bool listed(State &st, uint32_t idKind, uint32_t id)
{
    if (!st.initialized) {
        setStatus(kTpStatusLibraryNotInitialized);
        return false;
    }
    if (idKind != kTpIdKindListIndex || id != 0 || !attach(st)) {
        setStatus(kTpStatusInvalidDeviceIndex);
        return false;
    }
    setStatus(kTpStatusSuccess);
    return true;
}

// Checks in order: library initialized, handle is the single scope handle and open with a block,
// then the block's alive flag. Each failure stores its own status and returns null.
State *scopeFor(TpHandle h)
{
    State &st = state();
    if (!st.initialized) {
        setStatus(kTpStatusLibraryNotInitialized);
        return nullptr;
    }
    if (h != kScopeHandle || !st.open || !st.shm) {
        setStatus(kTpStatusInvalidHandle);
        return nullptr;
    }
    if (st.shm->alive.load(std::memory_order_acquire) == 0) {
        setStatus(kTpStatusObjectGone);
        return nullptr;
    }
    setStatus(kTpStatusSuccess);
    return &st;
}

State *channelFor(TpHandle h, uint16_t ch)
{
    State *st = scopeFor(h);
    // Only channels 0 and 1 exist.
    if (st && ch > 1) {
        setStatus(kTpStatusInvalidChannel);
        return nullptr;
    }
    return st;
}

// Returns the nearest achievable frequency. The status is clipped when the request is outside the
// lowest rate up to kClockHz, modified when the nearest rate differs by more than 1e-9 relative,
// and success otherwise.
double verifyFrequency(double hz, int32_t &status)
{
    const double f = sim::scope::nearestSampleFrequency(hz);
    const double lowest = sim::scope::kClockHz / double(sim::scope::kMaxDivider);
    // Written negated so a NaN request also counts as clipped.
    if (!(hz >= lowest && hz <= sim::scope::kClockHz))
        status = kTpStatusValueClipped;
    else if (std::fabs(f - hz) > 1e-9 * hz)
        status = kTpStatusValueModified;
    else
        status = kTpStatusSuccess;
    return f;
}

void writeConfig(sim::SharedScope &shm, const Settings &s)
{
    auto &c = shm.config;
    constexpr auto r = std::memory_order_relaxed;
    c.sampleFrequency.store(s.sampleFrequency, r);
    c.recordLength.store(s.recordLength, r);
    c.preSampleRatio.store(s.preSampleRatio, r);
    for (int ch = 0; ch < 2; ++ch) {
        c.range[ch].store(s.range[ch], r);
        c.coupling[ch].store(s.coupling[ch], r);
        c.channelEnabled[ch].store(s.channelEnabled[ch] ? 1 : 0, r);
    }
    c.resolution.store(s.resolution, r);
    c.triggerEnabled.store(s.triggerEnabled ? 1 : 0, r);
}

} // namespace tiepie

using namespace tiepie;

extern "C" {

void LibInit(void)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    st.initialized = true;
    setStatus(kTpStatusSuccess);
}

void LibExit(void)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    // Zeroing armedSeq disarms a running acquisition in the block before it is unmapped.
    if (st.shm && st.running) st.shm->armedSeq.store(0, std::memory_order_release);
    detach(st);
    st.initialized = false;
    setStatus(kTpStatusSuccess);
}

TpBool LibIsInitialized(void)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    setStatus(kTpStatusSuccess);
    return st.initialized ? 1 : 0;
}

uint64_t LibGetVersion(void)
{
    setStatus(kTpStatusSuccess);
    return kLibVersion;
}

int32_t LibGetLastStatus(void)
{
    return lastStatus();
}

void LstUpdate(void)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!st.initialized) {
        setStatus(kTpStatusLibraryNotInitialized);
        return;
    }
    // A failed attach is not reported here; listed reports it when a device is asked for.
    attach(st);
    setStatus(kTpStatusSuccess);
}

uint32_t LstDevGetName(uint32_t idKind, uint32_t id, char *buffer, uint32_t length)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!listed(st, idKind, id)) return 0;
    const uint32_t n = uint32_t(sizeof(kDeviceName) - 1);
    // A null buffer or zero length returns the full name length so callers can size a buffer.
    // Otherwise at most length-1 bytes are copied plus a terminator: length 4 copies and returns
    // 3, with the status set to clipped.
    if (!buffer || length == 0) return n;
    const uint32_t copied = std::min(n, length - 1);
    std::memcpy(buffer, kDeviceName, copied);
    buffer[copied] = '\0';
    if (copied < n) setStatus(kTpStatusValueClipped);
    return copied;
}

// Each getter returns its constant for the listed device and otherwise 0, with the status left by
// listed.
#define TP_LIST_GETTER(type, name, value)                                                          \
    type name(uint32_t idKind, uint32_t id)                                                        \
    {                                                                                              \
        State &st = state();                                                                       \
        std::lock_guard lock(st.mutex);                                                            \
        return listed(st, idKind, id) ? (value) : 0;                                               \
    }

TP_LIST_GETTER(uint32_t, LstDevGetSerialNumber, kSerialNumber)
TP_LIST_GETTER(uint32_t, LstDevGetVendorId, kVendorId)
TP_LIST_GETTER(uint32_t, LstDevGetProductId, kProductId)
TP_LIST_GETTER(uint64_t, LstDevGetDriverVersion, kDriverVersion)
TP_LIST_GETTER(uint64_t, LstDevGetFirmwareVersion, kFirmwareVersion)
TP_LIST_GETTER(uint32_t, LstDevGetCalibrationDate, kCalibrationDate)

TpHandle LstOpenOscilloscope(uint32_t idKind, uint32_t id)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!listed(st, idKind, id)) return 0;
    // A second open while already open keeps the settings and run state; only the first open
    // resets them.
    if (!st.open) {
        st.open = true;
        st.settings = Settings{};
        st.running = false;
        st.seq = 0;
    }
    return kScopeHandle;
}

} // extern "C"
