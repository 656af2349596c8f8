/*
 * Keeps the single reference curve record. LoadReferenceSettings reads section Referenz, takes the
 * struct's own initialisers as defaults and rejects out-of-range numbers. Each save function
 * updates the record and the INI together.
 */
#include "settings/referencesettings.h"

#include "runtime/programini.h"
#include "runtime/strings.h"

#include <cmath>

namespace settings
{

namespace
{

const QString Referenz = QStringLiteral("Referenz");

} // namespace

ReferenceSettings &referenceSettings()
{
    static ReferenceSettings s;
    return s;
}

void LoadReferenceSettings()
{
    ReferenceSettings &s = referenceSettings();
    // A default-constructed record supplies every default, so the defaults live only in the
    // header.
    const ReferenceSettings def;
    s.Datei = runtime::ParamReadString(Referenz, QStringLiteral("Datei"), def.Datei).trimmed();
    const double t = runtime::ParamReadFloat(Referenz, QStringLiteral("Toleranz"), def.Toleranz);
    s.Toleranz = std::isfinite(t) && t >= 0 ? t : def.Toleranz;
    const double f =
        runtime::ParamReadFloat(Referenz, QStringLiteral("Stromschwelle"), def.Stromschwelle);
    // Exactly 100 or more falls back to the default, so 100 reads as 2; 0 is kept and compares
    // all.
    s.Stromschwelle = std::isfinite(f) && f >= 0 && f < 100 ? f : def.Stromschwelle;
    // The colour is taken as read, without any check.
    s.Farbe = runtime::ParamReadInteger(Referenz, QStringLiteral("Farbe"), def.Farbe);
}

void SaveReferenceFile(const QString &path)
{
    referenceSettings().Datei = path;
    runtime::ParamWriteString(Referenz, QStringLiteral("Datei"), path);
}

void SaveReferenceTolerance(double percent)
{
    referenceSettings().Toleranz = percent;
    runtime::ParamWriteString(Referenz, QStringLiteral("Toleranz"),
                              runtime::FloatToStrGeneral(percent));
}

} // namespace settings
