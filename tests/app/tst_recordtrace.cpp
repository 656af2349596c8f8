// A click on a curve point opens that point's record in the X-Y-T view: while measuring read
// back from the archive writer's spill file, in a replay from the replayed archive; the view
// keeps the record while new records are plotted; what keeps a record from being shown is said
// once with the reason.
#include "support_archivewriter.h"
#include "support_chartfixture.h"

#include "app/recordtrace.h"
#include "archive/archivewriter.h"
#include "archive/h5archive.h"
#include "chart/fasttrace.h"
#include "chart/tfoxyt.h"
#include "core/archivequeue.h"

#include <QtTest>

using namespace charttest;

namespace
{

constexpr int Length = 200;
constexpr quint32 Series = 5;

// Record k: the voltage rises to 90 + k codes above zero at sample 90 + k and falls back; the
// current rises over the whole record, so its maximum is at the last sample.
core::ArchiveRecordHeader header(quint32 series, quint32 k)
{
    core::ArchiveRecordHeader h;
    h.series = series;
    h.index = k;
    h.timeNs = 1765620000123456789LL + qint64(k) * 19230769LL;
    h.sampleFrequency = 100000; // 0.01 ms per sample
    h.length = Length;
    h.rangeU = 3;
    h.rangeI = 2;
    h.offsetU = 2000;
    h.offsetI = 1000;
    h.fU = 0.5f;
    h.fI = 0.25f;
    h.maxMethode = 2;
    h.compensationMark = 0;
    h.bottomU = h.bottomI = 0;
    h.topU = h.topI = 4096;
    return h;
}

void fill(quint32 k, quint16 *u, quint16 *i)
{
    const qint32 peak = 90 + qint32(k);
    for (qint32 s = 0; s < Length; ++s) {
        u[s] = quint16(2000 + (s <= peak ? s : std::max(0, 2 * peak - s)));
        i[s] = quint16(1000 + s);
    }
}

archive::SpillRecord spillRecord(quint32 k)
{
    archive::SpillRecord r;
    r.h = header(Series, k);
    r.u.resize(Length);
    r.i.resize(Length);
    fill(k, r.u.data(), r.i.data());
    return r;
}

} // namespace

class TstRecordTrace : public QObject, ChartFixture
{
    Q_OBJECT
    std::unique_ptr<chart::TFoXYT> xyt;
    QStringList messages;
    int shown = 0;

    std::unique_ptr<app::RecordTrace> makeTrace(app::RecordTrace::Sources sources)
    {
        return std::make_unique<app::RecordTrace>(chart.get(), xyt.get(), std::move(sources),
                                                  [this] {
                                                      ++shown;
                                                      xyt->show();
                                                  });
    }

    // Records 0 .. n-1 of the series through the queue into the writer's spill file.
    static void pushRecords(core::ArchiveQueue &q, quint32 n)
    {
        for (quint32 k = 0; k < n; ++k) {
            core::ArchiveRecord *r = q.claim();
            QVERIFY(r);
            r->h = header(Series, k);
            fill(k, r->u.get(), r->i.get());
            q.commit();
        }
    }

private slots:
    void init()
    {
        setUp(false);
        xyt = std::make_unique<chart::TFoXYT>();
        chart->setXytView(xyt.get());
        messages.clear();
        shown = 0;
        core::hooks::msgError().set([this](const QString &t, bool) { messages << t; });
    }
    void cleanup()
    {
        core::hooks::msgError().reset();
        chart->setXytView(nullptr);
        xyt.reset();
        tearDown();
        core::archiveQueue().allocate(0, 0);
    }

    void liveRecordFromTheSpillFile()
    {
        core::ArchiveQueue &q = core::archiveQueue();
        q.allocate(8, Length);
        QTemporaryDir dir;
        const auto writer =
            archivetest::StartWriter(q, dir.path(), QStringLiteral("kV"), QStringLiteral("µA"));
        archive::ArchiveWriter &w = *writer;
        pushRecords(q, 3);
        const auto trace = makeTrace({&w, nullptr});

        // Curve point 5 (index 4) came from record 1; the writer may still be writing it.
        emit chart->curvePointClicked(4, core::CurveRecordTag(Series, 1));
        QCOMPARE(trace->lastMessage(), QString());
        QVERIFY(messages.isEmpty());
        QCOMPARE(shown, 1);
        QVERIFY(xyt->isVisible());
        QVERIFY(xyt->pinned());
        QVERIFY2(xyt->windowTitle().startsWith(QStringLiteral(
                     "X-Y-T Darstellung \u2013 Kennlinienpunkt 5, Aufzeichnung 1 (")),
                 qPrintable(xyt->windowTitle()));
        // Record 1: voltage peak of 91 codes at sample 91, i.e. 45.5 kV at 0.91 ms; the
        // current there 91 codes, 22.75 µA.
        chart::FastTrace *voltage = xyt->Series2();
        chart::FastTrace *current = xyt->Series1();
        QCOMPARE(voltage->count(), Length);
        QCOMPARE(trace->shown().MaxIndex, 91);
        QCOMPARE(voltage->valueAt(91), 45.5);
        QCOMPARE(voltage->keyAt(91), 0.91);
        QCOMPARE(current->valueAt(91), 22.75);
        QCOMPARE(voltage->valueAt(199), 0.0);
        QCOMPARE(xyt->UrChart()->yAxis2->label(), QStringLiteral("kV"));

        // A record plotted meanwhile leaves the view alone; once hidden and opened again it
        // follows the plot step as before.
        fillRamp(0, 50, 0.5, 5.0);
        publish(0);
        chart->PlotStep();
        QCOMPARE(chart->XY()->count(), 50); // the new record was plotted
        QCOMPARE(voltage->count(), Length);
        QCOMPARE(voltage->valueAt(91), 45.5);
        xyt->hide();
        QVERIFY(!xyt->pinned());
        QCOMPARE(xyt->windowTitle(), QStringLiteral("X-Y-T Darstellung"));
        xyt->show();
        fillRamp(1, 60, 0.5, 5.0);
        publish(1);
        chart->PlotStep();
        QCOMPARE(voltage->count(), 60);
        w.stop(false);
    }

    // Every refusal is said once, with the point and why.
    void refusals_data()
    {
        QTest::addColumn<bool>("archiveOn");
        QTest::addColumn<quint64>("record");
        QTest::addColumn<bool>("queueFull");
        QTest::addColumn<QString>("message");
        QTest::newRow("archive off")
            << false << core::CurveRecordTag(Series, 0) << false
            << QStringLiteral("Kennlinienpunkt 1: Aufzeichnung nicht verfügbar, das Archiv ist "
                              "ausgeschaltet (Archiv=Nein)");
        QTest::newRow("point without a record")
            << true << core::NoCurveRecord << false
            << QStringLiteral("Kennlinienpunkt 1: keine Aufzeichnung bekannt");
        QTest::newRow("number not written")
            << true << core::CurveRecordTag(Series, 9) << false
            << QStringLiteral("Kennlinienpunkt 1: Aufzeichnung 9 ist nicht im Archiv");
        QTest::newRow("another series")
            << true << core::CurveRecordTag(Series + 1, 0) << false
            << QStringLiteral("Kennlinienpunkt 1: Aufzeichnung 0 ist nicht im Archiv");
        QTest::newRow("queue was full")
            << true << core::CurveRecordTag(Series, 2) << true
            << QStringLiteral(
                   "Kennlinienpunkt 1: Aufzeichnung 2 fehlt im Archiv (Warteschlange war voll)");
    }
    void refusals()
    {
        QFETCH(bool, archiveOn);
        QFETCH(quint64, record);
        QFETCH(bool, queueFull);
        QFETCH(QString, message);
        core::ArchiveQueue &q = core::archiveQueue();
        q.allocate(8, Length);
        QTemporaryDir dir;
        const auto writer = archivetest::StartWriter(q, dir.path());
        archive::ArchiveWriter &w = *writer;
        pushRecords(q, 2);
        if (queueFull) q.countMissing(Series);
        QVERIFY(w.drain(10000));
        QString path;
        qint64 offset = 0;
        QVERIFY(w.locate(Series, 1, path, offset)); // the spill file is there
        QCOMPARE(w.missing(Series), queueFull ? quint64(1) : quint64(0));
        QCOMPARE(messages.size(), queueFull ? 1 : 0); // the writer's own notice of the gap
        messages.clear();

        const auto trace = makeTrace({archiveOn ? &w : nullptr, nullptr});
        QVERIFY(!trace->open(0, record));
        QCOMPARE(trace->lastMessage(), message);
        QCOMPARE(messages, QStringList{message});
        QVERIFY(!xyt->pinned());
        QCOMPARE(shown, 0);
        w.stop(false);
    }

    // In a replay the record comes from the replayed archive, converted with the station's
    // current settings as the replay converted it.
    void replayRecordFromTheArchive_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("maxIndex");
        QTest::newRow("MAxMethode 2: the voltage's maximum") << 2 << 92;
        QTest::newRow("MAxMethode 3: the current's maximum") << 3 << 199;
    }
    void replayRecordFromTheArchive()
    {
        QFETCH(int, method);
        QFETCH(int, maxIndex);
        auto file = std::make_shared<archive::ArchiveFile>();
        file->info.unitU = QStringLiteral("V");
        file->info.unitI = QStringLiteral("mA");
        for (quint32 k = 0; k < 3; ++k)
            file->records.push_back(spillRecord(k));
        settings::programSettings().MAxMethode = method;
        const auto trace = makeTrace({nullptr, file});
        QVERIFY(trace->open(0, core::CurveRecordTag(77, 2)));
        QVERIFY(xyt->pinned());
        QVERIFY(xyt->windowTitle().contains(QStringLiteral("Kennlinienpunkt 1, Aufzeichnung 2")));
        QCOMPARE(trace->shown().MaxIndex, maxIndex);
        QCOMPARE(xyt->Series2()->valueAt(92), 46.0);
        QCOMPARE(xyt->Series1()->valueAt(199), 49.75);
        QCOMPARE(xyt->UrChart()->yAxis->label(), QStringLiteral("mA"));
        QVERIFY(!trace->open(0, core::CurveRecordTag(77, 3)));
        QCOMPARE(trace->lastMessage(),
                 QStringLiteral("Kennlinienpunkt 1: Aufzeichnung 3 ist nicht im Archiv"));
        QVERIFY(xyt->pinned()); // the record shown stays
    }
};

QTEST_MAIN(TstRecordTrace)
#include "tst_recordtrace.moc"
