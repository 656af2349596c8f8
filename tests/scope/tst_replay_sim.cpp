// A stored series played again through the acquisition thread: a live series against the
// simulator goes into the archive; played from the archive with the same settings it gives the
// same maximum points and curve, bit for bit; with MAxMethode changed, each record's maximum
// point by that method. The replay never asks the instrument.
#include "archive/archivewriter.h"
#include "archive/h5archive.h"
#include "core/archivequeue.h"
#include "core/hooks.h"
#include "core/sharedstate.h"
#include "scope/hs3thread.h"
#include "scope/libtiepie.h"
#include "settings/programsettings.h"
#include "stationfixture.h"
#include "support_archivewriter.h"

#include <QtTest>
#include <cmath>
#include <mutex>

using scopetest::Station;
using scopetest::StationOptions;

namespace
{

constexpr int Timeout = 20000;
constexpr int Records = 12;

// Plays `file` through a replaying acquisition thread until every record was played or the
// replay stopped, then ends the thread.
bool playThrough(std::shared_ptr<const archive::ArchiveFile> file,
                 std::shared_ptr<scope::ReplayControl> control)
{
    scope::THS3Thread t;
    t.setReplay(std::move(file), control);
    t.start();
    const bool finished = QTest::qWaitFor([&] { return control->finished.load(); }, Timeout);
    t.requestEnd();
    return t.wait(Timeout) && finished;
}

} // namespace

class TstReplaySim : public QObject
{
    Q_OBJECT
    std::unique_ptr<Station> st;

private slots:
    void cleanup()
    {
        if (st) QVERIFY(st->endThread());
        st.reset();
        core::archiveQueue().allocate(0, 0);
    }

    // First, while no instrument library is loaded in this process: a replayed record over
    // the limits stops the replay as it stops a series, and the stop leaves the instrument
    // alone (a replay has none).
    void limitStopWithoutInstrument()
    {
        QVERIFY(!scope::libTiePie().isLoaded());
        core::buffers().allocate();
        QStringList sent;
        std::mutex sentMutex;
        core::hooks::sendCommand().set([&](const QString &c) {
            std::lock_guard lock(sentMutex);
            sent << c;
        });
        auto file = std::make_shared<archive::ArchiveFile>();
        for (quint32 k = 0; k < 3; ++k) {
            archive::SpillRecord r;
            r.h.index = k;
            r.h.timeNs = qint64(k) * 20000000;
            r.h.length = 100;
            r.h.sampleFrequency = 1e5;
            r.h.offsetU = r.h.offsetI = 1000;
            r.h.fU = 1.0f; // the voltage reaches 99 V at sample 99
            r.h.fI = 0.01f;
            r.h.topU = r.h.topI = 4096;
            for (quint16 s = 0; s < 100; ++s) {
                r.u.push_back(quint16(1000 + s));
                r.i.push_back(quint16(1000 + s));
            }
            file->records.push_back(r);
        }
        core::VoltageLimitValue.store(50.0);
        core::CurrentLimitValue.store(1e6);
        auto control = std::make_shared<scope::ReplayControl>();
        control->speed.store(1000.0);
        QVERIFY(playThrough(file, control));
        core::hooks::sendCommand().reset();
        QVERIFY(core::LimitStop.load());
        QCOMPARE(control->played.load(), 1);
        QCOMPARE(sent, QStringList{QStringLiteral("X")});
        core::LimitStop.store(false);
        core::buffers().release();
    }

    void replayGivesTheSeriesAgain_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("same settings") << 2;
        QTest::newRow("MAxMethode 3: the current's maximum") << 3;
    }
    void replayGivesTheSeriesAgain()
    {
        QFETCH(int, method);
        // The live series, archived.
        core::ArchiveQueue &q = core::archiveQueue();
        q.allocate(64, 50000);
        QTemporaryDir folder;
        const auto writer = archivetest::StartWriter(q, folder.path());
        archive::ArchiveWriter &w = *writer;
        st = std::make_unique<Station>();
        StationOptions o;
        o.maxMethode = 2;
        const QString error = st->start(o);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        st->setUpDcSeries();
        st->snapshotCurve.store(true);
        st->startThread();
        st->seriesStart(false);
        QTRY_VERIFY_WITH_TIMEOUT(st->publications() >= Records, Timeout);
        st->send(QStringLiteral("X"));
        QTRY_VERIFY_WITH_TIMEOUT(!core::Beimmessen.load(), Timeout);
        QVERIFY(st->endThread());
        const QList<Station::Published> live = st->published();
        QVERIFY(w.drain(Timeout));
        QCOMPARE(q.missing(), quint64(0));
        const QString h5 = folder.filePath(QStringLiteral("serie.h5"));
        const archive::ConvertResult c = archive::SpillToH5(w.spillPath(), h5, 0);
        QVERIFY2(c.ok, qPrintable(c.error));
        QCOMPARE(c.records, qint64(live.size()));
        auto file = std::make_shared<archive::ArchiveFile>();
        QString why;
        QVERIFY2(archive::ReadH5Archive(h5, *file, &why), qPrintable(why));

        // Played again, as fast as it goes, with the method of the row.
        settings::programSettings().MAxMethode = method;
        const qint64 recordsBefore = st->simStatusInt("records");
        const int before = st->publications();
        auto control = std::make_shared<scope::ReplayControl>();
        control->speed.store(1000.0);
        QVERIFY(playThrough(file, control));
        settings::programSettings().MAxMethode = 2;
        // Every record was played and published; the instrument gave none.
        QCOMPARE(control->played.load(), int(file->records.size()));
        QCOMPARE(st->publications() - before, live.size());
        QCOMPARE(st->simStatusInt("records"), recordsBefore);
        const QList<Station::Published> replay = st->published().mid(before);

        if (method == 2) {
            for (qsizetype k = 0; k < live.size(); ++k) {
                QCOMPARE(replay[k].tOfMax, live[k].tOfMax);
                QCOMPARE(replay[k].uMax, live[k].uMax);
            }
            QCOMPARE(replay.last().curveU, live.last().curveU);
            QCOMPARE(replay.last().curveI, live.last().curveI);
            // Each point names its record: live by its number in the series, replayed by its
            // place in the file, which are the same for an archive that misses none.
            QVERIFY(live.last().curveRecord.size() >= 2);
            QCOMPARE(replay.last().curveRecord, live.last().curveRecord);
            for (qsizetype k = 0; k < live.last().curveRecord.size(); ++k) {
                const quint32 n = live.last().curveRecord[k];
                QCOMPARE(file->records[n].h.index, n);
                QCOMPARE(file->records[n].h.uMax, live.last().curveU[k]);
            }
            return;
        }
        // Method 3: the first sample of the highest current code (the current factor is
        // positive on this range), found here from the archived codes.
        bool differs = false;
        for (qsizetype k = 0; k < live.size(); ++k) {
            const archive::SpillRecord &r = file->records[size_t(k)];
            QVERIFY(r.h.fI > 0);
            const qint32 m = qint32(std::max_element(r.i.begin(), r.i.end()) - r.i.begin());
            const double t = m * (1000.0 / r.h.sampleFrequency);
            QVERIFY2(std::abs(replay[k].tOfMax - t) <= 1e-9 * std::max(1.0, t),
                     qPrintable(QStringLiteral("record %1: %2 ms, expected %3 ms")
                                    .arg(k)
                                    .arg(replay[k].tOfMax)
                                    .arg(t)));
            differs = differs || replay[k].tOfMax != live[k].tOfMax;
        }
        // The situation: the current's maximum is not where the voltage's is.
        QVERIFY(differs);
        QVERIFY(replay.last().curveI != live.last().curveI);
    }
};

QTEST_MAIN(TstReplaySim)
#include "tst_replay_sim.moc"
