// The keyboard scanner on a busy UI thread: a scan's keys that queue up behind a long piece of
// work (a record drawn, a store) still make one scan, and none of them reaches a widget, even
// though the hold timer is overdue by the time they are handled.
#include "app/keyboardscanner.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

namespace
{

// Stands for the window whose key handler runs the operator's commands.
class KeyRecorder : public QWidget
{
public:
    QString keys;

protected:
    void keyPressEvent(QKeyEvent *e) override { keys += e->text(); }
};

} // namespace

class TstKeyboardScanner : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void scanQueuedBehindBusyThread_data();
    void scanQueuedBehindBusyThread();

private:
    // Queues a key press as the window system delivers it, with the key's own time.
    void queueKey(ulong time, int key, const QString &text);

    std::unique_ptr<KeyRecorder> window_;
    std::unique_ptr<app::KeyboardScanner> scanner_;
    QStringList scans_;
};

void TstKeyboardScanner::init()
{
    scans_.clear();
    window_ = std::make_unique<KeyRecorder>();
    window_->setFocusPolicy(Qt::StrongFocus);
    window_->show();
    window_->activateWindow();
    window_->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    scanner_ = std::make_unique<app::KeyboardScanner>([this](const QString &s) { scans_ << s; });
    scanner_->install();
}

void TstKeyboardScanner::cleanup()
{
    scanner_.reset();
    window_.reset();
}

void TstKeyboardScanner::queueKey(ulong time, int key, const QString &text)
{
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window_->windowHandle(), time, QEvent::KeyPress, key, Qt::NoModifier, text);
}

void TstKeyboardScanner::scanQueuedBehindBusyThread_data()
{
    QTest::addColumn<int>("handledFirst"); // keys the thread took before it became busy
    QTest::addColumn<int>("busyMs");
    QTest::newRow("one key, then busy for twice the hold") << 1 << 2 * app::KeyboardScanner::HoldMs;
    QTest::newRow("three keys, then busy") << 3 << app::KeyboardScanner::HoldMs + 30;
}

void TstKeyboardScanner::scanQueuedBehindBusyThread()
{
    QFETCH(int, handledFirst);
    QFETCH(int, busyMs);
    // Command letters: any of them handed on as a person's key would act at the unit.
    const QString label = QStringLiteral("SFXK1234");
    const ulong t0 = 100000;
    int i = 0;
    for (; i < handledFirst; ++i)
        queueKey(t0 + 3 * i, Qt::Key_A + (label.at(i).unicode() - 'A'), label.mid(i, 1));
    QWindowSystemInterface::flushWindowSystemEvents();
    QVERIFY2(window_->keys.isEmpty(), qPrintable(window_->keys));

    // The thread is busy while the rest of the scan arrives, 3 ms a key as the scanner sends it.
    QElapsedTimer busy;
    busy.start();
    for (; i < label.size(); ++i) {
        const QChar c = label.at(i);
        const int key =
            c.isDigit() ? Qt::Key_0 + (c.unicode() - '0') : Qt::Key_A + (c.unicode() - 'A');
        queueKey(t0 + 3 * i, key, QString(c));
    }
    queueKey(t0 + 3 * i, Qt::Key_Return, QStringLiteral("\r"));
    while (busy.elapsed() <= busyMs) {
    }
    // The situation: the hold timer was overdue when the thread came back to its events.
    QVERIFY(busy.elapsed() > app::KeyboardScanner::HoldMs);

    QTRY_VERIFY_WITH_TIMEOUT(!scans_.isEmpty() || window_->keys.size() == label.size(), 5000);
    QCOMPARE(window_->keys, QString());
    QCOMPARE(scans_, QStringList{label});
}

QTEST_MAIN(TstKeyboardScanner)
#include "tst_keyboardscanner.moc"
