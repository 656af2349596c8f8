/*
 * Shows a small always-on-top busy window with a page flying between two folders, and runs a job
 * on a worker thread while the UI thread keeps handling events. One form at a time lives behind a
 * guarded pointer: ShowBusy creates it when needed, retitles it, starts the player and centres it
 * on first show, and HideBusy stops and hides it. RunWhileBusy puts the two around the job.
 */
#include "dialogs/busyanimation.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <atomic>
#include <cmath>
#include <thread>

namespace dialogs
{
namespace
{
// QPointer becomes null once the form is deleted, so CreateBusyForm then makes a new one and
// BusyForm returns null.
QPointer<TANIForm> gForm;

void drawFolder(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(QColor(96, 72, 0), 1));
    p.setBrush(QColor(240, 200, 80));
    QPainterPath tab;
    tab.addRect(r.left(), r.top(), r.width() * 0.4, r.height() * 0.2);
    p.drawPath(tab);
    p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.15, r.width(), r.height() * 0.85));
}

void drawPage(QPainter &p, const QPointF &centre, double tilt)
{
    p.save();
    p.translate(centre);
    p.rotate(tilt);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-8, -10, 16, 20));
    p.setPen(QPen(QColor(0, 0, 128), 1));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(-5, -6 + 4 * i), QPointF(5, -6 + 4 * i));
    p.restore();
}
} // namespace

BusyPlayer::BusyPlayer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Player"));
    setFixedSize(272, 60);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 128)); // teal
    setPalette(pal);
    timer_.setInterval(FrameMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        frame_ = (frame_ + 1) % FrameCount;
        update();
    });
}

bool BusyPlayer::open(int n)
{
    stop();
    // Numbers outside 1 to 8 store 0; the return value tells the caller whether the player counts
    // as loaded.
    animation_ = n >= 1 && n <= 8 ? n : 0;
    frame_ = 0;
    update();
    return isLoaded();
}

void BusyPlayer::play()
{
    if (!isLoaded()) return;
    frame_ = 0;
    timer_.start();
    update();
}

void BusyPlayer::stop()
{
    timer_.stop();
}

void BusyPlayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawFolder(p, QRectF(16, 18, 44, 34));
    drawFolder(p, QRectF(212, 18, 44, 34));
    if (!isLoaded()) return;
    // The page leaves the left folder, flies in an arc and drops into the right one.
    const double t = double(frame_) / double(FrameCount - 1);
    const QPointF at(44 + t * 184, 34 - std::sin(t * M_PI) * 22);
    drawPage(p, at, -20 + 40 * t);
}

TANIForm::TANIForm(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TANIForm"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    setPalette(pal);
    Player = new BusyPlayer(this);
    Player->move(0, 0);
    Player->hide();
    setFixedSize(Player->size());
}

TANIForm *CreateBusyForm()
{
    if (!gForm) gForm = new TANIForm;
    return gForm;
}

TANIForm *BusyForm()
{
    return gForm;
}

void DestroyBusyForm()
{
    delete gForm.data();
}

void ShowBusy(const QString &title, int n)
{
    TANIForm *f = CreateBusyForm();
    BusyPlayer *player = f->player();
    player->stop();
    player->hide();
    f->setWindowTitle(title);
    // From 9 upward only the title changes with the player hidden; a form not yet shown stays
    // hidden.
    if (n >= 9) return;
    player->open(n);
    player->show();
    f->setFixedSize(player->width(), player->y() + player->height());
    player->play();
    QCoreApplication::processEvents();
    if (!f->isVisible()) {
        if (const QScreen *s = QGuiApplication::primaryScreen()) {
            QRect g = f->frameGeometry();
            g.moveCenter(s->availableGeometry().center());
            f->move(g.topLeft());
        }
        f->show();
    }
    // repaint paints at once, and the second processEvents lets the first frame reach the screen
    // before the caller goes on.
    f->repaint();
    QCoreApplication::processEvents();
}

void HideBusy()
{
    TANIForm *f = BusyForm();
    if (!f) return;
    f->player()->stop();
    f->player()->hide();
    f->player()->rewind();
    f->hide();
}

} // namespace dialogs

namespace dialogs
{

void RunWhileBusy(const QString &title, int n, const std::function<void()> &job)
{
    ShowBusy(title, n);
    // done and ui live on this stack; the join below keeps the worker from outliving them.
    std::atomic<bool> done{false};
    QAbstractEventDispatcher *ui = QAbstractEventDispatcher::instance(QThread::currentThread());
    std::thread worker([&] {
        job();
        // The flag carries the job's results; the wake-up only ends the UI thread's wait.
        done.store(true, std::memory_order_release);
        if (ui) ui->wakeUp();
    });
    // WaitForMoreEvents sleeps until an event or the worker's wakeUp arrives, so the loop neither
    // spins nor misses the job's end.
    while (!done.load(std::memory_order_acquire))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    worker.join();
    HideBusy();
}

} // namespace dialogs
