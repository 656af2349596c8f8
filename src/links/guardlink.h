#pragma once
// The program's side of its guard process (`vrt900-guard`, src/guard): it starts the guard,
// hands it a duplicate of the device port after every opening, tells it when the port closes,
// and says goodbye when the shutdown sequence has run. A program that ends without the goodbye
// (killed, crashed) leaves the guard to send the stop commands on the port it holds.
//
// The guard is started with posix_spawn in a session of its own, so a Ctrl+C in the program's
// terminal reaches the program's shutdown, not the guard. It watches the program through its end
// of a socket pair, which only the end of the program's process closes (the program's end is
// close-on-exec, so no other child of the program holds it).
//
// A guard that ends while the program runs (killed on its own) is noticed through endFd(),
// which becomes readable at its end; ended() confirms it and lets start() run again.
#include <QMutex>
#include <QString>
#include <sys/types.h>

namespace links
{

class GuardLink
{
public:
    static constexpr int ReadyTimeoutMs = 5000;
    static constexpr int DropTimeoutMs = 1000;

    GuardLink() = default;
    // Without a goodbye: the guard sees the program end and stops the unit if it holds a port.
    ~GuardLink();
    GuardLink(const GuardLink &) = delete;
    GuardLink &operator=(const GuardLink &) = delete;

    // Starts the guard program and waits until it is ready. False with the reason (one line,
    // English, for the log) when it could not be started.
    bool start(const QString &program, QString *why);
    bool running() const;
    pid_t pid() const;

    // A descriptor that becomes readable when the running guard ends (a pidfd, close-on-exec,
    // owned by the caller); -1 when there is no guard or the system offers none.
    int endFd() const;
    // True once: the guard started last has ended without a goodbye. It is reaped, the link is
    // closed, *how tells its end (English, for the log) and start() may run again. False while
    // it runs, after the goodbye and when no guard was started.
    bool ended(QString *how);

    // Any thread. Hands the guard a duplicate of the open port's descriptor / tells it the
    // port is closing and waits until the guard has let it go. False when the guard could not
    // be told (true after the goodbye).
    bool holdPort(int fd);
    bool dropPort();
    // The shutdown sequence ran: the guard ends without writing. Waits (bounded) for its end.
    void bye();

    // The guard program beside the running program's executable.
    static QString besideProgram();

private:
    bool send(char message, int fd = -1);

    mutable QMutex mutex_; // guards socket_ and every message
    int socket_ = -1;
    pid_t pid_ = -1;
    bool byeSaid_ = false; // later openings and closings (the program's end) need no guard
};

} // namespace links
