#pragma once
// Reads a workbook back through libfreexl, an independent reader: every sheet name and the
// cells of the first sheet as numbers or texts.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariant>
#include <freexl.h>

struct XlsReadBack {
    int openResult = -1; // FREEXL_OK when the file opened
    unsigned biffVersion = 0;
    QStringList sheets;
    unsigned rows = 0;
    unsigned short columns = 0;
    // One entry per cell: a double for number cells, a QString for text cells, null otherwise.
    QList<QList<QVariant>> cells;
};

inline XlsReadBack ReadXls(const QString &path)
{
    XlsReadBack r;
    const void *h = nullptr;
    r.openResult = freexl_open(QFile::encodeName(path).constData(), &h);
    if (r.openResult != FREEXL_OK) return r;
    unsigned count = 0;
    freexl_get_info(h, FREEXL_BIFF_VERSION, &r.biffVersion);
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count);
    for (unsigned short i = 0; i < count; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(h, i, &name) == FREEXL_OK)
            r.sheets << QString::fromUtf8(name);
    }
    if (count > 0 && freexl_select_active_worksheet(h, 0) == FREEXL_OK &&
        freexl_worksheet_dimensions(h, &r.rows, &r.columns) == FREEXL_OK) {
        for (unsigned row = 0; row < r.rows; ++row) {
            QList<QVariant> line;
            for (unsigned short col = 0; col < r.columns; ++col) {
                FreeXL_CellValue v;
                QVariant cell;
                if (freexl_get_cell_value(h, row, col, &v) == FREEXL_OK) {
                    switch (v.type) {
                    case FREEXL_CELL_INT:
                        cell = double(v.value.int_value);
                        break;
                    case FREEXL_CELL_DOUBLE:
                        cell = v.value.double_value;
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                        cell = QString::fromUtf8(v.value.text_value);
                        break;
                    default:
                        break;
                    }
                }
                line << cell;
            }
            r.cells << line;
        }
    }
    freexl_close(h);
    return r;
}
