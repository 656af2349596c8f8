#pragma once
// Our spreadsheet writer: one worksheet as a genuine Excel 97-2003 workbook (BIFF8 records in
// a compound file) with a title row, number cells (right-aligned, fixed decimals) and text
// cells (left-aligned). Pure: the cell texts in, the file's bytes out.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace formats
{

struct XlsSheet {
    QString sheetName = QStringLiteral("Kennlinie");
    QStringList titles;        // first row, text cells
    QList<QStringList> rows;   // cell texts below the titles
    int columnWidthChars = 10; // every titled column
    int decimals = 4;          // shown decimals of number cells
    QString generator;         // kept as the file's "last written by" name
};

// The number a cell text stands for: every "," read as ".", the whole text must convert and
// be finite. Otherwise the cell is a text cell.
std::optional<double> XlsCellNumber(const QString &text);

// The BIFF8 "Workbook" stream alone, and the complete file. An empty file means the sheet is
// too large for the writer (far above a series of 10 000 points).
QByteArray BuildXlsWorkbookStream(const XlsSheet &sheet);
QByteArray BuildXlsFile(const XlsSheet &sheet);

} // namespace formats
