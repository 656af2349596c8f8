#pragma once
// The element figures' settings, section "Kennwerte": where each figure is taken (the
// currents as a share of the current range or absolute, the leakage voltage as a share of
// UBeiIref or absolute) and the limits of each figure (empty: none). Read once at start-up;
// the settings dialog and the parameter editor change them. UI thread.
#include <QString>
#include <QStringList>
#include <array>
#include <limits>

namespace settings
{

// What a value is measured in: amperes, volts, ohms, or a plain number.
enum class Quantity { Current, Voltage, Resistance, Number };

// "50 %", "0,5 mA", "1200 V", "100 kOhm", "30": a share or an absolute value in the base unit.
struct FigureValue {
    bool percent = true;
    double value = 0; // percent, or A / V / Ohm
};

// Reads such a text: a number (either decimal separator) and, after optional blanks, "%"
// (where allowed) or the unit with an optional prefix (p n µ u m k M G; "Ohm" for ohms, no
// unit for a plain number); no unit is the base unit. False with a German reason otherwise.
bool ParseFigureValue(const QString &text, Quantity q, bool percentAllowed, FigureValue &out,
                      QString *why = nullptr);

inline constexpr int FigureLimitCount = 4; // UBeiIref, ILeck, Alpha, RDyn

struct FigureLimitSetting {
    double min = std::numeric_limits<double>::quiet_NaN(); // NaN: none
    double max = std::numeric_limits<double>::quiet_NaN();
    bool broken = false; // the INI's text could not be read: the check never passes
};

struct FigureSettings {
    FigureValue Iref{true, 50}; // share of the current range, or amperes
    FigureValue Ialpha1{true, 10};
    FigureValue Ialpha2{true, 50};
    FigureValue ULeck{true, 80}; // share of UBeiIref, or volts
    std::array<FigureLimitSetting, FigureLimitCount> limits;
    // The INI's texts of the twelve keys as read (the dialog shows them as they are).
    std::array<QString, 4> targetTexts{QStringLiteral("50 %"), QStringLiteral("10 %"),
                                       QStringLiteral("50 %"), QStringLiteral("80 %")};
    std::array<QString, 2 * FigureLimitCount> limitTexts;
    // A German line for every key that could not be read, for one message at start-up.
    QStringList problems;
};

FigureSettings &figureSettings();

// The keys in order: "Iref", "Ialpha1", "Ialpha2", "ULeck"; "UBeiIrefMin", "UBeiIrefMax",
// "ILeckMin", … "RDynMax".
QString FigureTargetKey(int k);
QString FigureLimitKey(int figure, bool max);
Quantity FigureTargetQuantity(int k);
Quantity FigureLimitQuantity(int figure);

// Reads the section; a missing key is written with its default ("50 %", "10 %", "50 %",
// "80 %", the limits empty). A target that cannot be read keeps its default, a limit that
// cannot be read is marked broken; both leave the INI's text as it is and add a problem line.
void LoadFigureSettings();

// The parameter editor's choice lists of the four targets ("KAT_Kennwerte.Iref", …) in its
// catalogue file, written when missing; the operator may still type any other value.
void EnsureFigureCatalogues();

// Checks the twelve texts (targets, then limits Min/Max in figure order) as the dialog has
// them; on success stores them in the record and the INI. False with a German message naming
// the first text that cannot be read (nothing changed then).
bool SaveFigureSettings(const std::array<QString, 4> &targets,
                        const std::array<QString, 2 * FigureLimitCount> &limits, QString *why);

} // namespace settings
