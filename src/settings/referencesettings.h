#pragma once
// The reference curve's settings, section "Referenz": the chosen curve file, the tolerance of
// the verdict, the current below which the reference is not compared and the colour of the
// reference line and its band. Read once at start-up; the file is changed by the chart menu's
// "Referenzkennlinie laden…" / "…entfernen", the tolerance by "Referenztoleranz…". UI thread.
#include <QString>
#include <QtGlobal>

namespace settings
{

struct ReferenceSettings {
    QString Datei;        // a ".crv" file; empty: no reference
    double Toleranz = 10; // percent of the reference voltage, either side
    // Percent of the reference's highest current below which it is not compared; 0: all.
    // Below the knee an element carries next to nothing and the current read there is the
    // channel's noise and quantisation at whatever voltage, a few codes that differ in every
    // series. 2 % of a range-filling current lies several times above the peak noise of a
    // 12-bit channel and still below the region an element's figures are taken from.
    double Stromschwelle = 2;
    qint32 Farbe = 16711935; // magenta 255/0/255, red + 256 * green + 65536 * blue
};

ReferenceSettings &referenceSettings();

// Reads the four keys; a missing key is written with its default. A tolerance that is
// negative or not a number, and a current threshold outside 0 .. below 100, read as the default.
void LoadReferenceSettings();

// Remembers the chosen file (empty: none) in the record and the INI.
void SaveReferenceFile(const QString &path);
// Remembers the tolerance (percent) in the record and the INI.
void SaveReferenceTolerance(double percent);

} // namespace settings
