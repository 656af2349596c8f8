// C interface of our instrument library libtiepie.so: the entry points the station program
// resolves by name, with the argument and result types it calls them with. Booleans are one
// byte (0 = false); handles are 32-bit; channels are 16-bit; record lengths are 64-bit.
#pragma once

#include <cstdint>

using TpBool = uint8_t;
using TpHandle = uint32_t;

// Passed as idKind to the LstDev calls and to LstOpenOscilloscope, so that id is read as a list
// index.
inline constexpr uint32_t kTpIdKindListIndex = 2;
// The only trigger input ID that DevTrGetInputIndexById accepts; it maps to index 0.
inline constexpr uint32_t kTpTriggerInputExt1 = 0x00300100;

// Status codes reported by LibGetLastStatus.
inline constexpr int32_t kTpStatusValueModified = 2;
// Positive codes mean the call went through with an adjusted value: clipped to a limit, or moved
// to a supported one.
inline constexpr int32_t kTpStatusValueClipped = 1;
inline constexpr int32_t kTpStatusSuccess = 0;
// Negative codes mean the call failed.
inline constexpr int32_t kTpStatusUnsuccessful = -1;
inline constexpr int32_t kTpStatusNotSupported = -2;
inline constexpr int32_t kTpStatusInvalidHandle = -3;
inline constexpr int32_t kTpStatusInvalidValue = -4;
inline constexpr int32_t kTpStatusInvalidChannel = -5;
inline constexpr int32_t kTpStatusInvalidDeviceIndex = -8;
inline constexpr int32_t kTpStatusObjectGone = -11;
inline constexpr int32_t kTpStatusInvalidTriggerInput = -17;
inline constexpr int32_t kTpStatusNotAvailable = -20;
inline constexpr int32_t kTpStatusLibraryNotInitialized = -25;

// Only these names leave the library; everything else is hidden.
#define TP_API __attribute__((visibility("default")))

extern "C" {

// The Lib calls cover the library's lifetime and the status that LibGetLastStatus returns.
TP_API void LibInit(void);
TP_API void LibExit(void);
TP_API TpBool LibIsInitialized(void);
TP_API uint64_t LibGetVersion(void);
// Returns the status left by a preceding call.
TP_API int32_t LibGetLastStatus(void);

// The Lst calls take an idKind and an id.
TP_API void LstUpdate(void);
TP_API uint32_t LstDevGetName(uint32_t idKind, uint32_t id, char *buffer, uint32_t length);
TP_API uint32_t LstDevGetSerialNumber(uint32_t idKind, uint32_t id);
TP_API uint32_t LstDevGetVendorId(uint32_t idKind, uint32_t id);
TP_API uint32_t LstDevGetProductId(uint32_t idKind, uint32_t id);
TP_API uint64_t LstDevGetDriverVersion(uint32_t idKind, uint32_t id);
TP_API uint64_t LstDevGetFirmwareVersion(uint32_t idKind, uint32_t id);
TP_API uint32_t LstDevGetCalibrationDate(uint32_t idKind, uint32_t id);
// Returns the handle that the Scp, ScpCh and DevTr calls take.
TP_API TpHandle LstOpenOscilloscope(uint32_t idKind, uint32_t id);

// The setters return the value now in effect, which can differ from the one asked for.
TP_API uint32_t ScpSetMeasureMode(TpHandle h, uint32_t mode);
TP_API double ScpGetSampleFrequencyMax(TpHandle h);
TP_API uint64_t ScpGetRecordLengthMax(TpHandle h);
TP_API uint16_t DevTrGetInputIndexById(TpHandle h, uint32_t id);
TP_API TpBool DevTrInSetEnabled(TpHandle h, uint16_t input, TpBool enable);
// The kind must be a single bit, at most 0x80.
TP_API uint64_t DevTrInSetKind(TpHandle h, uint16_t input, uint64_t kind);

TP_API TpBool ScpChSetEnabled(TpHandle h, uint16_t ch, TpBool enable);
TP_API TpBool ScpChTrSetEnabled(TpHandle h, uint16_t ch, TpBool enable);
TP_API TpBool ScpChSetAutoRanging(TpHandle h, uint16_t ch, TpBool enable);
// Returns the range actually set.
TP_API double ScpChSetRange(TpHandle h, uint16_t ch, double range);
TP_API uint64_t ScpChSetCoupling(TpHandle h, uint16_t ch, uint64_t coupling);
TP_API double ScpSetTriggerTimeOut(TpHandle h, double timeout);
TP_API uint8_t ScpSetResolution(TpHandle h, uint8_t bits);

TP_API double ScpVerifySampleFrequency(TpHandle h, double frequency);
TP_API double ScpSetSampleFrequency(TpHandle h, double frequency);
TP_API double ScpGetSampleFrequency(TpHandle h);
TP_API uint64_t ScpSetRecordLength(TpHandle h, uint64_t length);
// A ratio above 1 is taken as a percentage.
TP_API double ScpSetPreSampleRatio(TpHandle h, double ratio);
TP_API uint64_t ScpGetRecordLength(TpHandle h);

// ScpStart arms one acquisition. ScpIsTriggered and ScpIsDataReady then report on that arming.
TP_API TpBool ScpStart(TpHandle h);
TP_API TpBool ScpStop(TpHandle h);
TP_API TpBool ScpIsRunning(TpHandle h);
TP_API TpBool ScpIsTriggered(TpHandle h);
TP_API TpBool ScpIsDataReady(TpHandle h);
// Copies count samples from index start into one buffer per channel. Returns the number of samples
// copied.
TP_API uint64_t ScpGetDataRaw2Ch(TpHandle h, uint16_t *buffer0, uint16_t *buffer1, uint64_t start,
                                 uint64_t count);

// These are the raw sample values at the bottom, zero and top of the channel's range, used to
// scale ScpGetDataRaw2Ch output.
TP_API int64_t ScpChGetDataRawValueMin(TpHandle h, uint16_t ch);
TP_API int64_t ScpChGetDataRawValueZero(TpHandle h, uint16_t ch);
TP_API int64_t ScpChGetDataRawValueMax(TpHandle h, uint16_t ch);
TP_API TpBool ScpChIsRangeMaxReachable(TpHandle h, uint16_t ch);
TP_API uint64_t ScpChGetCoupling(TpHandle h, uint16_t ch);
TP_API double ScpChGetRange(TpHandle h, uint16_t ch);
}
