#pragma once
// The row of one store: the station, the series' settings and the figures and checks of the
// stored copy of the curve.
#include "formats/figuresini.h"
#include "results/resultrow.h"
#include "series/seriesstorage.h"

namespace results
{

struct StationInfo {
    QString host, folder, operatorName, programVersion;
};
// This machine's host name, the station folder, the system user and the program's version.
StationInfo CurrentStation(const QString &stationFolder);

// The test parameters' texts at the store, and the reference.
struct SeriesSettings {
    QString element, voltageRange, currentRange, rate;
    QString referenceFile;             // empty: no reference
    double deviationPercent = Unknown; // the largest deviation, with its sign
};

ResultRow BuildRow(const StationInfo &station, const series::StoredSeries &stored,
                   const SeriesSettings &settings, const formats::FigureReport &report);

// "yyyy-MM-ddTHH:mm:ss.zzz": sorts as text, as the window's date filter compares it.
QString StoredAtText(const QDateTime &when);

// Factor of a unit text's prefix ("kV" 1000, "mA" 0.001, "V" 1).
double UnitFactor(const QString &unit);

} // namespace results
