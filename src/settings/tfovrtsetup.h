#pragma once
// The settings dialog "Einstellungen VRT900": display colours and shading (applied to the curve
// display as they are chosen), the files a stored series gets, sample rates and capture times,
// the maximum detection. "übernehmen + zuück" or End takes everything over and stores it; Esc
// closes without taking over.
#include "dialogs/toolwindow.h"

#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QPushButton;
class QSlider;
class QSpinBox;

namespace settings
{

class ColorPicker;
class FiguresGroup;

// What the dialog needs from the modules above it; wired by the program. Missing ones are
// skipped.
struct SetupHooks {
    std::function<void()> applyChartSettings; // the curve display takes the record's colours
    std::function<void()> saveChartSettings;  // writes the chart definition file
    std::function<double()> sampleRateDC, sampleRateAC; // Hz, as the acquisition uses them
    std::function<void(double dc, double ac)> setSampleRates;
    std::function<QString()> dataPath; // the current data folder
    std::function<void()> figureSettingsChanged; // the element figures take section Kennwerte
};

class TFoVRTSetup : public dialogs::ToolWindow
{
    Q_OBJECT
public:
    static const QStringList SampleRates; // the pick lists' entries, Hz

    explicit TFoVRTSetup(QWidget *parent = nullptr);
    ~TFoVRTSetup() override;

    void setHooks(SetupHooks hooks) { hooks_ = std::move(hooks); }

    // Fills the controls from the settings (each time the dialog is shown).
    void fill();
    // "übernehmen + zuück": false when a sample rate is not a whole number (nothing stored).
    bool takeOver();
    bool loading() const { return loading_; }
    // g in red, green and blue ANDed with the colour.
    static qint32 maskedColour(qint32 colour, int grey);

    // Controls, named as the settings they edit.
    QCheckBox *CheckSchusszeigen = nullptr, *checkIntensitaet = nullptr, *Checkfastpen = nullptr;
    QSlider *Edithelligkeit = nullptr;
    QFrame *Panel1 = nullptr, *Panel2 = nullptr;
    ColorPicker *EditFarbeFastpen = nullptr, *EDITFarbeDCansteigend = nullptr,
                *EditFarbeDCabfallend = nullptr, *EditFarbeAC = nullptr, *EditFarbeSkalax = nullptr,
                *EditFarbeKennlinie = nullptr, *EditfarbeSkalay = nullptr,
                *EditFarbePanel = nullptr, *editFarbeGrenzwerte = nullptr,
                *EditFarbeScope = nullptr, *EditFarbecursor = nullptr, *EditFarbeGrid = nullptr;
    QCheckBox *CheckTiteleingeben = nullptr, *checkdateiautomatik = nullptr,
              *CheckSpeichernalsjpg = nullptr, *checkSpeichernletztesBild = nullptr,
              *checkspeichernalsxls = nullptr, *SpeichernalsCRV = nullptr;
    QComboBox *EditSamplefreqDC = nullptr, *EditSamplefreqAC = nullptr,
              *EditMaxwerterkennung = nullptr;
    QSpinBox *EdittimeDC = nullptr, *EditTimeAC = nullptr;
    QPushButton *CloseBtn = nullptr;
    FiguresGroup *Kennwerte = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Source { Other, Fastpen, Intensitaet };
    void Farbenaendern(Source source);
    void updatePreviews();
    void buildDarstellung(QWidget *box);
    void buildDatenablage(QWidget *box);
    void buildSamplerate(QWidget *box);

    SetupHooks hooks_;
    bool loading_ = false;
    bool filtering_ = false;
};

} // namespace settings
