// The Windows-1252 boundary: every byte survives, the euro sign is byte 128, the rest is '?'.
#include "runtime/codec1252.h"

#include <QtTest>

using namespace runtime;

class TstCodec1252 : public QObject
{
    Q_OBJECT

private slots:
    void everyByteRoundTrips()
    {
        // Index i holds byte i, covering all 256 values.
        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        const QString text = fromCp1252(all);
        // Exactly one character per byte, including bytes without an assigned letter.
        QCOMPARE(text.size(), 256);
        QCOMPARE(toCp1252(text), all);
        for (int i = 0; i < 256; ++i)
            QCOMPARE(cp1252Byte(text[i]), i);
    }

    void mapping_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("unicode");
        QTest::newRow("euro") << 0x80 << 0x20AC;
        QTest::newRow("low quote") << 0x82 << 0x201A;
        // An unassigned byte decodes to the code point of the same value, which lets it encode
        // back to the same byte.
        QTest::newRow("unassigned 0x81") << 0x81 << 0x0081;
        QTest::newRow("en dash") << 0x96 << 0x2013;
        QTest::newRow("Y diaeresis") << 0x9F << 0x0178;
        QTest::newRow("nbsp") << 0xA0 << 0x00A0;
        QTest::newRow("micro") << 0xB5 << 0x00B5;
        QTest::newRow("a umlaut") << 0xE4 << 0x00E4;
        QTest::newRow("CR") << 0x0D << 0x000D;
    }
    void mapping()
    {
        QFETCH(int, byte);
        QFETCH(int, unicode);
        const QString t = fromCp1252(QByteArray(1, char(byte)));
        QCOMPARE(int(t.at(0).unicode()), unicode);
        QCOMPARE(toCp1252(t), QByteArray(1, char(byte)));
    }

    void outsideBecomesQuestionMark_data()
    {
        QTest::addColumn<int>("unicode");
        // U+0080 has no byte because byte 0x80 decodes to the euro sign, unlike U+0081, which
        // encodes back to byte 0x81.
        QTest::newRow("C1 control with a 1252 letter") << 0x0080;
        QTest::newRow("A macron") << 0x0100;
        QTest::newRow("Greek alpha") << 0x03B1;
        QTest::newRow("check mark") << 0x2713;
    }
    void outsideBecomesQuestionMark()
    {
        QFETCH(int, unicode);
        const QChar c{char16_t(unicode)};
        // -1 marks a character with no byte; toCp1252 writes '?' for it and leaves its neighbours
        // intact.
        QCOMPARE(cp1252Byte(c), -1);
        const QString text = QStringLiteral("a") + c + QStringLiteral("b");
        QCOMPARE(toCp1252(text), QByteArray("a?b"));
    }
};

QTEST_GUILESS_MAIN(TstCodec1252)
#include "tst_codec1252.moc"
