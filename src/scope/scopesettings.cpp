/*
 * Holds the process's one ScopeSettings record and loads its INI fields: scopeSettings hands out a
 * function-local static built on its first call, and ReadScopeSettings fills it key by key, each
 * read with its default.
 */
#include "scope/scopesettings.h"

#include "runtime/programini.h"

namespace scope
{

ScopeSettings &scopeSettings()
{
    static ScopeSettings s;
    return s;
}

void ReadScopeSettings(ScopeSettings &s)
{
    const QString &sec = AdcSetupSection;
    auto readInt = [](const char *key, qint32 def) {
        return runtime::ParamReadInteger(AdcSetupSection, QString::fromLatin1(key), def);
    };
    s.Pretrigger = readInt("Pretrigger", 0);
    // Resolution, couplings and trigger kind are read as integers and cut to 8 bits, so a stored
    // value above 255 wraps.
    s.Resolution = quint8(readInt("Resolution", 12));
    s.Kopplung_A = quint8(readInt("Kopplung_A", 1));
    s.Kopplung_B = quint8(readInt("Kopplung_B", 1));
    s.Sense_A = readInt("Sense_A", 8);
    s.Sense_B = readInt("Sense_B", 8);
    s.Offset_A = readInt("Offset_A", 0);
    s.Offset_B = readInt("Offset_B", 0);
    s.Triggerdir = quint8(readInt("Triggerdir", 1));
    s.Offset_Ch1 = readInt("Offset_Ch1", 0);
    s.Offset_Ch2 = readInt("Offset_Ch2", 0);
    s.Gain_Ch1 = runtime::ParamReadFloat(sec, QStringLiteral("Gain_Ch1"), 1.0);
    s.Gain_Ch2 = runtime::ParamReadFloat(sec, QStringLiteral("Gain_Ch2"), 1.0);
    s.SamplefreqAC = double(readInt("SamplefreqAC", 127000));
    s.SamplefreqDC = double(readInt("SamplefreqDC", 312500));
}

} // namespace scope
