#pragma once
// The compensation estimate's one pass over a record's codes: per block of samples, the sums
// and the code ranges of both channels. On a processor with 256-bit integer vectors (AVX2,
// chosen once at run time) sixteen codes go per step, otherwise eight (the baseline SSE2).
#include <QtGlobal>

namespace scope
{

struct BlockCodes {
    qint32 sumU = 0, sumI = 0; // sums of the codes less 32768 each
    quint16 uHi = 0, uLo = 0, iHi = 0, iLo = 0;
};

// Blocks j = 0 .. count-1 of `length` samples each, from sample j · length on, into out[j].
void SumBlocks(const quint16 *u, const quint16 *i, qint32 length, qint32 count, BlockCodes *out);

// The two ways, for the test that holds them against each other: the baseline, and the wide
// one where WideBlocksAvailable().
void SumBlocksBaseline(const quint16 *u, const quint16 *i, qint32 length, qint32 count,
                       BlockCodes *out);
void SumBlocksWide(const quint16 *u, const quint16 *i, qint32 length, qint32 count,
                   BlockCodes *out);
bool WideBlocksAvailable();

} // namespace scope
