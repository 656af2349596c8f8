#pragma once
// The filtered rows of the results window as a CSV file: a header line with the column names,
// one line per row, the station's decimal and list separators. UTF-8 with a byte-order mark
// (spreadsheets read it as such), so a test name in any script is kept; CR LF line ends. A
// field holding the list separator, a quote or a line break is quoted, quotes doubled.
#include "results/resultrow.h"

#include <QByteArray>
#include <QList>

namespace results
{

QByteArray ResultsCsv(const QList<ResultRow> &rows, QChar decimalSeparator, QChar listSeparator);

} // namespace results
