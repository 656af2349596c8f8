/*
 * Adds an ID field and a hidden verdict board at the top of the given panel and ties both to an
 * ElementIdentity. Typed text goes to the identity on Enter or when the field loses focus. The
 * identity's idChanged signal writes the taken ID back into the field, so the field shows the ID
 * in use. The board shows the last series' verdict with that series' ID, and a new ID or a new
 * series hides it again.
 */
#include "app/elementpanel.h"

#include "app/elementidentity.h"
#include "chart/verdictdisplay.h"
#include "core/sharedstate.h"
#include "dialogs/translate.h"
#include "dialogs/windowtexts.h"

#include <QBoxLayout>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace app
{

ElementPanel::ElementPanel(QWidget *panel, ElementIdentity *identity, QWidget *focusAfter)
    : QObject(panel), identity_(identity), focusAfter_(focusAfter)
{
    box_ = new QGroupBox(dialogs::Translate(QStringLiteral("&Prüfling")), panel);
    box_->setObjectName(QStringLiteral("PrueflingBox"));
    auto *column = new QVBoxLayout(box_);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    field_ = new QLineEdit(box_);
    field_->setObjectName(QStringLiteral("Pruefling"));
    dialogs::KeepText(field_);
    field_->setToolTip(dialogs::Translate(
        QStringLiteral("Seriennummer des Prüflings (Scanner oder Eingabe, Enter übernimmt)")));
    column->addWidget(field_);
    board_ = new QLabel(box_);
    board_->setObjectName(QStringLiteral("Prueflingsurteil"));
    dialogs::KeepText(board_);
    board_->setAlignment(Qt::AlignCenter);
    board_->setWordWrap(true);
    board_->setAutoFillBackground(true);
    {
        QFont f = board_->font();
        f.setBold(true);
        f.setPixelSize(22);
        board_->setFont(f);
    }
    board_->hide();
    column->addWidget(board_);
    // With another layout, or with none, the box is not added to any layout.
    if (auto *panelColumn = qobject_cast<QBoxLayout *>(panel->layout()))
        panelColumn->insertWidget(0, box_);

    field_->installEventFilter(this);
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        commitTyped();
        // Taken: back to the commands. Refused: the text stays for correcting.
        if (field_->text() == identity_->current().elementId && focusAfter_)
            focusAfter_->setFocus(Qt::OtherFocusReason);
    });
    connect(identity_, &ElementIdentity::idChanged, this, [this](const QString &id) {
        field_->setText(id);
        // A new or cleared ID hides the board, so an old verdict is never shown next to a new ID.
        clearVerdict();
    });
    // A starting series also hides the previous verdict.
    connect(identity_, &ElementIdentity::seriesContextTaken, this, &ElementPanel::clearVerdict);
}

void ElementPanel::commitTyped()
{
    const QString text = field_->text();
    // Unchanged text is not offered again, so pressing Enter and then leaving the field logs the
    // ID only once.
    if (text == identity_->current().elementId) return;
    if (text.isEmpty())
        identity_->clearId();
    else
        identity_->offerId(text, production::StartSource::Key);
}

bool ElementPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != field_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // While the field is edited its letters are text, not command keys; as for the other
        // input fields a modal question taking the activation does not end the editing.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason)
            core::Editing.store(event->type() == QEvent::FocusIn, std::memory_order_release);
        // Leaving the field without Enter: what it holds is offered too, a refused text goes
        // back to the ID in use (the refusal said why).
        if (event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason &&
            static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
            commitTyped();
            // Set back only when the offer was refused, so a taken ID stays as typed.
            if (field_->text() != identity_->current().elementId)
                field_->setText(identity_->current().elementId);
        }
    }
    // The event is never swallowed; the field still handles its focus itself.
    return QObject::eventFilter(watched, event);
}

void ElementPanel::seriesEnded(analysis::Verdict v)
{
    const QString id = identity_->series().elementId;
    // With no ID and no verdict there is nothing to show, so the board hides.
    if (id.isEmpty() && v == analysis::Verdict::None) return clearVerdict();
    // None shows an em dash here, as in VerdictText.
    const QString verdict =
        v == analysis::Verdict::None ? QStringLiteral("—") : analysis::VerdictText(v);
    // With an ID the board shows two lines, the verdict above the ID.
    board_->setText(id.isEmpty() ? verdict : verdict + u'\n' + id);
    QPalette p = board_->palette();
    // The background colour follows the verdict, including None.
    p.setColor(QPalette::Window, chart::VerdictDisplay::background(v));
    board_->setPalette(p);
    board_->show();
}

void ElementPanel::clearVerdict()
{
    board_->clear();
    board_->hide();
}

} // namespace app
