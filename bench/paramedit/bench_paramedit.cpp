// The parameter editor on a program INI of 2000 lines: the time from EditProgramIni to the
// editor standing with its tree built, and from OK to the file written back. Floors measured
// in the same run: a QTreeWidget filled with as many plain rows, and the store's own load of
// the file plus one crash-safe rewrite of it.
#include "paramedit/editini.h"
#include "paramedit/paramtree.h"
#include "paramedit/profileini.h"
#include "paramedit/tfoparams.h"
#include "runtime/atomicfile.h"
#include "runtime/hooks.h"
#include "runtime/inistore.h"
#include "runtime/programini.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

// 2000 lines: 100 sections of a header, 18 keys of every kind and an empty line, plus a comment.
QByteArray programIni(int *lineCount)
{
    // Starts with the comment line, so lines is 1 before the first section.
    QByteArray out = "; program INI for the editor bench\r\n";
    int lines = 1;
    // Each full section takes 20 lines: header, 18 keys and an empty line. After 99 sections lines
    // is 1981; the last section gets its header at 1982, only 17 keys before lines reaches 1999,
    // and its empty line brings the total to exactly 2000.
    for (int s = 0; s < 100 && lines < 2000; ++s) {
        // Names run from SECTION99 down to SECTION00, so the file is in descending order and any
        // sort by name reverses it.
        out += QStringLiteral("[SECTION%1]\r\n").arg(99 - s, 2, 10, QLatin1Char('0')).toLatin1();
        ++lines;
        for (int k = 0; k < 18 && lines < 1999; ++k, ++lines) {
            // Because 7 and 18 share no factor, k from 0 to 17 yields every n from 0 to 17 once,
            // so key names never repeat within a full section; for s = 0, k = 1 gives n = 7, case
            // 1, Anzahl7=0.
            const int n = (k * 7 + s) % 18;
            switch (n % 6) {
            case 0:
                out += QStringLiteral("Datenpfad%1=/srv/vrt/daten/%2\r\n").arg(n).arg(s).toLatin1();
                break;
            case 1:
                out += QStringLiteral("Anzahl%1=%2\r\n").arg(n).arg(s * 13).toLatin1();
                break;
            case 2:
                out += QStringLiteral("Aktiv%1=ja\r\n").arg(n).toLatin1();
                break;
            case 3:
                // Uses a decimal comma, as in Faktor3=1,0 for s = 0.
                out += QStringLiteral("Faktor%1=1,%2\r\n").arg(n).arg(s).toLatin1();
                break;
            case 4:
                // Only n = 4 gives the Language key; n = 10 and n = 16 give a Modus key instead.
                out += n == 4 ? QByteArray("Language=1033\r\n")
                              : QStringLiteral("Modus%1=Langsam\r\n").arg(n).toLatin1();
                break;
            default:
                // Only this line is encoded as UTF-8; the other lines hold ASCII only, so toLatin1
                // gives the same bytes UTF-8 would.
                out += QStringLiteral("Titel%1=Prüfung %2\r\n").arg(n).arg(s).toUtf8();
                break;
            }
        }
        out += "\r\n";
        ++lines;
    }
    *lineCount = lines;
    return out;
}

QByteArray catalogues()
{
    QByteArray out = "; choice lists\r\n";
    // s steps by 2, so only the 50 even-numbered sections get a choice list under their Language
    // key.
    for (int s = 0; s < 100; s += 2)
        out += QStringLiteral("[KAT_SECTION%1.Language]\r\nStrings=\"Deutsch\",\"English\"\r\n"
                              "Values=1031,1033\r\n\r\n")
                   .arg(s, 2, 10, QLatin1Char('0'))
                   .toLatin1();
    return out;
}

struct Stats {
    double median, p99, max;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // With 200 samples this is index 198 of the sorted values, and the median index is 100. No
    // empty vector is ever passed, because every list gets kRuns entries.
    const size_t p99 = std::min(v.size() - 1, size_t(double(v.size()) * 0.99));
    return {v[v.size() / 2], v[p99], v.back()};
}

void print(const char *what, const std::vector<double> &v)
{
    const Stats s = stats(v);
    std::printf("  %-46s median %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", what, s.median, s.p99,
                s.max);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncates, so a run starts from exactly these bytes whatever the previous run left behind.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    // Takes the first field of /proc/loadavg, the one-minute average, or -1 when the file can't be
    // read.
    return f.open(QIODevice::ReadOnly) ? f.readLine().split(' ').value(0).toDouble() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen unless a platform is already set, so the bench runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Answers every message box at once with 0, so none waits for a user during the runs.
    runtime::SetMessageBoxHook(
        [](const QString &, const QString &, const QStringList &) { return 0; });
    QTemporaryDir tmp;
    const QString ini = tmp.filePath(QStringLiteral("TALVEK.INI"));
    const QString cat = tmp.filePath(QStringLiteral("defaults.ini"));
    int lineCount = 0;
    const QByteArray content = programIni(&lineCount);
    writeFile(cat, catalogues());
    paramedit::OpenCatalogueFile(cat);
    runtime::SetProgramIniFile(ini);
    constexpr int kRuns = 200;
    const double loadBefore = loadAverage();

    std::vector<double> openMs, writeMs, buildMs, linesMs, floorTreeMs, floorStoreMs;
    QElapsedTimer clock;
    double opened = 0, okAt = 0;
    // The hook only queues its work. With a zero delay the lambda runs on a later pass of the
    // event loop, after the editor has been built, and that moment is taken as the editor
    // standing. It stamps the time and clicks OK, so each run ends without input.
    paramedit::SetEditorOpeningHook([&](paramedit::TFoParams *ed) {
        QTimer::singleShot(0, ed, [&, ed] {
            opened = clock.nsecsElapsed() / 1e6;
            okAt = clock.nsecsElapsed() / 1e6;
            ed->okButton()->click();
        });
    });
    int nodes = 0;
    for (int i = 0; i < kRuns; ++i) {
        // OK in the previous run wrote the file back, so before the clock starts the file is
        // restored to the same bytes and the program INI is released.
        writeFile(ini, content);
        runtime::ReleaseProgramIni();
        clock.start();
        paramedit::EditProgramIni();
        // EditProgramIni has returned after OK wrote the file, so end - okAt is the write-back
        // time.
        const double end = clock.nsecsElapsed() / 1e6;
        openMs.push_back(opened);
        writeMs.push_back(end - okAt);

        // The two conversions alone, on the same content.
        paramedit::ParamTree tree;
        const QStringList lines = runtime::ProgramIniContentLines();
        QElapsedTimer t;
        t.start();
        tree.loadLines(lines);
        buildMs.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        const QStringList back = tree.toLines();
        linesMs.push_back(t.nsecsElapsed() / 1e6);
        // The count printed as nodes is the number of lines the tree gives back.
        nodes = int(back.size());

        // Floor: as many plain rows in a QTreeWidget, sorted and expanded the same way.
        QTreeWidget plain;
        t.restart();
        QList<QTreeWidgetItem *> top;
        QTreeWidgetItem *current = nullptr;
        for (const QString &l : lines) {
            // Empty lines are dropped. Lines before the first header, such as the leading comment,
            // have no current parent and are skipped too.
            if (l.isEmpty()) continue;
            if (l.startsWith(u'[')) {
                current = new QTreeWidgetItem(QStringList{l});
                top.append(current);
            } else if (current) {
                current->addChild(new QTreeWidgetItem(QStringList{l}));
            }
        }
        plain.addTopLevelItems(top);
        // Sorting turns the descending SECTION99..SECTION00 order into ascending order, as the
        // editor's tree is sorted.
        plain.sortItems(0, Qt::AscendingOrder);
        plain.expandAll();
        floorTreeMs.push_back(t.nsecsElapsed() / 1e6);

        // Floor: the store's load of the file and one crash-safe rewrite.
        t.restart();
        runtime::IniStore store;
        QFile f(ini);
        f.open(QIODevice::ReadOnly);
        store.loadBytes(f.readAll());
        // The rewrite goes to floor.ini, so TALVEK.INI itself is left untouched.
        runtime::WriteFileAtomically(tmp.filePath(QStringLiteral("floor.ini")), store.toBytes());
        floorStoreMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("Parameter editor on a program INI of %d lines (%d nodes), %d runs, offscreen\n",
                lineCount, nodes, kRuns);
    print("open (EditProgramIni until the editor stands)", openMs);
    print("write back (OK until the file is written)", writeMs);
    print("  of which lines -> tree", buildMs);
    print("  of which tree -> lines", linesMs);
    print("floor: plain QTreeWidget, same rows", floorTreeMs);
    print("floor: store load + one crash-safe rewrite", floorStoreMs);
    std::printf("  load average: %.2f before, %.2f after\n", loadBefore, loadAverage());
    return 0;
}
