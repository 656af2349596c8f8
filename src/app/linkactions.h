#pragma once
// What the two instrument links cause in the main window: the test unit's answers set the
// test parameters, the panel's knobs and keys call the step, selection and series operations.
#include <QString>
#include <functional>

namespace links {
struct DeviceAnswer;
struct PanelMessage;
}

namespace app {

class TestParameters;

// The operator commands a panel key reaches.
struct PanelKeys {
    std::function<void()> startStopSeries; // key S
    std::function<void()> fKeyAction;      // key F
};

void ApplyPanelMessage(const links::PanelMessage &m, TestParameters &p, const PanelKeys &keys);

// The message window and the tray hint a device answer reaches.
struct AnswerTargets {
    std::function<bool()> programActive;
    std::function<void(const QString &)> setHint;
    // The unit's error: shown (and logged) while the operator works with this program, only
    // logged while another application is in front; either way told to the series' end note.
    std::function<void(const QString &)> showError;
    std::function<void(const QString &)> logError;
    std::function<void(const QString &)> unitError;
    std::function<void()> hideMessage;
};

void ApplyDeviceAnswer(const links::DeviceAnswer &a, TestParameters &p, const AnswerTargets &t);

} // namespace app
