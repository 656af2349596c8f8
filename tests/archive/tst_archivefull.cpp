// The record archive on a data folder whose disk fills up: the writer thread keeps the spill
// file whole (no torn frame, no torn head), counts the records that found no room as missing,
// tells the operator once per series, and writes again once there is room; the store of the
// `.h5` on a full disk leaves neither the archive nor its temp file, and works once there is
// room, without a new start.
#include "archive/archivewriter.h"
#include "core/hooks.h"
#include "runtime/atomicfile.h"
#include "support_archivewriter.h"
#include "support_records.h"
#include "support_smallfs.h"

#include <QDir>
#include <QTest>
#include <mutex>

using namespace archivetest;

namespace
{
constexpr qint32 Length = 1000; // a frame of about 4 KB
constexpr quint32 Series = 7;
} // namespace

class TstArchiveFull : public QObject
{
    Q_OBJECT
    std::mutex messagesMutex;
    QStringList messages;

    QStringList told()
    {
        std::lock_guard lock(messagesMutex);
        return messages;
    }
    static void push(core::ArchiveQueue &q, quint32 from, quint32 to)
    {
        for (quint32 k = from; k < to; ++k) {
            core::ArchiveRecord *r = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((r = q.claim()) != nullptr, 5000);
            r->h = Header(Series, k, Length);
            Fill(k, Length, r->u.get(), r->i.get());
            q.commit();
        }
    }
    static QStringList leftovers(const QString &folder)
    {
        return QDir(folder).entryList({QStringLiteral("*") + runtime::TempFileMarker + u'*'},
                                      QDir::Files | QDir::Hidden);
    }

private slots:
    void init()
    {
        messages.clear();
        core::hooks::msgError().set([this](const QString &t, bool) {
            std::lock_guard lock(messagesMutex);
            messages << t;
        });
        core::archiveQueue().allocate(8, Length);
    }
    void cleanup()
    {
        core::hooks::msgError().reset();
        core::archiveQueue().allocate(0, 0);
    }

    void fullDiskDuringSeries_data()
    {
        QTest::addColumn<quint32>("fullFrom"); // records from here on meet a full disk
        QTest::addColumn<quint32>("roomFrom"); // and from here on find room again
        QTest::addColumn<QString>("toldText");
        QTest::addColumn<QList<quint32>>("kept");
        QTest::newRow("full in the middle")
            << 3u << 7u
            << "Archiv: Zwischendatei nicht geschrieben: Kein Platz auf dem Datenträger, "
               "Aufzeichnungen fehlen, Messung läuft weiter"
            << QList<quint32>{0, 1, 2, 7, 8, 9};
        QTest::newRow("full at the start")
            << 0u << 4u
            << "Archiv: Zwischendatei nicht angelegt: Kein Platz auf dem Datenträger, "
               "Aufzeichnungen fehlen, Messung läuft weiter"
            << QList<quint32>{4, 5, 6, 7, 8, 9};
    }
    void fullDiskDuringSeries()
    {
        QFETCH(quint32, fullFrom);
        QFETCH(quint32, roomFrom);
        QFETCH(QString, toldText);
        QFETCH(QList<quint32>, kept);
        smallfs::SmallFs fs(256);
        QVERIFY2(fs.error().isEmpty(), qPrintable(fs.error()));
        const QString folder = fs.filePath(QStringLiteral("Daten"));
        QVERIFY(QDir().mkpath(folder));
        const QString spillPath = folder + u'/' + QLatin1String(archive::SpillFileName);
        core::ArchiveQueue &q = core::archiveQueue();
        const auto writer = StartWriter(q, folder, QStringLiteral("kV"), QStringLiteral("mA"));

        push(q, 0, fullFrom);
        QVERIFY(writer->drain(5000));
        QVERIFY(fs.fill());
        push(q, fullFrom, roomFrom);
        QVERIFY(writer->drain(5000));
        // The records met a full disk: told once, with the cause, and counted.
        QCOMPARE(told().size(), 1);
        QVERIFY2(told().first().startsWith(toldText), qPrintable(told().first()));
        QCOMPARE(writer->missing(Series), quint64(roomFrom - fullFrom));
        // What is on disk is whole frames only (or no file at all).
        if (fullFrom == 0) {
            QVERIFY(!QFile::exists(spillPath));
        } else {
            archive::SpillReader r;
            QVERIFY(r.open(spillPath));
            archive::SpillRecord rec;
            quint32 n = 0;
            while (r.next(rec))
                ++n;
            QCOMPARE(n, fullFrom);
            QCOMPARE(r.tornBytes(), 0);
        }

        fs.makeRoom();
        push(q, roomFrom, 10);
        QVERIFY(writer->drain(5000));
        QCOMPARE(told().size(), 1); // not again for the same series

        // The store on a full disk: no archive, no temp file; the spill file stays for the next.
        const QString h5 = fs.filePath(QStringLiteral("Probe_0001.h5"));
        QVERIFY(fs.fill());
        const archive::ConvertResult refused = archive::StoreSpill(*writer, h5, 5000);
        QVERIFY(!refused.ok);
        // Said as a full disk, so the store names it with its other files.
        QVERIFY2(runtime::IsNoSpaceError(refused.errorNumber), qPrintable(refused.error));
        QVERIFY(!QFile::exists(h5));
        QCOMPARE(leftovers(fs.path()), QStringList());
        QVERIFY(QFile::exists(spillPath));

        fs.makeRoom();
        const archive::ConvertResult stored = archive::StoreSpill(*writer, h5, 5000);
        QVERIFY2(stored.ok, qPrintable(stored.error));
        archive::ArchiveFile a;
        QString why;
        QVERIFY2(archive::ReadH5Archive(h5, a, &why), qPrintable(why));
        QCOMPARE(a.missing, quint64(roomFrom - fullFrom));
        QCOMPARE(a.records.size(), size_t(kept.size()));
        for (size_t j = 0; j < a.records.size(); ++j)
            QVERIFY2(SameRecord(a.records[j], Series, kept[qsizetype(j)], Length, &why),
                     qPrintable(why));
        writer->stop(false);
    }
};

QTEST_GUILESS_MAIN(TstArchiveFull)
#include "tst_archivefull.moc"
