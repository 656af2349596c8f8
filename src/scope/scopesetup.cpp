/*
 * Brings up the oscilloscope through the LibTiePie wrapper and applies the station's settings to
 * it. InitScope runs once: it reads the settings, checks that the library works, opens the first
 * listed device, then logs and prepares it; if no device opens, it reports the cause to the ADC
 * window, the log and stderr and sets ProgramEnding. StartScope later pushes channels, trigger,
 * ranges, couplings, resolution and timing, clears the shared record flags and starts the
 * measurement. SetScopeTiming picks the AC or DC rate and time and stores what the instrument
 * accepted. CheckScopeStatus logs the library's last non-zero status after each group of calls.
 */
#include "scope/scopesetup.h"

#include "dialogs/translate.h"

#include "core/hooks.h"
#include "core/sharedstate.h"
#include "dialogs/msgapi.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "runtime/strings.h"
#include "scope/libtiepie.h"
#include "scope/scopesettings.h"
#include "scope/scopetiming.h"
#include "scope/tfoadc.h"
#include "settings/programsettings.h"

#include <QHash>
#include <QList>
#include <cstdio>
#include <vector>

namespace scope
{
namespace
{

// Makes InitScope one-shot; only ResetInitScopeForTests clears it again.
bool gInitScopeDone = false;
// Set only when the library works but no device opens; read through InstrumentMissing.
bool gInstrumentMissing = false; // UI thread

// Channel indices for every channel call: Sense_A and Kopplung_A go to Ch0, Sense_B and Kopplung_B
// to Ch1.
constexpr std::uint16_t Ch0 = 0; // voltage
constexpr std::uint16_t Ch1 = 1; // current

// Four 16-bit parts, highest first, joined by ".".
QString versionText(std::uint64_t v)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((v >> 48) & 0xFFFF)
        .arg((v >> 32) & 0xFFFF)
        .arg((v >> 16) & 0xFFFF)
        .arg(v & 0xFFFF);
}

QString deviceName(LibTiePie &lib)
{
    // The first call, with a null buffer and size 0, only asks for the length; 0 means no name and
    // gives an empty string.
    const std::uint32_t length = lib.LstDevGetName(IdKindListIndex, FirstListedDevice, nullptr, 0);
    if (length == 0) return QString();
    // One byte more than reported, so the text ends in a zero whether or not the length
    // counted it.
    std::vector<char> buffer(size_t(length) + 1, '\0');
    lib.LstDevGetName(IdKindListIndex, FirstListedDevice, buffer.data(), length + 1);
    // Forces the terminator even if the library filled all length + 1 bytes.
    buffer.back() = '\0';
    return QString::fromUtf8(buffer.data());
}

void showAdcWindow()
{
    // AdcWindow may return null; then nothing is shown.
    if (TFoADC *w = AdcWindow()) w->show();
}

void logInstrument(LibTiePie &lib, ScopeSettings &s)
{
    const auto kind = IdKindListIndex;
    const auto id = FirstListedDevice;
    ScopeLog(QStringLiteral(" Vendor ID:  %1").arg(lib.LstDevGetVendorId(kind, id)));
    ScopeLog(QStringLiteral(" Product ID: %1").arg(lib.LstDevGetProductId(kind, id)));
    ScopeLog(QStringLiteral(" Serial No:  %1").arg(s.SerialNumber));
    ScopeLog(QStringLiteral(" Driver version: ") +
             versionText(lib.LstDevGetDriverVersion(kind, id)));
    ScopeLog(QStringLiteral(" Firmware version: ") +
             versionText(lib.LstDevGetFirmwareVersion(kind, id)));
    // The high 16 bits hold the year, then a month byte and a day byte; they are logged as
    // year-month-day without zero padding.
    const std::uint32_t date = lib.LstDevGetCalibrationDate(kind, id);
    s.CalibrationDate = date; // carried into every results row
    ScopeLog(QStringLiteral(" Calibration date: %1-%2-%3")
                 .arg(date >> 16)
                 .arg((date >> 8) & 0xFF)
                 .arg(date & 0xFF));
    ScopeLog(QString());
}

void initInstrument(LibTiePie &lib, ScopeSettings &s)
{
    // InitScope calls this only after the handle proved non-zero.
    const TpHandle h = s.ScopeHandle;
    ScopeLog(QStringLiteral("Init ADCs"));
    lib.ScpSetMeasureMode(h, MeasureModeBlock);
    s.SampleFrequencyMax = lib.ScpGetSampleFrequencyMax(h);
    ScopeLog(QStringLiteral("Sample frequency Max: ") +
             runtime::FloatToStrGeneral(s.SampleFrequencyMax));
    // The index of the external input is kept for StartScope, which passes it on truncated to 16
    // bits.
    s.TriggerInputIndex = lib.DevTrGetInputIndexById(h, TriggerInputExt1);
    lib.DevTrInSetEnabled(h, std::uint16_t(s.TriggerInputIndex), 1);
    lib.DevTrInSetKind(h, std::uint16_t(s.TriggerInputIndex), s.Triggerdir);
    lib.ScpChSetEnabled(h, Ch0, 1);
    lib.ScpChSetEnabled(h, Ch1, 1);
    // The INI resolution is applied by StartScope.
    lib.ScpSetResolution(h, 12);
    // Clamped to the largest qint32 so a larger reported maximum cannot overflow the field.
    s.RecordLengthMax = qint32(qMin<std::uint64_t>(lib.ScpGetRecordLengthMax(h), 0x7FFFFFFF));
    ScopeLog(QStringLiteral("Samplesize Max  : %1").arg(s.RecordLengthMax));
    ScopeLog(QStringLiteral(" "));
    ScopeLog(QStringLiteral("Samplefrequenzen "));
    // For each period only the frequency the instrument would use for 1e9 / p Hz is asked and
    // logged, nothing is set; for example 20 ns asks for 50 MHz.
    for (const qint64 p : SamplePeriodsNs()) {
        const double f = lib.ScpVerifySampleFrequency(h, 1e9 / double(p));
        ScopeLog(QStringLiteral("   %1 ns = ").arg(p) + runtime::FloatToStrDec(f, 2) +
                 QStringLiteral(" Hz"));
    }
}

} // namespace

QString LibraryFailureText(const LibraryLoadFailure &f)
{
    using dialogs::Translate;
    // An empty foundAt means the file was not found, so the file and the searched places are
    // listed; otherwise it was found but not loadable. The reason always follows after a <BR>.
    const QString where = f.foundAt.isEmpty()
                              ? Translate(QStringLiteral("%1 nicht gefunden, gesucht in: %2"))
                                    .arg(f.file, f.searched.join(QStringLiteral(", ")))
                              : Translate(QStringLiteral("%1 nicht ladbar")).arg(f.foundAt);
    return where + QStringLiteral("<BR>") + Translate(QStringLiteral("Grund: %1")).arg(f.reason);
}

QString InstrumentMissingText(const QString &library, qint32 status)
{
    using dialogs::Translate;
    // A code without text in ScopeStatusText gives just "Status n".
    QString reported = ScopeStatusText(status);
    reported = reported.isEmpty() ? QStringLiteral("Status %1").arg(status)
                                  : QStringLiteral("Status %1: ").arg(status) + reported;
    // Parts are joined with <BR>; InitScope splits on it for the ADC window and replaces it with
    // spaces for the log and stderr.
    return Translate(QStringLiteral("Oszilloskop nicht gefunden: %1 geladen, kein Gerät gemeldet"))
               .arg(library) +
           QStringLiteral("<BR>") +
           Translate(QStringLiteral("Meldung der Bibliothek: %1")).arg(reported) +
           QStringLiteral("<BR>") +
           Translate(QStringLiteral("Oszilloskop anschließen und einschalten, dann das Programm "
                                    "neu starten"));
}

bool InstrumentMissing()
{
    return gInstrumentMissing;
}

const QList<qint64> &SamplePeriodsNs()
{
    // Built once on first use: 20 to 800 ns, then 1, 2, 4, 5 and 8 times each decade from 1000 to
    // 10000000 ns, then 100000000 ns, 34 periods in all; the decade 1000 adds 1000, 2000, 4000,
    // 5000 and 8000.
    static const QList<qint64> periods = [] {
        QList<qint64> p{20, 40, 80, 100, 200, 400, 500, 800};
        for (qint64 decade = 1000; decade <= 10000000; decade *= 10)
            for (qint64 m : {1, 2, 4, 5, 8})
                p << m * decade;
        p << 100000000;
        return p;
    }();
    return periods;
}

void InitScope()
{
    // The flag is set before any work, so a failed attempt is not repeated by a later call either.
    if (gInitScopeDone) return;
    gInitScopeDone = true;

    if (runtime::env().DebugModus) showAdcWindow();
    ScopeSettings &s = scopeSettings();
    ReadScopeSettings(s);
    // Cleared before the library check, so every early return leaves it false; only a completed
    // initInstrument sets it true.
    core::ScopeReady.store(false, std::memory_order_release);

    LibTiePie &lib = libTiePie();
    // On this path the function returns without setting ProgramEnding or gInstrumentMissing.
    if (!lib.isLoaded() || !lib.LibIsInitialized()) {
        QString text =
            dialogs::Translate(QStringLiteral("LibTiepie konnte nicht initialisiert werden."));
        // The load reason is added only when the library did not load and a reason exists.
        if (!lib.isLoaded() && !lib.loadFailure().reason.isEmpty())
            text += QStringLiteral("<BR>") + LibraryFailureText(lib.loadFailure());
        core::MsgError(text, true);
        return;
    }

    CheckScopeStatus();
    ScopeLog(QStringLiteral("LibTiePie version: ") + versionText(lib.LibGetVersion()));
    ScopeLog(QString());

    // The list is refreshed before the name, serial number and open calls, which all address its
    // first entry.
    lib.LstUpdate();
    s.DeviceName = deviceName(lib);
    ScopeLog(s.DeviceName);
    s.SerialNumber = lib.LstDevGetSerialNumber(IdKindListIndex, FirstListedDevice);
    s.ScopeHandle = lib.LstOpenOscilloscope(IdKindListIndex, FirstListedDevice);
    // Taken right after the open, before later calls replace the library's last status, for the
    // text below.
    const std::int32_t openStatus = lib.LibGetLastStatus();
    const bool ready = s.ScopeHandle != 0;

    if (ready) {
        logInstrument(lib, s);
        initInstrument(lib, s);
        core::ScopeReady.store(true, std::memory_order_release);
        return;
    }

    // The library works but no instrument answers: the operator has to switch it off and on.
    // The cause stays where the station's faults are looked for, the log file and stderr,
    // although the program ends right after; its end flushes the log.
    gInstrumentMissing = true;
    showAdcWindow();
    const QString cause = InstrumentMissingText(lib.loadedPath(), openStatus);
    if (TFoADC *w = AdcWindow()) {
        for (const QString &line : cause.split(QStringLiteral("<BR>")))
            w->addLine(line);
    }
    runtime::LogWrite(QStringLiteral("ErrInfo"),
                      QString(cause).replace(QStringLiteral("<BR>"), QStringLiteral(" ")));
    std::fprintf(stderr, "vrt900: %s\n",
                 QString(cause)
                     .replace(QStringLiteral("<BR>"), QStringLiteral(" "))
                     .toLocal8Bit()
                     .constData());
    std::fflush(stderr);
    ScopeLog(QStringLiteral("Transientenrecorder nicht bereit"));
    ScopeLog(QStringLiteral("Programm wird beendet."));
    ScopeLog(QStringLiteral("Messgerät aus- und einschalten."));
    dialogs::MsgShutdown();
    runtime::DelayMs(5000);
    // The run loop sees the flag and runs the shutdown, which ends the application.
    runtime::ProgramEnding.store(true, std::memory_order_release);
}

void StartScope()
{
    LibTiePie &lib = libTiePie();
    ScopeSettings &s = scopeSettings();
    const TpHandle h = s.ScopeHandle;
    const auto input = std::uint16_t(s.TriggerInputIndex);

    // Channel triggers are turned off, leaving the external trigger input enabled below.
    lib.ScpChSetEnabled(h, Ch0, 1);
    lib.ScpChSetEnabled(h, Ch1, 1);
    lib.ScpChTrSetEnabled(h, Ch0, 0);
    lib.ScpChTrSetEnabled(h, Ch1, 0);
    lib.ScpSetTriggerTimeOut(h, -1.0);

    lib.DevTrInSetEnabled(h, input, 1);
    // CheckScopeStatus only logs; a failing call never stops the sequence that follows.
    CheckScopeStatus();
    lib.DevTrInSetKind(h, input, s.Triggerdir);
    CheckScopeStatus();

    lib.ScpChSetAutoRanging(h, Ch0, 0);
    lib.ScpChSetAutoRanging(h, Ch1, 0);
    CheckScopeStatus();

    lib.ScpChSetRange(h, Ch0, s.Sense_A);
    lib.ScpChSetRange(h, Ch1, s.Sense_B);
    CheckScopeStatus();

    lib.ScpChSetCoupling(h, Ch0, s.Kopplung_A);
    lib.ScpChSetCoupling(h, Ch1, s.Kopplung_B);
    CheckScopeStatus();

    lib.ScpSetResolution(h, s.Resolution);
    CheckScopeStatus();

    // Read again after the resolution is set, because SetScopeTiming limits the rate by this
    // maximum.
    s.SampleFrequencyMax = lib.ScpGetSampleFrequencyMax(h);
    CheckScopeStatus();

    SetScopeTiming();

    // Both are reset before ScpStart, so no flag or index from an earlier run is still set when
    // the measurement begins.
    core::NewData.store(false, std::memory_order_release);
    core::LastSampleIndex.store(-1, std::memory_order_release);

    lib.ScpStart(h);
    core::LogTraffic(QStringLiteral(" Start HS3"));
}

AppliedTiming SetScopeTiming()
{
    LibTiePie &lib = libTiePie();
    ScopeSettings &s = scopeSettings();
    const settings::ProgramSettings &ps = settings::programSettings();
    const TpHandle h = s.ScopeHandle;

    // The AC flag picks both the rate setting and the record time.
    const bool ac = core::AcMode.load(std::memory_order_acquire);
    core::SharedValue<double> &rate = ac ? s.SamplefreqAC : s.SamplefreqDC;
    const qint32 timeMs = ac ? ps.ZeitACms.load() : ps.ZeitDCms.load();

    // The instrument may pick a different rate than asked; the one read back is stored, so the
    // dialog and the record length use the rate really applied.
    double f = LimitSampleFrequency(rate.load(), s.SampleFrequencyMax);
    lib.ScpSetSampleFrequency(h, f);
    f = lib.ScpGetSampleFrequency(h);
    rate.store(f);

    // The length comes from the accepted rate, not the requested one.
    const qint32 n = RecordLengthFor(timeMs, f, s.Pretrigger);
    lib.ScpSetRecordLength(h, std::uint64_t(n));
    // At 0 the ratio is not sent, so whatever the instrument had stays.
    if (s.Pretrigger > 0) lib.ScpSetPreSampleRatio(h, double(s.Pretrigger));

    AppliedTiming applied;
    applied.sampleFrequency = f;
    // The length read back from the instrument is what the status line, the Applied pair and the
    // caller receive.
    applied.recordLength = UsableRecordLength(lib.ScpGetRecordLength(h));
    s.RecordLength.store(applied.recordLength);
    s.AppliedFrequency = applied.sampleFrequency;
    s.AppliedLength = applied.recordLength;
    return applied;
}

void CheckScopeStatus()
{
    LibTiePie &lib = libTiePie();
    // Without a loaded library there is no status to ask for.
    if (!lib.isLoaded()) return;
    const std::int32_t status = lib.LibGetLastStatus();
    // Success is not logged; positive codes (value adjusted or clipped) and negative errors are.
    if (status == 0) return;
    ScopeLog(ScopeStatusText(status));
}

QString ScopeStatusText(qint32 code)
{
    // Keys are library status codes; value() gives an empty string for any code not listed, such
    // as -27.
    static const QHash<qint32, QString> texts{
        {2, QStringLiteral("One of the parameters of the last called function was within the "
                           "valid Sense but not available. The closest valid value is set.")},
        {1, QStringLiteral("One of the parameters of the last called function was outside the "
                           "valid Sense and clipped to the closest limit.")},
        {0, QStringLiteral("The function executed successfully.")},
        {-1, QStringLiteral("An error occurred during execution of the last called function.")},
        {-2, QStringLiteral("The requested functionality is not supported by the hardware.")},
        {-3, QStringLiteral("The handle to the device is invalid.")},
        {-4, QStringLiteral("The requested value is invalid.")},
        {-5, QStringLiteral("The requested channel number is invalid.")},
        {-6, QStringLiteral("The requested trigger source is invalid.")},
        {-7, QStringLiteral("The device type is invalid.")},
        {-8, QStringLiteral("The device index is invalid, must be < LstGetCount().")},
        {-9, QStringLiteral("There is no device with the requested product ID.")},
        {-10, QStringLiteral("There is no device with the requested serial number.")},
        {-11, QStringLiteral("The object indicated by the handle is no longer available.")},
        {-12, QStringLiteral("The requested I2C address is an internally used address in the "
                             "device.")},
        {-13, QStringLiteral("The generator is currently not controllable, see "
                             "#GenIsControllable.")},
        {-14, QStringLiteral("The requested I2C operation generated a bit error.")},
        {-15, QStringLiteral("The requested I2C operation generated \"No acknowledge\".")},
        {-16, QStringLiteral("A device with the requested serial number is not available in the "
                             "combined instrument, see #LstDevGetContainedSerialNumbers.")},
        {-17, QStringLiteral("The requested trigger input is invalid.")},
        {-18, QStringLiteral("The requested trigger output is invalid.")},
        {-19, QStringLiteral("The currently installed driver is not supported, see "
                             "LstDevGetRecommendedDriverVersion(). (Windows only)")},
        {-20, QStringLiteral("With the current settings, the requested functionality is not "
                             "available.")},
        {-21, QStringLiteral("The currently used firmware is not supported \\cond EXTENDED_API , "
                             "see LstDevGetRecommendedFirmwareVersion() \\endcond.")},
        {-22, QStringLiteral("The requested index is invalid.")},
        {-23, QStringLiteral("The instrument's EEPROM content is damaged, please contact TiePie "
                             "engineering support.")},
        {-24, QStringLiteral("The instrument's initialization failed, please contact TiePie "
                             "engineering support.")},
        {-25, QStringLiteral("The library is not initialized, see LibInit().")},
        {-26, QStringLiteral("The current setup requires a trigger input to be enabled.")},
        {-29, QStringLiteral("XXX")},
        {-31, QStringLiteral("A measurement is already running.")},
    };
    return texts.value(code);
}

// Lets a test run InitScope again; ScopeReady, the settings and any open handle are left as they
// are.
void ResetInitScopeForTests()
{
    gInitScopeDone = false;
    gInstrumentMissing = false;
}

} // namespace scope
