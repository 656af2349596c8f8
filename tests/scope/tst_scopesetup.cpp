// The instrument library binding and the oscilloscope's initialisation: a library that is
// missing or incomplete, one without an instrument behind it, and our library with the
// simulator behind it.
#include "core/hooks.h"
#include "core/sharedstate.h"
#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/programini.h"
#include "runtime/strings.h"
#include "scope/libtiepie.h"
#include "scope/scopesettings.h"
#include "scope/scopesetup.h"
#include "scope/tfoadc.h"
#include "support_sim.h"

#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QtTest>
#include <dlfcn.h>

using namespace scope;

namespace
{

// One call of the msgError hook as captured by the fixture: the message text and whether it is
// meant to stay.
struct Message {
    QString text;
    bool stay = false;
};

// The keys InitScope writes into the ADCSetup section of an empty ini, in the order adcKeysInFile
// must find them. The order in which the settings are read is checked through this write order.
const QStringList adcKeysInOrder{
    QStringLiteral("Pretrigger"), QStringLiteral("Resolution"),   QStringLiteral("Kopplung_A"),
    QStringLiteral("Kopplung_B"), QStringLiteral("Sense_A"),      QStringLiteral("Sense_B"),
    QStringLiteral("Offset_A"),   QStringLiteral("Offset_B"),     QStringLiteral("Triggerdir"),
    QStringLiteral("Offset_Ch1"), QStringLiteral("Offset_Ch2"),   QStringLiteral("Gain_Ch1"),
    QStringLiteral("Gain_Ch2"),   QStringLiteral("SamplefreqAC"), QStringLiteral("SamplefreqDC")};

} // namespace

// Runs as one fixture against global state. The program ini, the shared scope state, the settings
// and InitScope's guard are reset in init. The window that receives the log lines is recreated
// after each test.
class TstScopeSetup : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Numbers the ini files, so each test gets a path that has not been written before, e.g.
    // TALVEK_0.INI, then TALVEK_1.INI.
    int iniCounter = 0;
    QString iniPath;
    // The window that InitScope and CheckScopeStatus write into. Tests read its lines, and init
    // requires it to start empty.
    TFoADC *adc = nullptr;
    // Filled by the msgError hook set in initTestCase and emptied in init.
    QList<Message> messages;

    void freshIni()
    {
        // The ini in use is released before the path moves on, so the next reads and writes go to
        // the new, still missing file.
        runtime::ReleaseProgramIni();
        iniPath = dir.filePath(QStringLiteral("TALVEK_%1.INI").arg(iniCounter++));
        runtime::SetProgramIniFile(iniPath);
    }

    // The "ADCSetup" key names in the order they stand in the file.
    QStringList adcKeysInFile()
    {
        // Pending writes must reach the file before it is read, or keys just written would be
        // missing from the list.
        runtime::FlushProgramIni();
        QFile f(iniPath);
        // A missing file gives an empty list, which fails any comparison with adcKeysInOrder.
        if (!f.open(QIODevice::ReadOnly)) return {};
        // The file is decoded as CP1252 and split on CRLF, so lines ending only in LF would stay
        // joined.
        const QStringList lines = runtime::fromCp1252(f.readAll()).split(QStringLiteral("\r\n"));
        QStringList keys;
        bool inSection = false;
        for (const QString &l : lines) {
            // Each section header switches the state. The name is compared without regard to case,
            // so [ADCSetup] opens the section and any other header closes it. A key is the text
            // before the first '='.
            if (l.startsWith(u'['))
                inSection = l.compare(QStringLiteral("[ADCSETUP]"), Qt::CaseInsensitive) == 0;
            else if (inSection && l.contains(u'='))
                keys << l.section(u'=', 0, 0);
        }
        return keys;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Without this variable the library finds no simulated instrument. Only
        // initScopeWithInstrument sets it, and only for the time of its InitScope call.
        qunsetenv("VRT900_SIM_DIR");
        // Error messages are recorded here instead of reaching the operator, so tests can count
        // them and check whether they stay.
        core::hooks::msgError().set([this](const QString &text, bool stay) {
            messages.append({text, stay});
        });
        adc = new TFoADC;
    }

    void init()
    {
        // Each test starts on its own empty ini and with no recorded messages.
        freshIni();
        messages.clear();
        QCOMPARE(adc->lineCount(), 0);
        // Global state is put back: the program not ending, debug mode on, the shared state and
        // InitScope's once-only guard reset, and the settings at their defaults.
        runtime::ProgramEnding.store(false);
        runtime::env().DebugModus = true;
        core::ResetSharedState();
        // Without this reset a second InitScope in the process would do nothing, as the end of
        // initScopeWithoutLibrary shows.
        ResetInitScopeForTests();
        scopeSettings() = ScopeSettings{};
    }

    void cleanup()
    {
        // A fresh window per test keeps the line checks independent.
        delete adc;
        adc = new TFoADC;
    }

    void cleanupTestCase()
    {
        delete adc;
        // The global binding is released after the last window is gone. The hook is reset so
        // nothing calls into this fixture afterwards.
        UnloadLibTiePie();
        core::hooks::msgError().reset();
    }

    // --- the binding ------------------------------------------------------------------------

    void bindingRefusesMissingLibrary()
    {
        LibTiePie lib;
        // A bare name that matches no file fails to load, and no function pointer is resolved.
        QVERIFY(!lib.load(QStringLiteral("vrt_no_such_tiepie")));
        QVERIFY(!lib.isLoaded());
        QVERIFY(!lib.errorText().isEmpty());
        QVERIFY(lib.LibInit == nullptr);
        QVERIFY(lib.ScpStart == nullptr);
        lib.unload(); // harmless
        // What the operator is told: the file, where it was looked for, the loader's reason.
        const LibraryLoadFailure &f = lib.loadFailure();
        // The failure names the file with the lib prefix and .so suffix added, and no location,
        // since nothing was found.
        QCOMPARE(f.file, QStringLiteral("libvrt_no_such_tiepie.so"));
        QCOMPARE(f.foundAt, QString());
        // The search list starts with the first LD_LIBRARY_PATH entry and includes /usr/lib.
        QCOMPARE(f.searched.value(0), qEnvironmentVariable("LD_LIBRARY_PATH").section(u':', 0, 0));
        QVERIFY(f.searched.contains(QStringLiteral("/usr/lib")));
        QCOMPARE(f.reason, lib.errorText());
        // The operator text is the file, then the searched directories joined by ", ", then the
        // loader's reason after <BR>.
        QCOMPARE(LibraryFailureText(f),
                 QStringLiteral("libvrt_no_such_tiepie.so nicht gefunden, gesucht in: ") +
                     f.searched.join(QStringLiteral(", ")) + QStringLiteral("<BR>Grund: ") +
                     lib.errorText());
    }

    void bindingRefusesIncompleteLibrary()
    {
        const QString mark = dir.filePath(QStringLiteral("libinit-called"));
        // The partial library creates the mark file only if its LibInit is called. The file's
        // absence below therefore shows that the binding refused the library before initialising
        // it.
        qputenv("VRT_PARTIAL_TIEPIE_MARK", QFile::encodeName(mark));
        LibTiePie lib;
        QVERIFY(!lib.load(QStringLiteral(VRT_PARTIAL_TIEPIE)));
        // Cleared at once so no later load sees the mark path.
        qunsetenv("VRT_PARTIAL_TIEPIE_MARK");
        QVERIFY(!lib.isLoaded());
        // The reason names the missing symbol, LstUpdate.
        QVERIFY2(lib.errorText().contains(QStringLiteral("LstUpdate")),
                 qPrintable(lib.errorText()));
        QVERIFY2(!QFile::exists(mark), "LibInit was called");
        // Pointers that had resolved are null again after the refused load.
        QVERIFY(lib.LibInit == nullptr);
        QVERIFY(lib.LibGetVersion == nullptr);
        // Found, but not usable: where it lies and what it lacks.
        QCOMPARE(lib.loadFailure().foundAt, QStringLiteral(VRT_PARTIAL_TIEPIE));
        // A library that was found but refused gets its path and "nicht ladbar" instead of the
        // search list.
        QCOMPARE(LibraryFailureText(lib.loadFailure()),
                 QStringLiteral(VRT_PARTIAL_TIEPIE " nicht ladbar<BR>Grund: ") + lib.errorText());
    }

    // No library: one error message that stays, no instrument, the program goes on.
    void initScopeWithoutLibrary()
    {
        // Depends on no earlier test having loaded the global binding; the tests above use local
        // LibTiePie objects.
        QVERIFY(!libTiePie().isLoaded());
        // With debug mode off the window stays hidden, as checked below.
        runtime::env().DebugModus = false;
        InitScope();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, QStringLiteral("LibTiepie konnte nicht initialisiert werden."));
        QVERIFY(messages[0].stay);
        QVERIFY(!core::ScopeReady.load());
        QVERIFY(!runtime::ProgramEnding.load());
        QVERIFY(!adc->isVisible());
        // The settings were read in their order, each missing key written with its default.
        QCOMPARE(adcKeysInFile(), adcKeysInOrder);
        // These defaults also feed the timing tests' cases, e.g. 11 ms at 312500 Hz gives 3437.5
        // samples.
        QCOMPARE(scopeSettings().SamplefreqDC.load(), 312500.0);
        QCOMPARE(scopeSettings().SamplefreqAC.load(), 127000.0);
        QCOMPARE(int(scopeSettings().Resolution), 12);
        QCOMPARE(scopeSettings().Sense_A, 8.0);
        QCOMPARE(scopeSettings().Gain_Ch1, 1.0);
        // Only once per process.
        InitScope();
        // The second call adds no message. The guard is re-armed only by ResetInitScopeForTests in
        // init.
        QCOMPARE(messages.size(), 1);
    }

    void settingsFromIni()
    {
        QFile f(iniPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Only six keys are given, with CRLF line ends and a comma as decimal separator, so 1,25
        // must read as 1.25. The keys not given keep their defaults.
        f.write("[ADCSetup]\r\nPretrigger=10\r\nResolution=270\r\nSense_B=4\r\nGain_Ch2=1,25\r\n"
                "SamplefreqDC=1000000\r\nOffset_Ch1=-7\r\n");
        f.close();
        ReadScopeSettings(scopeSettings());
        const ScopeSettings &s = scopeSettings();
        QCOMPARE(s.Pretrigger, 10);
        // 270 does not fit 8 bits: 270 & 0xFF = 14.
        QCOMPARE(int(s.Resolution), 270 & 0xFF); // stored as 8 bits
        QCOMPARE(s.Sense_B, 4.0);
        QCOMPARE(s.Gain_Ch2, 1.25);
        QCOMPARE(s.SamplefreqDC.load(), 1e6);
        QCOMPARE(s.Offset_Ch1, -7);
    }

    void bindingLoadsByName()
    {
        LibTiePie lib;
        // Called without a name, load finds libtiepie.so. Afterwards the library reports itself
        // initialised, so loading includes LibInit.
        QVERIFY2(lib.load(), qPrintable(lib.errorText()));
        QVERIFY(lib.fileName().endsWith(QStringLiteral("libtiepie.so")));
        QVERIFY(lib.LibIsInitialized());
        QVERIFY(lib.load()); // second call: nothing changes

        // A handle of our own keeps the library mapped after the binding lets it go.
        void *keep = dlopen("libtiepie.so", RTLD_NOW);
        QVERIFY(keep);
        // Looked up through this handle so it can still be called after unload clears the
        // binding's pointers.
        auto isInitialized = reinterpret_cast<TpBool (*)()>(dlsym(keep, "LibIsInitialized"));
        QVERIFY(isInitialized);
        lib.unload(); // LibExit
        QVERIFY(!lib.isLoaded());
        QVERIFY(lib.ScpStart == nullptr);
        // The library now reports itself not initialised, which shows unload ran LibExit before
        // letting go.
        QVERIFY(!isInitialized());
        dlclose(keep);
    }

    // --- InitScope with our library -----------------------------------------------------------

    // The library answers but no instrument: the window with its lines, the shutdown, the end.
    // The cause is shown whether or not the debug lines are.
    void initScopeWithoutInstrument_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("debug on") << true;
        QTest::newRow("debug off: the cause only") << false;
    }
    void initScopeWithoutInstrument()
    {
        QFETCH(bool, debug);
        // VRT900_SIM_DIR is unset, so the library loads but reports no instrument.
        QVERIFY(LoadLibTiePie());
        runtime::env().DebugModus = debug;
        InitScope();
        QVERIFY(!core::ScopeReady.load());
        // Unlike the missing-library case, this failure ends the program and reports to the
        // window, not through msgError.
        QVERIFY(runtime::ProgramEnding.load());
        QVERIFY(adc->isVisible());
        QVERIFY(messages.isEmpty());
        const QStringList lines = adc->lines();
        // With debug on, the cause is the three lines before the three closing ones, e.g. indexes
        // 2 to 4 in an 8-line log. With debug off the log holds only the cause.
        const QStringList cause = lines.mid(debug ? lines.size() - 6 : 0, 3);
        QCOMPARE(cause.size(), 3);
        QVERIFY2(cause[0].startsWith(QStringLiteral("Oszilloskop nicht gefunden: ")) &&
                     cause[0].endsWith(QStringLiteral("libtiepie.so geladen, kein Gerät gemeldet")),
                 qPrintable(cause[0]));
        QVERIFY2(cause[1].startsWith(QStringLiteral("Meldung der Bibliothek: Status -8")),
                 qPrintable(cause[1]));
        QCOMPARE(cause[2], QStringLiteral("Oszilloskop anschließen und einschalten, dann das "
                                          "Programm neu starten"));
        if (!debug) {
            QCOMPARE(lines.size(), 3);
            return;
        }
        // At least the version line and one more line precede the six lines at the end.
        QVERIFY(lines.size() >= 8);
        QCOMPARE(lines.mid(lines.size() - 3),
                 QStringList({QStringLiteral("Transientenrecorder nicht bereit"),
                              QStringLiteral("Programm wird beendet."),
                              QStringLiteral("Messgerät aus- und einschalten.")}));
        QVERIFY(lines[0].startsWith(QStringLiteral("LibTiePie version: ")));
    }

    void initScopeWithInstrument()
    {
        simtest::SimProcess sim;
        QVERIFY(sim.start());
        // The simulator's run dir must be in the environment before the library is loaded. It is
        // removed after InitScope so no later test finds the instrument.
        qputenv("VRT900_SIM_DIR", QFile::encodeName(sim.runDir()));
        QVERIFY(LoadLibTiePie());
        InitScope();
        qunsetenv("VRT900_SIM_DIR");

        QVERIFY(core::ScopeReady.load());
        QVERIFY(!runtime::ProgramEnding.load());
        QVERIFY(messages.isEmpty());
        QVERIFY(adc->isVisible()); // debug mode shows it
        const ScopeSettings &s = scopeSettings();
        QVERIFY(s.ScopeHandle != 0);
        QVERIFY(!s.DeviceName.isEmpty());
        QVERIFY(s.SampleFrequencyMax > 0);
        // At least 50000 samples, the cap that RecordLengthFor applies in the timing tests.
        QVERIFY(s.RecordLengthMax >= 50000);

        LibTiePie &lib = libTiePie();
        const QStringList lines = adc->lines();
        const QRegularExpression version(
            QStringLiteral("^LibTiePie version: \\d+\\.\\d+\\.\\d+\\.\\d+$"));
        QVERIFY2(version.match(lines.value(0)).hasMatch(), qPrintable(lines.value(0)));
        // The expected header is built by asking the library the same questions, so the test
        // follows the simulator's values rather than fixed ones.
        const QStringList head{
            QString(),
            s.DeviceName,
            QStringLiteral(" Vendor ID:  %1").arg(lib.LstDevGetVendorId(2, 0)),
            QStringLiteral(" Product ID: %1").arg(lib.LstDevGetProductId(2, 0)),
            QStringLiteral(" Serial No:  %1").arg(lib.LstDevGetSerialNumber(2, 0)),
        };
        QCOMPARE(lines.mid(1, head.size()), head);
        // Index of the first line after the version line and header: 1 + 5 = 6.
        const int at = 1 + int(head.size());
        QVERIFY(lines.value(at).startsWith(QStringLiteral(" Driver version: ")));
        QVERIFY(lines.value(at + 1).startsWith(QStringLiteral(" Firmware version: ")));
        const quint32 date = lib.LstDevGetCalibrationDate(2, 0);
        // The date is shown as its upper 16 bits, then its two lower bytes, each as a decimal
        // number, joined by hyphens.
        QCOMPARE(lines.value(at + 2), QStringLiteral(" Calibration date: %1-%2-%3")
                                          .arg(date >> 16)
                                          .arg((date >> 8) & 0xFF)
                                          .arg(date & 0xFF));
        const QStringList middle{
            QString(),
            QStringLiteral("Init ADCs"),
            QStringLiteral("Sample frequency Max: ") +
                runtime::FloatToStrGeneral(s.SampleFrequencyMax),
            QStringLiteral("Samplesize Max  : %1").arg(s.RecordLengthMax),
            QStringLiteral(" "),
            QStringLiteral("Samplefrequenzen "),
        };
        QCOMPARE(lines.mid(at + 3, middle.size()), middle);

        // 34 periods from 20 ns to 100 ms; e.g. the ninth is 1000 ns.
        const QList<qint64> &periods = SamplePeriodsNs();
        QCOMPARE(periods.size(), 34);
        QCOMPARE(periods.first(), 20);
        QCOMPARE(periods.at(8), 1000);
        QCOMPARE(periods.at(32), 80000000);
        QCOMPARE(periods.last(), 100000000);
        const QStringList listing = lines.mid(at + 3 + int(middle.size()));
        // The log ends with exactly one line per period.
        QCOMPARE(listing.size(), periods.size());
        for (int k = 0; k < periods.size(); ++k) {
            // The expected frequency is what the library grants for 1e9 / period, printed with two
            // decimals; e.g. 20 ns asks for 50 MHz.
            const double f = lib.ScpVerifySampleFrequency(s.ScopeHandle, 1e9 / double(periods[k]));
            QCOMPARE(listing[k], QStringLiteral("   %1 ns = ").arg(periods[k]) +
                                     runtime::FloatToStrDec(f, 2) + QStringLiteral(" Hz"));
        }
    }

    // --- status texts -----------------------------------------------------------------------

    void statusTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Texts come back verbatim, escaped quotes and backslashes included. Codes that have no
        // text, such as -30, -28, -27 and 3, give an empty string.
        QTest::newRow("2") << 2
                           << "One of the parameters of the last called function was within the "
                              "valid Sense but not available. The closest valid value is set.";
        QTest::newRow("-3") << -3 << "The handle to the device is invalid.";
        QTest::newRow("-15 quotes")
            << -15 << "The requested I2C operation generated \"No acknowledge\".";
        QTest::newRow("-21 backslashes")
            << -21
            << "The currently used firmware is not supported \\cond EXTENDED_API , see "
               "LstDevGetRecommendedFirmwareVersion() \\endcond.";
        QTest::newRow("-29") << -29 << "XXX";
        QTest::newRow("-31") << -31 << "A measurement is already running.";
        QTest::newRow("-30 none") << -30 << QString();
        QTest::newRow("-28 none") << -28 << QString();
        QTest::newRow("-27 none") << -27 << QString();
        QTest::newRow("3 none") << 3 << QString();
        QTest::newRow("0 success") << 0 << "The function executed successfully.";
    }
    void statusTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(ScopeStatusText(code), text);
    }

    // The library's real last status reaches the window; success adds nothing.
    void checkScopeStatus()
    {
        QVERIFY(LoadLibTiePie());
        LibTiePie &lib = libTiePie();
        // A successful call leaves a zero last status, so the first CheckScopeStatus must not add
        // a line.
        lib.LibIsInitialized();
        CheckScopeStatus();
        QCOMPARE(adc->lineCount(), 0);
        lib.ScpIsRunning(0x4711); // no such handle
        // The failed call leaves a nonzero status, and CheckScopeStatus then adds exactly its text
        // as one line.
        QVERIFY(lib.LibGetLastStatus() != 0);
        const QString expected = ScopeStatusText(lib.LibGetLastStatus());
        CheckScopeStatus();
        QCOMPARE(adc->lines(), QStringList{expected});
    }
};

// QTEST_MAIN rather than the guiless form, since the window under test is a widget.
QTEST_MAIN(TstScopeSetup)
#include "tst_scopesetup.moc"
