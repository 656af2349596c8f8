// Parsing of the operator panel's lines.
#include "links/panelline.h"

#include <QTest>

using links::PanelMessage;

class TestPanelLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected"); // "press X", "turn X sign count" or "none"

        auto row = [](const char *line, const char *expected) {
            // Each row is named by its line, and the empty line is named "(empty)" instead.
            QTest::newRow(line[0] ? line : "(empty)")
                << QString::fromUtf8(line) << QString::fromLatin1(expected);
        };
        // Each of the six letters alone is a press.
        for (const char *code : {"A", "B", "C", "D", "F", "S"})
            row(code, QByteArray("press ").append(code).constData());
        // The count is the sign times the number after it: D-2 gives -1 times 2 = -2, and A--3
        // gives -1 times -3 = 3. With no sign character the sign is +1.
        row("A+3", "turn A +1 3");
        row("D-2", "turn D -1 -2");
        row("B12", "turn B +1 12");
        // A missing or unreadable number counts as 1 before the sign is applied, so C- gives -1
        // and Ax gives 1.
        row("C-", "turn C -1 -1");
        row("C+", "turn C +1 1");
        row("Ax", "turn A +1 1");
        row("B-x", "turn B -1 -1");
        row("A+-3", "turn A +1 -3");
        row("A--3", "turn A -1 3");
        row("D+0", "turn D +1 0");
        row("A+2147483647", "turn A +1 2147483647");
        // 2147483648 does not fit an int, so it counts as unreadable and A- gives -1. The same
        // holds for 99999999999.
        row("A-2147483648", "turn A -1 -1");
        row("A+99999999999", "turn A +1 1");
        // Unknown or lowercase letters give nothing, and F and S take no number.
        row("", "none");
        row("E", "none");
        row("G", "none");
        row("a", "none");
        row("s", "none");
        row("a+3", "none");
        row("E+3", "none");
        row("F+1", "none");
        row("S1", "none");
    }

    void parse()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);

        const auto m = links::ParsePanelLine(line);
        QString got = QStringLiteral("none");
        // Any message that is not a press is described as a turn.
        if (m && m->kind == PanelMessage::Kind::Press)
            got = QStringLiteral("press ") + m->code;
        else if (m)
            got = QStringLiteral("turn %1 %2 %3")
                      .arg(m->code)
                      .arg(m->sign > 0 ? QStringLiteral("+1") : QStringLiteral("-1"))
                      .arg(m->count);
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(TestPanelLine)
#include "tst_panelline.moc"
