// The handler's I/O module in the simulator's panel window: its inputs as switches (interlock
// closed, START held, a START pulse) and its outputs as lamps, from the `io` part of `status`.
// Every click is the control command `io …` a test would send.
#pragma once

#include <QJsonObject>
#include <QWidget>

#include <functional>
#include <map>

class QCheckBox;
class QLabel;

namespace sim
{

class HandlerPanel : public QWidget
{
public:
    // `send` hands one control command to the simulator.
    HandlerPanel(std::function<void(const QString &)> send, QWidget *parent);
    void showStatus(const QJsonObject &io);

private:
    std::function<void(const QString &)> m_send;
    QCheckBox *m_interlock = nullptr;
    QCheckBox *m_start = nullptr;
    QLabel *m_link = nullptr;
    std::map<QString, QLabel *> m_lamps;
};

} // namespace sim
