#include "app/linkactions.h"

#include "app/testparameters.h"
#include "links/deviceanswer.h"
#include "links/panelline.h"

#include <algorithm>
#include <limits>

namespace app {
namespace {
// A knob D count arrives as any 32-bit number; ten times it must not wrap.
qint32 timesTen(qint32 count)
{
    const qint64 v = qint64(count) * 10;
    return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max()));
}
} // namespace

void ApplyPanelMessage(const links::PanelMessage &m, TestParameters &p, const PanelKeys &keys)
{
    using Kind = links::PanelMessage::Kind;
    const char code = m.code.toLatin1();
    if (m.kind == Kind::Press) {
        switch (code) {
        case 'A': p.ToggleAAktiv(); break;
        case 'B': p.ToggleBAktiv(); break;
        case 'C': p.ToggleCAktiv(); break;
        case 'D': p.CycleDAktiv(); break;
        case 'F':
            if (keys.fKeyAction)
                keys.fKeyAction();
            break;
        case 'S':
            if (keys.startStopSeries)
                keys.startStopSeries();
            break;
        default: break;
        }
        return;
    }
    switch (code) {
    case 'A':
        if (p.AAktiv == 0)
            p.StepStrombereich(m.sign);
        else
            p.StepStromlimit(m.count);
        break;
    case 'B':
        if (p.BAktiv == 0)
            p.StepSpannungsbereich(m.sign);
        else
            p.StepSpannungslimit(m.count);
        break;
    case 'C':
        if (p.CAktiv == 1)
            p.StepMesselement(m.sign);
        else
            p.StepMessrate(m.sign);
        break;
    case 'D':
        if (p.DAktiv == 0)
            p.StepSollwert(timesTen(m.count));
        else if (p.DAktiv == 1)
            p.StepStartwert(timesTen(m.count));
        else if (p.DAktiv == 2)
            p.StepSchrittweite(m.count);
        break;
    default: break;
    }
}

void ApplyDeviceAnswer(const links::DeviceAnswer &a, TestParameters &p, const AnswerTargets &t)
{
    if (a.spannungsbereich)
        p.setSpannungsbereichValue(*a.spannungsbereich);
    if (a.strombereich)
        p.setStrombereichValue(*a.strombereich);
    if (a.messrate)
        p.setMessrateValue(*a.messrate);
    if (a.messelement)
        p.setMesselementValue(*a.messelement);
    if (a.sollwertSpannung)
        p.setSollwertValue(*a.sollwertSpannung);
    if (a.refreshDisplay)
        p.RefreshParameterDisplay();
    if (a.hint && t.setHint)
        t.setHint(*a.hint);
    // The message window is used only while the operator works with this program; the unit's
    // error is logged and kept for the series' end note either way, each report (a short
    // element in every series is an error in every series).
    const bool active = t.programActive && t.programActive();
    if (a.message == links::DeviceAnswer::Message::Error) {
        if (active && t.showError)
            t.showError(a.messageText);
        else if (!active && t.logError)
            t.logError(a.messageText);
        if (t.unitError) t.unitError(a.messageText);
    }
    if (active && a.message == links::DeviceAnswer::Message::Hide && t.hideMessage)
        t.hideMessage();
}

} // namespace app
