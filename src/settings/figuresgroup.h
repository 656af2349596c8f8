#pragma once
// The settings dialog's group "Kennwerte": where the element figures are taken (Iref, Ialpha1,
// Ialpha2 as "50 %" of the current range or "0,5 mA", ULeck as "80 %" of UBeiIref or "1200 V")
// and each figure's limits Min / Max (empty: none). The texts are shown as the INI holds them.
#include <QGroupBox>
#include <array>

class QLineEdit;

namespace settings
{

class FiguresGroup : public QGroupBox
{
    Q_OBJECT
public:
    explicit FiguresGroup(QWidget *parent = nullptr);

    // The texts of the settings record.
    void fill();
    // Checks and stores every text; false with a German reason (nothing stored then).
    bool takeOver(QString *why);

    // Iref, Ialpha1, Ialpha2, ULeck; the limits Min, Max per figure (UBeiIref, ILeck, Alpha,
    // RDyn). Named after their INI keys.
    std::array<QLineEdit *, 4> targets{};
    std::array<QLineEdit *, 8> limits{};
};

} // namespace settings
