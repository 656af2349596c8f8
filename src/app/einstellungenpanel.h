#pragma once
// The right-hand panel of the main window that shows the nine test parameters. The fields are
// display only: the knobs of the operator panel and the test unit's answers change the values.
#include <QWidget>
#include <array>

class QLabel;
class QLineEdit;

namespace app
{

enum class ParamField {
    Strombereich,
    Stromlimit,
    Spannungsbereich,
    Spannungslimit,
    Messrate,
    Messelement,
    SollwertSpannung,
    StartwertSpannung,
    SchrittweiteSpannung,
};
inline constexpr int ParamFieldCount = 9;

// The labels of the setpoint group, whose colour shows the setpoint mode.
enum class SetpointLabel { Manuell, Autostart, Schritte };

class Einstellungen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PanelWidth = 177;
    static constexpr int FieldFontPixels = 19;

    explicit Einstellungen(QWidget *parent = nullptr);

    QLineEdit *field(ParamField f) const { return fields_[int(f)]; }
    QLabel *setpointLabel(SetpointLabel l) const { return setpointLabels_[int(l)]; }

    // The rate and the element are shown in the current language (again at a switch).
    void setFieldText(ParamField f, const QString &text);
    // Selected: black background; otherwise grey. The text stays lime either way.
    void setFieldSelected(ParamField f, bool selected);
    void setLabelSelected(SetpointLabel l, bool selected);

    static QColor selectedColor();
    static QColor unselectedColor();
    static QColor textColor();

protected:
    void changeEvent(QEvent *e) override;

private:
    QLineEdit *makeField(ParamField f, const QString &name);

    std::array<QLineEdit *, ParamFieldCount> fields_{};
    std::array<QLabel *, 3> setpointLabels_{};
};

} // namespace app
