/*
 * Runs the language selection: a dialog listing a LangManager's language files with their locale
 * data, plus global state for the current language, its character set and the chart editor's text
 * choice. CreateLanguageWindow installs a lookup over the window's manager, so translations come
 * from the current language file and missing texts are written into it. UseShippedLanguage instead
 * installs a read-only lookup over a compiled-in file. SetLanguage updates that state, Qt's
 * language and the chart's language, then retranslates the windows, sends LanguageChange and calls
 * the hook.
 */
#include "dialogs/tzrtranslator.h"

#include "dialogs/locales.h"
#include "dialogs/qttexts.h"
#include "dialogs/translate.h"
#include "dialogs/windowtexts.h"
#include "runtime/atomicfile.h"
#include "runtime/inistore.h"
#include "runtime/programini.h"
#include "runtime/strings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>

static void initLanguageResources()
{
    // Registers the compiled-in language resources; it is called before each access to ":/lang".
    Q_INIT_RESOURCE(languages);
}

namespace dialogs
{
namespace
{
// Guarded, so LanguageWindow returns null once the window has been deleted.
QPointer<TZrTranslator> gWindow;
int gCurrentLanguage = 1031;
int gCurrentCharset = 0;
// The chart editor's text language. The section filter set in CreateLanguageWindow reads it and
// skips the chart editor section while it equals GermanPrimaryLanguage.
int gEditorTexts = GermanPrimaryLanguage;
std::function<void(int)> gChangedHook;

const QString ChartEditorSection = QStringLiteral("ChartEditor1");

// Program texts: section "Global"; window captions: the window's section. A text missing in
// the file is shown as it is and added under its key.
// The language files trim their values, so a text composed of pieces ("Die Datei " + name)
// keeps the blanks at its ends from the German original.
QString withEdgeBlanksOf(const QString &original, const QString &stored)
{
    qsizetype lead = 0, trail = 0;
    // Counts the blanks at each end of the original. The trailing count stops at the leading ones,
    // so an all-blank original counts only as leading. For "  Die Datei " and the stored "The
    // file", the result is "  The file ". An end that already starts or ends with a blank gets
    // nothing added.
    while (lead < original.size() && original.at(lead) == u' ')
        ++lead;
    while (trail < original.size() - lead && original.at(original.size() - 1 - trail) == u' ')
        ++trail;
    QString out = stored;
    if (lead > 0 && !out.startsWith(u' ')) out.prepend(QString(lead, u' '));
    if (trail > 0 && !out.endsWith(u' ')) out.append(QString(trail, u' '));
    return out;
}

SectionTranslatorFn lookupIn(std::shared_ptr<LangManager> manager)
{
    return [manager](const QString &section, const QString &text) {
        const QString key = runtime::TextToIdentifier(text);
        // A text that yields no key is shown as it is and is never stored.
        if (key.isEmpty()) return text;
        const QString stored = manager->readValue(section, key);
        // An empty stored value counts as missing: the German text is written under the key, so
        // the file gathers every text shown. The lambda holds its own share of the manager, which
        // keeps the manager alive for lookups running after the window is deleted.
        if (!stored.isEmpty()) return withEdgeBlanksOf(text, stored);
        manager->writeValue(section, key, text);
        return text;
    };
}
} // namespace

TZrTranslator::TZrTranslator(const QString &languageFolder, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      manager_(std::make_shared<dialogs::LangManager>())
{
    setObjectName(QStringLiteral("TZrTranslator"));
    setWindowTitle(QStringLiteral("Sprachauswahl"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    resize(504, 242);

    Localesview = new QTableWidget(this);
    Localesview->setObjectName(QStringLiteral("Localesview"));
    Localesview->setColumnCount(6);
    Localesview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Localesview->setSelectionBehavior(QAbstractItemView::SelectRows);
    Localesview->setSelectionMode(QAbstractItemView::SingleSelection);
    Localesview->verticalHeader()->hide();
    const struct {
        const char *header;
        int width;
    } columns[] = {{"Sprache(Land)", 95}, {"LCID", 38},    {"Lng", 32},
                   {"Charset", 56},       {"Währung", 63}, {"Codepage", 207}};
    for (int c = 0; c < 6; ++c) {
        Localesview->setHorizontalHeaderItem(
            c, new QTableWidgetItem(QString::fromUtf8(columns[c].header)));
        Localesview->setColumnWidth(c, columns[c].width);
    }
    // A double-click accepts the dialog, as OK does, so ChooseLanguage reads the clicked row's
    // selection.
    connect(Localesview, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    ESCBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    ESCBtn->setObjectName(QStringLiteral("ESCBtn"));
    connect(ESCBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(ESCBtn);
    auto *column = new QVBoxLayout(this);
    column->addWidget(Localesview, 1);
    column->addLayout(buttons);

    // The folder has to be set before fillGrid, which reads the manager's language list.
    manager_->setLanguageFolder(languageFolder);
    fillGrid();
}

TZrTranslator::~TZrTranslator() = default;

void TZrTranslator::fillGrid()
{
    const QStringList names = manager_->languages();
    // clearContents drops the old cells but keeps the header items set in the constructor.
    Localesview->clearContents();
    Localesview->setRowCount(int(names.size()));
    for (int r = 0; r < names.size(); ++r) {
        const QString &name = names[r];
        QStringList cells(6);
        LocaleInfo info;
        bool ok = false;
        const int lcid = name.toInt(&ok);
        // A "native" file gets only its name and LCID 0. A numeric name is filled only when
        // FindLocale knows it and its number prints back as the same name, so "0031" stays blank.
        // Every other row keeps six empty cells, whose empty LCID selectLcid skips and rowLcid
        // reads as 0.
        if (name.compare(QLatin1String("native"), Qt::CaseInsensitive) == 0) {
            cells[ColName] = QStringLiteral("Native");
            cells[ColLcid] = QStringLiteral("0");
        } else if (ok && FindLocale(lcid, &info) && QString::number(info.lcid) == name) {
            cells = {info.name,         QString::number(info.lcid),
                     info.abbreviation, QString::number(info.charset),
                     info.currency,     QString::number(info.codepage)};
        }
        for (int c = 0; c < 6; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            Localesview->setItem(r, c, item);
        }
    }
}

int TZrTranslator::rowLcid(int row) const
{
    if (row < 0 || row >= Localesview->rowCount()) return -1;
    const QTableWidgetItem *item = Localesview->item(row, ColLcid);
    // An empty LCID text converts to 0.
    return item ? item->text().toInt() : 0;
}

void TZrTranslator::selectLcid(int lcid)
{
    // Clearing first means nothing stays selected when no row has lcid.
    Localesview->clearSelection();
    Localesview->setCurrentItem(nullptr);
    for (int r = 0; r < Localesview->rowCount(); ++r) {
        const QTableWidgetItem *item = Localesview->item(r, ColLcid);
        if (item && !item->text().isEmpty() && item->text().toInt() == lcid) {
            Localesview->selectRow(r);
            return;
        }
    }
}

int TZrTranslator::selectedLcid() const
{
    const QList<QTableWidgetItem *> sel = Localesview->selectedItems();
    if (sel.isEmpty()) return -1;
    // With single-row selection, the first selected cell gives the row.
    return rowLcid(sel.first()->row());
}

TZrTranslator *CreateLanguageWindow(const QString &languageFolder)
{
    // Any earlier window is deleted and its lookup removed first.
    DestroyLanguageWindow();
    gWindow = new TZrTranslator(languageFolder);
    SetSectionTranslator(lookupIn(gWindow->sharedManager()));
    InstallWindowTranslation();
    // Every section passes except the chart editor's, which is translated only while gEditorTexts
    // differs from GermanPrimaryLanguage.
    SetWindowSectionFilter([](const QString &section) {
        return section != ChartEditorSection || gEditorTexts != GermanPrimaryLanguage;
    });
    return gWindow;
}

void DestroyLanguageWindow()
{
    // The lookup is removed before the window is deleted, so from here on Translate returns texts
    // unchanged.
    SetSectionTranslator({});
    delete gWindow.data();
    gWindow = nullptr;
}

TZrTranslator *LanguageWindow()
{
    return gWindow;
}

void SetLanguage(int lcid)
{
    // Order matters here. The manager's language is set before the windows are translated from it,
    // and gEditorTexts is updated before TranslateAllWindows because the section filter reads it.
    gCurrentCharset = CharsetForLanguage(lcid);
    gCurrentLanguage = lcid;
    if (gWindow) gWindow->manager().setLanguage(QString::number(lcid));
    InstallQtTranslations(lcid);

    // Qt's fonts draw every script: the character set is kept for whoever asks, no font
    // needs it.
    const ChartLanguage chart = ChartLanguageFor(lcid);
    QSettings chartSettings(QStringLiteral("talvek"), QStringLiteral("vrt900-chart"));
    chartSettings.setValue(QStringLiteral("Editor/Language"), chart.primary);
    gEditorTexts = chart.editorTexts;

    TranslateAllWindows();
    // Texts a window composes itself (a status line, a plot's axis titles) are its own to
    // switch: every window and its children hear of the change at once.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        QEvent changed(QEvent::LanguageChange);
        // sendEvent delivers the event synchronously, so each top-level widget has handled it
        // before the hook runs.
        QCoreApplication::sendEvent(w, &changed);
    }
    if (gChangedHook) gChangedHook(lcid);
}

int CurrentLanguage()
{
    return gCurrentLanguage;
}

int CurrentCharset()
{
    return gCurrentCharset;
}

bool ChooseLanguage()
{
    if (!gWindow) return false;
    const int previous = CurrentLanguage();
    // The grid is re-read so language files added since start-up appear, and the current language
    // is preselected.
    gWindow->fillGrid(); // language files may have come since the start
    gWindow->selectLcid(previous);
    const int result = gWindow->exec();
    int chosen = previous;
    if (result == QDialog::Accepted) {
        const int row = gWindow->selectedLcid();
        // Cancel, no selection, or the current row keeps the previous language. A row without a
        // locale yields 0, the same as Native.
        if (row >= 0) chosen = row;
    }
    if (chosen == previous) return false;
    SetLanguage(chosen);
    // The choice is stored only after SetLanguage has switched everything.
    runtime::ParamWriteInteger(QStringLiteral("PROGRAMM"), QStringLiteral("Language"), chosen);
    return true;
}

void SetLanguageChangedHook(std::function<void(int)> fn)
{
    gChangedHook = std::move(fn);
}

void UseShippedLanguage(int lcid)
{
    initLanguageResources();
    QFile f(QStringLiteral(":/lang/%1.lng").arg(lcid));
    // An lcid of 0 or below, or no compiled-in file for it, removes any lookup, so texts come back
    // unchanged.
    if (lcid <= 0 || !f.open(QIODevice::ReadOnly)) {
        SetSectionTranslator({});
        return;
    }
    auto store = std::make_shared<runtime::IniStore>();
    store->loadBytes(f.readAll());
    // Read only: a text the file lacks is shown as it is, nothing is written.
    SetSectionTranslator([store](const QString &section, const QString &text) {
        const QString key = runtime::TextToIdentifier(text);
        const QString stored =
            key.isEmpty() ? QString() : store->value(section, key).value_or(QString());
        return stored.isEmpty() ? text : withEdgeBlanksOf(text, stored);
    });
}

QStringList InstallShippedLanguageFiles(const QString &folder)
{
    initLanguageResources();
    QStringList copied;
    if (folder.isEmpty()) return copied;
    // Creates the folder when it is absent; if that fails, the writes below fail too.
    QDir().mkpath(folder);
    const QStringList shipped = QDir(QStringLiteral(":/lang")).entryList(QDir::Files, QDir::Name);
    for (const QString &name : shipped) {
        const QString target = folder + runtime::PathSep + name;
        // An existing file is never overwritten. Unreadable sources and failed writes are skipped,
        // so only names that were written are returned.
        if (QFileInfo::exists(target)) continue;
        QFile src(QStringLiteral(":/lang/") + name);
        if (!src.open(QIODevice::ReadOnly)) continue;
        if (runtime::WriteFileAtomically(target, src.readAll())) copied.append(name);
    }
    return copied;
}

} // namespace dialogs
