// The acquisition thread's hand-over to the record archive, against the simulated station:
// every published record reaches the queue with its codes and values (the writer behind it
// puts them into the spill file), and a queue without room counts the records missing while
// the acquisition goes on losing nothing.
#include "archive/archivewriter.h"
#include "core/archivequeue.h"
#include "core/sharedstate.h"
#include "scope/archivedrecord.h"
#include "scope/scopesettings.h"
#include "settings/programsettings.h"
#include "stationfixture.h"
#include "support_archivewriter.h"

#include <QtTest>
#include <cmath>

using scopetest::Station;
using scopetest::StationOptions;

namespace
{

// Timeout is in milliseconds for each QTRY wait and is also passed to drain; Records is how many
// publications each test waits for before it stops the series.
constexpr int Timeout = 20000;
constexpr int Records = 12;

} // namespace

class TstArchivePushSim : public QObject
{
    Q_OBJECT
    std::unique_ptr<Station> st;

private slots:
    // Runs after every row: ends the station's thread if a station was made, drops the station,
    // and allocates the shared queue with zero room so the next row starts from a queue it sizes
    // itself.
    void cleanup()
    {
        if (st) QVERIFY(st->endThread());
        st.reset();
        core::archiveQueue().allocate(0, 0);
    }

    // Row one lets a writer empty a four-record queue into a spill file; row two has no reader, so
    // the queue fills after two records and every later record counts as missing.
    void publishedRecordsReachTheArchive_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<bool>("writer");
        QTest::newRow("writer behind the queue") << 4 << true;
        QTest::newRow("no reader: room for two") << 2 << false;
    }
    void publishedRecordsReachTheArchive()
    {
        QFETCH(int, room);
        QFETCH(bool, writer);
        core::ArchiveQueue &q = core::archiveQueue();
        // The queue is shared by the whole process, so each row sizes it anew; room is how many
        // records it holds at once.
        q.allocate(size_t(room), 50000);
        QTemporaryDir folder;
        std::unique_ptr<archive::ArchiveWriter> w;
        if (writer) {
            // The callback turns a series number into the SpillInfo the writer stores with it;
            // only the series is filled in here.
            w = std::make_unique<archive::ArchiveWriter>(q, folder.path(), [](quint32 s) {
                archive::SpillInfo info;
                info.series = s;
                return info;
            });
            w->start();
        }
        st = std::make_unique<Station>();
        const QString error = st->start(StationOptions());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        st->setUpDcSeries();
        // Read before the thread starts, because the series that seriesStart opens must be exactly
        // one above it.
        const quint32 seriesBefore = core::SeriesNumber.load();
        st->startThread();
        st->seriesStart(false);
        QTRY_VERIFY_WITH_TIMEOUT(core::Beimmessen.load(), Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(st->publications() >= Records, Timeout);
        // Sending "X" ends the series; the test then waits for the measuring flag to drop.
        st->send(QStringLiteral("X"));
        QTRY_VERIFY_WITH_TIMEOUT(!core::Beimmessen.load(), Timeout);
        // The thread's scan count has to catch up with the simulator's record count before the
        // thread is ended, so that the publication count read next includes the last record.
        QTRY_COMPARE_WITH_TIMEOUT(qint64(core::ScanCount.load()), st->simStatusInt("records"),
                                  Timeout);
        QVERIFY(st->endThread());
        const int published = st->publications();
        QVERIFY(published >= Records);
        QCOMPARE(core::SeriesNumber.load(), seriesBefore + 1);

        // The acquisition lost nothing, whatever the archive had room for.
        const qint64 pulses = st->simStatusInt("pulses");
        const qint64 records = st->simStatusInt("records");
        // At most one pulse may lack a record, and there are never more records than pulses; for
        // example, 13 pulses with 12 records passes.
        QVERIFY2(pulses - records <= 1 && records <= pulses,
                 qPrintable(QStringLiteral("pulses %1 records %2").arg(pulses).arg(records)));
        // Publications may trail the records by at most one.
        QVERIFY(published >= records - 1);

        std::vector<archive::SpillRecord> got;
        if (writer) {
            // Once drain returns, every published record is either in the spill file or counted
            // missing by the queue, which the comparison below checks.
            QVERIFY(w->drain(Timeout));
            archive::SpillReader r;
            QVERIFY(r.open(w->spillPath()));
            archive::SpillRecord rec;
            while (r.next(rec))
                got.push_back(rec);
            QCOMPARE(quint64(got.size()) + q.missing(), quint64(published));
        } else {
            // With no reader, the first room records stay committed and each later one is only
            // counted. For example, 13 published with room 2 gives 11 missing.
            QCOMPARE(q.committed(), quint64(room));
            QCOMPARE(q.missing(), quint64(published - room));
            // The queued records are copied into SpillRecords so that the checks below treat both
            // rows alike; pop frees each slot after it is copied.
            while (const core::ArchiveRecord *a = q.front()) {
                archive::SpillRecord rec;
                rec.h = a->h;
                rec.u.assign(a->u.get(), a->u.get() + a->h.length);
                rec.i.assign(a->i.get(), a->i.get() + a->h.length);
                got.push_back(rec);
                q.pop();
            }
            QCOMPARE(got.size(), size_t(room));
        }
        // Each record as it was published: numbered in the series, its timing, its maximum
        // point, which its own codes give again.
        const QList<Station::Published> pub = st->published();
        QVERIFY(!got.empty());
        for (size_t k = 0; k < got.size(); ++k) {
            const core::ArchiveRecordHeader &h = got[k].h;
            QCOMPARE(h.series, seriesBefore + 1);
            // Indices match positions only when no record was dropped between them; without a
            // writer, the committed records are the first ones, numbered 0 to room-1.
            if (!writer || q.missing() == 0) QCOMPARE(h.index, quint32(k));
            QCOMPARE(h.length, 3438);
            QCOMPARE(h.sampleFrequency, 312500.0);
            QCOMPARE(h.rangeU, 2);
            QCOMPARE(h.maxMethode, 2);
            QCOMPARE(h.compensationMark, 0);
            QVERIFY(std::isnan(h.capacitancePf));
            QCOMPARE(h.setpoint, 50.0);
            QCOMPARE(h.limitU, 100.0);
            QVERIFY(h.timeNs > 1700000000LL * 1000000000LL);
            // Timestamps must rise strictly in the order the records were read.
            QVERIFY(k == 0 || h.timeNs > got[k - 1].h.timeNs);
            // The publication list is indexed by the record's own index, not by its position in
            // got, so this check still holds when records are missing.
            QCOMPARE(h.uMax, pub[qsizetype(h.index)].uMax);
            // Recomputes the voltage at maxIndex from its raw code as (code - offsetU) * fU. For
            // example, code 40000 with offset 32768 and fU 0.01 gives 72.32, and the result must
            // match uMax to within a relative 1e-6.
            const double fromCodes =
                (qint32(got[k].u[size_t(h.maxIndex)]) - h.offsetU) * double(h.fU);
            QVERIFY2(std::abs(fromCodes - h.uMax) <= 1e-6 * std::abs(h.uMax),
                     qPrintable(QStringLiteral("%1 %2").arg(fromCodes).arg(h.uMax)));
        }
        if (w) w->stop(false);
    }

    // Each point of the characteristic curve names the record it came from; that record, read
    // back from the spill file and converted as the thread converted it, has the point as its
    // maximum point again, bit for bit, compensated or not.
    void curvePointsLeadToTheirRecords_data()
    {
        QTest::addColumn<bool>("compensation");
        QTest::newRow("as measured") << false;
        QTest::newRow("compensated") << true;
    }
    void curvePointsLeadToTheirRecords()
    {
        QFETCH(bool, compensation);
        core::ArchiveQueue &q = core::archiveQueue();
        // With 64 records of room, no record should go missing; this is checked after drain.
        q.allocate(64, 50000);
        QTemporaryDir folder;
        const auto writer = archivetest::StartWriter(q, folder.path());
        archive::ArchiveWriter &w = *writer;
        st = std::make_unique<Station>();
        const QString error = st->start(StationOptions());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Set before the series is set up, and put back to false once the thread has ended, so
        // later rows and tests start uncompensated.
        settings::programSettings().Kompensation = compensation;
        st->setUpDcSeries();
        const quint32 series = core::SeriesNumber.load() + 1;
        st->startThread();
        st->seriesStart(false);
        QTRY_VERIFY_WITH_TIMEOUT(st->publications() >= Records, Timeout);
        st->send(QStringLiteral("X"));
        QTRY_VERIFY_WITH_TIMEOUT(!core::Beimmessen.load(), Timeout);
        QVERIFY(st->endThread());
        settings::programSettings().Kompensation = false;
        QVERIFY(w.drain(Timeout));
        QCOMPARE(q.missing(), quint64(0));

        // Each curve point's Record tag packs a series and a record number, which
        // CurveRecordSeries and CurveRecordNumber take apart.
        const core::CurveWindow curve = core::publishedCurve();
        QVERIFY(curve.count >= 2);
        QVERIFY(curve.Record != nullptr);
        scope::CompensationScratch scratch;
        core::TSample s;
        int applied = 0;
        for (int k = 0; k < curve.count; ++k) {
            const quint64 tag = curve.Record[k];
            QCOMPARE(core::CurveRecordSeries(tag), series);
            const quint32 number = core::CurveRecordNumber(tag);
            // Record numbers rise strictly along the curve.
            QVERIFY(k == 0 || number > core::CurveRecordNumber(curve.Record[k - 1]));
            QString path, why;
            qint64 offset = -1;
            QVERIFY2(w.locate(series, number, path, offset), qPrintable(QString::number(number)));
            archive::SpillRecord rec;
            archive::SpillInfo info;
            QVERIFY2(archive::ReadSpillRecordAt(path, offset, rec, &info, &why), qPrintable(why));
            QCOMPARE(rec.h.index, number);
            QCOMPARE(info.unitU, core::VoltageUnit.get());
            // The conversion follows the archived header, not the program setting, which has
            // already been reset by this point.
            const scope::ArchivedConversion how{rec.h.maxMethode, rec.h.compensationMark != 0};
            QCOMPARE(how.compensate, compensation);
            QVERIFY2(scope::ConvertArchivedRecord(rec, info, how, s, scratch, &why),
                     qPrintable(why));
            QCOMPARE(s.RecordLength, 3438);
            // The comparisons are exact: converting the archived codes again must give the curve
            // point bit for bit.
            QCOMPARE(s.U[size_t(s.MaxIndex)], curve.U[k]);
            QCOMPARE(s.I[size_t(s.MaxIndex)], curve.I[k]);
            // Only points of compensated records carry a capacitance; every other point holds NaN.
            if (s.Compensation == core::CompensationMark::Applied) {
                ++applied;
                QCOMPARE(s.CapacitancePf, curve.C[k]);
            } else {
                QVERIFY(std::isnan(curve.C[k]));
            }
        }
        // The compensated row compensated (the simulated element has 200 pF).
        QCOMPARE(applied > 0, compensation);
        // A number the spill file does not hold, and another series, are refused.
        QString path;
        qint64 offset = 0;
        // A number the file does not hold, and the next series, both fail to locate.
        QVERIFY(!w.locate(series, 100000, path, offset));
        QVERIFY(!w.locate(series + 1, 0, path, offset));
        w.stop(false);
    }
};

QTEST_MAIN(TstArchivePushSim)
#include "tst_archivepush_sim.moc"
