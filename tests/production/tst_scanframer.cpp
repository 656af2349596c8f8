// The serial scanner's bytes cut into scans: line ends in every form and split across reads,
// Windows-1252 bytes, empty lines, and a line without end refused whole, never cut.
#include "production/scanframer.h"

#include <QTest>

using namespace production;

namespace
{
// How a refused scan shows in the expected lists.
const QString Refused = QStringLiteral("<refused>");
} // namespace

class TstScanFramer : public QObject
{
    Q_OBJECT
private slots:
    void scans_data();
    void scans();
};

void TstScanFramer::scans_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("expected"); // after each read, the scans it completed, joined
    using L = QList<QByteArray>;
    const QByteArray long256(256, 'A');

    QTest::newRow("CR") << L{"AB1234-0815\r"} << QStringList{QStringLiteral("AB1234-0815")};
    QTest::newRow("LF") << L{"AB1234-0815\n"} << QStringList{QStringLiteral("AB1234-0815")};
    QTest::newRow("CR LF") << L{"AB1234-0815\r\n"} << QStringList{QStringLiteral("AB1234-0815")};
    QTest::newRow("CR LF split between reads")
        << L{"Los7\r", "\nLos8\r\n"} << QStringList{QStringLiteral("Los7"), QStringLiteral("Los8")};
    QTest::newRow("scan in pieces, nothing before its end")
        << L{"AB", "12", "34\r"} << QStringList{QString(), QString(), QStringLiteral("AB1234")};
    QTest::newRow("two scans in one read") << L{"A1\rB2\n"} << QStringList{QStringLiteral("A1|B2")};
    QTest::newRow("empty lines are no scans")
        << L{"\r\n\r\n", "\n\rX-1\r\r"} << QStringList{QString(), QStringLiteral("X-1")};
    QTest::newRow("no line end yet") << L{"AB1234"} << QStringList{QString()};
    QTest::newRow("Windows-1252 bytes") << L{"Pr\xe4"
                                             "f\x80-1\r"}
                                        << QStringList{QStringLiteral("Präf€-1")};
    // Kept as sent: the ID check refuses spaces at the ends and control characters.
    QTest::newRow("spaces, tab and controls kept")
        << L{" A\tB\x02 \r"} << QStringList{QStringLiteral(" A\tB\x02 ")};
    QTest::newRow("256 bytes and CR: one scan, whole")
        << L{long256 + "\r"} << QStringList{QString::fromLatin1(long256)};
    QTest::newRow("257 bytes refused at once, its rest dropped, the next scan whole")
        << L{long256 + "B", "CCCC", "DD\rOK-1\r"}
        << QStringList{Refused, QString(), QStringLiteral("OK-1")};
    QTest::newRow("endless stream said once per line")
        << L{QByteArray(600, 'x'), QByteArray(600, 'y') + "\n", QByteArray(300, 'z')}
        << QStringList{Refused, QString(), Refused};
}

void TstScanFramer::scans()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QStringList, expected);
    QCOMPARE(reads.size(), expected.size());
    ScanFramer f;
    for (qsizetype i = 0; i < reads.size(); ++i) {
        QStringList got;
        for (const Scan &s : f.append(reads[i])) {
            QVERIFY(s.id.isEmpty() != s.refusal.isEmpty());
            got << (s.refusal.isEmpty() ? s.id : Refused);
        }
        QCOMPARE(got.join(u'|'), expected[i]);
    }
}

QTEST_APPLESS_MAIN(TstScanFramer)
#include "tst_scanframer.moc"
