/*
 * Binds the instrument library at run time through QLibrary. load() opens the file, resolves each
 * entry point into its function pointer and calls LibInit only when all of them were found. Any
 * failure fills failure_ with the file name, the searched folders and the reason, and leaves
 * nothing loaded. unload() calls LibExit, nulls the pointers through forget() and unloads the
 * file. libTiePie() holds the shared instance that LoadLibTiePie and UnloadLibTiePie drive.
 */
#include "scope/libtiepie.h"

#include "scope/librarysearch.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace scope
{

template <typename Fn> bool LibTiePie::resolve(Fn &fn, const char *symbol)
{
    // A missing symbol leaves the pointer null. Because error_ is written only while it is empty,
    // it names the first missing symbol of this attempt.
    fn = reinterpret_cast<Fn>(lib_.resolve(symbol));
    if (fn) return true;
    if (error_.isEmpty())
        error_ = QStringLiteral("Einsprungpunkt fehlt: %1").arg(QString::fromLatin1(symbol));
    return false;
}

namespace
{

// The file the loader looks for under a short name ("tiepie" → "libtiepie.so").
QString libraryFile(const QString &name)
{
    // A name that already has a folder or ".so" is cut to its file name, e.g.
    // "/opt/x/libtiepie.so.1" becomes "libtiepie.so.1"; otherwise "tiepie" becomes "libtiepie.so".
    if (name.contains(u'/') || name.contains(QLatin1String(".so")))
        return QFileInfo(name).fileName();
    return QStringLiteral("lib") + name + QStringLiteral(".so");
}

} // namespace

bool LibTiePie::load(const QString &name)
{
    // Returning early keeps LibInit from running twice.
    if (loaded_) return true;
    error_.clear();
    // error_ must start empty so that resolve can record this attempt's first missing symbol.
    failure_ = {};
    lib_.setFileName(name);
    if (!lib_.load()) {
        error_ = lib_.errorString();
        failure_.file = libraryFile(name);
        // A name with a folder is looked for only there; a bare name gets the loader's full search
        // list.
        if (name.contains(u'/')) {
            failure_.searched = {QFileInfo(name).absolutePath()};
        } else {
            failure_.searched = LibrarySearchFolders();
        }
        // A non-empty foundAt means the file is present in a searched folder even though the load
        // failed; an empty one means it was found nowhere.
        failure_.foundAt = FindLibraryFile(failure_.file, failure_.searched);
        failure_.reason = error_;
        return false;
    }

    bool ok = true;
    // Every entry point is looked up, so the log names the first one that is missing.
    ok &= resolve(LibInit, "LibInit");
    ok &= resolve(LibExit, "LibExit");
    ok &= resolve(LibIsInitialized, "LibIsInitialized");
    ok &= resolve(LibGetVersion, "LibGetVersion");
    ok &= resolve(LibGetLastStatus, "LibGetLastStatus");
    ok &= resolve(LstUpdate, "LstUpdate");
    ok &= resolve(LstDevGetName, "LstDevGetName");
    ok &= resolve(LstDevGetSerialNumber, "LstDevGetSerialNumber");
    ok &= resolve(LstDevGetVendorId, "LstDevGetVendorId");
    ok &= resolve(LstDevGetProductId, "LstDevGetProductId");
    ok &= resolve(LstDevGetDriverVersion, "LstDevGetDriverVersion");
    ok &= resolve(LstDevGetFirmwareVersion, "LstDevGetFirmwareVersion");
    ok &= resolve(LstDevGetCalibrationDate, "LstDevGetCalibrationDate");
    ok &= resolve(LstOpenOscilloscope, "LstOpenOscilloscope");
    ok &= resolve(ScpSetMeasureMode, "ScpSetMeasureMode");
    ok &= resolve(ScpGetSampleFrequencyMax, "ScpGetSampleFrequencyMax");
    ok &= resolve(ScpGetRecordLengthMax, "ScpGetRecordLengthMax");
    ok &= resolve(DevTrGetInputIndexById, "DevTrGetInputIndexById");
    ok &= resolve(DevTrInSetEnabled, "DevTrInSetEnabled");
    ok &= resolve(DevTrInSetKind, "DevTrInSetKind");
    ok &= resolve(ScpChSetEnabled, "ScpChSetEnabled");
    ok &= resolve(ScpChTrSetEnabled, "ScpChTrSetEnabled");
    ok &= resolve(ScpChSetAutoRanging, "ScpChSetAutoRanging");
    ok &= resolve(ScpChSetRange, "ScpChSetRange");
    ok &= resolve(ScpChSetCoupling, "ScpChSetCoupling");
    ok &= resolve(ScpSetTriggerTimeOut, "ScpSetTriggerTimeOut");
    ok &= resolve(ScpSetResolution, "ScpSetResolution");
    ok &= resolve(ScpVerifySampleFrequency, "ScpVerifySampleFrequency");
    ok &= resolve(ScpSetSampleFrequency, "ScpSetSampleFrequency");
    ok &= resolve(ScpGetSampleFrequency, "ScpGetSampleFrequency");
    ok &= resolve(ScpSetRecordLength, "ScpSetRecordLength");
    ok &= resolve(ScpSetPreSampleRatio, "ScpSetPreSampleRatio");
    ok &= resolve(ScpGetRecordLength, "ScpGetRecordLength");
    ok &= resolve(ScpStart, "ScpStart");
    ok &= resolve(ScpStop, "ScpStop");
    ok &= resolve(ScpIsRunning, "ScpIsRunning");
    ok &= resolve(ScpIsTriggered, "ScpIsTriggered");
    ok &= resolve(ScpIsDataReady, "ScpIsDataReady");
    ok &= resolve(ScpGetDataRaw2Ch, "ScpGetDataRaw2Ch");
    ok &= resolve(ScpChGetDataRawValueMin, "ScpChGetDataRawValueMin");
    ok &= resolve(ScpChGetDataRawValueZero, "ScpChGetDataRawValueZero");
    ok &= resolve(ScpChGetDataRawValueMax, "ScpChGetDataRawValueMax");
    ok &= resolve(ScpChIsRangeMaxReachable, "ScpChIsRangeMaxReachable");
    ok &= resolve(ScpChGetCoupling, "ScpChGetCoupling");
    ok &= resolve(ScpChGetRange, "ScpChGetRange");

    if (!ok) {
        failure_.file = libraryFile(name);
        failure_.foundAt = lib_.fileName();
        failure_.reason = error_;
        // The pointers are nulled before the file is unmapped, so none is left pointing into code
        // that is gone.
        forget();
        lib_.unload();
        return false;
    }
    // LibInit runs only once every entry point has resolved; loaded_ is set after it.
    LibInit();
    loaded_ = true;
    return true;
}

QString LibTiePie::loadedPath() const
{
    if (!loaded_) return {};
    // QLibrary keeps the short name it was given; the loader knows which file it found.
    Dl_info info{};
    // dladdr reports the file mapped at LibInit's address; if it cannot, QLibrary's name is the
    // fallback.
    if (::dladdr(reinterpret_cast<void *>(LibInit), &info) == 0 || !info.dli_fname)
        return lib_.fileName();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
}

void LibTiePie::unload()
{
    // Without a load nothing happens, so LibExit is only ever paired with an earlier LibInit.
    if (!loaded_) return;
    // LibExit has to run while the library is still mapped and its pointer is still set, which is
    // why forget and unload follow it.
    LibExit();
    forget();
    loaded_ = false;
    lib_.unload();
}

void LibTiePie::forget()
{
    // Null marks each entry point as absent again after an unload or a failed load.
    LibInit = nullptr;
    LibExit = nullptr;
    LibIsInitialized = nullptr;
    LibGetVersion = nullptr;
    LibGetLastStatus = nullptr;
    LstUpdate = nullptr;
    LstDevGetName = nullptr;
    LstDevGetSerialNumber = nullptr;
    LstDevGetVendorId = nullptr;
    LstDevGetProductId = nullptr;
    LstDevGetDriverVersion = nullptr;
    LstDevGetFirmwareVersion = nullptr;
    LstDevGetCalibrationDate = nullptr;
    LstOpenOscilloscope = nullptr;
    ScpSetMeasureMode = nullptr;
    ScpGetSampleFrequencyMax = nullptr;
    ScpGetRecordLengthMax = nullptr;
    DevTrGetInputIndexById = nullptr;
    DevTrInSetEnabled = nullptr;
    DevTrInSetKind = nullptr;
    ScpChSetEnabled = nullptr;
    ScpChTrSetEnabled = nullptr;
    ScpChSetAutoRanging = nullptr;
    ScpChSetRange = nullptr;
    ScpChSetCoupling = nullptr;
    ScpSetTriggerTimeOut = nullptr;
    ScpSetResolution = nullptr;
    ScpVerifySampleFrequency = nullptr;
    ScpSetSampleFrequency = nullptr;
    ScpGetSampleFrequency = nullptr;
    ScpSetRecordLength = nullptr;
    ScpSetPreSampleRatio = nullptr;
    ScpGetRecordLength = nullptr;
    ScpStart = nullptr;
    ScpStop = nullptr;
    ScpIsRunning = nullptr;
    ScpIsTriggered = nullptr;
    ScpIsDataReady = nullptr;
    ScpGetDataRaw2Ch = nullptr;
    ScpChGetDataRawValueMin = nullptr;
    ScpChGetDataRawValueZero = nullptr;
    ScpChGetDataRawValueMax = nullptr;
    ScpChIsRangeMaxReachable = nullptr;
    ScpChGetCoupling = nullptr;
    ScpChGetRange = nullptr;
}

LibTiePie &libTiePie()
{
    // A function-local static is built on first use, and C++ makes that initialisation
    // thread-safe.
    static LibTiePie lib;
    return lib;
}

bool LoadLibTiePie()
{
    // A failure is told (and logged) once, by InitScope, with the file, folders and reason.
    return libTiePie().load();
}

void UnloadLibTiePie()
{
    // unload() returns at once when nothing is loaded.
    libTiePie().unload();
}

} // namespace scope
