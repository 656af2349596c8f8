#include "paramedit/editini.h"

#include "dialogs/windowtexts.h"
#include "paramedit/tfoparams.h"
#include "runtime/atomicfile.h"
#include "runtime/hooks.h"
#include "runtime/inistore.h"
#include "runtime/programini.h"

#include <QFile>
#include <QFileInfo>

namespace paramedit
{
namespace
{

std::function<void(TFoParams *)> &openingHook()
{
    static std::function<void(TFoParams *)> hook;
    return hook;
}

bool runEditor(TFoParams &editor)
{
    if (openingHook()) openingHook()(&editor);
    return editor.exec() == QDialog::Accepted;
}

void reportWriteFailure(const QString &path)
{
    runtime::ShowMessageBox(QStringLiteral("Bestätigung"),
                            QStringLiteral("Fehler beim Schliessen von ") + path,
                            {QStringLiteral("OK")});
}

runtime::Bounds toBounds(const QRect &r)
{
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool isProgramIni(const QString &path)
{
    const QFileInfo a(path), b(runtime::ProgramIniFile());
    if (a.exists() && b.exists()) return a.canonicalFilePath() == b.canonicalFilePath();
    return a.absoluteFilePath() == b.absoluteFilePath();
}

// The operator's edit of the program INI, from the lines the editor was given to the lines it
// gave back, applied to the store as it is now: a key the operator left as it was keeps what
// the program wrote meanwhile (a limit set by the panel, the bounds of another editor, an edit
// through the open button).
QStringList mergeIntoProgramIni(const QStringList &given, const QStringList &edited)
{
    runtime::IniStore before, after;
    before.loadLines(given);
    after.loadLines(edited);
    const runtime::IniStore &now = runtime::ProgramIniStore();
    for (const runtime::IniStore::Section &sec : now.sections()) {
        for (const QString &line : sec.lines) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0) continue;
            const QString key = line.left(eq);
            const std::optional<QString> current = now.value(sec.name, key);
            const std::optional<QString> was = before.value(sec.name, key);
            if (current != was && after.value(sec.name, key) == was)
                after.write(sec.name, key, current.value_or(QString()));
        }
    }
    return after.toLines();
}

// The program INI in an editor with the given caption; on OK the edit goes into the store,
// which is flushed.
bool editProgramIni(TFoParams &editor)
{
    QStringList lines;
    try {
        lines = runtime::ProgramIniContentLines();
    } catch (const runtime::IniLoadError &) {
        return false; // reported by the store's own message
    }
    editor.setFileName(QFileInfo(runtime::ProgramIniFile()).fileName());
    editor.setLines(lines);
    if (!runEditor(editor)) return false;
    try {
        runtime::ReplaceProgramIniContent(mergeIntoProgramIni(lines, editor.lines()));
    } catch (const runtime::IniLoadError &) {
        return false;
    }
    // The replace flushes without telling; an edit the disk did not take is reported.
    if (!runtime::FlushProgramIni()) reportWriteFailure(runtime::ProgramIniFile());
    return true;
}

} // namespace

void SetEditorOpeningHook(std::function<void(TFoParams *)> hook)
{
    openingHook() = std::move(hook);
}

bool EditProgramIni()
{
    TFoParams editor;
    editor.setWindowTitle(QStringLiteral("Talvek.ini"));
    dialogs::KeepText(&editor); // a file name
    return editProgramIni(editor);
}

bool EditIniFile(const QString &path)
{
    const runtime::Bounds design = toBounds(TFoParams::DesignBounds);
    const runtime::Bounds b =
        runtime::ReadBounds(QStringLiteral("FoParams"), QStringLiteral("Bounds"), design);

    if (isProgramIni(path)) {
        // Through the program's store: written straight to the file, the store's next flush
        // would put the old content back.
        TFoParams editor;
        editor.setWindowTitle(QFileInfo(path).fileName());
        dialogs::KeepText(&editor);
        if (b.right > b.left && b.bottom > b.top)
            editor.setGeometry(QRect(b.left, b.top, b.right - b.left, b.bottom - b.top));
        const bool accepted = editProgramIni(editor);
        runtime::WriteBounds(QStringLiteral("FoParams"), QStringLiteral("Bounds"),
                             toBounds(editor.geometry()));
        return accepted;
    }

    runtime::IniStore store;
    if (QFileInfo::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            runtime::ShowMessageBox(QStringLiteral("Informationen"),
                                    QStringLiteral("Fehler beim Öffnen von ") + path,
                                    {QStringLiteral("OK")});
            return false;
        }
        store.loadBytes(f.readAll());
    }

    TFoParams editor;
    editor.setWindowTitle(QFileInfo(path).fileName());
    dialogs::KeepText(&editor);
    editor.setFileName(QFileInfo(path).fileName());
    if (b.right > b.left && b.bottom > b.top)
        editor.setGeometry(QRect(b.left, b.top, b.right - b.left, b.bottom - b.top));
    editor.setLines(store.toLines());
    const bool accepted = runEditor(editor);
    runtime::WriteBounds(QStringLiteral("FoParams"), QStringLiteral("Bounds"),
                         toBounds(editor.geometry()));
    if (!accepted) return false;
    store.loadLines(editor.lines());
    if (!runtime::WriteFileAtomically(path, store.toBytes())) reportWriteFailure(path);
    return true;
}

} // namespace paramedit
