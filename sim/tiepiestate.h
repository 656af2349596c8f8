// Internals of libtiepie.so shared by its two source files; nothing here is exported.
#pragma once

#include "scopemath.h"
#include "shmlayout.h"
#include "tiepie.h"

#include <cstdint>
#include <mutex>

namespace tiepie
{

constexpr TpHandle kScopeHandle = 1;
constexpr char kDeviceName[] = "HS3 simulation (vrt900-sim)";
constexpr uint64_t kLibVersion = (uint64_t(1) << 48) | (uint64_t(0) << 32);
constexpr uint64_t kDriverVersion = (uint64_t(1) << 48) | (uint64_t(2) << 32);
constexpr uint64_t kFirmwareVersion = (uint64_t(1) << 48) | (uint64_t(4) << 16);
constexpr uint32_t kSerialNumber = 900001;
constexpr uint32_t kVendorId = 0xF5A1;
constexpr uint32_t kProductId = 0x0003;
constexpr uint32_t kCalibrationDate = (2024u << 16) | (3u << 8) | 14u;

struct Settings {
    uint32_t measureMode = 2;
    double sampleFrequency = 1e6;
    uint64_t recordLength = 5000;
    double preSampleRatio = 0;
    double range[2] = {8, 8};
    uint64_t coupling[2] = {sim::scope::kCouplingDcVolt, sim::scope::kCouplingDcVolt};
    bool channelEnabled[2] = {true, true};
    bool channelTrigger[2] = {false, false};
    uint8_t resolution = 8;
    bool triggerEnabled = false;
    uint64_t triggerKind = 1;
    double triggerTimeout = -1;
};

struct State {
    std::mutex mutex;
    bool initialized = false;
    sim::SharedScope *shm = nullptr;
    bool open = false;
    Settings settings;
    bool running = false;
    uint64_t seq = 0;
};

State &state();
void setStatus(int32_t s);
// Maps the block of the running simulator; false when there is none.
bool attach(State &st);
void detach(State &st);
// Device list calls address the first listed instrument only.
bool listed(State &st, uint32_t idKind, uint32_t id);
// The open scope behind a handle, or null with the status set.
State *scopeFor(TpHandle h);
State *channelFor(TpHandle h, uint16_t ch);
double verifyFrequency(double hz, int32_t &status);
void writeConfig(sim::SharedScope &shm, const Settings &s);
int32_t lastStatus();

} // namespace tiepie
