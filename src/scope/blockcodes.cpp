#include "scope/blockcodes.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VRT_WIDE_BLOCKS 1
#endif

namespace scope
{

namespace
{

// The codes are taken less 32768, as signed 16-bit numbers: the same order, and the vector
// units have signed 16-bit maximum, minimum and multiply-add.
struct Accumulated {
    qint32 su = 0, si = 0;
    // The start values are the opposite extremes, so the first code replaces them. An empty block
    // returns uHi as code 0 and uLo as code 65535.
    qint16 uHi = -32768, uLo = 32767, iHi = -32768, iLo = 32767;

    void scalar(const quint16 *ru, const quint16 *ri, qint32 from, qint32 to)
    {
        for (qint32 k = from; k < to; ++k) {
            // The XOR maps code 0 to -32768 and 65535 to 32767 and keeps the order; for example,
            // 40000 becomes 7232.
            const qint16 cu = qint16(ru[k] ^ 0x8000), ci = qint16(ri[k] ^ 0x8000);
            su += cu;
            si += ci;
            uHi = std::max(uHi, cu);
            uLo = std::min(uLo, cu);
            iHi = std::max(iHi, ci);
            iLo = std::min(iLo, ci);
        }
    }
    BlockCodes codes() const
    {
        auto code = [](qint16 b) { return quint16(quint16(b) ^ 0x8000); };
        BlockCodes b;
        b.sumU = su;
        b.sumI = si;
        b.uHi = code(uHi);
        b.uLo = code(uLo);
        b.iHi = code(iHi);
        b.iLo = code(iLo);
        return b;
    }
};

#if defined(__SSE2__)
qint16 laneMax(__m128i v)
{
    // Three folds swap the 64-bit halves, then neighbouring 32-bit parts, then neighbouring 16-bit
    // values in the low half; after them lane 0 holds the maximum of all eight.
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
    return qint16(_mm_cvtsi128_si32(v));
}
qint16 laneMin(__m128i v)
{
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
    return qint16(_mm_cvtsi128_si32(v));
}
qint32 laneSum(__m128i v)
{
    // Two folds add the four 32-bit partial sums into lane 0.
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

// Eight codes per step in 128-bit lanes.
struct Lanes8 {
    __m128i su = _mm_setzero_si128(), si = _mm_setzero_si128();
    __m128i uHi = _mm_set1_epi16(-32768), iHi = _mm_set1_epi16(-32768);
    __m128i uLo = _mm_set1_epi16(32767), iLo = _mm_set1_epi16(32767);

    void add(__m128i cu, __m128i ci)
    {
        const __m128i ones = _mm_set1_epi16(1);
        // madd with ones adds neighbouring 16-bit pairs into 32-bit lanes, so the sums do not wrap
        // at 16 bits.
        su = _mm_add_epi32(su, _mm_madd_epi16(cu, ones));
        si = _mm_add_epi32(si, _mm_madd_epi16(ci, ones));
        uHi = _mm_max_epi16(uHi, cu);
        uLo = _mm_min_epi16(uLo, cu);
        iHi = _mm_max_epi16(iHi, ci);
        iLo = _mm_min_epi16(iLo, ci);
    }
    void load(const quint16 *ru, const quint16 *ri, qint32 k)
    {
        // qint16(-32768) is the bit pattern 0x8000, the same flip the scalar loop uses.
        const __m128i bias = _mm_set1_epi16(qint16(-32768));
        add(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ru + k)), bias),
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ri + k)), bias));
    }
    void into(Accumulated &a) const
    {
        a.su += laneSum(su);
        a.si += laneSum(si);
        a.uHi = std::max(a.uHi, laneMax(uHi));
        a.uLo = std::min(a.uLo, laneMin(uLo));
        a.iHi = std::max(a.iHi, laneMax(iHi));
        a.iLo = std::min(a.iLo, laneMin(iLo));
    }
};
#endif

BlockCodes baselineBlock(const quint16 *ru, const quint16 *ri, qint32 len)
{
    Accumulated a;
    qint32 k = 0;
#if defined(__SSE2__)
    // Whole groups of eight go through the lanes, and the last len % 8 codes go through the scalar
    // loop; for example, 19 codes are 16 in lanes and 3 scalar.
    if (len >= 8) {
        Lanes8 l;
        for (; k + 8 <= len; k += 8)
            l.load(ru, ri, k);
        l.into(a);
    }
#endif
    a.scalar(ru, ri, k, len);
    return a.codes();
}

#if defined(VRT_WIDE_BLOCKS)
// The target attribute builds these for AVX2 without building the whole file that way; SumBlocks
// reaches them only when WideBlocksAvailable is true.
__attribute__((target("avx2"), always_inline)) inline __m128i lowHalf(__m256i v)
{
    return _mm256_castsi256_si128(v);
}
__attribute__((target("avx2"), always_inline)) inline __m128i highHalf(__m256i v)
{
    return _mm256_extracti128_si256(v, 1);
}

// Sixteen codes per step; the two halves fold into 128-bit lanes at the end of a block.
__attribute__((target("avx2"))) BlockCodes wideBlock(const quint16 *ru, const quint16 *ri,
                                                     qint32 len)
{
    Accumulated a;
    qint32 k = 0;
    if (len >= 16) {
        const __m256i bias = _mm256_set1_epi16(qint16(-32768)), ones = _mm256_set1_epi16(1);
        __m256i su = _mm256_setzero_si256(), si = su;
        __m256i uHi = _mm256_set1_epi16(-32768), iHi = uHi;
        __m256i uLo = _mm256_set1_epi16(32767), iLo = uLo;
        for (; k + 16 <= len; k += 16) {
            const __m256i cu = _mm256_xor_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ru + k)), bias);
            const __m256i ci = _mm256_xor_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ri + k)), bias);
            su = _mm256_add_epi32(su, _mm256_madd_epi16(cu, ones));
            si = _mm256_add_epi32(si, _mm256_madd_epi16(ci, ones));
            uHi = _mm256_max_epi16(uHi, cu);
            uLo = _mm256_min_epi16(uLo, cu);
            iHi = _mm256_max_epi16(iHi, ci);
            iLo = _mm256_min_epi16(iLo, ci);
        }
        // The 256-bit accumulators fold into one Lanes8, so the 8-code step and the final
        // reduction can be shared with the baseline loop.
        Lanes8 l;
        l.su = _mm_add_epi32(lowHalf(su), highHalf(su));
        l.si = _mm_add_epi32(lowHalf(si), highHalf(si));
        l.uHi = _mm_max_epi16(lowHalf(uHi), highHalf(uHi));
        l.uLo = _mm_min_epi16(lowHalf(uLo), highHalf(uLo));
        l.iHi = _mm_max_epi16(lowHalf(iHi), highHalf(iHi));
        l.iLo = _mm_min_epi16(lowHalf(iLo), highHalf(iLo));
        // At most 15 codes remain after the 16-code loop, and one 8-code step takes eight of them.
        // For example, 29 codes are 16 wide, 8 narrow and 5 scalar.
        if (k + 8 <= len) {
            l.load(ru, ri, k);
            k += 8;
        }
        l.into(a);
    } else if (len >= 8) {
        Lanes8 l;
        l.load(ru, ri, 0);
        k = 8;
        l.into(a);
    }
    a.scalar(ru, ri, k, len);
    return a.codes();
}
#endif

} // namespace

void SumBlocksBaseline(const quint16 *u, const quint16 *i, qint32 length, qint32 count,
                       BlockCodes *out)
{
    for (qint32 j = 0; j < count; ++j) {
        // Block j starts j * length codes in; the product is taken in size_t, so it does not
        // overflow qint32.
        const size_t at = size_t(j) * size_t(length);
        out[j] = baselineBlock(u + at, i + at, length);
    }
}

#if defined(VRT_WIDE_BLOCKS)
__attribute__((target("avx2"))) void SumBlocksWide(const quint16 *u, const quint16 *i,
                                                   qint32 length, qint32 count, BlockCodes *out)
{
    for (qint32 j = 0; j < count; ++j) {
        const size_t at = size_t(j) * size_t(length);
        out[j] = wideBlock(u + at, i + at, length);
    }
}

bool WideBlocksAvailable()
{
    // The CPU check runs once, at the first call, and its result is kept for the rest of the
    // process.
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return wide;
}
#else
void SumBlocksWide(const quint16 *u, const quint16 *i, qint32 length, qint32 count, BlockCodes *out)
{
    // Without an AVX2 build the wide entry point runs the baseline loop, so calling it is still
    // valid.
    SumBlocksBaseline(u, i, length, count, out);
}

bool WideBlocksAvailable()
{
    return false;
}
#endif

void SumBlocks(const quint16 *u, const quint16 *i, qint32 length, qint32 count, BlockCodes *out)
{
    // With count 0 nothing is written to `out`.
    if (WideBlocksAvailable())
        SumBlocksWide(u, i, length, count, out);
    else
        SumBlocksBaseline(u, i, length, count, out);
}

} // namespace scope
