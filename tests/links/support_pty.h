#pragma once
// A real pseudo-terminal pair made by socat, standing in for a serial cable: the link under test
// opens end A, the test talks through end B.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace linktest
{

class PtyPair
{
public:
    explicit PtyPair(const QString &dir);
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // Starts socat and waits until both links exist.
    bool start();
    // Ends socat (the cable pulled); its links go with it.
    bool stop();
    bool running() const { return socat_.state() != QProcess::NotRunning; }

    QString a() const { return dir_ + QStringLiteral("/a"); }
    QString b() const { return dir_ + QStringLiteral("/b"); }

private:
    QString dir_;
    QProcess socat_;
};

// End B of the pair: raw, non-blocking, read and written without Qt's serial classes.
class PtyPeer
{
public:
    ~PtyPeer() { close(); }
    bool open(const QString &path);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    bool write(QByteArrayView bytes);
    // Everything received so far (after reading what is there now).
    const QByteArray &poll();
    // Blocks the calling thread, processing no events, until `needle` was received or the
    // timeout passed.
    bool waitFor(QByteArrayView needle, int timeoutMs);
    void clearReceived() { received_.clear(); }

private:
    int fd_ = -1;
    QByteArray received_;
};

// A test function's line: the pair in a temporary folder of its own, with end B open.
struct PtyLine {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<PtyPair> pair;
    PtyPeer peer;

    // Makes the folder, starts the pair and opens end B.
    bool start();
    // Closes end B, ends the pair and removes the folder.
    void end();
};

} // namespace linktest
