#pragma once
// The characteristic curve of the running series copied for one store: the one place that reads
// the shared curve for the files (see sharedcurve.cpp).
#include "formats/seriescurve.h"

namespace chart
{

formats::SeriesCurve seriesCurveFromShared();

} // namespace chart
