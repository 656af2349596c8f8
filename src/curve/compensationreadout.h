#pragma once
// What the operator reads about the looping compensation of one record.
#include "core/samples.h"

#include <QString>

namespace curve
{

struct CompensationReadout {
    QString text; // "C 200,1 pF"; "C –" when the record was left raw; empty when off
    QString hint; // why a record was left raw
};

CompensationReadout ReadoutFor(core::CompensationMark mark, double capacitancePf);

} // namespace curve
