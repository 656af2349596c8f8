// Texts shared between threads: the unit texts of the test parameters.
#include "core/sharedstate.h"
#include "core/sharedtext.h"

#include <QtTest>
#include <atomic>
#include <thread>

using core::SharedText;

class TstSharedText : public QObject
{
    Q_OBJECT

private slots:
    void setAndGet_data()
    {
        QTest::addColumn<QStringList>("sequence");
        QTest::addColumn<QString>("expected");
        QTest::newRow("starts empty") << QStringList{} << QString();
        QTest::newRow("one unit") << QStringList{QStringLiteral("µA")} << QStringLiteral("µA");
        QTest::newRow("back to an earlier unit")
            << QStringList{QStringLiteral("µA"), QStringLiteral("mA"), QStringLiteral("µA")}
            << QStringLiteral("µA");
        QTest::newRow("cleared") << QStringList{QStringLiteral("kV"), QString()} << QString();
        QTest::newRow("cut to 255") << QStringList{QString(300, u'x')} << QString(255, u'x');
    }
    void setAndGet()
    {
        QFETCH(QStringList, sequence);
        QFETCH(QString, expected);
        SharedText t;
        for (const QString &s : sequence)
            t.set(s);
        QCOMPARE(t.get(), expected);
    }

    // A copy taken before changes keeps its text when its slot is reused: the acquisition
    // thread may hold one across many of the UI's changes.
    void copyOutlivesChanges()
    {
        SharedText t;
        t.set(QStringLiteral("µA"));
        const QString before = t.get();
        for (int i = 0; i < 3 * SharedText::Slots; ++i)
            t.set(QStringLiteral("mA %1").arg(i));
        QCOMPARE(before, QStringLiteral("µA"));
        QCOMPARE(t.get(), QStringLiteral("mA %1").arg(3 * SharedText::Slots - 1));
    }

    void textRefFollowsWithoutCopy()
    {
        SharedText unit;
        unit.set(QStringLiteral("kV"));
        core::TextRef field;
        QVERIFY(field.get().isEmpty());
        field.point(unit.get());
        QCOMPARE(field.get(), QStringLiteral("kV"));
        QCOMPARE(field.get().constData(), unit.get().constData()); // the data is shared
        field.clear();
        QVERIFY(field.get().isEmpty());
    }

    // A new element ID per element for months: the texts kept stay within the ring, however
    // many distinct ones came, while a reader on another thread copies them all along and only
    // ever sees a whole one (its two numbers agree) - never one being replaced or freed.
    void manyTextsStayBoundedWhileRead()
    {
        SharedText id;
        QCOMPARE(id.keptTexts(), 1);
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0}, reads{0};
        std::thread reader([&] {
            while (!stop.load()) {
                const QString copy = id.get();
                const QStringList parts = copy.split(u'-');
                if (!copy.isEmpty() &&
                    (parts.size() != 3 || parts[0] != QStringLiteral("S") || parts[1] != parts[2]))
                    bad.fetch_add(1);
                reads.fetch_add(1);
            }
        });
        const auto readerMoves = [&] {
            const int before = reads.load();
            return QTest::qWaitFor([&] { return reads.load() > before; }, 5000);
        };
        bool overlapped = true;
        for (int i = 0; i < 100000; ++i) {
            id.set(QStringLiteral("S-%1-%1").arg(i));
            // The reader runs between the writes, not only before or after them.
            if (i % 1000 == 0) overlapped = overlapped && readerMoves();
        }
        stop = true;
        reader.join();
        QVERIFY(overlapped);
        QVERIFY(reads.load() >= 100);
        QCOMPARE(bad.load(), 0);
        QCOMPARE(id.get(), QStringLiteral("S-99999-99999"));
        QVERIFY2(id.keptTexts() <= SharedText::Slots, qPrintable(QString::number(id.keptTexts())));
    }

    // The UI thread switches units while the acquisition thread copies them: a reader only
    // ever sees one of the whole texts.
    void readerSeesWholeTexts()
    {
        const QStringList units{QStringLiteral("µA"), QStringLiteral("mA"),
                                QStringLiteral("Milliampere"), QString()};
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0}, reads{0};
        std::thread reader([&] {
            while (!stop.load()) {
                const QString copy = core::CurrentUnit.get();
                if (!units.contains(copy)) bad.fetch_add(1);
                reads.fetch_add(1);
            }
        });
        for (int i = 0; i < 20000; ++i)
            core::CurrentUnit.set(units[i % units.size()]);
        while (reads.load() == 0)
            std::this_thread::yield();
        stop = true;
        reader.join();
        QCOMPARE(bad.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TstSharedText)
#include "tst_sharedtext.moc"
