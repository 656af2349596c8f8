// The estimate's pass over the codes: both vector widths against a plain count, for block
// lengths around the vector widths and codes at both ends of the 16-bit range.
#include "scope/blockcodes.h"

#include <QtTest>
#include <algorithm>
#include <random>
#include <vector>

using namespace scope;

namespace
{

// Plain reference count: codes are summed as signed offsets from 32768, and each channel's high
// starts at 0 and its low at 65535, so the first sample sets both. For example, one sample of
// 65535 gives a sum of 32767 with high and low both at 65535.
BlockCodes counted(const quint16 *u, const quint16 *i, qint32 length)
{
    BlockCodes b;
    b.uHi = b.iHi = 0;
    b.uLo = b.iLo = 65535;
    for (qint32 k = 0; k < length; ++k) {
        b.sumU += qint32(u[k]) - 32768;
        b.sumI += qint32(i[k]) - 32768;
        b.uHi = std::max(b.uHi, u[k]);
        b.uLo = std::min(b.uLo, u[k]);
        b.iHi = std::max(b.iHi, i[k]);
        b.iLo = std::min(b.iLo, i[k]);
    }
    return b;
}

// Every field is compared exactly, both sums and all four extremes.
bool same(const BlockCodes &a, const BlockCodes &b)
{
    return a.sumU == b.sumU && a.sumI == b.sumI && a.uHi == b.uHi && a.uLo == b.uLo &&
           a.iHi == b.iHi && a.iLo == b.iLo;
}

} // namespace

class TstBlockCodes : public QObject
{
    Q_OBJECT
private slots:
    void widthsAgree_data()
    {
        QTest::addColumn<int>("length");
        // Codes 1 uses only 0 and 65535, which pushes the sums to their extremes; for example,
        // 1000 samples of 65535 sum to 32767000.
        QTest::addColumn<int>("codes"); // 0: full 16-bit range, 1: only the ends, 2: 12-bit
        for (int length : {1, 7, 8, 9, 15, 16, 17, 24, 31, 33, 145, 1000})
            for (int codes : {0, 1, 2})
                QTest::addRow("%d samples, codes %d", length, codes) << length << codes;
    }
    void widthsAgree()
    {
        QFETCH(int, length);
        QFETCH(int, codes);
        // Block j starts at j*length, so with a length of 7 the blocks start at 0, 7, 14, 21 and
        // 28 and cross the vector widths at different offsets.
        const int count = 5; // blocks laid end to end, so each starts at another alignment
        // The seed depends only on the row, so a failing row repeats with the same codes.
        std::mt19937 gen(quint32(length * 3 + codes));
        std::uniform_int_distribution<int> any(0, 65535), ends(0, 1), twelve(0, 4095);
        std::vector<quint16> u(size_t(length * count)), i(u.size());
        for (size_t k = 0; k < u.size(); ++k) {
            auto code = [&] {
                return quint16(codes == 0   ? any(gen)
                               : codes == 1 ? 65535 * ends(gen)
                                            : twelve(gen));
            };
            u[k] = code();
            i[k] = code();
        }
        std::vector<BlockCodes> base(count), wide(count), chosen(count);
        // The baseline version, the one SumBlocks picks, and the wide version (where available)
        // each fill count results, and each is checked against the plain count.
        SumBlocksBaseline(u.data(), i.data(), length, count, base.data());
        SumBlocks(u.data(), i.data(), length, count, chosen.data());
        if (WideBlocksAvailable()) SumBlocksWide(u.data(), i.data(), length, count, wide.data());
        for (int j = 0; j < count; ++j) {
            const size_t at = size_t(j * length);
            const BlockCodes want = counted(u.data() + at, i.data() + at, length);
            QVERIFY2(same(base[size_t(j)], want), qPrintable(QString::number(j)));
            QVERIFY2(same(chosen[size_t(j)], want), qPrintable(QString::number(j)));
            if (WideBlocksAvailable())
                QVERIFY2(same(wide[size_t(j)], want), qPrintable(QString::number(j)));
        }
    }
};

QTEST_APPLESS_MAIN(TstBlockCodes)
#include "tst_blockcodes.moc"
