#include "dialogs/msgapi.h"

#include "dialogs/eingabe.h"
#include "dialogs/msgwindow.h"
#include "dialogs/translate.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <deque>
#include <functional>
#include <mutex>

namespace dialogs
{
namespace
{

// Module state; touched on the UI thread only.
struct MsgState {
    QPointer<TFoMsg> window;
    int displayTimeMs = 1000;
    int placeX = 0;
    int placeY = 0;
    // Counts messages put on screen, so that a call which processed events can tell that a
    // newer message (shown from inside those events) now owns the window and its timer.
    quint64 shown = 0;
};

MsgState &state()
{
    static MsgState s;
    return s;
}

bool haveGui()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// Calls from other threads wait here, in their order, until the UI thread takes them. The wake-up
// carries nothing: what it hands over lies under a mutex of ours, so ThreadSanitizer sees the
// order (it cannot see inside Qt's event queue).
class MsgPost : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void post(std::function<void()> job)
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        QMetaObject::invokeMethod(this, "runOne", Qt::QueuedConnection);
    }

    // One job per wake-up: a message that lets events run (processEvents) may start the next
    // one inside it, and the messages still keep the order in which they were posted.
    Q_INVOKABLE void runOne()
    {
        std::function<void()> job;
        {
            const std::lock_guard lock(mutex_);
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

// The receiver is made on the UI thread with the application (see the start-up function at the
// end) and goes with it; another thread only finds it, under this lock.
std::mutex gOfficeLock;
MsgPost *gOffice = nullptr;

// A call from another thread goes to the UI thread; widgets are never touched here.
bool postedToUiThread(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return false; // without an application there is only the log
    const std::lock_guard lock(gOfficeLock);
    // None while the application is being destroyed: nothing can be shown any more.
    if (gOffice) gOffice->post(std::move(fn));
    return true;
}

QString withLineBreaks(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("<BR>"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
    return t;
}

TFoMsg *ensureWindow()
{
    MsgState &s = state();
    if (!s.window) {
        s.window = new TFoMsg;
        s.window->place(s.placeX, s.placeY);
    }
    return s.window;
}

// A pending question stays above the message and keeps the keyboard.
void bringOpenDialogToFront()
{
    if (TFoEingabe *dlg = OpenInputDialog()) {
        dlg->raise();
        dlg->activateWindow();
    }
}

void showMessage(MsgKind kind, const QString &text, bool stay)
{
    if (runtime::ProgramIsEnding()) return;
    const MsgStyle style = StyleOf(kind);
    const QString shownText = withLineBreaks(text);
    if (!haveGui()) {
        runtime::LogWrite(style.logKind, shownText);
        return;
    }
    MsgState &s = state();
    TFoMsg *w = ensureWindow();
    w->timer().stop();
    w->addMessage(kind, shownText, stay);
    w->place(s.placeX, s.placeY); // after sizing: the window grows with several messages
    const quint64 mine = ++s.shown;
    // Logged before events run: a message shown from inside them comes after this one in the
    // log as on screen.
    runtime::LogWrite(style.logKind, shownText);
    if (!w->isVisible()) w->show();
    w->raise();
    if (kind == MsgKind::Error) QCoreApplication::processEvents();
    bringOpenDialogToFront();
    QCoreApplication::processEvents();
    // A message shown meanwhile has set the timer its own way.
    if (stay || mine != s.shown || runtime::ProgramIsEnding() || !s.window) return;
    s.window->timer().start(s.displayTimeMs);
}

void showShutdown()
{
    const QString text = Translate(QStringLiteral("Programm wird beendet"));
    if (!haveGui()) {
        runtime::LogWrite(StyleOf(MsgKind::Shutdown).logKind, text);
        return;
    }
    MsgState &s = state();
    TFoMsg *w = ensureWindow();
    w->timer().stop();
    ++s.shown;
    w->setMessage(MsgKind::Shutdown, text);
    if (!w->isVisible()) w->show();
    w->raise();
    bringOpenDialogToFront();
    runtime::LogWrite(StyleOf(MsgKind::Shutdown).logKind, text);
    QCoreApplication::processEvents();
}

} // namespace

void MsgModuleStart()
{
    MsgState &s = state();
    s.placeX =
        runtime::ParamReadInteger(QStringLiteral("programm"), QStringLiteral("FehlerAnzeige_X"), 0);
    s.placeY =
        runtime::ParamReadInteger(QStringLiteral("programm"), QStringLiteral("FehlerAnzeige_Y"), 0);
}

void SetMsgDisplayTime(int ms)
{
    state().displayTimeMs = ms < 0 ? 0 : ms;
}

int MsgDisplayTime()
{
    return state().displayTimeMs;
}

void SetMsgPlacement(int x, int y)
{
    state().placeX = x;
    state().placeY = y;
}

void MsgError(const QString &text, bool stay)
{
    if (runtime::ProgramIsEnding()) return;
    if (postedToUiThread([text, stay] { showMessage(MsgKind::Error, text, stay); })) return;
    showMessage(MsgKind::Error, text, stay);
}

void MsgInfo(const QString &text)
{
    if (runtime::ProgramIsEnding()) return;
    if (postedToUiThread([text] { showMessage(MsgKind::Info, text, false); })) return;
    showMessage(MsgKind::Info, text, false);
}

void MsgHide()
{
    if (runtime::ProgramIsEnding()) return;
    if (postedToUiThread([] { MsgHide(); })) return;
    MsgState &s = state();
    if (!s.window) return;
    s.window->letAllGo();
    s.window->timer().start(s.displayTimeMs);
}

bool MsgInfoInstead(const QString &shown, const QString &text)
{
    if (runtime::ProgramIsEnding() || !haveGui()) return false;
    MsgState &s = state();
    const QString shownText = withLineBreaks(text);
    if (!s.window || !s.window->replaceStaying(withLineBreaks(shown), MsgKind::Info, shownText))
        return false;
    ++s.shown;
    runtime::LogWrite(StyleOf(MsgKind::Info).logKind, shownText);
    s.window->timer().start(s.displayTimeMs);
    return true;
}

void MsgShutdown()
{
    runtime::ProgramEnding.store(true, std::memory_order_release);
    if (postedToUiThread([] { showShutdown(); })) return;
    showShutdown();
}

TFoMsg *MsgWindow()
{
    return state().window;
}

TFoMsg *CreateMsgWindow()
{
    return haveGui() ? ensureWindow() : nullptr;
}

} // namespace dialogs

namespace
{
void makePostOffice()
{
    QCoreApplication *app = QCoreApplication::instance();
    auto *office = new dialogs::MsgPost(app);
    QObject::connect(app, &QObject::destroyed, [] {
        const std::lock_guard lock(dialogs::gOfficeLock);
        dialogs::gOffice = nullptr; // before the application deletes it as its child
    });
    const std::lock_guard lock(dialogs::gOfficeLock);
    dialogs::gOffice = office;
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(makePostOffice)

#include "msgapi.moc"
