#pragma once
// Language selection: the current language, the language window "Sprachauswahl" with the
// list of language files and their locale data, and the switch of every window's texts.
//
// The window is created once by the start-up (CreateLanguageWindow) and lives until the end;
// from then on Translate looks texts up in the current language file and adds the texts it
// does not find there, so the file collects every text the program has shown.
#include "dialogs/langmanager.h"

#include <QDialog>
#include <functional>
#include <memory>

class QPushButton;
class QTableWidget;

namespace dialogs
{

class TZrTranslator : public QDialog
{
    Q_OBJECT
public:
    enum Column { ColName, ColLcid, ColAbbreviation, ColCharset, ColCurrency, ColCodepage };

    explicit TZrTranslator(const QString &languageFolder, QWidget *parent = nullptr);
    ~TZrTranslator() override;

    dialogs::LangManager &manager() { return *manager_; }
    std::shared_ptr<dialogs::LangManager> sharedManager() const { return manager_; }

    // One header row plus one row per language file, filled from the locale data.
    void fillGrid();
    // LCID of a grid row (0 for "Native" and for rows without a locale; -1 for no row).
    int rowLcid(int row) const;
    void selectLcid(int lcid);
    int selectedLcid() const;

    QTableWidget *Localesview = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *ESCBtn = nullptr;

private:
    std::shared_ptr<dialogs::LangManager> manager_;
};

// Start-up: creates the window with its language folder (the resource folder) and installs
// the lookup behind Translate. A second call replaces the window.
TZrTranslator *CreateLanguageWindow(const QString &languageFolder);
void DestroyLanguageWindow(); // Translate returns texts unchanged again
TZrTranslator *LanguageWindow();

// Makes lcid the current language and switches every window's texts to it.
void SetLanguage(int lcid);
int CurrentLanguage();
int CurrentCharset(); // character set of the current language
// Shows the language window; a different choice becomes the language and is stored in the
// program INI ("PROGRAMM", "Language"). True when the language changed.
bool ChooseLanguage();

// Called after every language change, on the UI thread (the chart's series titles).
void SetLanguageChangedHook(std::function<void(int lcid)> fn);

// Before the language window exists (the command line's answers): Translate looks texts up in
// the compiled-in file of lcid, read only; 0 (or a language not shipped) ends that lookup.
void UseShippedLanguage(int lcid);

// The language files shipped with the program (compiled in) that the folder lacks are copied
// there; a file the station has already is never replaced. Returns the names copied.
QStringList InstallShippedLanguageFiles(const QString &folder);

} // namespace dialogs
