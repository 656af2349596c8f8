#pragma once
// What a database error means for a row that could not be written: refused for its content
// (a retry with the same values fails the same way) or in the way only for now (a lock, a
// time-out, a full disk, a missing right, a lost connection), which a later attempt can pass.
#include <QString>

namespace results
{

enum class DbErrorKind { Content, Passing };

// `driver` as QSqlDatabase::driverName() names it; `nativeCode` as QSqlError::nativeErrorCode()
// gives it: the SQLSTATE for QPSQL, the (extended) result code for QSQLITE. Anything not known
// to be about the row's content is passing: a row is set aside only when a retry cannot help.
DbErrorKind ClassifyDbError(const QString &driver, const QString &nativeCode);

} // namespace results
