/*
 * Keeps one label's text on why the last series ended. follow samples the shared series flags on
 * each figures change and status tick, noting the ramp's top while the unit measures and choosing
 * one reason at the first call after measuring stops; unitError and operatorStopped feed that
 * choice, and seriesStarted clears everything.
 */
#include "app/seriesend.h"

#include "chart/chartfigures.h"
#include "core/sharedstate.h"
#include "dialogs/translate.h"
#include "runtime/strings.h"

#include <QLabel>

namespace app
{
namespace
{
constexpr auto acq = std::memory_order_acquire;

QString T(const char *text)
{
    return dialogs::Translate(QString::fromUtf8(text));
}
} // namespace

SeriesEndNote::SeriesEndNote(QLabel *label, chart::ChartFigures *figures, QObject *parent)
    : QObject(parent), label_(label)
{
    if (figures) connect(figures, &chart::ChartFigures::changed, this, &SeriesEndNote::follow);
    show(QString());
}

void SeriesEndNote::seriesStarted()
{
    unitError_.clear();
    measured_ = operatorStop_ = rampTop_ = limitSaid_ = endSaid_ = false;
    show(QString());
}

void SeriesEndNote::operatorStopped()
{
    if (core::Beimmessen.load(acq)) operatorStop_ = true;
}

void SeriesEndNote::unitError(const QString &text)
{
    // A limit stop stays the reason until the next start; no later error replaces it.
    if (limitSaid_) return;
    if (core::Beimmessen.load(acq)) {
        unitError_ = text;
        return;
    }
    // The unit's error that comes with its end of the series (its "Z0" may come first) is why
    // it ended; a later one is about the idle unit.
    if (endSaid_ && !operatorStop_ && endedAt_.isValid() && endedAt_.elapsed() < ErrorWithEndMs) {
        // E.g. the unit stops at t and its error arrives at t+300 ms: it is shown as the reason;
        // at t+2500 ms, or after an operator stop, it is dropped.
        unitError_ = text;
        show(T("Gerätefehler:") + u' ' + unitError_);
    }
}

void SeriesEndNote::follow()
{
    if (limitSaid_) return;
    if (core::LimitStop.load(acq)) {
        // The values were written before the flag was set.
        const double u = core::LimitStopVoltage.load(acq);
        const double i = core::LimitStopCurrent.load(acq);
        show(T("Grenzwertstopp bei %1 %2 / %3 %4")
                 .arg(runtime::FloatToStrDec(u, core::VoltageDecimals.load(acq)),
                      core::VoltageUnit.get(),
                      runtime::FloatToStrDec(i, core::CurrentDecimals.load(acq)),
                      core::CurrentUnit.get()));
        // Set last, so every later call returns at once until seriesStarted.
        limitSaid_ = true;
        return;
    }
    if (core::Beimmessen.load(acq)) {
        measured_ = true;
        if (core::PotiSollwertSpannungValue.load(acq) >= chart::ChartFigures::RampTop)
            rampTop_ = true;
        return;
    }
    // Only the first call after a measured series ends picks the reason; endedAt_ times the error
    // window from here.
    if (!measured_ || endSaid_) return;
    endSaid_ = true;
    endedAt_.start();
    // Order of precedence: the unit's error, then the operator's stop, then the ramp's top, else
    // the unit's own end.
    if (!unitError_.isEmpty())
        show(T("Gerätefehler:") + u' ' + unitError_);
    else if (operatorStop_)
        show(T("vom Bediener beendet"));
    else if (rampTop_)
        show(T("Rampenende erreicht"));
    else
        show(T("vom Prüfgerät beendet"));
}

void SeriesEndNote::show(const QString &text)
{
    text_ = text;
    if (!label_) return;
    label_->setText(text);
    label_->setToolTip(text);
    label_->setVisible(!text.isEmpty());
}

} // namespace app
