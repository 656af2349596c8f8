/*
 * Decides whether a typed value, key or section name can go into the INI file as it stands, and
 * shows the refusal when it cannot. EntryRefusal runs its checks in a fixed order: line breaks
 * first, then the 1252 code page, then the name rules for keys and sections. It returns only the
 * first notice that applies. AcceptEntry wraps it and shows that notice either at once or queued
 * on the application's event loop.
 */
#include "paramedit/entrycheck.h"

#include "dialogs/translate.h"
#include "runtime/hooks.h"
#include "runtime/inistore.h"
#include "runtime/programini.h"

#include <QCoreApplication>

namespace paramedit
{

std::optional<QString> EntryRefusal(EntryKind kind, const QString &text, const QString &key,
                                    const QString &fileName)
{
    using dialogs::Translate;
    const QString br = QStringLiteral("<BR>");
    // Every refusal ends with this sentence, set apart by a "<BR>" break in the notice markup.
    const QString notTaken = br + Translate(QStringLiteral("Die Eingabe wird nicht übernommen."));
    // A line break would end the line in the file: what follows it would become lines (and
    // sections) of their own.
    if (text.contains(u'\r') || text.contains(u'\n'))
        return Translate(QStringLiteral("Ein Zeilenumbruch kann in der INI-Datei nicht stehen.")) +
               notTaken;
    // For a value, the notice names the key it belongs to. For a key or section name, the typed
    // text itself stands in the name's place.
    if (!runtime::StorableIn1252(text))
        return runtime::UnstorableTextNotice(fileName, kind == EntryKind::Value ? key : text,
                                             text) +
               notTaken;
    // The store trims names and reads a key up to its first "="; ";" starts a comment and
    // "[" a section header.
    const QString blanks =
        Translate(QStringLiteral("Er darf nicht mit einem Leerzeichen beginnen oder enden."));
    // The text is compared with the store's own trim, so anything that trim would remove counts as
    // a blank end.
    const bool blankEnds = runtime::IniTrim(text) != text;
    // Whichever key rule fails, the notice lists all of them.
    if (kind == EntryKind::Key && (text.isEmpty() || blankEnds || text.contains(u'=') ||
                                   text.startsWith(u';') || text.startsWith(u'['))) {
        const QString empty =
            Translate(QStringLiteral("Ein leerer Name oder ein Name mit \"=\" ist nicht erlaubt."));
        const QString start =
            Translate(QStringLiteral("Er darf nicht mit \";\" oder \"[\" beginnen."));
        return empty + br + start + br + blanks + notTaken;
    }
    // Section names are checked only for emptiness and blank ends, so "=", ";" or "[" inside one
    // passes.
    if (kind == EntryKind::Section && (text.isEmpty() || blankEnds))
        return Translate(QStringLiteral("Ein Abschnittsname darf nicht leer sein.")) + br + blanks +
               notTaken;
    return std::nullopt;
}

bool AcceptEntry(EntryKind kind, const QString &text, const QString &key, const QString &fileName,
                 bool deferNotice)
{
    const std::optional<QString> refusal = EntryRefusal(kind, text, key, fileName);
    if (!refusal) return true;
    // With no application instance there is no loop to queue on, so the notice is shown at once
    // even when deferral was asked for. The lambda holds its own copy of the notice text.
    if (deferNotice && QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [text = *refusal] { runtime::Notice(text); },
            Qt::QueuedConnection);
    else
        runtime::Notice(*refusal);
    return false;
}

} // namespace paramedit
