// Memory shared between vrt900-sim and libtiepie.so (a file in the run folder, mapped by both).
// Every field another process reads is a lock-free atomic; sample arrays are published by
// storing readySeq with release after they are written.
#pragma once

#include <atomic>
#include <cstdint>

namespace sim
{

inline constexpr uint32_t kShmMagic = 0x53545256; // "VRTS"
inline constexpr uint32_t kShmVersion = 1;
inline constexpr uint32_t kMaxRecordLength = 131072;
inline constexpr char kShmFileName[] = "scope.shm";
inline constexpr char kRunDirEnv[] = "VRT900_SIM_DIR";

// Settings the library writes before it arms the scope; the simulator reads them at the trigger.
struct ScopeConfig {
    std::atomic<double> sampleFrequency;
    std::atomic<uint64_t> recordLength;
    std::atomic<double> preSampleRatio; // 0..1
    std::atomic<double> range[2];       // volts
    std::atomic<uint64_t> coupling[2];
    std::atomic<uint32_t> resolution; // bits
    std::atomic<uint32_t> channelEnabled[2];
    std::atomic<uint32_t> triggerEnabled;
};

struct RecordSlot {
    std::atomic<uint64_t> seq;
    std::atomic<uint64_t> length;
    std::atomic<uint32_t> resolution;
    uint16_t data[2][kMaxRecordLength];
};

struct SharedScope {
    std::atomic<uint32_t> magic; // stored last when the simulator has set the block up
    std::atomic<uint32_t> version;
    std::atomic<int32_t> pid;
    std::atomic<uint32_t> alive; // cleared when the simulator ends

    ScopeConfig config;

    // Written by the library: sequence numbers of armings; armedSeq is 0 while disarmed.
    std::atomic<uint64_t> seqCounter;
    std::atomic<uint64_t> armedSeq;

    // Written by the simulator.
    std::atomic<uint64_t> triggeredSeq;
    std::atomic<uint64_t> readySeq;
    std::atomic<int64_t> scheduledNs; // pulse start the trigger belongs to (CLOCK_MONOTONIC)
    std::atomic<int64_t> triggerNs;   // when the trigger flag was raised
    std::atomic<int64_t> readyNs;     // when the data-ready flag was raised
    std::atomic<uint64_t> recordsMade;

    RecordSlot slots[2];
};

static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<int64_t>::is_always_lock_free);

} // namespace sim
