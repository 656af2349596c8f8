/*
 * Translates the panel window's German texts to English through a fixed table when the station's
 * program INI selects code 1033. stationLanguage reads that code, setPanelLanguage stores the
 * choice in a flag for the whole file, and panelText checks the flag on every call. English
 * lookups use a hash built once from kTexts. A text not in the table falls back to its German form
 * and is appended to a file when VRT900_SIM_MISSING_TEXTS names one. Texts asked for before
 * setPanelLanguage stay German, since each returned QString is fixed.
 */
#include "paneltexts.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

namespace sim
{

namespace
{

// A lookup finds the English only when the caller's German matches byte for byte, %1 placeholders
// included.
struct Entry {
    const char *german;
    const char *english;
};

// German (as the window writes it, UTF-8) and its English.
const Entry kTexts[] = {
    {"Bedienpanel (Simulator)", "Operator panel (simulator)"},
    {"Strom: Bereich | Limit", "Current: range | limit"},
    {"Spannung: Bereich | Limit", "Voltage: range | limit"},
    {"Messrate | Element", "Rate | element"},
    {"Sollwert | Startwert | Schritte", "Setpoint | start value | steps"},
    {"drücken", "push"},
    {"Handler", "Handler"},
    {"Verriegelung geschlossen", "Interlock closed"},
    {"START halten", "Hold START"},
    {"Ein START-Impuls von 100 ms", "A START pulse of 100 ms"},
    {"Verbindung getrennt", "Link cut"},
    {"Knopf %1 eine Raste zurück (%1-1)", "Knob %1 one click back (%1-1)"},
    {"Knopf %1 drücken: anderer Wert (%1)", "Push knob %1: the other value (%1)"},
    {"Knopf %1 eine Raste vor (%1+1)", "Knob %1 one click on (%1+1)"},
    {"S  Start / Stopp", "S  Start / Stop"},
    {"Taste S: Messreihe starten oder stoppen", "Key S: start or stop a series"},
    {"Taste F: die F-Tasten-Belegung des Programms", "Key F: the program's F key assignment"},
    {"Element", "Element"},
    {"Aus", "Off"},
    {"Knopf C Raste für Raste bis Element \"%1\"", "Knob C click by click to element \"%1\""},
    {"Prüfgerät: –", "Test unit: –"},
    {"Vorführung abspielen", "Play the demonstration"},
    {"Der Skript-Bediener stellt 2 kV, 1 mA, Element \"1 +\" ein und startet eine "
     "Autostart-Messreihe",
     "The scripted operator sets 2 kV, 1 mA, element \"1 +\" and starts an autostart series"},
    {"Bereit.", "Ready."},
    {"Nicht gesendet: %1 (%2)", "Not sent: %1 (%2)"},
    {"Simulator: %1", "Simulator: %1"},
    {"Gesendet: %1", "Sent: %1"},
    {"Vorführung nicht gestartet: %1", "Demonstration not started: %1"},
    {"Vorführung läuft …", "Demonstration running …"},
    {"Simulator antwortet nicht: %1", "The simulator does not answer: %1"},
    {"Prüfgerät: %1 · %2 · %3 · Element \"%4\" · Sollwert %5 %",
     "Test unit: %1 · %2 · %3 · element \"%4\" · setpoint %5 %"},
    {" · misst, %1 V", " · measuring, %1 V"},
    {" · steht", " · idle"},
    // The rate: one half-wave of every N is measured.
    {"1 aus %1", "1 of %1"},
    {"Vorführung: %1", "Demonstration: %1"},
    {"Vorführung beendet: das Programm hat die Messreihe gestoppt.",
     "Demonstration finished: the program has stopped the series."},
    {"Vorführung abgebrochen: %1", "Demonstration aborted: %1"},
    {"Element \"%1\" wird mit Knopf C eingestellt …", "Setting element \"%1\" with knob C …"},
    {"Element \"%1\" nicht erreicht: %2", "Element \"%1\" not reached: %2"},
    {"Knopf C stellt die Messrate.", "knob C sets the rate."},
    {"Knopf C hat weder das Element noch die Messrate verstellt.",
     "knob C moved neither the element nor the rate."},
    {"die Messrate kam nicht zurück.", "the rate did not come back."},
    {"Element \"%1\" eingestellt.", "Element \"%1\" set."},
};

// Written only by setPanelLanguage and read by panelText and panelInEnglish.
bool gEnglish = false;

const QHash<QString, QString> &english()
{
    // Built on first use; initialising a function-local static is thread-safe in C++11. For a
    // duplicate German key, the later English wins because insert replaces the value.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const Entry &e : kTexts)
            t.insert(QString::fromUtf8(e.german), QString::fromUtf8(e.english));
        return t;
    }();
    return table;
}

void noteMissing(const QString &german)
{
    // The mutex serialises appends from several threads to the one file. The variable is read on
    // every call, so an unset or empty name turns logging off.
    static QMutex lock;
    const QString path = qEnvironmentVariable("VRT900_SIM_MISSING_TEXTS");
    if (path.isEmpty()) return;
    QMutexLocker l(&lock);
    QFile f(path);
    // Each miss is appended as its own line, so a text asked for twice is written twice.
    if (f.open(QIODevice::Append)) f.write(german.toUtf8() + '\n');
}

} // namespace

int stationLanguage(const QString &stationDir)
{
    QFile f(stationDir + QStringLiteral("/Config/TALVEK.INI"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    bool inProgramm = false;
    // Only one to nine digits match, so the value always fits in an int; signs, inner spaces or
    // other characters give 0.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
    for (const QByteArray &raw : f.readAll().split('\n')) {
        // Latin-1 decoding accepts any byte, and trimmed() also drops the CR of CRLF lines.
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith(u'[')) {
            // Every section header resets the flag, so a Language key in any other section is
            // skipped.
            inProgramm = line.compare(QStringLiteral("[PROGRAMM]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inProgramm || eq < 0 ||
            line.left(eq).trimmed().compare(QStringLiteral("Language"), Qt::CaseInsensitive) != 0)
            continue;
        const QString value = line.mid(eq + 1).trimmed();
        // The first Language key in PROGRAMM decides even when it is no number: "Language = 1033"
        // gives 1033, while "Language=en" gives 0 and ends the search.
        return number.match(value).hasMatch() ? value.toInt() : 0;
    }
    return 0;
}

void setPanelLanguage(int lcid)
{
    // Any other code, 0 included, selects German.
    gEnglish = lcid == 1033;
}

bool panelInEnglish()
{
    return gEnglish;
}

QString panelText(const char *german)
{
    const QString text = QString::fromUtf8(german);
    // A text with no ASCII letter, such as the element names "1 +" or "~", comes back as it is,
    // needs no table entry and is never logged.
    if (!gEnglish || !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) return text;
    const auto it = english().constFind(text);
    if (it != english().constEnd()) return *it;
    noteMissing(text);
    return text;
}

} // namespace sim
