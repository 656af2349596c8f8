/*
 * Builds the Kennwerte group as a grid of line edits, one per INI key, and moves texts between
 * them and the figure settings. fill shows the record's raw texts unparsed. takeOver collects them
 * in the same order and leaves all checking and storing to SaveFigureSettings.
 */
#include "settings/figuresgroup.h"

#include "settings/figuresettings.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace settings
{

FiguresGroup::FiguresGroup(QWidget *parent) : QGroupBox(QStringLiteral("Kennwerte"), parent)
{
    setObjectName(QStringLiteral("GroupKennwerte"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    auto edit = [this](const QString &key) {
        auto *e = new QLineEdit(this);
        // Object names follow the keys, for example "EditUBeiIrefMin".
        e->setObjectName(QStringLiteral("Edit") + key);
        e->setFixedWidth(62);
        return e;
    };
    auto label = [this](const char *text) { return new QLabel(QString::fromUtf8(text), this); };

    // Where the figures are taken: two pairs side by side.
    const char *const targetCaptions[4] = {"Iref", "Ialpha1", "Ialpha2", "ULeck"};
    for (int k = 0; k < 4; ++k) {
        targets[size_t(k)] = edit(FigureTargetKey(k));
        // Iref and ULeck on the left, the alpha currents on the right.
        const int row = k == 0 || k == 1 ? 0 : 1;
        // This puts Iref at row 0 column 0, Ialpha1 at row 0 column 2, Ialpha2 at row 1 column 2
        // and ULeck at row 1 column 0. Each edit sits right of its caption.
        const int col = k == 0 || k == 3 ? 0 : 2;
        grid->addWidget(label(targetCaptions[k]), row, col);
        grid->addWidget(targets[size_t(k)], row, col + 1);
    }
    // Limits: one row per figure.
    grid->addWidget(label("Min"), 2, 1);
    grid->addWidget(label("Max"), 2, 2);
    const char *const figureCaptions[FigureLimitCount] = {"U bei Iref", "I Leck", "Alpha", "R dyn"};
    for (int f = 0; f < FigureLimitCount; ++f) {
        // Figure rows start at 3, below the two target rows and the Min / Max headings of row 2.
        grid->addWidget(label(figureCaptions[f]), 3 + f, 0);
        for (bool max : {false, true}) {
            QLineEdit *e = edit(FigureLimitKey(f, max));
            // Index 2f holds Min and 2f + 1 holds Max, the order SaveFigureSettings expects.
            limits[size_t(2 * f + (max ? 1 : 0))] = e;
            grid->addWidget(e, 3 + f, max ? 2 : 1);
        }
    }
}

void FiguresGroup::fill()
{
    const FigureSettings &s = figureSettings();
    for (size_t k = 0; k < targets.size(); ++k)
        targets[k]->setText(s.targetTexts[k]);
    for (size_t k = 0; k < limits.size(); ++k)
        limits[k]->setText(s.limitTexts[k]);
}

bool FiguresGroup::takeOver(QString *why)
{
    std::array<QString, 4> t;
    std::array<QString, 2 * FigureLimitCount> l;
    for (size_t k = 0; k < t.size(); ++k)
        t[k] = targets[k]->text();
    for (size_t k = 0; k < l.size(); ++k)
        l[k] = limits[k]->text();
    return SaveFigureSettings(t, l, why);
}

} // namespace settings
