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

    // A reference taken before a change keeps its text: the acquisition thread may hold one
    // across the UI's next refresh.
    void referenceOutlivesAChange()
    {
        SharedText t;
        t.set(QStringLiteral("µA"));
        const QString &before = t.ref();
        t.set(QStringLiteral("mA"));
        QCOMPARE(before, QStringLiteral("µA"));
        t.set(QStringLiteral("µA"));
        QCOMPARE(&t.ref(), &before); // an earlier text is reused, not kept twice
    }

    void textRefFollowsWithoutCopy()
    {
        SharedText unit;
        unit.set(QStringLiteral("kV"));
        core::TextRef field;
        QVERIFY(field.ref().isEmpty());
        field.point(unit.ref());
        QCOMPARE(&field.ref(), &unit.ref());
        field.clear();
        QVERIFY(field.get().isEmpty());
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
