#pragma once
// What the parameter editor's tests share: the files they read and write byte for byte, INI
// text written with LF and stored with CR LF, and a script run on the editor when it opens.
#include "paramedit/editini.h"
#include "paramedit/tfoparams.h"

#include <QByteArray>
#include <QFile>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace paramtest
{

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline QByteArray crlf(const char *text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

// Runs `script` on the editor once its event loop runs; an editor the script left open is
// cancelled, so that a failed check cannot hang the test.
inline void onEditor(std::function<void(paramedit::TFoParams *)> script)
{
    paramedit::SetEditorOpeningHook([script](paramedit::TFoParams *ed) {
        QTimer::singleShot(0, ed, [ed, script] {
            script(ed);
            if (ed->isVisible()) ed->reject();
        });
    });
}

} // namespace paramtest
