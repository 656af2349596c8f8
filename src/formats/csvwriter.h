#pragma once
// The CSV file of a series: a title line and one line per point with 8 decimals, in the
// units of the curve. Pure: the content in, the file's bytes (Windows-1252, CR LF) out.
#include "formats/seriescurve.h"

#include <QByteArray>
#include <QChar>

namespace formats
{

QByteArray BuildCsv(const SeriesCurve &curve, QChar decimalSeparator, QChar listSeparator);

} // namespace formats
