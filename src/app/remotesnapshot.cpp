// What a client reads: the station's state taken on the UI thread every 50 ms (and after each
// action) into one snapshot the server's thread answers queries from without waiting.
#include "app/remotecontrol.h"

#include "app/elementidentity.h"
#include "app/testparameters.h"
#include "chart/chartfigures.h"
#include "chart/curvechart.h"
#include "chart/sharedcurve.h"
#include "core/sharedstate.h"
#include "runtime/environment.h"
#include "runtime/version.h"

#include <QSysInfo>

namespace app
{

// Any verdict other than Pass or Fail, None included, reads as NONE.
QString RemoteVerdictWord(analysis::Verdict v)
{
    switch (v) {
    case analysis::Verdict::Pass:
        return QStringLiteral("PASS");
    case analysis::Verdict::Fail:
        return QStringLiteral("FAIL");
    default:
        return QStringLiteral("NONE");
    }
}

namespace
{
remote::Setting setting(const TDigiPoti &p, bool listIndex)
{
    // The bounds the knob's step keeps (see TestParameters).
    const qint32 lower = listIndex ? 0 : qMax<qint32>(p.Min, 0);
    // A list knob is bounded below by 0, its first entry; any other knob by its Min raised to 0.
    // The upper bound never falls below that, so Min -5 and Max -2 give {Value, 0, 0}.
    return {p.Value, lower, qMax<qint32>(p.Max, lower)};
}

} // namespace

// Builds a new snapshot on each call and swaps it in under mutex_, so a reader holding the old one
// through its shared_ptr keeps it intact; it then notifies the server and settles pending aborts.
void RemoteControl::publish()
{
    const bool measuring = core::Beimmessen.load(std::memory_order_acquire);
    chart::ChartFigures *f = w_.main->xyChart->figures();
    // Taken and cleared, so each reported end is counted only once.
    bool ended = std::exchange(endReported_, false);
    // A start that the unit did not begin within StartTimeoutMs counts as an ended series, so
    // seriesEnded still rises.
    if (startPending_ && !measuring && startAsked_.elapsed() > StartTimeoutMs) {
        log(QStringLiteral("INITiate: die Einheit hat keine Serie begonnen"));
        startPending_ = false;
        ended = true;
    }
    if (ended) {
        // The verdict of the ended series before its end is told.
        f->followSeriesState();
        ++seriesEnded_;
    }
    const int count = core::CurveLastIndex.load(std::memory_order_acquire) + 1;
    // The curve is copied from shared state only when the point count changed, a series ended or
    // no curve was taken yet; count is last index + 1, so an empty curve gives 0.
    if (count != lastCurveCount_ || ended || !curve_) {
        curve_ = std::make_shared<const formats::SeriesCurve>(chart::seriesCurveFromShared());
        lastCurveCount_ = count;
    }

    auto s = std::make_shared<remote::Snapshot>();
    s->remote = remote_;
    s->allowed = bool(server_);
    // A pending start already reads as measuring, before the unit reports the series begun.
    s->measuring = measuring || startPending_;
    s->seriesEnded = seriesEnded_;
    s->maker = QStringLiteral("VRT");
    s->model = QString::fromLatin1(runtime::version::ProductName);
    s->serial = QSysInfo::machineHostName() + QLatin1Char(':') + runtime::env().AppPath;
    s->version = QString::fromLatin1(runtime::version::FileVersion);
    // Without parameters, the knob fields keep the snapshot's defaults.
    if (TestParameters *p = w_.main->params()) {
        s->element = setting(p->PotiMesselement, true);
        s->currentRange = setting(p->PotiStrombereich, true);
        s->voltageRange = setting(p->PotiSpannungsbereich, true);
        s->rate = setting(p->PotiMessrate, true);
        s->elements = p->MessElemente;
        s->currentRanges = p->Strombereiche;
        s->voltageRanges = p->Spannungsbereiche;
        s->rates = p->Messraten;
        s->currentLimit = setting(p->PotiStromlimit, false);
        s->voltageLimit = setting(p->PotiSpannungslimit, false);
        s->setpoint = setting(p->PotiSollwertSpannung, false);
        s->startValue = setting(p->PotiStartwertSpannung, false);
        s->stepWidth = setting(p->PotiSchrittweiteSpannung, false);
        s->mode = p->DAktiv;
    }
    s->verdict = RemoteVerdictWord(f->overall());
    s->limitsVerdict = RemoteVerdictWord(f->limitsCheck().verdict);
    s->referenceVerdict = RemoteVerdictWord(referenceVerdict_);
    s->reason = f->reason();
    const analysis::ElementFigures &e = f->figures();
    s->uAtIref = e.UBeiIref;
    s->iLeak = e.ILeck;
    s->alpha = e.Alpha;
    s->rDyn = e.RDyn;
    s->uLeak = e.ULeck;
    s->curve = curve_;
    s->lastRow = lastRow_;
    // Element and recipe come from the current identity, and stay empty without one.
    if (w_.identity) {
        const production::ElementContext c = w_.identity->current();
        s->elementId = c.elementId;
        s->recipe = c.partNumber;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        snapshot_ = std::move(s);
    }
    // Notified only after the swap, so the server reads the new snapshot.
    if (server_) server_->stationChanged();
    settleAborts();
}

} // namespace app
