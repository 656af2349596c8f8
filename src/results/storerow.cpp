/*
 * Turns one stored series into a results database row. BuildRow copies the station's identity, the
 * series' settings and the stored number and files, then derives figures from the curve: the
 * largest voltage and current scaled to base units by their unit prefix, and the mean compensation
 * capacitance. The report supplies the four figure columns with their limits, and the verdicts of
 * the limits check and the reference, each only when configured or set.
 */
#include "results/storerow.h"

#include "analysis/figurecheck.h"
#include "runtime/siprefix.h"
#include "runtime/version.h"

#include <QSysInfo>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace results
{
namespace
{
// Takes the name of the effective user's passwd entry and falls back to the USER environment
// variable when that lookup fails.
QString systemUser()
{
    if (const passwd *pw = getpwuid(geteuid())) return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// The figure's enum value indexes the report's limits; a non-finite value is stored as Unknown.
FigureColumns columns(const formats::FigureReport &r, analysis::Figure f)
{
    const int i = int(f);
    FigureColumns c;
    c.value = analysis::FigureValue(r.figures, f);
    c.min = r.limits[i].min;
    c.max = r.limits[i].max;
    if (!std::isfinite(c.value)) c.value = Unknown;
    return c;
}
} // namespace

double UnitFactor(const QString &unit)
{
    const QString u = unit.trimmed();
    // Text shorter than two characters has no prefix and gives 1; a first letter that is not a
    // known prefix also gives 1.
    if (u.size() < 2) return 1;
    return runtime::SiPrefixFactor(u.front()).value_or(1.0);
}

QString StoredAtText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

StationInfo CurrentStation(const QString &stationFolder)
{
    StationInfo s;
    s.host = QSysInfo::machineHostName();
    s.folder = stationFolder;
    s.operatorName = systemUser();
    s.programVersion = QString::fromLatin1(runtime::version::FileVersion);
    return s;
}

ResultRow BuildRow(const StationInfo &station, const series::StoredSeries &stored,
                   const SeriesSettings &settings, const formats::FigureReport &report)
{
    ResultRow r;
    r.stationHost = station.host;
    r.stationFolder = station.folder;
    r.operatorName = station.operatorName;
    r.programVersion = station.programVersion;
    r.storedAt = StoredAtText(stored.when);
    r.testName = stored.testName;
    r.runningNumber = stored.number;
    r.stem = stored.stem;
    r.element = settings.element;
    r.voltageRange = settings.voltageRange;
    r.currentRange = settings.currentRange;
    r.rate = settings.rate;
    const formats::SeriesCurve &c = stored.curve;
    const int n = std::min<int>(c.points(), int(std::min(c.U.size(), c.I.size())));
    r.points = n;
    if (n > 0) {
        // Scaled to base units: a maximum of 2.5 with unit "kV" is stored as 2500.
        r.maxVoltage = *std::max_element(c.U.begin(), c.U.begin() + n) * UnitFactor(c.unitU);
        r.maxCurrent = *std::max_element(c.I.begin(), c.I.begin() + n) * UnitFactor(c.unitI);
    }
    r.seriesEnd = formats::SeriesEndText(report.end);
    r.uBeiIref = columns(report, analysis::Figure::UBeiIref);
    r.iLeck = columns(report, analysis::Figure::ILeck);
    r.alpha = columns(report, analysis::Figure::Alpha);
    r.rDyn = columns(report, analysis::Figure::RDyn);
    if (report.limitsCheck.configured) {
        r.limitsVerdict = analysis::VerdictText(report.limitsCheck.verdict);
        r.limitsReason = analysis::CheckReason(report.limitsCheck);
    }
    if (report.referenceSet) {
        r.referenceFile = settings.referenceFile;
        r.deviationPercent = settings.deviationPercent;
        r.referenceVerdict = analysis::VerdictText(report.referenceVerdict);
    }
    // The compensation's C over the series: the mean of the compensated points.
    double sum = 0;
    int count = 0;
    // Non-finite C values are skipped; with none left, compensationPf keeps its default.
    for (int i = 0; i < std::min<int>(n, int(c.C.size())); ++i)
        if (std::isfinite(c.C[size_t(i)])) {
            sum += c.C[size_t(i)];
            ++count;
        }
    if (count > 0) r.compensationPf = sum / count;
    r.verdict = analysis::VerdictText(report.overall);
    r.files = stored.files;
    return r;
}

} // namespace results
