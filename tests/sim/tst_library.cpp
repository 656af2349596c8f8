// libtiepie.so's contract as the program relies on it: no scope without a simulator, status
// codes, value quantisation and the raw code scale.
#include "support_sim.h"

#include <QTest>

#include <cmath>

using namespace simtest;

// Each test starts its own simulator and opens a scope handle on it; the library is loaded only
// once for the whole run.
class TstLibrary : public QObject
{
    Q_OBJECT

private:
    // Created and started in init, then stopped and dropped in cleanup, so no test sees another
    // test's simulator state.
    std::unique_ptr<SimProcess> m_sim;
    // Handle from openScope; zero means no scope, and init fails on it. statusCodes uses m_h + 1
    // as a handle that was never opened.
    uint32_t m_h = 0;
    // Refers to the object tiepie() returns, so the load in initTestCase is the one every test
    // uses.
    TiePie &tp = tiepie();

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(tp.load(&error), qPrintable(error));
    }

    // The simulator must be running before openScope, because openScope is given the simulator's
    // run folder.
    void init()
    {
        m_sim = std::make_unique<SimProcess>();
        QVERIFY(m_sim->start());
        m_h = tp.openScope(m_sim->runDir());
        QVERIFY(m_h != 0);
    }

    // The library is ended before the simulator stops, so the next test's init opens a scope
    // against a new simulator.
    void cleanup()
    {
        tp.LibExit();
        QVERIFY(m_sim->stop());
        m_sim.reset();
    }

    // A null QByteArray marks the row that unsets VRT900_SIM_DIR; the other row sets it to a
    // folder with no simulator in it.
    void noSimulatorNoScope_data()
    {
        QTest::addColumn<QByteArray>("dir");
        QTest::newRow("variable unset") << QByteArray();
        QTest::newRow("folder without simulator") << QByteArray("/nonexistent/vrt900");
    }

    void noSimulatorNoScope()
    {
        QFETCH(QByteArray, dir);
        // The library is ended before the variable changes, and LibInit runs after the change.
        tp.LibExit();
        if (dir.isNull())
            qunsetenv("VRT900_SIM_DIR");
        else
            qputenv("VRT900_SIM_DIR", dir);
        tp.LibInit();
        QCOMPARE(tp.LibIsInitialized(), uint8_t(1));
        tp.LstUpdate();
        // With no simulator, opening list index 0 gives handle 0 and status -8, and the name query
        // reports length 0.
        QCOMPARE(tp.LstOpenOscilloscope(2, 0), 0u);
        QCOMPARE(tp.LibGetLastStatus(), -8);
        QCOMPARE(tp.LstDevGetName(2, 0, nullptr, 0), 0u);
    }

    // A simulator that has ended leaves no scope behind, and its handle reports that.
    void simulatorGone()
    {
        // m_h is still held after the simulator stops; the next call on it must report -11 instead
        // of using the old scope.
        QVERIFY(m_sim->stop());
        tp.ScpIsRunning(m_h);
        QCOMPARE(tp.LibGetLastStatus(), -11);
        tp.LstUpdate();
        QCOMPARE(tp.LstOpenOscilloscope(2, 0), 0u);
    }

    void deviceListNamesTheSimulation()
    {
        // A null buffer of size 0 only asks for the length. The second call gets n + 1 bytes, room
        // for a terminating zero, and returns n.
        const uint32_t n = tp.LstDevGetName(2, 0, nullptr, 0);
        QVERIFY(n > 0);
        QByteArray name(int(n) + 1, '\0');
        QCOMPARE(tp.LstDevGetName(2, 0, name.data(), n + 1), n);
        QVERIFY2(name.contains("vrt900-sim"), name.constData());
        QCOMPARE(tp.LibGetLastStatus(), 0);
        tp.LstDevGetSerialNumber(2, 1); // only list index 0 exists
        QCOMPARE(tp.LibGetLastStatus(), -8);
        const uint32_t date = tp.LstDevGetCalibrationDate(2, 0);
        // The year is in the bits above 16 and the month in bits 8 to 15. The lowest byte is not
        // checked.
        QVERIFY((date >> 16) >= 2000 && ((date >> 8) & 0xFF) >= 1 && ((date >> 8) & 0xFF) <= 12);
    }

    void statusCodes()
    {
        // Channels 0 and 1 exist, so channel 2 and channel 7 give -5. Coupling 99 is refused with
        // -4 and leaves coupling at 1.
        tp.ScpGetRecordLength(m_h + 1);
        QCOMPARE(tp.LibGetLastStatus(), -3); // bad handle
        tp.ScpChSetRange(m_h, 2, 8);
        QCOMPARE(tp.LibGetLastStatus(), -5); // bad channel
        tp.ScpChGetDataRawValueMax(m_h, 7);
        QCOMPARE(tp.LibGetLastStatus(), -5);
        QCOMPARE(tp.DevTrGetInputIndexById(m_h, 0x00300100), uint16_t(0));
        QCOMPARE(tp.LibGetLastStatus(), 0); // a good call clears the status
        tp.DevTrGetInputIndexById(m_h, 0x12345678);
        QCOMPARE(tp.LibGetLastStatus(), -17);
        tp.ScpChSetCoupling(m_h, 0, 99);
        QCOMPARE(tp.LibGetLastStatus(), -4);
        QCOMPARE(tp.ScpChGetCoupling(m_h, 0), uint64_t(1));
        uint16_t buf[4];
        // The same buffer serves both channels. With no capture, 0 samples come back and the
        // status is -20.
        QCOMPARE(tp.ScpGetDataRaw2Ch(m_h, buf, buf, 0, 4), uint64_t(0)); // nothing captured
        QCOMPARE(tp.LibGetLastStatus(), -20);
    }

    // Status 0 means exact, 2 means rounded up to the next range, and 1 means held at a limit. For
    // example, 7.5 becomes 8, 100 becomes the largest range 80, and 0 becomes the smallest range
    // 0.2 with status 1.
    void ranges_data()
    {
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("taken");
        QTest::addColumn<int>("status");
        QTest::newRow("exact") << 8.0 << 8.0 << 0;
        QTest::newRow("next above") << 7.5 << 8.0 << 2;
        QTest::newRow("smallest") << 0.05 << 0.2 << 2;
        QTest::newRow("beyond the largest") << 100.0 << 80.0 << 1;
        QTest::newRow("zero") << 0.0 << 0.2 << 1;
    }

    void ranges()
    {
        QFETCH(double, asked);
        QFETCH(double, taken);
        QFETCH(int, status);
        QCOMPARE(tp.ScpChSetRange(m_h, 1, asked), taken);
        QCOMPARE(tp.LibGetLastStatus(), status);
        QCOMPARE(tp.ScpChGetRange(m_h, 1), taken);
    }

    // Every taken value is 50 MHz divided by a whole number, rounded toward the lower frequency.
    // 127000 gives 50e6/127000 ≈ 393.7, so the divisor is 394 and the result is about 126903.6 Hz,
    // status 2. 3e6 gives a divisor of 17. 312500 uses 160 and 1e7 uses 5, both exact.
    void sampleFrequencies_data()
    {
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("taken");
        QTest::addColumn<int>("status");
        QTest::newRow("DC default") << 312500.0 << 312500.0 << 0;
        QTest::newRow("AC default") << 127000.0 << 50e6 / 394 << 2;
        QTest::newRow("maximum") << 50e6 << 50e6 << 0;
        QTest::newRow("above maximum") << 1e8 << 50e6 << 1;
        QTest::newRow("100 ns") << 1e7 << 1e7 << 0;
        QTest::newRow("3 MHz") << 3e6 << 50e6 / 17 << 2;
    }

    void sampleFrequencies()
    {
        QFETCH(double, asked);
        QFETCH(double, taken);
        QFETCH(int, status);
        // Verify returns what Set would take, without setting it. Set and Get then must agree with
        // it.
        QCOMPARE(tp.ScpVerifySampleFrequency(m_h, asked), taken);
        QCOMPARE(tp.LibGetLastStatus(), status);
        QCOMPARE(tp.ScpSetSampleFrequency(m_h, asked), taken);
        QCOMPARE(tp.ScpGetSampleFrequency(m_h), taken);
        QVERIFY(std::fmod(50e6 / taken, 1.0) < 1e-9); // an integer division of the clock
        QCOMPARE(tp.ScpGetSampleFrequencyMax(m_h), 50e6);
    }

    // 131072 is the limit: 200000 is cut to it with status 1, and 0 is raised to 1.
    void recordLengths_data()
    {
        QTest::addColumn<quint64>("asked");
        QTest::addColumn<quint64>("taken");
        QTest::addColumn<int>("status");
        QTest::newRow("DC record") << quint64(3438) << quint64(3438) << 0;
        QTest::newRow("program maximum") << quint64(50000) << quint64(50000) << 0;
        QTest::newRow("instrument maximum") << quint64(131072) << quint64(131072) << 0;
        QTest::newRow("too long") << quint64(200000) << quint64(131072) << 1;
        QTest::newRow("zero") << quint64(0) << quint64(1) << 1;
    }

    void recordLengths()
    {
        QFETCH(quint64, asked);
        QFETCH(quint64, taken);
        QFETCH(int, status);
        QCOMPARE(quint64(tp.ScpSetRecordLength(m_h, asked)), taken);
        QCOMPARE(tp.LibGetLastStatus(), status);
        QCOMPARE(quint64(tp.ScpGetRecordLength(m_h)), taken);
        QCOMPARE(quint64(tp.ScpGetRecordLengthMax(m_h)), quint64(131072));
    }

    void rawCodes_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("taken");
        QTest::newRow("8") << 8 << 8;
        QTest::newRow("12") << 12 << 12;
        QTest::newRow("14") << 14 << 14;
        QTest::newRow("16") << 16 << 16;
        // 10 bits is not offered, so the next resolution up, 12, is taken.
        QTest::newRow("10 becomes 12") << 10 << 12;
    }

    // The program's scale: span / (top - bottom), top one above the maximum when unreachable.
    void rawCodes()
    {
        QFETCH(int, bits);
        QFETCH(int, taken);
        QCOMPARE(int(tp.ScpSetResolution(m_h, uint8_t(bits))), taken);
        for (uint16_t ch = 0; ch < 2; ++ch) {
            const int64_t lo = tp.ScpChGetDataRawValueMin(m_h, ch);
            const int64_t zero = tp.ScpChGetDataRawValueZero(m_h, ch);
            int64_t top = tp.ScpChGetDataRawValueMax(m_h, ch);
            QCOMPARE(lo, int64_t(0));
            QCOMPARE(zero, int64_t(1) << (taken - 1));
            QCOMPARE(top, (int64_t(1) << taken) - 1);
            if (!tp.ScpChIsRangeMaxReachable(m_h, ch)) top += 1;
            // Take 12 bits: lo 0, zero 2048, top 4095. Only after the bump to 4096 does 4096 -
            // 2048 equal 2048 - 0; without it the sides are 2047 and 2048. So this check needs the
            // maximum reported as unreachable at every resolution.
            QCOMPARE(top - zero, zero - lo); // zero sits in the middle of the span
        }
    }

    void preSampleRatioAsPercent()
    {
        QCOMPARE(tp.ScpSetPreSampleRatio(m_h, 0.25), 0.25);
        QCOMPARE(tp.LibGetLastStatus(), 0);
        // A value above 1 is taken as a percent: 10.0 becomes 0.1 with status 2. -1.0 is held at 0
        // with status 1.
        QCOMPARE(tp.ScpSetPreSampleRatio(m_h, 10.0), 0.1);
        QCOMPARE(tp.LibGetLastStatus(), 2);
        QCOMPARE(tp.ScpSetPreSampleRatio(m_h, -1.0), 0.0);
        QCOMPARE(tp.LibGetLastStatus(), 1);
    }

    void startAndStop()
    {
        QCOMPARE(tp.ScpIsRunning(m_h), uint8_t(0));
        QCOMPARE(tp.ScpStart(m_h), uint8_t(1));
        QCOMPARE(tp.ScpIsRunning(m_h), uint8_t(1));
        QCOMPARE(tp.ScpIsTriggered(m_h), uint8_t(0)); // nothing measured, nothing fires
        // Armed is read from the simulator's status in another process, so it is polled until it
        // changes instead of checked once.
        QTRY_VERIFY(m_sim->status()["armed"].toBool());
        QCOMPARE(tp.ScpStop(m_h), uint8_t(1));
        QCOMPARE(tp.ScpIsRunning(m_h), uint8_t(0));
        QTRY_VERIFY(!m_sim->status()["armed"].toBool());
    }
};

QTEST_GUILESS_MAIN(TstLibrary)
#include "tst_library.moc"
