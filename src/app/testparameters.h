#pragma once
// The nine test parameters of the main window, their lists from the program INI, the knob
// selections of the operator panel and the shared values derived from them. Everything here
// runs on the UI thread; the derived values go to the program-wide atomics of core/, which
// the acquisition thread reads.
#include "app/digipoti.h"

#include <QObject>
#include <QStringList>

namespace core {
class ChartInterface;
}

namespace app {

class Einstellungen;

class TestParameters : public QObject
{
    Q_OBJECT
public:
    // Both the panel and the chart may be null (tests, early start-up); their part is skipped.
    TestParameters(Einstellungen *panel, core::ChartInterface *chart, QObject *parent = nullptr);

    // Reads the keys of section "Programm" in their fixed order, then shows everything.
    void load();
    void RefreshParameterDisplay();

    // Knob turns: a signed number of steps.
    void StepStrombereich(qint32 steps);
    void StepStromlimit(qint32 steps);
    void StepSpannungsbereich(qint32 steps);
    void StepSpannungslimit(qint32 steps);
    void StepMessrate(qint32 steps);
    void StepMesselement(qint32 steps);
    void StepSollwert(qint32 steps);
    void StepStartwert(qint32 steps);
    void StepSchrittweite(qint32 steps);

    // Knob pushes.
    void ToggleAAktiv();
    void ToggleBAktiv();
    void ToggleCAktiv();
    void CycleDAktiv();

    // Values reported by the test unit. The list indexes are limited to their list; the caller
    // refreshes the display once after a whole answer line.
    void setStrombereichValue(qint32 v);
    void setSpannungsbereichValue(qint32 v);
    void setMessrateValue(qint32 v);
    void setMesselementValue(qint32 v);
    void setSollwertValue(qint32 v);

    void setChart(core::ChartInterface *chart) { chart_ = chart; }

    TDigiPoti PotiStrombereich, PotiStromlimit, PotiSpannungsbereich, PotiSpannungslimit,
        PotiMessrate, PotiMesselement, PotiSollwertSpannung, PotiStartwertSpannung,
        PotiSchrittweiteSpannung;

    QStringList Strombereiche, Spannungsbereiche, Messraten, MessElemente;

    // Which parameter each knob moves (0, 1 or 2); read at creation, never written back.
    qint32 AAktiv = 1, BAktiv = 1, CAktiv = 1, DAktiv = 1;

private:
    void readList(const QString &key, const QString &defaultItems, QStringList &list,
                  TDigiPoti &poti);
    void publishSetpoints();
    void sendValue(const char *command, qint32 value);
    void clearSeries(bool withGrenzen);

    Einstellungen *panel_;
    core::ChartInterface *chart_;
};

} // namespace app
