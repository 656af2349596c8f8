#pragma once
// The program settings: one record for the whole program, fields named after their INI keys,
// read once at start-up by LoadProgramSettings and afterwards changed only by the settings
// dialog and the main window's "Kennlinie" switch (all on the UI thread).
//
// Fields that the acquisition thread reads while the UI may change them are SharedValue
// (release/acquire); the rest are plain and belong to the UI thread.
#include "core/sharedvalue.h"

#include <QString>
#include <QtGlobal>
#include <array>

namespace settings
{

inline constexpr int ErrorCodeCount = 10;

// The test unit's built-in text for error code 0..9 (empty for codes without one).
QString BuiltinErrorText(int code);

struct ProgramSettings {
    // Section "Programm" unless noted. Colours: red + 256 * green + 65536 * blue.
    core::SharedValue<qint32> MAxMethode = 2; // 0 automatisch, 1 geometrisch, 2 Spannung, 3 Strom
    qint16 HelligkeitMaximal = 127;
    bool Helligkeitverwenden = true;
    qint32 FarbeDCansteigend = 65280;
    qint32 FarbeDCabfallend = 16776960;
    qint32 FarbeAC = 65280;
    qint32 FarbeGrenzwerte = 255;
    qint32 FarbeFastpen = 8421376;
    qint32 FarbeCursor = 0;
    qint32 FehlerAnzeigezeitMs = 1000; // handed to the message window by the start-up
    bool DateiAutomatik = true;
    bool Titeleingeben = true;
    core::SharedValue<qint32> ZeitDCms = 11; // section "ADCSetup"
    core::SharedValue<qint32> ZeitACms = 21; // section "ADCSetup"
    bool SpeichernalsJpg = true;
    qint32 FarbeSkalaX = 16776960;
    qint32 FarbeSkalay = 255;
    bool SpeichernletztesBild = true;
    bool SpeichernalsXLS = true;
    bool SpeichernalsCRV = true;
    bool SpeichernalsCSV = true;
    core::SharedValue<bool> KennlinieAnzeigen = true;
    qint32 FarbeScopepanel = 0;
    qint32 Farbescope = 8421504;
    qint32 FarbeGrid = 32768;
    qint32 FarbeKennlinie = 65535;
    qint32 ProgPriority = 6;                        // section "Threads"
    core::SharedValue<qint32> ScanPriority = 6;     // section "Threads"
    qint32 ProgAffinity = 3;                        // section "Threads"
    core::SharedValue<qint32> ScanAffinity = 3;     // section "Threads"
    core::SharedValue<qint32> Delayafterscan = 100; // section "Threads", microseconds
    bool StoponClick = true;
    core::SharedValue<qint32> Sleep_or_Waitmues = 1; // section "Threads"
    // Takes the element's capacitive current off each record (top panel "Kompensation", key K).
    core::SharedValue<bool> Kompensation = false;
    // Keeps every published record of a series (spill file while measuring, `<stem>.h5` with
    // the stored series). Read at start.
    bool Archiv = true;

    // Read by the main window at its creation, not by LoadProgramSettings.
    bool Usefastpen = true;
    bool Schussbild = true;

    // Keys "ECode0" to "ECode9": the texts shown for the test unit's error codes.
    std::array<QString, ErrorCodeCount> ErrorTexts = builtinErrorTexts();

    // The text for an error code character; a character outside "0" to "9" gets the text of
    // code 0, as "ZF" does.
    QString ErrorTextFor(QChar code) const;

private:
    static std::array<QString, ErrorCodeCount> builtinErrorTexts();
};

ProgramSettings &programSettings();

// Reads every key in the order of the fields above; a missing key is written into the INI with
// its default. Error texts keep their current text as the default, so an INI value replaces it
// and an empty INI value leaves an empty text. UI thread, before the acquisition thread runs.
void LoadProgramSettings();

} // namespace settings
