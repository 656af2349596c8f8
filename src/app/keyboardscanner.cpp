#include "app/keyboardscanner.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace app
{

KeyboardScanner::KeyboardScanner(std::function<void(const QString &)> scanned, QObject *parent)
    : QObject(parent), scanned_(std::move(scanned))
{
    holdTimer_.setSingleShot(true);
    holdTimer_.setTimerType(Qt::PreciseTimer);
    holdTimer_.setInterval(HoldMs);
    connect(&holdTimer_, &QTimer::timeout, this, &KeyboardScanner::holdExpired);
}

KeyboardScanner::~KeyboardScanner()
{
    if (qApp) qApp->removeEventFilter(this);
}

void KeyboardScanner::install()
{
    qApp->installEventFilter(this);
}

bool KeyboardScanner::burstKey(const QKeyEvent *ke)
{
    if (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // A key the keyboard map has no symbol for: a scanner's character the map lacks.
    if (ke->key() == 0 || ke->key() == Qt::Key_unknown) return true;
    const QString t = ke->text();
    return t.size() >= 1 && t.size() <= 2 && !t.at(0).isNull() && t.at(0).unicode() >= 0x20 &&
           t.at(0).unicode() != 0x7F;
}

void KeyboardScanner::holdExpired()
{
    if (settling_) {
        expiredWhileSettling_ = true;
        return;
    }
    // After the thread was busy for longer than HoldMs, the rest of the burst may be waiting
    // behind this timer. Let it in first: its keys come through the filter, go on with the burst
    // (the timer starts again) or end it; only when none came are the held keys a person's.
    settling_ = true;
    do {
        expiredWhileSettling_ = false;
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    } while (expiredWhileSettling_);
    settling_ = false;
    if (!holdTimer_.isActive() && !held_.empty()) release();
}

void KeyboardScanner::release()
{
    holdTimer_.stop();
    std::vector<Held> held = std::move(held_);
    held_.clear();
    times_.clear();
    text_.clear();
    replaying_ = true;
    for (Held &h : held)
        if (h.target) QCoreApplication::sendEvent(h.target, h.event.get());
    replaying_ = false;
}

bool KeyboardScanner::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (replaying_ || (type != QEvent::KeyPress && type != QEvent::ShortcutOverride))
        return QObject::eventFilter(watched, event);
    auto *ke = static_cast<QKeyEvent *>(event);
    // Only where a key is delivered first: the window system's event, not its way up.
    if (!event->spontaneous()) return QObject::eventFilter(watched, event);
    const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
    if (type == QEvent::ShortcutOverride) {
        // A held character must not fire a shortcut on its way in either.
        if (burstKey(ke) || (enter && !held_.empty())) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    // The shift a scanner presses for a capital belongs to the burst; it does nothing alone.
    switch (ke->key()) {
    case Qt::Key_Shift:
    case Qt::Key_CapsLock:
    case Qt::Key_AltGr:
        return QObject::eventFilter(watched, event);
    default:
        break;
    }
    const qint64 t = qint64(ke->timestamp());
    if (burstKey(ke)) {
        if (!held_.empty() && !production::BurstMayContinue(times_.back(), t, rule_)) release();
        held_.push_back(
            {watched, std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent *>(ke->clone()))});
        times_.push_back(t);
        // A character that came without its symbol stands as U+FFFD: the ID check refuses it,
        // nothing is dropped unseen.
        text_ += ke->text().isEmpty() ? QString(QChar(QChar::ReplacementCharacter)) : ke->text();
        holdTimer_.start();
        return true;
    }
    if (enter && !held_.empty() && production::IsScanBurst(times_, t, rule_)) {
        const QString text = text_;
        holdTimer_.stop();
        held_.clear();
        times_.clear();
        text_.clear();
        if (scanned_) scanned_(text);
        return true;
    }
    // Any other key: what was held is a person's and goes first.
    if (!held_.empty()) release();
    return QObject::eventFilter(watched, event);
}

} // namespace app
