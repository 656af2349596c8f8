/*
 * Writes the reference comparison report. ScientificText formats numbers in the exponent form that
 * the figures file also uses. ReferenceIniText lays out one [Referenz] section from a
 * ReferenceReport, and WriteReferenceIni makes sure the folder exists before writing that text
 * atomically in code page 1252.
 */
#include "formats/referenceini.h"

#include "runtime/atomicfile.h"
#include "runtime/codec1252.h"
#include "runtime/formats.h"
#include "runtime/strings.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cmath>

namespace formats
{

QString ScientificText(double v, QChar sep)
{
    // Infinite or NaN values skip the exponent rewriting and go to the general formatter with six
    // decimals.
    if (!std::isfinite(v)) return runtime::FloatToStrDec(v, 6);
    QString t = QString::number(v, 'E', 6); // "1.000000E-03"
    const qsizetype e = t.indexOf(u'E');
    const QChar sign = t[e + 1];
    const int exponent = t.mid(e + 2).toInt();
    t = t.left(e);
    t.replace(u'.', sep);
    // Example: 0.001 gives "1.000000E-03", which becomes "1,000000E-3" with ',' as the separator.
    return t + u'E' + sign + QString::number(exponent);
}

QString ReferenceIniText(const ReferenceReport &r, const QDateTime &when)
{
    const QChar sep = runtime::DecimalSeparator();
    // With no compared points, the deviation and current keys are left empty rather than showing
    // meaningless numbers.
    const bool any = r.figures.compared > 0;
    const QString nl = QStringLiteral("\r\n");
    QString s;
    s += QStringLiteral("[Referenz]") + nl;
    // Control characters in the file name are blanked so the name cannot break its line.
    s += QStringLiteral("Datei=") + runtime::BlankControlChars(r.file) + nl;
    s += QStringLiteral("Toleranz=") + runtime::FloatToStrDec(r.tolerance, 2) + nl;
    s += QStringLiteral("Stromschwelle=") + runtime::FloatToStrDec(r.floorPercent, 2) + nl;
    s += QStringLiteral("VergleichAbStrom=") + ScientificText(r.floorCurrent, sep) + nl;
    s += QStringLiteral("Punkte=") + QString::number(r.figures.compared) + nl;
    s += QStringLiteral("MaxAbweichung=") +
         (any ? runtime::FloatToStrDec(r.figures.maxPercent, 2) : QString()) + nl;
    s += QStringLiteral("RmsAbweichung=") +
         (any ? runtime::FloatToStrDec(r.figures.rmsPercent, 2) : QString()) + nl;
    s += QStringLiteral("StromBeiMax=") +
         (any ? ScientificText(r.figures.currentAtMax, sep) : QString()) + nl;
    s += QStringLiteral("Urteil=") + analysis::VerdictText(r.verdict) + nl;
    s += QStringLiteral("Datum=") + when.toString(QStringLiteral("dd.MM.yyyy")) + nl;
    s += QStringLiteral("Zeit=") + when.toString(QStringLiteral("hh:mm:ss")) + nl;
    return s;
}

QString ReferenceIniPath(const QString &folder, const QString &stem)
{
    return folder + runtime::PathSep + stem + QStringLiteral("_ref.ini");
}

bool WriteReferenceIni(const QString &path, const ReferenceReport &r, const QDateTime &when,
                       int *error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error) *error = errno;
        return false;
    }
    return runtime::WriteFileAtomically(path, runtime::toCp1252(ReferenceIniText(r, when)), error);
}

} // namespace formats
