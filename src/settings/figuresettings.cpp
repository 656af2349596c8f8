/*
 * Parses and stores the element figures' settings of section "Kennwerte". There are four targets,
 * each a percent share or an absolute value, and a minimum and maximum per figure; an empty limit
 * means none. ParseFigureValue splits a text into number and unit, and unitFactor scales prefixed
 * units to the base unit. parseTarget and parseLimit add each kind's rules. LoadFigureSettings
 * fills the single record from figureSettings and keeps every raw text for the dialog;
 * SaveFigureSettings checks all twelve texts first and writes only the changed ones.
 */
#include "settings/figuresettings.h"

#include "paramedit/profileini.h"
#include "runtime/environment.h"
#include "runtime/programini.h"
#include "runtime/siprefix.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace settings
{

namespace
{

const QString Kennwerte = QStringLiteral("Kennwerte");

// Indexed by target k 0..3, in the record's field order. A failed load keeps the record's
// initialiser but the problem line names TargetDefaults[k], so both must agree.
const char *const TargetKeys[4] = {"Iref", "Ialpha1", "Ialpha2", "ULeck"};
const char *const TargetDefaults[4] = {"50 %", "10 %", "50 %", "80 %"};
const char *const FigureKeys[FigureLimitCount] = {"UBeiIref", "ILeck", "Alpha", "RDyn"};

QString unitName(Quantity q)
{
    switch (q) {
    case Quantity::Current:
        return QStringLiteral("A");
    case Quantity::Voltage:
        return QStringLiteral("V");
    case Quantity::Resistance:
        return QStringLiteral("Ohm");
    case Quantity::Number:
        break;
    }
    return QString();
}

// The factor of a unit text ("mA", "kOhm", "V"); 0 when it is not one of q's.
double unitFactor(const QString &unit, Quantity q)
{
    // No unit means the base unit for every quantity, so a plain "30" passes even for a Number.
    if (unit.isEmpty()) return 1;
    if (q == Quantity::Number) return 0;
    const QString base = unitName(q);
    const auto is = [q, &base](const QString &u) {
        return q == Quantity::Resistance
                   ? u.compare(base, Qt::CaseInsensitive) == 0 || u == QStringLiteral("\u03A9")
                   : u == base;
    };
    if (is(unit)) return 1;
    // unit is not empty here, so unit[0] exists. Its prefix factor applies only if the rest is the
    // base unit: "kOhm" splits into 'k' and "Ohm", while "mV" for a current gives 0.
    const std::optional<double> f = runtime::SiPrefixFactor(unit[0]);
    return f && is(unit.mid(1)) ? *f : 0;
}

} // namespace

bool ParseFigureValue(const QString &text, Quantity q, bool percentAllowed, FigureValue &out,
                      QString *why)
{
    // Captures an optional sign and digits with '.' or ',' as separator (also a leading one, as in
    // ",5"). An optional exponent may follow, then one unit token without blanks; anything after
    // that token fails the match.
    static const QRegularExpression re(QStringLiteral(
        "^\\s*([+-]?(?:\\d+(?:[.,]\\d*)?|[.,]\\d+)(?:[eE][+-]?\\d+)?)\\s*(\\S*)\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    const auto fail = [&](const QString &reason) {
        if (why) *why = reason;
        return false;
    };
    if (!m.hasMatch()) return fail(QStringLiteral("keine Zahl mit Einheit: ") + text);
    QString number = m.captured(1);
    number.replace(u',', u'.');
    bool ok = false;
    const double v = number.toDouble(&ok);
    // An overflowing exponent such as "1e999" is refused by one of these two checks.
    if (!ok || !std::isfinite(v)) return fail(QStringLiteral("keine Zahl: ") + text);
    const QString unit = m.captured(2);
    if (unit == QStringLiteral("%")) {
        if (!percentAllowed) return fail(QStringLiteral("hier gilt kein Prozentwert: ") + text);
        // A percentage is kept unscaled: "50 %" gives {true, 50}.
        out = {true, v};
        return true;
    }
    const double f = unitFactor(unit, q);
    if (f == 0)
        return fail(QStringLiteral("unbekannte Einheit \"") + unit + QStringLiteral("\" in ") +
                    text);
    // For example, "0,5 mA" gives {false, 0.5 times the factor of 'm'}.
    out = {false, v * f};
    return true;
}

FigureSettings &figureSettings()
{
    // Created on first call and shared by every caller; loading and saving replace its contents.
    static FigureSettings s;
    return s;
}

QString FigureTargetKey(int k)
{
    // k must be 0..3, since the array is indexed directly.
    return QLatin1String(TargetKeys[k]);
}

QString FigureLimitKey(int figure, bool max)
{
    // For example, figure 3 with max gives "RDynMax".
    return QLatin1String(FigureKeys[figure]) +
           (max ? QStringLiteral("Max") : QStringLiteral("Min"));
}

Quantity FigureTargetQuantity(int k)
{
    // Only ULeck (k 3) is a voltage; the other three targets take amperes.
    return k == 3 ? Quantity::Voltage : Quantity::Current;
}

Quantity FigureLimitQuantity(int figure)
{
    switch (figure) {
    case 0:
        return Quantity::Voltage;
    case 1:
        return Quantity::Current;
    case 3:
        return Quantity::Resistance;
    default:
        break;
    }
    // Alpha (figure 2) is a plain number, so its limits accept no unit at all.
    return Quantity::Number;
}

namespace
{

// A target: positive; percent allowed.
bool parseTarget(int k, const QString &text, FigureValue &out, QString *why)
{
    FigureValue v;
    if (!ParseFigureValue(text, FigureTargetQuantity(k), true, v, why)) return false;
    // Zero and negative values fail, percentages included.
    if (!(v.value > 0)) {
        if (why) *why = QStringLiteral("muss größer als 0 sein: ") + text;
        return false;
    }
    out = v;
    return true;
}

// A limit: empty for none, else an absolute value.
bool parseLimit(int figure, const QString &text, double &out, QString *why)
{
    if (text.trimmed().isEmpty()) {
        // NaN marks the bound as absent; a text of blanks only counts as empty.
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    FigureValue v;
    if (!ParseFigureValue(text, FigureLimitQuantity(figure), false, v, why)) return false;
    out = v.value;
    return true;
}

QString problemLine(const QString &key, const QString &reason)
{
    return QStringLiteral("Kennwerte, ") + key + QStringLiteral(": ") + reason;
}

} // namespace

void LoadFigureSettings()
{
    FigureSettings &s = figureSettings();
    // Starting from a fresh record drops the problem lines and broken flags of any earlier load.
    s = FigureSettings{};
    FigureValue *targets[4] = {&s.Iref, &s.Ialpha1, &s.Ialpha2, &s.ULeck};
    for (int k = 0; k < 4; ++k) {
        const QString text = runtime::ParamReadString(Kennwerte, FigureTargetKey(k),
                                                      QLatin1String(TargetDefaults[k]))
                                 .trimmed();
        s.targetTexts[size_t(k)] = text;
        QString why;
        // On failure parseTarget leaves the target at the record's default, while targetTexts
        // keeps the unreadable text for the dialog.
        if (!parseTarget(k, text, *targets[k], &why))
            s.problems << problemLine(FigureTargetKey(k), why) + QStringLiteral(" (es gilt ") +
                              QLatin1String(TargetDefaults[k]) + u')';
    }
    // An empty default is not written back by the read: the keys are put in at first use, so
    // the operator finds them in the parameter editor.
    const QStringList present = runtime::ProgramIniSectionLines(Kennwerte);
    const auto missing = [&present](const QString &key) {
        return std::none_of(present.begin(), present.end(), [&key](const QString &line) {
            // A key counts as present when the text before '=' matches it, ignoring case.
            return line.section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0;
        });
    };
    for (int f = 0; f < FigureLimitCount; ++f) {
        FigureLimitSetting &l = s.limits[size_t(f)];
        for (bool max : {false, true}) {
            const QString key = FigureLimitKey(f, max);
            // Only absent keys are written, so an operator's value is never replaced by the empty
            // default.
            if (missing(key)) runtime::ParamWriteString(Kennwerte, key, QString());
            const QString text = runtime::ParamReadString(Kennwerte, key, QString()).trimmed();
            // Min and Max of figure f sit at 2f and 2f + 1, so RDynMax (f 3) is index 7.
            s.limitTexts[size_t(2 * f + (max ? 1 : 0))] = text;
            QString why;
            double v = 0;
            if (!parseLimit(f, text, v, &why)) {
                // One unreadable bound marks the whole figure broken; the other bound is still
                // stored.
                l.broken = true;
                s.problems << problemLine(key, why);
            } else {
                (max ? l.max : l.min) = v;
            }
        }
    }
}

void EnsureFigureCatalogues()
{
    if (runtime::env().Defaultspath.isEmpty()) return;
    static const char *const Choices[4] = {"\"10 %\",\"20 %\",\"50 %\",\"80 %\"",
                                           "\"1 %\",\"5 %\",\"10 %\",\"20 %\"", "\"50 %\",\"80 %\"",
                                           "\"50 %\",\"75 %\",\"80 %\",\"90 %\""};
    paramedit::ProfileIni &cat = paramedit::CatalogueFile();
    for (int k = 0; k < 4; ++k) {
        const QString section = QStringLiteral("KAT_") + Kennwerte + u'.' + FigureTargetKey(k);
        // An existing section is left as it is, so an edited choice list survives.
        if (!cat.sectionExists(section))
            cat.writeString(section, QStringLiteral("Strings"), QLatin1String(Choices[k]));
    }
}

bool SaveFigureSettings(const std::array<QString, 4> &targets,
                        const std::array<QString, 2 * FigureLimitCount> &limits, QString *why)
{
    // Everything is parsed into a fresh record first, and any failure returns before the INI or
    // the shared record is touched.
    FigureSettings next;
    FigureValue *t[4] = {&next.Iref, &next.Ialpha1, &next.Ialpha2, &next.ULeck};
    QString reason;
    for (int k = 0; k < 4; ++k)
        if (!parseTarget(k, targets[size_t(k)], *t[k], &reason)) {
            if (why) *why = problemLine(FigureTargetKey(k), reason);
            return false;
        }
    for (int f = 0; f < FigureLimitCount; ++f)
        for (bool max : {false, true}) {
            double v = 0;
            if (!parseLimit(f, limits[size_t(2 * f + (max ? 1 : 0))], v, &reason)) {
                if (why) *why = problemLine(FigureLimitKey(f, max), reason);
                return false;
            }
            (max ? next.limits[size_t(f)].max : next.limits[size_t(f)].min) = v;
        }
    // Only what changed is written: the other settings keep their place in the file.
    const FigureSettings &was = figureSettings();
    for (int k = 0; k < 4; ++k) {
        const size_t i = size_t(k);
        // Texts are compared trimmed with those last loaded or saved.
        next.targetTexts[i] = targets[i].trimmed();
        if (next.targetTexts[i] != was.targetTexts[i])
            runtime::ParamWriteString(Kennwerte, FigureTargetKey(k), next.targetTexts[i]);
    }
    for (int f = 0; f < FigureLimitCount; ++f)
        for (bool max : {false, true}) {
            const size_t i = size_t(2 * f + (max ? 1 : 0));
            next.limitTexts[i] = limits[i].trimmed();
            if (next.limitTexts[i] != was.limitTexts[i])
                runtime::ParamWriteString(Kennwerte, FigureLimitKey(f, max), next.limitTexts[i]);
        }
    // Replacing the record also clears its problem lines and broken flags, since next started
    // fresh.
    figureSettings() = next;
    return true;
}

} // namespace settings
