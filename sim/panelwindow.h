// The operator panel of the simulated station as a small window: knobs A–D (turn down, push,
// turn up), keys S and F, an element selector and the scripted operator's button. Every click is
// the panel line a real panel would send, handed to the simulator through its control socket
// (`panel LINE`), so the window is a client like any other and the model knows nothing of it.
#pragma once

#include "controlclient.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class QPushButton;
class QTimer;

namespace sim
{

class PanelWindow : public QWidget
{
public:
    // mapPath: when not empty, the window writes the place of each of its buttons there once it
    // is shown ("name x y width height", window coordinates), so a test can click them.
    PanelWindow(const std::string &controlPath, QString mapPath);

private:
    QPushButton *addButton(const QString &name, const QString &text, const QString &tip);
    void sendPanel(const QString &line);
    void startDemo();
    void poll();
    void showStatus(const QJsonObject &status);
    void chooseElement(int target);
    void elementWatch(const QJsonObject &status);
    void writeMap();
    // VRT900_SIM_PANEL_SHOT: a picture of the window once it shows the unit's state, and its
    // texts beside it (".txt"), for a test to check.
    void writeShot();
    void showEvent(QShowEvent *event) override;

    ControlClient m_control;
    QString m_mapPath;
    QLabel *m_unit = nullptr;
    QLabel *m_statusLine = nullptr;
    class HandlerPanel *m_handler = nullptr;
    QPushButton *m_demo = nullptr;
    std::array<QPushButton *, 6> m_elements{};
    QTimer *m_poll = nullptr;
    QString m_demoState;
    qint64 m_noticeSeq = 0;
    bool m_mapWritten = false;
    bool m_shotTaken = false;

    // Element selector: knob C is turned one click at a time until the unit has the element.
    enum class ElementPhase {
        Idle,
        Deciding,
        Stepping,
        Undoing
    } m_elementPhase = ElementPhase::Idle;
    int m_elementTarget = -1;
    int m_stepFromElement = -1;
    int m_stepFromRate = -1;
    int m_stepDirection = 0;
    int m_elementRetries = 0;
    QElapsedTimer m_stepClock;
};

} // namespace sim
