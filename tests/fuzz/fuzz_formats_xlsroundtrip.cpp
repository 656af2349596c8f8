// The spreadsheet writer against an independent reader: any finite values in (8 bytes each,
// two columns), the workbook read back with libfreexl holds the title row and one row per
// pair with the very same numbers.
#include "formats/xlswriter.h"

#include <QByteArray>
#include <QLocale>
#include <QTemporaryFile>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <freexl.h>

namespace
{

// The text a number cell is written from; the first byte picks the decimal mark and whether
// the text is the shortest exact form or the station's fixed decimals.
QString cellText(double v, uint8_t style)
{
    QString t = (style & 1) ? QString::number(v, 'f', 4) : QString::number(v, 'g', 17);
    if (style & 2) t.replace(u'.', u',');
    return t;
}

double expected(double v, uint8_t style)
{
    QString t = cellText(v, style);
    t.replace(u',', u'.');
    return QLocale::c().toDouble(t);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t style = data[0];
    ++data;
    --size;
    std::vector<double> values;
    for (size_t k = 0; k + 8 <= size; k += 8) {
        double v;
        std::memcpy(&v, data + k, 8);
        if (std::isfinite(v)) values.push_back(v);
    }
    if (values.size() % 2) values.pop_back();

    formats::XlsSheet sheet;
    sheet.titles << QStringLiteral("U (kV)") << QStringLiteral("I (mA)");
    sheet.decimals = style >> 4;
    for (size_t k = 0; k < values.size(); k += 2)
        sheet.rows << QStringList{cellText(values[k], style), cellText(values[k + 1], style)};
    const QByteArray file = formats::BuildXlsFile(sheet);
    if (file.isEmpty()) std::abort();

    QTemporaryFile tmp;
    if (!tmp.open() || tmp.write(file) != file.size() || !tmp.flush()) std::abort();
    const void *h = nullptr;
    if (freexl_open(QFile::encodeName(tmp.fileName()).constData(), &h) != FREEXL_OK) std::abort();
    unsigned rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(h, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(h, &rows, &columns) != FREEXL_OK)
        std::abort();
    if (rows != values.size() / 2 + 1 || columns != 2) std::abort();
    for (unsigned row = 1; row < rows; ++row) {
        for (unsigned short col = 0; col < 2; ++col) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(h, row, col, &v) != FREEXL_OK) std::abort();
            double got = 0;
            if (v.type == FREEXL_CELL_DOUBLE)
                got = v.value.double_value;
            else if (v.type == FREEXL_CELL_INT)
                got = double(v.value.int_value);
            else
                std::abort();
            const double want = expected(values[(row - 1) * 2 + col], style);
            if (std::memcmp(&got, &want, sizeof got) != 0 && !(got == 0 && want == 0)) std::abort();
        }
    }
    freexl_close(h);
    return 0;
}
