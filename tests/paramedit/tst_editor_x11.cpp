// The editor where focus and closing matter, on a real X server with a window manager (Xvfb +
// openbox, started here): keys go through the window to whatever has the focus, OK clicked
// while an inline edit is open takes the typed value, Esc in an inline edit ends only that
// edit, End in a text field stays there, and the window manager's close cancels.
#include "paramedit/editini.h"
#include "paramedit/markup.h"
#include "paramedit/paramtree.h"
#include "paramedit/profileini.h"
#include "paramedit/tfoparams.h"
#include "runtime/hooks.h"
#include "runtime/inistore.h"
#include "runtime/programini.h"
#include "support_desktop.h"
#include "support_editor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

using namespace paramedit;

namespace
{

const QByteArray Ini = "[PROGRAMM]\r\nTestheader=alt\r\nHintdauer=5000\r\n";

using paramtest::readAll;

void onEditor(std::function<void(TFoParams *)> script)
{
    SetEditorOpeningHook([script](TFoParams *ed) {
        QTimer::singleShot(0, ed, [ed, script] {
            [&] {
                QVERIFY2(QTest::qWaitForWindowActive(ed, 10000), "the editor was never activated");
                script(ed);
            }();
            if (ed->isVisible()) ed->reject();
        });
    });
}

// Keys through the window, to whatever has the focus.
void typeInto(TFoParams *ed, const char *text)
{
    for (const char *c = text; *c; ++c)
        QTest::keyClick(ed->windowHandle(), *c);
}

QLineEdit *openText(ParamTree *t, const QString &key)
{
    t->editLink(t->findVariable(QStringLiteral("PROGRAMM"), key));
    return t->findChild<QLineEdit *>();
}

} // namespace

class TstEditorX11 : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    QString iniPath;

private slots:
    void init()
    {
        iniPath = tmp.filePath(QStringLiteral("TALVEK.INI"));
        QFile f(iniPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Ini);
        f.close();
        OpenCatalogueFile(tmp.filePath(QStringLiteral("defaults.ini")));
        runtime::SetMessageBoxHook(
            [](const QString &, const QString &, const QStringList &) { return 0; });
        runtime::ReleaseProgramIni();
        runtime::SetProgramIniFile(iniPath);
    }

    void cleanup() { SetEditorOpeningHook({}); }

    void okClickedDuringAnInlineEditTakesTheValue()
    {
        onEditor([](TFoParams *ed) {
            QLineEdit *edit = openText(ed->tree(), QStringLiteral("Testheader"));
            QVERIFY(edit);
            QTRY_COMPARE(QApplication::focusWidget(), edit);
            typeInto(ed, "neu");
            QCOMPARE(edit->text(), QStringLiteral("neu"));
            QTest::mouseClick(ed->okButton(), Qt::LeftButton);
        });
        QVERIFY(EditProgramIni());
        runtime::IniStore s;
        s.loadBytes(readAll(iniPath));
        QCOMPARE(
            s.value(QStringLiteral("PROGRAMM"), QStringLiteral("Testheader")).value_or(QString()),
            QStringLiteral("neu"));
    }

    // End in a text field moves its cursor, Esc ends only the inline edit; then, with the tree
    // focused, End accepts.
    void escAndEndReachTheFocusedEditorFirst()
    {
        bool openAfterEnd = false, openAfterEsc = false;
        QString valueAfterEsc;
        onEditor([&](TFoParams *ed) {
            ParamTree *t = ed->tree();
            QLineEdit *edit = openText(t, QStringLiteral("Testheader"));
            QVERIFY(edit);
            QTRY_COMPARE(QApplication::focusWidget(), edit);
            typeInto(ed, "xy");
            edit->setCursorPosition(0);
            QTest::keyClick(ed->windowHandle(), Qt::Key_End);
            openAfterEnd = ed->isVisible() && t->editing();
            QCOMPARE(edit->cursorPosition(), 2);
            QTest::keyClick(ed->windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY(!t->editing());
            openAfterEsc = ed->isVisible();
            valueAfterEsc = ParseNode(t->findVariable("PROGRAMM", "Testheader")->text(0)).value;
            QTRY_COMPARE(QApplication::focusWidget(), t);
            QTest::keyClick(ed->windowHandle(), Qt::Key_End);
        });
        QVERIFY(EditProgramIni());
        QVERIFY(openAfterEnd);
        QVERIFY(openAfterEsc);
        QCOMPARE(valueAfterEsc, QStringLiteral("alt"));
    }

    // The window manager's close button cancels: the file stays as it was.
    void closeByTheWindowManagerCancels()
    {
        onEditor([](TFoParams *ed) {
            ed->tree()->editLink(ed->tree()->findVariable("PROGRAMM", "Hintdauer"));
            QProcess::startDetached(QStringLiteral("wmctrl"),
                                    {QStringLiteral("-c"), QStringLiteral("Talvek.ini")});
            QTRY_VERIFY_WITH_TIMEOUT(!ed->isVisible(), 10000);
        });
        QVERIFY(!EditProgramIni());
        QCOMPARE(readAll(iniPath), Ini);
    }
};

int main(int argc, char **argv)
{
    // Xvfb on a free display with openbox as installed; DISPLAY points there while it lives.
    systest::Desktop x;
    x.setScreen(1280, 1024);
    if (!x.start(systest::Desktop::Activation::WindowManagerDefault)) {
        std::fprintf(stderr, "Xvfb with openbox could not be started (%s)\n",
                     qPrintable(x.state()));
        return 1;
    }
    qputenv("DISPLAY", x.display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    {
        // The window manager is ready once it activates a first window of ours.
        QWidget probe;
        probe.show();
        QDeadlineTimer deadline(20000);
        QElapsedTimer waited;
        waited.start();
        while (!deadline.hasExpired() && !probe.isActiveWindow()) {
            // As a pager asks it: openbox may refuse an application's own first request.
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("windowactivate"), QString::number(probe.winId())});
            QTest::qWait(100);
        }
        std::fprintf(stderr, "window manager ready after %lld ms\n", qint64(waited.elapsed()));
        if (!probe.isActiveWindow()) {
            std::fprintf(stderr, "openbox never activated a window (%s)\n", qPrintable(x.state()));
            return 1;
        }
    }
    TstEditorX11 t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_editor_x11.moc"
