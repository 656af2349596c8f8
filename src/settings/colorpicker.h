#pragma once
// A colour picker offering the platform's standard colour list, plus one entry for a colour of
// the operator's own ("Benutzerdefiniert ..."), which also holds a stored colour that is not in
// the list. Colours are INI values: red + 256 * green + 65536 * blue.
#include <QComboBox>

namespace settings
{

class ColorPicker : public QComboBox
{
    Q_OBJECT
public:
    static constexpr int StandardCount = 16;

    explicit ColorPicker(QWidget *parent = nullptr);

    qint32 value() const;
    // Shows the colour; one outside the list goes to the custom entry.
    void setValue(qint32 colour);

    static QColor toQColor(qint32 colour);
    static qint32 fromQColor(const QColor &c);

signals:
    // The operator chose a colour (from the list or through the colour dialog).
    void colourChosen(qint32 colour);
    // Any change of the shown colour, also by the program.
    void colourChanged(qint32 colour);

private:
    void chooseCustom();
    int customIndex() const { return StandardCount; }
    void setCustom(qint32 colour);
    int lastIndex_ = 0;
};

} // namespace settings
