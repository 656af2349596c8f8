// The hand-over from the acquisition thread: a full queue never holds the producer up, the
// records without room are counted missing and the operator is told once per series; what
// fitted reaches the spill file whole and in order.
#include "archive/archivewriter.h"
#include "core/hooks.h"
#include "support_records.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace archivetest;

namespace
{

constexpr qint32 Length = 2000;

// What the acquisition thread does per published record: claim, codes, commit — or count it
// missing. Returns whether it found room.
bool push(core::ArchiveQueue &q, quint32 series, quint32 k)
{
    core::ArchiveRecord *r = q.claim();
    if (!r) {
        q.countMissing(series);
        return false;
    }
    Fill(k, Length, r->u.get(), r->i.get());
    r->h = Header(series, k, Length);
    q.commit();
    return true;
}

std::vector<archive::SpillRecord> readSpill(const QString &path)
{
    std::vector<archive::SpillRecord> out;
    archive::SpillReader r;
    if (!r.open(path)) return out;
    archive::SpillRecord rec;
    while (r.next(rec))
        out.push_back(rec);
    return out;
}

} // namespace

class TstArchiveQueue : public QObject
{
    Q_OBJECT
    std::mutex messagesMutex_;
    QStringList messages_;

private slots:
    void init()
    {
        core::hooks::msgError().set([this](const QString &text, bool) {
            std::lock_guard lock(messagesMutex_);
            messages_ << text;
        });
        messages_.clear();
    }
    void cleanup() { core::hooks::msgError().reset(); }

    // Without a consumer: the first `capacity` records are kept in order, the rest counted.
    void fullQueue_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("pushed");
        QTest::addColumn<int>("kept");
        QTest::newRow("room for all") << 8 << 5 << 5;
        QTest::newRow("exactly full") << 4 << 4 << 4;
        QTest::newRow("ten into four") << 4 << 10 << 4;
        QTest::newRow("archive off") << 0 << 3 << 0;
    }
    void fullQueue()
    {
        QFETCH(int, capacity);
        QFETCH(int, pushed);
        QFETCH(int, kept);
        core::ArchiveQueue q;
        q.allocate(size_t(capacity), Length);
        int found = 0;
        for (int k = 0; k < pushed; ++k)
            found += push(q, 1, quint32(k)) ? 1 : 0;
        QCOMPARE(found, kept);
        QCOMPARE(q.committed(), quint64(kept));
        QCOMPARE(q.missing(), quint64(pushed - kept));
        for (int k = 0; k < kept; ++k) {
            const core::ArchiveRecord *r = q.front();
            QVERIFY(r);
            QCOMPARE(r->h.index, quint32(k));
            QCOMPARE(r->u[Length - 1], CodeU(quint32(k), Length - 1));
            q.pop();
        }
        QVERIFY(!q.front());
        // Room again after the consumer took them.
        if (capacity > 0) QVERIFY(push(q, 1, 99));
    }

    // A record claimed but not published (taken after the series) leaves nothing behind: the
    // next record gets the same slot.
    void claimWithoutCommit()
    {
        core::ArchiveQueue q;
        q.allocate(2, Length);
        core::ArchiveRecord *a = q.claim();
        QVERIFY(a);
        a->h.index = 77;
        QCOMPARE(q.claim(), a);
        QVERIFY(!q.front());
        QVERIFY(push(q, 1, 0));
        QCOMPARE(q.front(), a);
        QCOMPARE(q.front()->h.index, 0u);
    }

    // The writer thread behind a queue that overflows twice in one series and once in the
    // next: the operator hears of it once per series, the counts are kept per series and the
    // records with room are in the spill file.
    void writerTellsOncePerSeries()
    {
        QTemporaryDir tmp;
        core::ArchiveQueue q;
        q.allocate(4, Length);
        archive::ArchiveWriter w(q, tmp.path(), [](quint32 s) {
            archive::SpillInfo info;
            info.series = s;
            info.unitU = QStringLiteral("kV");
            return info;
        });
        // The writer is held (not running) while a burst fills the queue, so the overflow
        // is certain; it writes the four that fitted when it runs.
        auto burst = [&](quint32 series, quint32 from) {
            for (quint32 k = from; k < from + 10; ++k)
                push(q, series, k);
            w.start();
            QVERIFY(w.drain(20000));
            w.stop(true);
        };
        burst(1, 0);
        burst(1, 10);
        QCOMPARE(q.missing(), quint64(12));
        {
            std::lock_guard lock(messagesMutex_);
            QVERIFY2(messages_.size() == 1, qPrintable(messages_.join(u'|')));
            QVERIFY2(messages_[0].contains(QStringLiteral("Aufzeichnungen fehlen")),
                     qPrintable(messages_[0]));
        }
        const std::vector<archive::SpillRecord> first = readSpill(w.spillPath());
        QCOMPARE(first.size(), size_t(8)); // records 0-3 and 10-13
        const quint32 expected[8] = {0, 1, 2, 3, 10, 11, 12, 13};
        QString why;
        for (size_t n = 0; n < 8; ++n)
            QVERIFY2(SameRecord(first[n], 1, expected[n], Length, &why), qPrintable(why));

        burst(2, 0);
        {
            std::lock_guard lock(messagesMutex_);
            QCOMPARE(messages_.size(), 2);
        }
        QCOMPARE(w.missing(1), quint64(12));
        QCOMPARE(w.missing(2), quint64(6));
        QCOMPARE(w.spillSeries(), 2u);
        // A new series replaces the spill file.
        QCOMPARE(readSpill(w.spillPath()).size(), size_t(4));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).size(), 1);
        w.stop(false);
    }

    // A store while the writer is held up (here: inside its own notice of a full queue): the
    // records it has not written within the wait are counted missing in the archive and the
    // operator is told; with the writer free, the same store holds them all.
    void storeCountsWhatTheWriterHasNotWritten_data()
    {
        QTest::addColumn<bool>("stalled");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("missing");
        QTest::newRow("writer held up") << true << 2 << 3;
        QTest::newRow("writer free") << false << 4 << 1;
    }
    void storeCountsWhatTheWriterHasNotWritten()
    {
        QFETCH(bool, stalled);
        QFETCH(int, records);
        QFETCH(int, missing);
        QTemporaryDir tmp;
        core::ArchiveQueue q;
        q.allocate(8, Length);
        std::atomic<bool> held{false}, release{false};
        core::hooks::msgError().set([&](const QString &text, bool) {
            {
                std::lock_guard lock(messagesMutex_);
                messages_ << text;
            }
            if (!stalled || !text.contains(QStringLiteral("Messung läuft weiter"))) return;
            held.store(true, std::memory_order_release);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!release.load(std::memory_order_acquire) &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        archive::ArchiveWriter w(q, tmp.path(), {});
        w.start();
        QVERIFY(push(q, 1, 0));
        QVERIFY(push(q, 1, 1));
        QVERIFY(w.drain(20000));
        q.countMissing(1); // record 2: no room
        if (stalled) QTRY_VERIFY_WITH_TIMEOUT(held.load(std::memory_order_acquire), 20000);
        QVERIFY(push(q, 1, 3));
        QVERIFY(push(q, 1, 4));
        const QString h5 = tmp.filePath(QStringLiteral("Serie.h5"));
        const archive::ConvertResult c = archive::StoreSpill(w, h5, stalled ? 300 : 20000);
        release.store(true, std::memory_order_release);
        QVERIFY2(c.ok, qPrintable(c.error));
        archive::ArchiveFile a;
        QString error;
        QVERIFY2(archive::ReadH5Archive(h5, a, &error), qPrintable(error));
        QCOMPARE(int(a.records.size()), records);
        QCOMPARE(a.missing, quint64(missing));
        w.stop(false);
        std::lock_guard lock(messagesMutex_);
        const QStringList told =
            messages_.filter(QStringLiteral("Archiv: Aufzeichnungen fehlen, nicht rechtzeitig"));
        if (stalled) {
            QCOMPARE(told.size(), 1);
            QVERIFY2(told[0].endsWith(QStringLiteral("Serie.h5: 2)")), qPrintable(told[0]));
        } else {
            QVERIFY2(told.isEmpty(), qPrintable(told.join(u'|')));
        }
    }

    // Producer and writer at full speed on two threads: every record is either in the spill
    // file, whole and in order, or counted missing; the producer never waits.
    void concurrentProducer()
    {
        QTemporaryDir tmp;
        core::ArchiveQueue q;
        q.allocate(4, Length);
        archive::ArchiveWriter w(q, tmp.path(), {});
        w.start();
        constexpr quint32 Records = 3000;
        std::thread producer([&] {
            // Work between records as a conversion would do it, so the writer keeps up with
            // part of them.
            std::vector<quint16> work(size_t(Length) * 16);
            for (quint32 k = 0; k < Records; ++k) {
                Fill(k, Length * 8, work.data(), work.data() + Length * 8);
                push(q, 1, k);
            }
        });
        producer.join();
        QVERIFY(w.drain(60000));
        const std::vector<archive::SpillRecord> got = readSpill(w.spillPath());
        QCOMPARE(quint64(got.size()) + q.missing(), quint64(Records));
        QCOMPARE(w.written(), quint64(got.size()));
        QString why;
        quint32 last = 0;
        for (size_t n = 0; n < got.size(); ++n) {
            QVERIFY(n == 0 || got[n].h.index > last);
            last = got[n].h.index;
            QVERIFY2(SameRecord(got[n], 1, last, Length, &why), qPrintable(why));
        }
        qInfo("%zu records written, %llu counted missing", got.size(),
              static_cast<unsigned long long>(q.missing()));
        w.stop(false);
    }
};

QTEST_GUILESS_MAIN(TstArchiveQueue)
#include "tst_archivequeue.moc"
