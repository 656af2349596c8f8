#include "results/dberrors.h"

namespace results
{

DbErrorKind ClassifyDbError(const QString &driver, const QString &nativeCode)
{
    if (driver == QStringLiteral("QPSQL")) {
        // Class 22 data exception, class 23 integrity constraint violation.
        if (nativeCode.size() == 5 && (nativeCode.startsWith(QStringLiteral("22")) ||
                                       nativeCode.startsWith(QStringLiteral("23"))))
            return DbErrorKind::Content;
        return DbErrorKind::Passing;
    }
    if (driver == QStringLiteral("QSQLITE")) {
        bool ok = false;
        const int code = nativeCode.toInt(&ok);
        if (!ok) return DbErrorKind::Passing;
        switch (code & 0xff) { // the primary code of an extended one
        case 18:               // SQLITE_TOOBIG
        case 19:               // SQLITE_CONSTRAINT
        case 20:               // SQLITE_MISMATCH
            return DbErrorKind::Content;
        default:
            return DbErrorKind::Passing;
        }
    }
    return DbErrorKind::Passing;
}

} // namespace results
