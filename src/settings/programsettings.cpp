/*
 * Fills the single program settings record from the INI through the runtime's typed readers. There
 * is one call per field, and the default repeats the field's initialiser. The file also supplies
 * the texts for the test unit's error codes: built-in texts seed ErrorTexts when a record is
 * constructed, and LoadProgramSettings lets the keys ECode0 to ECode9 replace them.
 */
#include "settings/programsettings.h"

#include "runtime/programini.h"

namespace settings
{
namespace
{

const QString Programm = QStringLiteral("Programm");
const QString ADCSetup = QStringLiteral("ADCSetup");
const QString Threads = QStringLiteral("Threads");

qint32 readInt(const QString &section, const char *key, qint32 def)
{
    return runtime::ParamReadInteger(section, QString::fromLatin1(key), def);
}

bool readBool(const QString &section, const char *key, bool def)
{
    return runtime::ParamReadBool(section, QString::fromLatin1(key), def);
}

} // namespace

// Codes 3, 5, 7, 8 and 9 have no built-in text and yield an empty string.
QString BuiltinErrorText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("unbekannter Fehler");
    case 1:
        return QStringLiteral("Sicherheitsschleife unterbrochen");
    case 2:
        return QStringLiteral("Fehlerstromerkennung ausgelöst");
    case 4:
        return QStringLiteral("Kommunikationsfehler");
    case 6:
        return QStringLiteral("Stelltrafo zurückfahren");
    default:
        return QString();
    }
}

// Used by the member initialiser, so every ProgramSettings starts with the built-in texts before
// any INI is read.
std::array<QString, ErrorCodeCount> ProgramSettings::builtinErrorTexts()
{
    std::array<QString, ErrorCodeCount> texts;
    for (int c = 0; c < ErrorCodeCount; ++c)
        texts[c] = BuiltinErrorText(c);
    return texts;
}

QString ProgramSettings::ErrorTextFor(QChar code) const
{
    // Character arithmetic: '7' gives 7, while 'A' gives 17 and a character below '0' gives a
    // negative number; both of those fall back to code 0.
    const int c = code.unicode() - u'0';
    return c >= 0 && c < ErrorCodeCount ? ErrorTexts[c] : ErrorTexts[0];
}

ProgramSettings &programSettings()
{
    // Function-local static, created on first use and alive until the program ends.
    static ProgramSettings s;
    return s;
}

void LoadProgramSettings()
{
    ProgramSettings &s = programSettings();
    // The defaults equal the header's initialisers, so a missing key leaves the field as
    // constructed.
    s.MAxMethode = readInt(Programm, "MAxMethode", 2);
    // 16 bits wide, as the shading arithmetic expects
    s.HelligkeitMaximal = static_cast<qint16>(readInt(Programm, "HelligkeitMaximal", 127));
    s.Helligkeitverwenden = readBool(Programm, "Helligkeitverwenden", true);
    s.FarbeDCansteigend = readInt(Programm, "FarbeDCansteigend", 65280);
    s.FarbeDCabfallend = readInt(Programm, "FarbeDCabfallend", 16776960);
    s.FarbeAC = readInt(Programm, "FarbeAC", 65280);
    s.FarbeGrenzwerte = readInt(Programm, "FarbeGrenzwerte", 255);
    s.FarbeFastpen = readInt(Programm, "FarbeFastpen", 8421376);
    s.FarbeCursor = readInt(Programm, "FarbeCursor", 0);
    s.FehlerAnzeigezeitMs = readInt(Programm, "FehlerAnzeigezeitMs", 1000);
    s.DateiAutomatik = readBool(Programm, "DateiAutomatik", true);
    s.Titeleingeben = readBool(Programm, "Titeleingeben", true);
    // The two measuring times live in section ADCSetup, unlike their neighbours.
    s.ZeitDCms = readInt(ADCSetup, "ZeitDCms", 11);
    s.ZeitACms = readInt(ADCSetup, "ZeitACms", 21);
    s.SpeichernalsJpg = readBool(Programm, "SpeichernalsJpg", true);
    s.FarbeSkalaX = readInt(Programm, "FarbeSkalaX", 16776960);
    s.FarbeSkalay = readInt(Programm, "FarbeSkalay", 255);
    s.SpeichernletztesBild = readBool(Programm, "SpeichernletztesBild", true);
    s.SpeichernalsXLS = readBool(Programm, "SpeichernalsXLS", true);
    s.SpeichernalsCRV = readBool(Programm, "SpeichernalsCRV", true);
    s.SpeichernalsCSV = readBool(Programm, "SpeichernalsCSV", true);
    s.KennlinieAnzeigen = readBool(Programm, "KennlinieAnzeigen", true);
    s.FarbeScopepanel = readInt(Programm, "FarbeScopepanel", 0);
    s.Farbescope = readInt(Programm, "Farbescope", 8421504);
    s.FarbeGrid = readInt(Programm, "FarbeGrid", 32768);
    s.FarbeKennlinie = readInt(Programm, "FarbeKennlinie", 65535);
    // Priorities, affinities and the scan timing come from section Threads.
    s.ProgPriority = readInt(Threads, "ProgPriority", 6);
    s.ScanPriority = readInt(Threads, "ScanPriority", 6);
    s.ProgAffinity = readInt(Threads, "ProgAffinity", 3);
    s.ScanAffinity = readInt(Threads, "ScanAffinity", 3);
    s.Delayafterscan = readInt(Threads, "Delayafterscan", 100);
    s.StoponClick = readBool(Programm, "StoponClick", true);
    s.Sleep_or_Waitmues = readInt(Threads, "Sleep_or_Waitmues", 1);
    s.Kompensation = readBool(Programm, "Kompensation", false);
    s.Archiv = readBool(Programm, "Archiv", true);

    // The current text serves as the default, so without the key the built-in text stays.
    for (int c = 0; c < ErrorCodeCount; ++c) {
        const QString key = QStringLiteral("ECode") + QString::number(c);
        s.ErrorTexts[c] = runtime::ParamReadString(Programm, key, s.ErrorTexts[c]);
    }
}

} // namespace settings
