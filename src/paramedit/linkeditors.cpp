/*
 * Builds the two custom inline editors. DirEdit is a frameless line edit with a "…" button that
 * opens a folder chooser. SpinEdit is a spin box that keeps its value only as text and steps it as
 * a 64-bit whole number. Both offer text() and setText(), so the delegate can read and fill them
 * like a plain line edit.
 */
#include "paramedit/linkeditors.h"

#include "dialogs/translate.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <limits>

namespace paramedit
{

DirEdit::DirEdit(QWidget *parent) : QWidget(parent)
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    button_ = new QToolButton(this);
    button_->setText(QStringLiteral("…"));
    button_->setToolTip(dialogs::Translate(QStringLiteral("Ordner wählen")));
    // The button takes no focus, so clicking it leaves the text field focused. setFocusProxy below
    // sends focus given to the whole widget into that field.
    button_->setFocusPolicy(Qt::NoFocus);
    lay->addWidget(edit_, 1);
    lay->addWidget(button_);
    setFocusProxy(edit_);
    setAutoFillBackground(true);
    connect(button_, &QToolButton::clicked, this, &DirEdit::choose);
}

QString DirEdit::text() const
{
    return edit_->text();
}

void DirEdit::setText(const QString &text)
{
    edit_->setText(text);
}

void DirEdit::choose()
{
    // Raised around the modal chooser so that the focus loss it causes is not taken as the end of
    // the edit.
    choosing_ = true;
    // A field that names no existing folder opens the chooser at its default place.
    const QString start = QDir(edit_->text()).exists() ? edit_->text() : QString();
    const QString chosen = QFileDialog::getExistingDirectory(
        this, dialogs::Translate(QStringLiteral("Ordner wählen")), start);
    choosing_ = false;
    // Cancelling yields an empty text, which leaves the field as it was.
    if (!chosen.isEmpty()) edit_->setText(QDir::toNativeSeparators(chosen));
    edit_->setFocus();
}

SpinEdit::SpinEdit(QWidget *parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setFrame(false);
}

QString SpinEdit::text() const
{
    return lineEdit()->text();
}

void SpinEdit::setText(const QString &text)
{
    lineEdit()->setText(text);
}

void SpinEdit::stepBy(int steps)
{
    bool ok = false;
    // Text that is not a whole number (empty, a lone "-", or beyond the 64-bit range) steps from
    // 0, so "abc" stepped up once becomes "1".
    const qlonglong v = lineEdit()->text().toLongLong(&ok);
    qlonglong next = ok ? v : 0;
    // Saturate rather than wrap at the ends of the range.
    if (steps > 0 && next > std::numeric_limits<qlonglong>::max() - steps)
        next = std::numeric_limits<qlonglong>::max();
    else if (steps < 0 && next < std::numeric_limits<qlonglong>::min() - steps)
        next = std::numeric_limits<qlonglong>::min();
    else
        next += steps;
    lineEdit()->setText(QString::number(next));
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    // Both arrows stay enabled all the time, since the value has no bounds short of the 64-bit
    // range.
    return StepUpEnabled | StepDownEnabled;
}

QValidator::State SpinEdit::validate(QString &input, int &) const
{
    // Accepts any mix of "+", "-" and digits. Whether the mix forms a number is left to stepBy,
    // which starts from 0 when it does not.
    for (const QChar c : input)
        if (c != u'+' && c != u'-' && !(c >= u'0' && c <= u'9')) return QValidator::Invalid;
    return QValidator::Acceptable;
}

} // namespace paramedit
