#pragma once
// Run-time binding of the instrument library: loaded by name, every entry point looked up by
// name with the argument and result types the program calls it with. A library that cannot be
// loaded or lacks an entry point leaves the binding unloaded; every caller checks isLoaded()
// (InitScope reports it and the program runs without an oscilloscope).
//
// Booleans are one byte (0 = false), handles 32-bit, channels and trigger inputs 16-bit,
// lengths 64-bit. Device-list calls take id kind 2 (list index) and id 0.
#include <QLibrary>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace scope
{

using TpBool = std::uint8_t;
using TpHandle = std::uint32_t;

inline constexpr std::uint32_t IdKindListIndex = 2;
inline constexpr std::uint32_t FirstListedDevice = 0;
inline constexpr std::uint32_t TriggerInputExt1 = 0x00300100;
inline constexpr std::uint32_t MeasureModeBlock = 2;

// Why the last load failed, for the operator: the file looked for, where it was found (empty:
// nowhere), the folders the loader searched and the loader's own reason.
struct LibraryLoadFailure {
    QString file;
    QString foundAt;
    QStringList searched;
    QString reason;
};

class LibTiePie
{
public:
    // QLibrary's short name: "tiepie" is libtiepie.so on the library path.
    static constexpr const char *DefaultName = "tiepie";

    // No LibExit on destruction: at static destruction the library's own state may be gone
    // already, so the process end calls unload() (UnloadLibTiePie) explicitly.
    LibTiePie() = default;
    LibTiePie(const LibTiePie &) = delete;
    LibTiePie &operator=(const LibTiePie &) = delete;

    // Loads the library, resolves every entry point and calls LibInit once. On failure
    // nothing stays loaded, errorText() says why, and false comes back. A second call while
    // loaded changes nothing.
    bool load(const QString &name = QString::fromLatin1(DefaultName));
    // LibExit, every entry point forgotten, the library unloaded.
    void unload();
    bool isLoaded() const { return loaded_; }
    QString errorText() const { return error_; }
    // Filled by a load that failed; cleared by the next load.
    const LibraryLoadFailure &loadFailure() const { return failure_; }
    QString fileName() const { return lib_.fileName(); }
    // The file the loader took (its full path), empty while not loaded.
    QString loadedPath() const;

    // --- Entry points (null while not loaded) ------------------------------------------------
    void (*LibInit)() = nullptr;
    void (*LibExit)() = nullptr;
    TpBool (*LibIsInitialized)() = nullptr;
    std::uint64_t (*LibGetVersion)() = nullptr;
    std::int32_t (*LibGetLastStatus)() = nullptr;

    void (*LstUpdate)() = nullptr;
    std::uint32_t (*LstDevGetName)(std::uint32_t, std::uint32_t, char *, std::uint32_t) = nullptr;
    std::uint32_t (*LstDevGetSerialNumber)(std::uint32_t, std::uint32_t) = nullptr;
    std::uint32_t (*LstDevGetVendorId)(std::uint32_t, std::uint32_t) = nullptr;
    std::uint32_t (*LstDevGetProductId)(std::uint32_t, std::uint32_t) = nullptr;
    std::uint64_t (*LstDevGetDriverVersion)(std::uint32_t, std::uint32_t) = nullptr;
    std::uint64_t (*LstDevGetFirmwareVersion)(std::uint32_t, std::uint32_t) = nullptr;
    std::uint32_t (*LstDevGetCalibrationDate)(std::uint32_t, std::uint32_t) = nullptr;
    TpHandle (*LstOpenOscilloscope)(std::uint32_t, std::uint32_t) = nullptr;

    std::uint32_t (*ScpSetMeasureMode)(TpHandle, std::uint32_t) = nullptr;
    double (*ScpGetSampleFrequencyMax)(TpHandle) = nullptr;
    std::uint64_t (*ScpGetRecordLengthMax)(TpHandle) = nullptr;
    std::uint16_t (*DevTrGetInputIndexById)(TpHandle, std::uint32_t) = nullptr;
    TpBool (*DevTrInSetEnabled)(TpHandle, std::uint16_t, TpBool) = nullptr;
    std::uint64_t (*DevTrInSetKind)(TpHandle, std::uint16_t, std::uint64_t) = nullptr;

    TpBool (*ScpChSetEnabled)(TpHandle, std::uint16_t, TpBool) = nullptr;
    TpBool (*ScpChTrSetEnabled)(TpHandle, std::uint16_t, TpBool) = nullptr;
    TpBool (*ScpChSetAutoRanging)(TpHandle, std::uint16_t, TpBool) = nullptr;
    double (*ScpChSetRange)(TpHandle, std::uint16_t, double) = nullptr;
    std::uint64_t (*ScpChSetCoupling)(TpHandle, std::uint16_t, std::uint64_t) = nullptr;
    double (*ScpSetTriggerTimeOut)(TpHandle, double) = nullptr;
    std::uint8_t (*ScpSetResolution)(TpHandle, std::uint8_t) = nullptr;

    double (*ScpVerifySampleFrequency)(TpHandle, double) = nullptr;
    double (*ScpSetSampleFrequency)(TpHandle, double) = nullptr;
    double (*ScpGetSampleFrequency)(TpHandle) = nullptr;
    std::uint64_t (*ScpSetRecordLength)(TpHandle, std::uint64_t) = nullptr;
    double (*ScpSetPreSampleRatio)(TpHandle, double) = nullptr;
    std::uint64_t (*ScpGetRecordLength)(TpHandle) = nullptr;

    TpBool (*ScpStart)(TpHandle) = nullptr;
    TpBool (*ScpStop)(TpHandle) = nullptr;
    TpBool (*ScpIsRunning)(TpHandle) = nullptr;
    TpBool (*ScpIsTriggered)(TpHandle) = nullptr;
    TpBool (*ScpIsDataReady)(TpHandle) = nullptr;
    std::uint64_t (*ScpGetDataRaw2Ch)(TpHandle, std::uint16_t *, std::uint16_t *, std::uint64_t,
                                      std::uint64_t) = nullptr;

    std::int64_t (*ScpChGetDataRawValueMin)(TpHandle, std::uint16_t) = nullptr;
    std::int64_t (*ScpChGetDataRawValueZero)(TpHandle, std::uint16_t) = nullptr;
    std::int64_t (*ScpChGetDataRawValueMax)(TpHandle, std::uint16_t) = nullptr;
    TpBool (*ScpChIsRangeMaxReachable)(TpHandle, std::uint16_t) = nullptr;
    std::uint64_t (*ScpChGetCoupling)(TpHandle, std::uint16_t) = nullptr;
    double (*ScpChGetRange)(TpHandle, std::uint16_t) = nullptr;

private:
    template <typename Fn> bool resolve(Fn &fn, const char *symbol);
    void forget();

    QLibrary lib_;
    bool loaded_ = false;
    QString error_;
    LibraryLoadFailure failure_;
};

// The program's one binding: loaded at start-up after the program settings, unloaded at
// process end.
LibTiePie &libTiePie();

// Start-up: loads the binding under its default name and logs a failure (the message to the
// operator comes from InitScope). Returns isLoaded().
bool LoadLibTiePie();
// Process end: LibExit and unload; harmless when nothing is loaded.
void UnloadLibTiePie();

} // namespace scope
