// A scan to the series' first command at the unit: xdotool types a label as a keyboard scanner
// does (3 ms a key, then Enter) into the real program on Xvfb with openbox, with "Scan startet
// Messung" on; the simulator stamps the "O" it reads (CLOCK_MONOTONIC, the clock taken here
// before xdotool starts). The figure includes xdotool's start and the label's typing; the
// Enter-to-"O" share is that minus the typing (keys x 3 ms). S stops each series before the next.
//
// With --serial the label comes from a scanner in serial mode instead (section Scanner on the
// simulator's scanner line, `scan` on its control socket): from the simulator's stamp of the
// label and CR written to the line to the "O", both on the simulator's clock; no desktop.
//
// Run from the build tree: LD_LIBRARY_PATH=sim bench/scanner/bench_scanstart [scans] [--serial]
#include "support_desktop.h"
#include "support_station.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace
{

void print(const char *name, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("  %-44s no samples\n", name);
        return;
    }
    std::sort(v.begin(), v.end());
    const double p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    std::printf("  %-44s median %7.2f ms  p99 %7.2f ms  max %7.2f ms  (n=%zu)\n", name,
                v[v.size() / 2], p99, v.back(), v.size());
}

qint64 nthEventNs(systest::Station &st, const QString &kind, const QString &text, int n)
{
    int seen = 0;
    for (const QJsonValue &v : st.events()) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("kind")).toString() == kind &&
            o.value(QStringLiteral("text")).toString() == text && ++seen == n)
            return qint64(o.value(QStringLiteral("t_ns")).toDouble());
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool serial = args.contains(QStringLiteral("--serial"));
    const int n =
        !args.isEmpty() && args.first().toInt() > 0 ? std::max(10, args.first().toInt()) : 200;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    systest::Desktop d;
    if (!serial && !d.start(systest::Desktop::Activation::Given)) {
        std::fprintf(stderr, "no desktop: %s\n", qPrintable(d.state()));
        return 1;
    }
    systest::Station st;
    QStringList ini{QStringLiteral("[Programm]"), QStringLiteral("DAktiv=0"),
                    QStringLiteral("[Prüfling]"), QStringLiteral("ScanStartetMessung=Ja")};
    if (serial) {
        ini << QStringLiteral("[Scanner]");
    } else {
        st.setProgramEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        st.setProgramEnvironment(QStringLiteral("DISPLAY"), d.display());
    }
    if (!st.start(ini) || !st.waitForRx(QStringLiteral("A"), 1, 15000)) {
        std::fprintf(stderr, "the station did not start\n");
        return 1;
    }
    st.sim().control("panel C+1");
    st.waitForRx(QStringLiteral("BR1"));
    if (!serial) {
        const QString main = d.mainWindow(st.program().processId());
        if (!QTest::qWaitFor([&] { return d.activeWindow() == main; }, 10000)) {
            std::fprintf(stderr, "the main window never got the keyboard\n");
            return 1;
        }
    }
    const QString label = QStringLiteral("AB1234-0815");
    QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("3")};
    for (const QChar c : label)
        keys << QStringLiteral("U%1").arg(c.unicode(), 4, 16, QChar(u'0'));
    keys << QStringLiteral("Return");
    const double typingMs = 3.0 * double(label.size());
    std::vector<double> total, afterTyping;
    int notStarted = 0;
    int scans = 0;
    for (int i = 1; i <= n; ++i) {
        qint64 t0 = systest::MonotonicNs();
        ++scans;
        if (serial)
            st.sim().control("scan " + label.toLatin1());
        else
            d.run(QStringLiteral("xdotool"), keys);
        if (!st.waitForRx(QStringLiteral("O"), i, 2000)) {
            // Taken while the program still counted the last series as running: a scan then
            // names the element and starts nothing. Counted, and scanned again.
            ++notStarted;
            --i;
            if (notStarted > n) break;
            continue;
        }
        if (serial) t0 = nthEventNs(st, QStringLiteral("scan"), label, scans);
        const double ms =
            double(nthEventNs(st, QStringLiteral("rx"), QStringLiteral("O"), i) - t0) / 1e6;
        total.push_back(ms);
        afterTyping.push_back(ms - typingMs);
        if (serial)
            st.sim().control("panel S");
        else
            d.key(QStringLiteral("s"));
        if (!st.waitForRx(QStringLiteral("X"), i, 10000)) {
            std::fprintf(stderr, "S did not stop series %d\n", i);
            break;
        }
        // The unit has stopped; the program learns it from its records' end.
        (void)QTest::qWaitFor(
            [&] { return !st.sim().status().value(QStringLiteral("measuring")).toBool(); }, 5000);
        QTest::qWait(300);
    }
    if (serial) {
        std::printf("serial scan (%lld characters + CR) -> \"O\" at the unit:\n",
                    qlonglong(label.size()));
        print("label written to the scanner line -> \"O\"", total);
    } else {
        std::printf("scan (%lld characters + Enter, 3 ms a key) -> \"O\" at the unit:\n",
                    qlonglong(label.size()));
        print("xdotool start -> \"O\"", total);
        print("the same less the typing (keys x 3 ms)", afterTyping);
    }
    std::printf("  scans that started nothing (the last series not yet ended): %d\n", notStarted);
    st.stopProgram();
    return 0;
}
