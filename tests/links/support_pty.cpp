#include "support_pty.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace linktest
{

bool PtyLine::start()
{
    dir = std::make_unique<QTemporaryDir>();
    pair = std::make_unique<PtyPair>(dir->path());
    return pair->start() && peer.open(pair->b());
}

void PtyLine::end()
{
    peer.close();
    pair.reset();
    dir.reset();
}

PtyPair::PtyPair(const QString &dir) : dir_(dir) {}

PtyPair::~PtyPair()
{
    stop();
}

bool PtyPair::start()
{
    if (running()) return true;
    socat_.setProgram(QStringLiteral("socat"));
    socat_.setArguments({QStringLiteral("pty,raw,echo=0,link=") + a(),
                         QStringLiteral("pty,raw,echo=0,link=") + b()});
    socat_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    socat_.start();
    if (!socat_.waitForStarted(10000)) return false;
    return QTest::qWaitFor([this] { return QFileInfo::exists(a()) && QFileInfo::exists(b()); },
                           10000);
}

bool PtyPair::stop()
{
    if (!running()) return true;
    socat_.terminate();
    if (!socat_.waitForFinished(10000)) {
        socat_.kill();
        socat_.waitForFinished(10000);
    }
    return QTest::qWaitFor([this] { return !QFileInfo::exists(a()) && !QFileInfo::exists(b()); },
                           10000);
}

bool PtyPeer::open(const QString &path)
{
    close();
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    termios t{};
    if (::tcgetattr(fd_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    received_.clear();
    return true;
}

void PtyPeer::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool PtyPeer::write(QByteArrayView bytes)
{
    qsizetype done = 0;
    QDeadlineTimer deadline(10000);
    while (done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // The other side drains the pty; wait until it takes more.
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    return done == bytes.size();
}

const QByteArray &PtyPeer::poll()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = fd_ >= 0 ? ::read(fd_, buf, sizeof buf) : -1;
        if (n <= 0) break;
        received_.append(buf, n);
    }
    return received_;
}

bool PtyPeer::waitFor(QByteArrayView needle, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!poll().contains(needle)) {
        if (deadline.hasExpired()) return false;
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, int(qMin<qint64>(deadline.remainingTime(), 100)));
    }
    return true;
}

} // namespace linktest
