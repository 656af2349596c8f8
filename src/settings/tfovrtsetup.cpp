/*
 * Implements the settings window, whose constructor lays out four groups side by side and connects
 * their controls. Each show runs fill, which copies the program settings and the hooks' rates into
 * the controls while loading_ mutes reactions. Display changes go live through Farbenaendern,
 * which updates the record and asks the chart to apply them without touching the INI. takeOver
 * validates rates and figure texts, stores everything in record and INI, hides the window and
 * signals the acquisition. While shown, an application-wide event filter maps Esc to hide and End
 * to takeOver.
 */
#include "settings/tfovrtsetup.h"

#include "core/sharedstate.h"
#include "dialogs/translate.h"
#include "runtime/environment.h"
#include "runtime/hooks.h"
#include "runtime/programini.h"
#include "runtime/strings.h"
#include "settings/colorpicker.h"
#include "settings/figuresgroup.h"
#include "settings/programsettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

namespace settings
{
namespace
{
// A whole number as the platform's integer conversion reads it: blanks around it, an optional
// sign, decimal digits, within 32 bits.
bool parseWholeNumber(const QString &text, qint32 *out)
{
    // Trimming first lets blanks around the number pass, as in " 312500 ".
    const QString t = text.trimmed();
    bool ok = false;
    const qint32 v = t.toInt(&ok, 10);
    // A blank left inside the trimmed text refuses it whatever toInt says; out is written only on
    // success.
    if (!ok || t.contains(u' ')) return false;
    *out = v;
    return true;
}

QString rateText(double hz)
{
    // The edit shows the rate as FloatToStrGeneral formats it; a rate not in SampleRates still
    // appears, because the boxes are editable.
    return runtime::FloatToStrGeneral(hz);
}
} // namespace

// Offered in both rate boxes; any other whole number may be typed in.
const QStringList TFoVRTSetup::SampleRates = {
    QStringLiteral("5000000"), QStringLiteral("2500000"), QStringLiteral("2000000"),
    QStringLiteral("1250000"), QStringLiteral("1000000"), QStringLiteral("625000"),
    QStringLiteral("500000"),  QStringLiteral("312500"),  QStringLiteral("250000"),
    QStringLiteral("156250"),  QStringLiteral("100000"),  QStringLiteral("78125"),
    QStringLiteral("50000"),   QStringLiteral("25000"),   QStringLiteral("10000")};

TFoVRTSetup::TFoVRTSetup(QWidget *parent)
    : dialogs::ToolWindow(QStringLiteral("TFoVRTSetup"), QStringLiteral("Einstellungen VRT900"),
                          parent)
{
    setCentredPlacement(1060, 246);
    setSwallowKeys(false);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    auto *darstellung = new QGroupBox(QStringLiteral("Darstellung"), this);
    darstellung->setObjectName(QStringLiteral("GroupDarstellung"));
    darstellung->setFixedWidth(416);
    auto *datenablage = new QGroupBox(QStringLiteral("Datenablage"), this);
    datenablage->setObjectName(QStringLiteral("GroupDatenablage"));
    auto *samplerate = new QGroupBox(QStringLiteral("Samplerate"), this);
    samplerate->setObjectName(QStringLiteral("GroupSamplerate"));
    samplerate->setFixedWidth(199);
    row->addWidget(darstellung);
    // Only the storage group stretches, since the display and sample rate groups have fixed
    // widths.
    row->addWidget(datenablage, 1);
    row->addWidget(samplerate);
    // Kept as a member so fill and takeOver can reach the figures group.
    Kennwerte = new FiguresGroup(this);
    row->addWidget(Kennwerte);
    buildDarstellung(darstellung);
    buildDatenablage(datenablage);
    buildSamplerate(samplerate);
}

TFoVRTSetup::~TFoVRTSetup()
{
    // If the window is destroyed while shown, hideEvent has not removed the application-wide
    // filter, so it is removed here.
    if (filtering_) qApp->removeEventFilter(this);
}

void TFoVRTSetup::buildDarstellung(QWidget *box)
{
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    auto check = [box](const char *name, const char *caption) {
        auto *c = new QCheckBox(QString::fromUtf8(caption), box);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    auto picker = [box](const char *name) {
        auto *p = new ColorPicker(box);
        p->setObjectName(QLatin1String(name));
        return p;
    };

    CheckSchusszeigen = check("CheckSchusszeigen", "Schussbild");
    checkIntensitaet = check("checkIntensitaet", "Intensität");
    Checkfastpen = check("Checkfastpen", "Fastpen");
    Edithelligkeit = new QSlider(Qt::Horizontal, box);
    Edithelligkeit->setObjectName(QStringLiteral("Edithelligkeit"));
    // The slider holds 256 - HelligkeitMaximal, so 0..255 here means 256..1 in the record.
    Edithelligkeit->setRange(0, 255);
    Panel1 = new QFrame(box);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel2 = new QFrame(box);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    for (QFrame *p : {Panel1, Panel2}) {
        p->setFixedSize(18, 18);
        p->setFrameShape(QFrame::Box);
        // Without automatic fill, the palette colour set by updatePreviews would not be painted.
        p->setAutoFillBackground(true);
    }
    EditFarbeFastpen = picker("EditFarbeFastpen");

    grid->addWidget(CheckSchusszeigen, 0, 0);
    grid->addWidget(checkIntensitaet, 0, 1);
    auto *shade = new QHBoxLayout;
    shade->addWidget(Edithelligkeit, 1);
    shade->addWidget(Panel1);
    shade->addWidget(Panel2);
    grid->addLayout(shade, 0, 2, 1, 2);
    grid->addWidget(Checkfastpen, 1, 0);
    grid->addWidget(EditFarbeFastpen, 1, 1);

    const struct {
        ColorPicker **field;
        const char *name, *caption;
    } pickers[] = {{&EDITFarbeDCansteigend, "EDITFarbeDCansteigend", "DC ansteigend"},
                   {&EditFarbeDCabfallend, "EditFarbeDCabfallend", "DC abfallend"},
                   {&EditFarbeAC, "EditFarbeAC", "AC"},
                   {&EditFarbeSkalax, "EditFarbeSkalax", "Skala Spannung"},
                   {&EditFarbeKennlinie, "EditFarbeKennlinie", "Kennlinie"},
                   {&EditfarbeSkalay, "EditfarbeSkalay", "Skala Strom"},
                   {&EditFarbePanel, "EditFarbePanel", "Scoperahmen"},
                   {&editFarbeGrenzwerte, "editFarbeGrenzwerte", "Grenzwerte"},
                   {&EditFarbeScope, "EditFarbeScope", "Scope"},
                   {&EditFarbecursor, "EditFarbecursor", "Cursor"},
                   {&EditFarbeGrid, "EditFarbeGrid", "Grid"}};
    int i = 0;
    for (const auto &p : pickers) {
        *p.field = picker(p.name);
        // Two pickers go in each row from row 2, caption left of picker: i 5 (Skala Strom) lands
        // in row 4, with the caption in column 2 and the picker in column 3.
        const int r = 2 + i / 2, c = (i % 2) * 2;
        grid->addWidget(new QLabel(QString::fromUtf8(p.caption), box), r, c);
        grid->addWidget(*p.field, r, c + 1);
        ++i;
    }

    // Every colour acts when chosen; the two DC colours also on any change.
    for (ColorPicker *p :
         {EditFarbeFastpen, EDITFarbeDCansteigend, EditFarbeDCabfallend, EditFarbeAC,
          EditFarbeSkalax, EditFarbeKennlinie, EditfarbeSkalay, EditFarbePanel, editFarbeGrenzwerte,
          EditFarbeScope, EditFarbecursor, EditFarbeGrid})
        connect(p, &ColorPicker::colourChosen, this, [this] { Farbenaendern(Source::Other); });
    // These two also react to values set by the program, so their previews follow setValue; during
    // fill, loading_ stops the rest of Farbenaendern.
    for (ColorPicker *p : {EDITFarbeDCansteigend, EditFarbeDCabfallend})
        connect(p, &ColorPicker::colourChanged, this, [this] { Farbenaendern(Source::Other); });
    // clicked fires only for the operator, not for setChecked, so fill calls Farbenaendern itself
    // for these two boxes.
    connect(checkIntensitaet, &QCheckBox::clicked, this,
            [this] { Farbenaendern(Source::Intensitaet); });
    connect(Checkfastpen, &QCheckBox::clicked, this, [this] { Farbenaendern(Source::Fastpen); });
    connect(CheckSchusszeigen, &QCheckBox::clicked, this, [this] { Farbenaendern(Source::Other); });
    // valueChanged also fires for the setValue in fill, where loading_ stops it.
    connect(Edithelligkeit, &QSlider::valueChanged, this, [this] { Farbenaendern(Source::Other); });
}

void TFoVRTSetup::buildDatenablage(QWidget *box)
{
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(6, 4, 6, 4);
    auto check = [box, column](const char *name, const char *caption) {
        auto *c = new QCheckBox(QString::fromUtf8(caption), box);
        c->setObjectName(QLatin1String(name));
        column->addWidget(c);
        return c;
    };
    CheckTiteleingeben = check("CheckTiteleingeben", "Titeleingabe beim Speichern");
    checkdateiautomatik = check("checkdateiautomatik", "Dateinamem automatisch");
    CheckSpeichernalsjpg = check("CheckSpeichernalsjpg", "Speichern Bild ohne Kurve");
    checkSpeichernletztesBild = check("checkSpeichernletztesBild", "Speichern Bild mit Kurve");
    checkspeichernalsxls = check("checkspeichernalsxls", "Speichern als XLS");
    // The curve file is always written; only the INI can switch it off.
    SpeichernalsCRV = check("SpeichernalsCRV", "Speichern als CRV");
    // Checked and disabled, so this box changes neither the record nor the INI.
    SpeichernalsCRV->setChecked(true);
    SpeichernalsCRV->setEnabled(false);
    column->addStretch(1);
}

void TFoVRTSetup::buildSamplerate(QWidget *box)
{
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(6, 4, 6, 4);
    auto rate = [box](const char *name) {
        auto *c = new QComboBox(box);
        c->setObjectName(QLatin1String(name));
        c->setEditable(true);
        // NoInsert keeps typed rates out of the list.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->addItems(SampleRates);
        // Only a placeholder until fill sets the hooks' rates.
        c->setCurrentText(QStringLiteral("312500"));
        return c;
    };
    auto time = [box](const char *name, int max) {
        auto *s = new QSpinBox(box);
        s->setObjectName(QLatin1String(name));
        // Stored times outside 5..max are clamped when fill sets them, and takeOver then stores
        // the clamped value: an AC time of 30 becomes 25.
        s->setRange(5, max);
        return s;
    };
    EditSamplefreqDC = rate("EditSamplefreqDC");
    EdittimeDC = time("EdittimeDC", 15);
    EditSamplefreqAC = rate("EditSamplefreqAC");
    EditTimeAC = time("EditTimeAC", 25);
    grid->addWidget(new QLabel(QStringLiteral("DC "), box), 0, 0);
    grid->addWidget(EditSamplefreqDC, 0, 1);
    grid->addWidget(EdittimeDC, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("ms"), box), 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("AC "), box), 1, 0);
    grid->addWidget(EditSamplefreqAC, 1, 1);
    grid->addWidget(EditTimeAC, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("ms"), box), 1, 3);

    EditMaxwerterkennung = new QComboBox(box);
    EditMaxwerterkennung->setObjectName(QStringLiteral("EditMaxwerterkennung"));
    // The item order is the MAxMethode number 0..3, which fill and takeOver use directly as the
    // index.
    EditMaxwerterkennung->addItems({QStringLiteral("automatisch"), QStringLiteral("geometrisch"),
                                    QStringLiteral("Spannung"), QStringLiteral("Strom")});
    grid->addWidget(new QLabel(QStringLiteral("Maximalwerterkennung "), box), 2, 0, 1, 4);
    grid->addWidget(EditMaxwerterkennung, 3, 0, 1, 4);

    CloseBtn = new QPushButton(QStringLiteral("übernehmen + zuück"), box);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setAutoDefault(false);
    grid->addWidget(CloseBtn, 4, 0, 1, 4);
    grid->setRowStretch(5, 1);
    // The result is ignored; on failure takeOver has already shown its message, and the window
    // stays open.
    connect(CloseBtn, &QPushButton::clicked, this, [this] { takeOver(); });
}

qint32 TFoVRTSetup::maskedColour(qint32 colour, int grey)
{
    // The grey level is repeated in all three bytes as a mask: grey 127 gives 0x7F7F7F, so white
    // 0xFFFFFF shows as 0x7F7F7F and black stays black.
    const qint32 g = grey + 256 * grey + 65536 * grey;
    return colour & g;
}

void TFoVRTSetup::updatePreviews()
{
    // The previews use the slider's raw value as the grey level.
    const int g = Edithelligkeit->value();
    const struct {
        QFrame *panel;
        ColorPicker *picker;
    } previews[] = {{Panel1, EDITFarbeDCansteigend}, {Panel2, EditFarbeDCabfallend}};
    for (const auto &p : previews) {
        QPalette pal = p.panel->palette();
        // Each panel shows its DC colour masked by that grey level.
        pal.setColor(QPalette::Window, ColorPicker::toQColor(maskedColour(p.picker->value(), g)));
        p.panel->setPalette(pal);
    }
}

void TFoVRTSetup::fill()
{
    // loading_ lets the change signals fired below pass Farbenaendern without writing into the
    // record.
    loading_ = true;
    ProgramSettings &ps = programSettings();
    // Without a hook, the rate shown is 312500, the boxes' initial text.
    const double dc = hooks_.sampleRateDC ? hooks_.sampleRateDC() : 312500;
    const double ac = hooks_.sampleRateAC ? hooks_.sampleRateAC() : 312500;
    EditSamplefreqDC->setCurrentText(rateText(dc));
    EditSamplefreqAC->setCurrentText(rateText(ac));
    EdittimeDC->setValue(ps.ZeitDCms.load());
    EditTimeAC->setValue(ps.ZeitACms.load());
    // A stored method outside 0..3 selects nothing.
    EditMaxwerterkennung->setCurrentIndex(ps.MAxMethode.load());

    CheckSchusszeigen->setChecked(ps.Schussbild);
    // Setting a box counts as clicking it: the later of the two wins when both are stored on.
    checkIntensitaet->setChecked(ps.Helligkeitverwenden);
    Farbenaendern(Source::Intensitaet);
    Checkfastpen->setChecked(ps.Usefastpen);
    Farbenaendern(Source::Fastpen);
    CheckTiteleingeben->setChecked(ps.Titeleingeben);
    checkdateiautomatik->setChecked(ps.DateiAutomatik);
    CheckSpeichernalsjpg->setChecked(ps.SpeichernalsJpg);
    checkSpeichernletztesBild->setChecked(ps.SpeichernletztesBild);
    checkspeichernalsxls->setChecked(ps.SpeichernalsXLS);
    // Always on, whatever the INI holds.
    SpeichernalsCRV->setChecked(true);

    EditFarbeFastpen->setValue(ps.FarbeFastpen);
    EDITFarbeDCansteigend->setValue(ps.FarbeDCansteigend);
    EditFarbeDCabfallend->setValue(ps.FarbeDCabfallend);
    EditFarbeAC->setValue(ps.FarbeAC);
    EditFarbeSkalax->setValue(ps.FarbeSkalaX);
    EditFarbeKennlinie->setValue(ps.FarbeKennlinie);
    EditfarbeSkalay->setValue(ps.FarbeSkalay);
    EditFarbePanel->setValue(ps.FarbeScopepanel);
    editFarbeGrenzwerte->setValue(ps.FarbeGrenzwerte);
    EditFarbeScope->setValue(ps.Farbescope);
    EditFarbecursor->setValue(ps.FarbeCursor);
    EditFarbeGrid->setValue(ps.FarbeGrid);
    // The inverse of 256 - value in Farbenaendern and takeOver: HelligkeitMaximal 127 puts the
    // slider at 129. A stored 0 is clamped to 255 by the slider and comes back as 1.
    Edithelligkeit->setValue(256 - ps.HelligkeitMaximal);

    Kennwerte->fill();
    // The previews are drawn once here, because Farbenaendern returned early during loading.
    updatePreviews();
    loading_ = false;
}

// Source tells which box the operator touched, so that box wins the fast pen / shading exclusion;
// Source::Other only refreshes.
void TFoVRTSetup::Farbenaendern(Source source)
{
    // Fast pen and shading are never on together; this holds while filling too.
    if (source == Source::Fastpen && Checkfastpen->isChecked()) checkIntensitaet->setChecked(false);
    if (source == Source::Intensitaet && checkIntensitaet->isChecked())
        Checkfastpen->setChecked(false);
    if (loading_) return;

    updatePreviews();
    ProgramSettings &ps = programSettings();
    // Only the record changes here; the INI is written by takeOver alone.
    ps.Helligkeitverwenden = checkIntensitaet->isChecked();
    ps.Usefastpen = Checkfastpen->isChecked();
    ps.FarbeGrenzwerte = editFarbeGrenzwerte->value();
    ps.FarbeSkalaX = EditFarbeSkalax->value();
    ps.FarbeSkalay = EditfarbeSkalay->value();
    ps.FarbeScopepanel = EditFarbePanel->value();
    ps.Farbescope = EditFarbeScope->value();
    ps.FarbeGrid = EditFarbeGrid->value();
    ps.FarbeDCansteigend = EDITFarbeDCansteigend->value();
    ps.FarbeDCabfallend = EditFarbeDCabfallend->value();
    ps.FarbeAC = EditFarbeAC->value();
    ps.HelligkeitMaximal = qint16(256 - Edithelligkeit->value());
    ps.FarbeFastpen = EditFarbeFastpen->value();
    ps.FarbeCursor = EditFarbecursor->value();
    // FarbeKennlinie and Schussbild wait for the take-over.
    if (hooks_.applyChartSettings) hooks_.applyChartSettings();
}

// Each check below returns false before anything is stored; once step 2 begins, every remaining
// step runs.
bool TFoVRTSetup::takeOver()
{
    // 1. Both rates must be whole numbers, or nothing is taken over.
    qint32 dc = 0, ac = 0;
    // The DC box is checked first, so its message is the one shown when both are unreadable.
    for (const auto &[box, out] :
         {std::pair{EditSamplefreqDC, &dc}, std::pair{EditSamplefreqAC, &ac}}) {
        if (!parseWholeNumber(box->currentText(), out)) {
            // The translated text has its %s filled with the rate as typed, untrimmed.
            const QString text =
                dialogs::Translate(QStringLiteral("'%s' ist kein gültiger Integerwert"))
                    .replace(QLatin1String("%s"), box->currentText());
            runtime::ShowMessageBox(QCoreApplication::applicationName(), text,
                                    {QStringLiteral("OK")});
            return false;
        }
    }

    // The figures' texts must all be readable too; they are stored with the other settings.
    QString figuresWhy;
    // On success this has already written the changed figure texts to the INI, before the steps
    // below.
    if (!Kennwerte->takeOver(&figuresWhy)) {
        runtime::ShowMessageBox(QCoreApplication::applicationName(),
                                dialogs::Translate(QStringLiteral("Kennwerte: ")) + figuresWhy,
                                {QStringLiteral("OK")});
        return false;
    }

    // 2. Into the settings record and the scope settings.
    ProgramSettings &ps = programSettings();
    // The rates go only to the hook here; without one they are still written to the INI below.
    if (hooks_.setSampleRates) hooks_.setSampleRates(double(dc), double(ac));
    ps.ZeitDCms = qint32(EdittimeDC->value());
    ps.ZeitACms = qint32(EditTimeAC->value());
    ps.Schussbild = CheckSchusszeigen->isChecked();
    ps.Helligkeitverwenden = checkIntensitaet->isChecked();
    ps.Usefastpen = Checkfastpen->isChecked();
    ps.Titeleingeben = CheckTiteleingeben->isChecked();
    ps.DateiAutomatik = checkdateiautomatik->isChecked();
    ps.SpeichernalsJpg = CheckSpeichernalsjpg->isChecked();
    ps.SpeichernletztesBild = checkSpeichernletztesBild->isChecked();
    ps.SpeichernalsXLS = checkspeichernalsxls->isChecked();
    ps.HelligkeitMaximal = qint16(256 - Edithelligkeit->value());
    ps.FarbeFastpen = EditFarbeFastpen->value();
    ps.FarbeDCansteigend = EDITFarbeDCansteigend->value();
    ps.FarbeDCabfallend = EditFarbeDCabfallend->value();
    ps.FarbeAC = EditFarbeAC->value();
    ps.FarbeSkalaX = EditFarbeSkalax->value();
    ps.FarbeKennlinie = EditFarbeKennlinie->value();
    ps.FarbeSkalay = EditfarbeSkalay->value();
    ps.FarbeScopepanel = EditFarbePanel->value();
    ps.FarbeGrenzwerte = editFarbeGrenzwerte->value();
    ps.Farbescope = EditFarbeScope->value();
    ps.FarbeCursor = EditFarbecursor->value();
    ps.FarbeGrid = EditFarbeGrid->value();
    // A stored method outside the list selects nothing; it then stays as it is.
    if (EditMaxwerterkennung->currentIndex() >= 0)
        ps.MAxMethode = EditMaxwerterkennung->currentIndex();

    // 3. Stored, in this order and with these spellings.
    using runtime::ParamWriteBool;
    using runtime::ParamWriteInteger;
    const QString A = QStringLiteral("ADCSetup"), P = QStringLiteral("Programm");
    ParamWriteInteger(A, QStringLiteral("SamplefreqAC"), ac);
    ParamWriteInteger(A, QStringLiteral("SamplefreqDC"), dc);
    ParamWriteInteger(A, QStringLiteral("ZeitDCms"), ps.ZeitDCms.load());
    ParamWriteInteger(A, QStringLiteral("ZeitACms"), ps.ZeitACms.load());
    // The data path comes from the hook when there is one, and otherwise from the environment.
    runtime::ParamWriteString(QStringLiteral("Path"), QStringLiteral("Datapath"),
                              hooks_.dataPath ? hooks_.dataPath() : runtime::env().Datapath);
    ParamWriteBool(P, QStringLiteral("DateiAutomatik"), ps.DateiAutomatik);
    ParamWriteBool(P, QStringLiteral("TitelEingeben"), ps.Titeleingeben);
    ParamWriteBool(P, QStringLiteral("SpeichernAlsJPG"), ps.SpeichernalsJpg);
    ParamWriteBool(P, QStringLiteral("SpeichernAlsXLS"), ps.SpeichernalsXLS);
    ParamWriteBool(P, QStringLiteral("SpeichernletztesBild"), ps.SpeichernletztesBild);
    // No control here shows this value, so the record's current state, set by the main window's
    // switch, is written.
    ParamWriteBool(P, QStringLiteral("Kennlinieanzeigen"), ps.KennlinieAnzeigen.load());
    ParamWriteInteger(P, QStringLiteral("HelligkeitMaximal"), ps.HelligkeitMaximal);
    ParamWriteBool(P, QStringLiteral("Helligkeitverwenden"), ps.Helligkeitverwenden);
    ParamWriteBool(P, QStringLiteral("useFastpen"), ps.Usefastpen);
    ParamWriteBool(P, QStringLiteral("Schussbild"), ps.Schussbild);
    const std::pair<const char *, qint32> colours[] = {{"FarbeDCansteigend", ps.FarbeDCansteigend},
                                                       {"FarbeDCabfallend", ps.FarbeDCabfallend},
                                                       {"FarbeAC", ps.FarbeAC},
                                                       {"FarbeGrenzwerte", ps.FarbeGrenzwerte},
                                                       {"FarbeCursor", ps.FarbeCursor},
                                                       {"FarbeFastpen", ps.FarbeFastpen},
                                                       {"FarbeSkalaX", ps.FarbeSkalaX},
                                                       {"FarbeSkalaY", ps.FarbeSkalay},
                                                       {"FarbeScopepanel", ps.FarbeScopepanel},
                                                       {"FarbeKennlinie", ps.FarbeKennlinie},
                                                       {"Farbescope", ps.Farbescope},
                                                       {"FarbeGrid", ps.FarbeGrid}};
    // Written in the table's order, each under its key as spelled there.
    for (const auto &[key, value] : colours)
        ParamWriteInteger(P, QLatin1String(key), value);
    ParamWriteInteger(P, QStringLiteral("MAxMethode"), ps.MAxMethode.load());

    // 4.-6. Chart definition, the INI on disk, closed.
    if (hooks_.saveChartSettings) hooks_.saveChartSettings();
    // A single flush after all writes puts the INI on disk.
    runtime::FlushProgramIni();
    // Hiding also removes the event filter, in hideEvent.
    hide();

    // 7. The acquisition applies rates and times before its next scan; the display follows.
    if (!runtime::ProgramEnding.load(std::memory_order_acquire)) {
        // A thread that reads this flag with acquire order and sees true also sees the stores made
        // above.
        core::ScopeSetupChanged.store(true, std::memory_order_release);
        if (hooks_.applyChartSettings) hooks_.applyChartSettings();
        if (hooks_.figureSettingsChanged) hooks_.figureSettingsChanged();
    }
    return true;
}

void TFoVRTSetup::showEvent(QShowEvent *e)
{
    // Each show discards unsaved edits by refilling the controls from the record.
    fill();
    // The window sees Esc and End before any of its controls.
    if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
    ToolWindow::showEvent(e);
}

void TFoVRTSetup::hideEvent(QHideEvent *e)
{
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
    ToolWindow::hideEvent(e);
}

bool TFoVRTSetup::eventFilter(QObject *watched, QEvent *event)
{
    // ShortcutOverride is handled as well, so no shortcut can claim Esc or End first.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    // Events of other windows pass untouched.
    if (!watched->isWidgetType() || static_cast<QWidget *>(watched)->window() != this) return false;
    const auto *k = static_cast<QKeyEvent *>(event);
    if (k->key() != Qt::Key_Escape && k->key() != Qt::Key_End) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept(); // no shortcut takes these keys from the window
        // Returning false lets the event go on; once accepted, it comes back as a KeyPress,
        // handled below.
        return false;
    }
    // Esc only hides; End takes over like the button and leaves the window open if that fails.
    if (k->key() == Qt::Key_Escape)
        hide();
    else
        takeOver();
    // Consumed, so the focused control never sees the key.
    return true;
}

} // namespace settings
