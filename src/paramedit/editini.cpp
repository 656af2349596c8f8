#include "paramedit/editini.h"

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

} // namespace

void SetEditorOpeningHook(std::function<void(TFoParams *)> hook)
{
    openingHook() = std::move(hook);
}

bool EditProgramIni()
{
    QStringList lines;
    try {
        lines = runtime::ProgramIniContentLines();
    } catch (const runtime::IniLoadError &) {
        return false; // reported by the store's own message
    }
    TFoParams editor;
    editor.setWindowTitle(QStringLiteral("Talvek.ini"));
    editor.setLines(lines);
    if (!runEditor(editor)) return false;
    try {
        runtime::ReplaceProgramIniContent(editor.lines());
    } catch (const runtime::IniLoadError &) {
        return false;
    }
    // The replace flushes without telling; an edit the disk did not take is reported.
    if (!runtime::FlushProgramIni()) reportWriteFailure(runtime::ProgramIniFile());
    return true;
}

bool EditIniFile(const QString &path)
{
    const runtime::Bounds design = toBounds(TFoParams::DesignBounds);
    const runtime::Bounds b =
        runtime::ReadBounds(QStringLiteral("FoParams"), QStringLiteral("Bounds"), design);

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
