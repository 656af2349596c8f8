#pragma once
// The "Prüfling" block at the head of the parameter panel: the field with the element's ID (typed
// by hand, or filled by a scan wherever the focus is) and, after a series, its verdict large with
// the ID, readable from a distance until the next scan or start. UI thread only.
#include "analysis/referencecompare.h"

#include <QObject>

class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace app
{

class ElementIdentity;

class ElementPanel : public QObject
{
    Q_OBJECT
public:
    // Puts the block at the top of the panel's column; after Enter in the field the keyboard
    // goes to focusAfter, where the command keys act again.
    ElementPanel(QWidget *panel, ElementIdentity *identity, QWidget *focusAfter);

    // The series ended with this verdict (None: nothing to judge): shown with the series' ID.
    void seriesEnded(analysis::Verdict v);
    // A new scan or start: the last element's verdict goes.
    void clearVerdict();

    QLineEdit *field() const { return field_; }
    QLabel *verdictBoard() const { return board_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commitTyped();

    ElementIdentity *identity_;
    QWidget *focusAfter_;
    QGroupBox *box_ = nullptr;
    QLineEdit *field_ = nullptr;
    QLabel *board_ = nullptr;
};

} // namespace app
