#pragma once
// Faults of the station's set-up told to the operator: a message that stays (the message
// window, so the run goes on) and with it one log line, once per cause. The same cause again
// (every command retries the device port, the panel is looked for twice a second) says
// nothing; a cause that has gone (the port opened, the unit answered) is told as a notice and
// lets the next one be said, so a line pulled, plugged back and pulled again is told twice.
#include "links/portfault.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace app
{

enum class StationLine { Device, Panel, Scanner };

// The message for a fault of one line, German through Translate; "<BR>" breaks lines.
QString PortFaultText(StationLine line, const links::PortFault &fault);
// The notice when that fault has gone.
QString PortFaultOverText(StationLine line, const links::PortFault &fault);

class SetupNotices : public QObject
{
    Q_OBJECT
public:
    explicit SetupNotices(QObject *parent = nullptr) : QObject(parent) {}

    void portFault(StationLine line, const links::PortFault &fault);
    // The port works again: a fault said for it is over (silence is over only by an answer).
    void portOpened(StationLine line);
    void unitAnswering();
    // Another part of the set-up (the handler's I/O module) told the same way: `cause` says
    // whether it is the same fault again; `text` is said once, `overText` when it has gone.
    void partFault(const QString &part, const QString &cause, const QString &text);
    void partOver(const QString &part, const QString &overText);

private:
    void over(StationLine line);

    std::optional<links::PortFault> said_[3];
    QString shown_[3]; // the text said for each line, as the window shows it
    struct PartSaid {
        QString cause, shown;
    };
    QHash<QString, PartSaid> parts_;
};

} // namespace app
