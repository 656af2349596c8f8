#pragma once
// The reference curve's settings, section "Referenz": the chosen curve file, the tolerance of
// the verdict and the colour of the reference line and its band. Read once at start-up; the
// file is changed by the chart menu's "Referenzkennlinie laden…" / "…entfernen". UI thread.
#include <QString>
#include <QtGlobal>

namespace settings
{

struct ReferenceSettings {
    QString Datei;           // a ".crv" file; empty: no reference
    double Toleranz = 10;    // percent of the reference voltage, either side
    qint32 Farbe = 16711935; // magenta 255/0/255, red + 256 * green + 65536 * blue
};

ReferenceSettings &referenceSettings();

// Reads the three keys; a missing key is written with its default. A tolerance that is
// negative or not a number reads as the default.
void LoadReferenceSettings();

// Remembers the chosen file (empty: none) in the record and the INI.
void SaveReferenceFile(const QString &path);

} // namespace settings
