#pragma once
// What the operator reads about the looping compensation of one record.
#include "core/samples.h"

#include <QString>
#include <array>

namespace chart
{

struct CompensationReadout {
    QString text; // "C 200,1 pF"; "C –" when the record was left raw; empty when off
    QString hint; // why a record was left raw
};

// The read-out's hints in the current language. The plot step shows one read-out per record, so
// the hints are translated once per language change, not once per record.
class CompensationReadoutTexts
{
public:
    CompensationReadout readoutFor(core::CompensationMark mark, double capacitancePf);

private:
    static constexpr int Marks = int(core::CompensationMark::Implausible) + 1;
    int language_ = -1; // dialogs::CurrentLanguage() the hints were translated for
    std::array<QString, Marks> hints_;
};

} // namespace chart
