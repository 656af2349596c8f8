#pragma once
// Looping compensation: takes the element's capacitive current C·dU/dt off a converted record.
//
// C comes from the record itself: a least-squares fit of I = C·dU/dt + offset over the samples
// where the element does not conduct, i.e. where |U| stays below half the record's peak. There a
// varistor carries at most 0.5^alpha of its peak current (1e-9 at alpha 30, 0.1 % at alpha 10)
// while |dU/dt| of a sine is still at least 87 % of its maximum, so the fit sees the most slope
// and the least conduction; the rising and the falling flank enter alike, so what little an
// element conducts there cancels out of C and lands in the offset, which is not subtracted.
//
// The derivative is a symmetric (zero-phase) triangular-kernel slope over +-0.6 ms, formed on
// block means of 32 µs; its noise is 1/1000 of a central difference's at 312.5 kHz. In the fit
// the current is smoothed with the matching kernel, so the kinks of the voltage (start and end
// of a half-wave) do not bias C. For the subtraction the slope is sharpened, (4·D(T) - D(2T))/3,
// so the kernel's loss on a 50 Hz slope (0.3 %) does not stay behind as residual current; at
// the record's ends the nearest slope is held. The fit's noise in dU/dt is estimated from the
// record (median of second differences of the block means) and taken out of the normal
// equations; one refit drops outliers beyond four standard deviations.
//
// Pure functions over arrays the caller owns; the scratch is allocated once at full size, so
// nothing here allocates while a record is processed.
#include "core/samples.h"
#include "scope/blockcodes.h"
#include "scope/recordprocessing.h"

#include <QString>
#include <limits>
#include <vector>

namespace scope
{

// Share of the record's peak voltage below which a sample counts as non-conducting.
inline constexpr double NonConductingShare = 0.5;
// Half-width of the derivative's kernel and the block length it is formed on.
inline constexpr double DerivativeHalfWidthMs = 0.6;
inline constexpr double DerivativeBlockMs = 0.032;
// The fit needs at least this many block centres with a non-conducting neighbourhood.
inline constexpr qint32 MinFitBlocks = 8;

// Values at or beyond which a channel is clipped (the values of its lowest and highest code).
struct ClipLimits {
    double uLow = -std::numeric_limits<double>::infinity();
    double uHigh = std::numeric_limits<double>::infinity();
    double iLow = -std::numeric_limits<double>::infinity();
    double iHigh = std::numeric_limits<double>::infinity();
};

// Clip values of a record from its raw-code scale (zero factor: no clipping known).
ClipLimits MakeClipLimits(const ChannelCalibration &calU, const ChannelCalibration &calI,
                          qint32 offsetU, qint32 offsetI, float fU, float fI);

struct CompensationInput {
    const double *U = nullptr;
    const double *I = nullptr;
    qint32 length = 0;
    double sampleFrequency = 0; // Hz
    double uMax = 0, uMin = 0;  // the record's voltage extremes
    ClipLimits clip;
};

struct CompensationResult {
    core::CompensationMark mark = core::CompensationMark::Off;
    double C = 0;      // current unit per (voltage unit per ms)
    double offset = 0; // current unit; fitted, never subtracted
    qint32 fitBlocks = 0;
};

// Working room for one record, allocated once; its contents belong to the functions below.
struct CompensationScratch {
    explicit CompensationScratch(qint32 capacity = core::MaxRecordLength);

    std::vector<double> blockU, blockI, prefixU, prefixJU, slope, work, sumI, sumSumI;
    std::vector<qint32> goodPrefix, fit;
    // Per block: sums and code ranges of both channels.
    std::vector<BlockCodes> blockCodes;
    // Where the last estimate left its slopes: samples per block, kernel half-width in blocks,
    // first and last block with a full kernel (last < first: none).
    qint32 block = 1, half = 0, first = 0, last = -1;
};

// Estimates C of one record. The block slopes stay in the scratch for the subtraction
// (compensatedrecord.h).
CompensationResult EstimateCapacitance(const CompensationInput &in, CompensationScratch &scratch);
// The same from the raw codes (non-zero factors): one pass of integer block sums and code ranges
// that never reads converted values, so the estimate can precede the conversion. The same pass
// gives the voltage's extremes: `voltage` gets UMax, UMin and iU as VoltageExtremes finds them.
CompensationResult EstimateCapacitanceFromCodes(const RecordInput &rec, const ClipLimits &clip,
                                                CompensationScratch &scratch, RecordStats &voltage);

} // namespace scope
