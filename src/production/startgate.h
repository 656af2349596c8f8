#pragma once
// The one decision whether a series may start now, whoever asks: the operator (panel S, key S),
// a scan, the remote client or the handler. Pure: the caller gathers the station's state, this
// says yes or why not. The reason is a German literal, translated where it is shown.
#include <QString>

namespace production
{

enum class StartSource { Panel, Key, Scanner, Remote, Handler };

struct StartConditions {
    bool elementChosen = false;  // knob C on an element
    bool idRequired = false;     // "no start without an ID"
    bool idPresent = false;      // the "Prüfling" field holds a checked ID
    QString recipeProblem;       // empty: no recipe, or the chosen one is readable
    bool handlerActive = false;  // the handler's I/O module is in use
    bool interlockClosed = true; // meaningful only with the handler active
    QString handlerProblem;      // the handler's set-up cannot be used (its bin rules)
    bool remote = false;         // the station is in remote control
    bool archiveBusy = false;    // an archive is being written from the spill file
};

// Empty when the start may go ahead, else the reason. In remote only the remote client starts;
// local sources are refused (their stop always works, it never comes here).
QString StartRefusal(const StartConditions &c, StartSource source);

} // namespace production
