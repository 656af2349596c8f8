#pragma once
// The inline editors of two link kinds that Qt has no widget for: a folder field with its
// chooser, and a number field that steps a whole number of any length.
#include <QAbstractSpinBox>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace paramedit
{

class DirEdit : public QWidget
{
    Q_OBJECT
public:
    explicit DirEdit(QWidget *parent = nullptr);
    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return edit_; }
    QToolButton *chooseButton() const { return button_; }
    // True while the folder chooser is open: losing the focus to it does not end the edit.
    bool choosing() const { return choosing_; }
    // Opens the folder chooser, starting in the folder of the field.
    void choose();

private:
    QLineEdit *edit_;
    QToolButton *button_;
    bool choosing_ = false;
};

class SpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
public:
    explicit SpinEdit(QWidget *parent = nullptr);
    QString text() const;
    void setText(const QString &text);
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString &input, int &pos) const override;
};

} // namespace paramedit
