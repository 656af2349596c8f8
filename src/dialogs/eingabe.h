#pragma once
// The modal input and question dialog behind AskInput, AskYesNo, AskWarning and ShowNotice.
// It sizes itself to its prompt on first activation and stays on the screen.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dialogs
{

class TFoEingabe : public QDialog
{
    Q_OBJECT
public:
    enum class Mode { Input, YesNo, Warning, Notice };

    // Layout in client pixels as the dialog is made, before it sizes itself.
    static constexpr int InitialClientWidth = 472;
    static constexpr int InitialClientHeight = 154;
    static constexpr int MinOuterWidth = 476; // the whole window, frame included
    static constexpr int MinOuterHeight = 120;
    static constexpr int LabelLeft = 11;
    static constexpr int LabelTop = 10;
    static constexpr int WarningLabelLeft = 80;
    static constexpr int PictureLeft = 15;
    static constexpr int PictureTop = 10;
    static constexpr int EditWidth = 454;
    static constexpr int EditHeight = 26;
    static constexpr int ButtonWidth = 119;
    static constexpr int ButtonHeight = 35;
    static constexpr int ButtonGap = 8;
    static constexpr int EscLeft = 204; // as made; OK sits ButtonGap to its right
    static constexpr int ButtonRightMargin =
        InitialClientWidth - (EscLeft + 2 * ButtonWidth + ButtonGap);
    static constexpr int ButtonBottomMargin = 10;
    // No client area is narrower than the buttons need.
    static constexpr int MinButtonClientWidth = EscLeft + 2 * ButtonWidth + 30;

    explicit TFoEingabe(QWidget *parent = nullptr);
    ~TFoEingabe() override;

    // Title, captions, default button and contents for one operation.
    void setup(Mode mode, const QString &text, const QString &value = QString());

    Mode mode() const { return mode_; }
    QString value() const;
    // The prompt as handed to the label, with "<BR>" for each line break.
    QString prompt() const { return prompt_; }

    QLabel *label() const { return Label1; }
    QLineEdit *textField() const { return StrEdit; }
    QPushButton *okButton() const { return OKBtn; }
    QPushButton *escButton() const { return ESCBtn; }
    QLabel *warningPicture() const { return Warnschild; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void FormActivate();
    void FormPaint();
    bool StrEditKeyDown(QKeyEvent *e);
    void FormClose();
    QSize frameExtra() const;

    QLabel *Label1 = nullptr;
    QLabel *Warnschild = nullptr;
    QLineEdit *StrEdit = nullptr;
    QPushButton *ESCBtn = nullptr;
    QPushButton *OKBtn = nullptr;
    Mode mode_ = Mode::Input;
    QString prompt_;
    bool firstActivation_ = true;
};

// The dialog on screen (set at its first activation, cleared when it closes), or nullptr.
TFoEingabe *OpenInputDialog();

// Where the dialog ends up: each edge moved back onto the screen, the right and bottom
// edges last, so that a window larger than the screen keeps its close button reachable.
QRect MoveOntoScreen(QRect window, const QRect &screen);

// "<BR>" in any letter case as a line break of the label's plain text.
QString MarkupToPlainText(const QString &markup);

} // namespace dialogs
