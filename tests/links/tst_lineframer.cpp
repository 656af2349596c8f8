// Framing of both serial lines: where a line ends, what is taken with it, and the length bound.
#include "links/lineframer.h"

#include <QTest>

using links::LineFramer;

class TestLineFramer : public QObject
{
    Q_OBJECT

private slots:
    // Chunks arrive one by one; after each the framer gives what is complete. A line is written
    // as "<chunk index>:<line>" with control characters as \r and \n.
    void framing_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<qsizetype>("pending");

        auto row = [](const char *name, QByteArrayList chunks, QStringList lines, int dropped = 0,
                      qsizetype pending = 0) {
            QTest::newRow(name) << chunks << lines << dropped << pending;
        };
        row("CR LF", {"ZE4\r\n"}, {"0:ZE4"});
        row("LF CR", {"Z1\n\r"}, {"0:Z1"});
        row("no terminator yet", {"VR3\r"}, {}, 0, 4);
        row("line in pieces is taken once, with its terminator", {"V", "R", "3\r", "\n"},
            {"3:VR3"});
        row("terminator split across chunks", {"Z1\r", "\nIR2\r\n"}, {"1:Z1", "1:IR2"});
        row("empty line", {"\r\n"}, {"0:"});
        row("extra CR and LF between lines are skipped", {"Z1\r\n\n\n\nIR3\r\n"},
            {"0:Z1", "0:IR3"});
        // The first CR LF and the first LF CR overlap: the later one ends the line.
        row("overlapping pairs", {"Z1\r\n\r\nIR3\r\n"}, {"0:Z1\\r", "0:IR3"});
        row("both pairs: the later one ends one line", {"Z1\r\nIR3\n\rRR5\r\n"},
            {"0:Z1\\r\\nIR3", "0:RR5"});
        row("lone CR inside a line", {"Z0\rZE4\r\n"}, {"0:Z0\\rZE4"});
        row("lone LF then LF CR", {"Z0\nZE4\n\r"}, {"0:Z0\\nZE4"});
        row("lone CR and LF are no terminator", {"Z0\rZE4\n"}, {}, 0, 7);
        row("two messages in one chunk", {"A+3\r\nS\r\n"}, {"0:A+3", "0:S"});
        row("leading CR LF of a fresh buffer makes an empty line", {"\r\nZ1\r\n"}, {"0:", "0:Z1"});
        row("rest stays for the next chunk", {"S1000\r\nS2", "000\r\n"}, {"0:S1000", "1:S2000"});
    }

    void framing()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QStringList, lines);
        QFETCH(int, dropped);
        QFETCH(qsizetype, pending);

        LineFramer f;
        QStringList got;
        for (int i = 0; i < chunks.size(); ++i) {
            f.append(chunks[i]);
            while (const auto line = f.takeLine()) {
                QString text = QString::fromLatin1(*line);
                text.replace(u'\r', QLatin1StringView("\\r"))
                    .replace(u'\n', QLatin1StringView("\\n"));
                got << QString::number(i) + u':' + text;
            }
        }
        QCOMPARE(got, lines);
        QCOMPARE(f.takeDroppedLines(), dropped);
        QCOMPARE(f.pendingSize(), pending);
    }

    // A line longer than the bound keeps its last MaxLineLength characters, however the
    // characters arrive; the buffer never holds much more than the bound.
    void lengthBound_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<int>("dropped");

        const qsizetype max = LineFramer::MaxLineLength;
        const QByteArray fill(max, 'x');
        QTest::newRow("exactly the bound")
            << QByteArrayList{fill + "\r\n"} << QByteArrayList{fill} << 0;
        QTest::newRow("one over, complete in one chunk")
            << QByteArrayList{"y" + fill + "\r\n"} << QByteArrayList{fill} << 1;

        QByteArrayList mega;
        for (int i = 0; i < 256; ++i)
            mega << QByteArray(4096, 'x');
        QTest::newRow("1 MiB without line end, then an answer")
            << (mega + QByteArrayList{"VR123\r\n"})
            << QByteArrayList{QByteArray(max - 5, 'x') + "VR123"} << 1;
        // The answer straddles the chunk where the front of the line is cut.
        QTest::newRow("answer split at the cut")
            << QByteArrayList{QByteArray(max, 'x') + "VR1", "23\r\nZ1\r\n"}
            << QByteArrayList{QByteArray(max - 5, 'x') + "VR123", "Z1"} << 1;
        QTest::newRow("terminator split at the cut")
            << QByteArrayList{QByteArray(2 * max, 'x') + "\r", "\nZ1\r\n"}
            << QByteArrayList{QByteArray(max, 'x'), "Z1"} << 1;
        // A line of the full bound stays whole however the reads split it.
        QTest::newRow("bound, CR in one read and LF in the next")
            << QByteArrayList{fill + "\r", "\nZ1\r\n"} << QByteArrayList{fill, "Z1"} << 0;
        QTest::newRow("bound, LF in one read and CR in the next")
            << QByteArrayList{fill + "\n", "\r", "Z1\r\n"} << QByteArrayList{fill, "Z1"} << 0;
        QByteArrayList single;
        for (char c : fill + "\r\n")
            single << QByteArray(1, c);
        QTest::newRow("bound, one character per read") << single << QByteArrayList{fill} << 0;
        QTest::newRow("bound, terminator alone")
            << QByteArrayList{fill, "\r", "\n"} << QByteArrayList{fill} << 0;
        // Over the bound with the terminator's two characters in separate reads: the last
        // MaxLineLength characters of the line, whichever read the cut happens in.
        const QByteArray over = QByteArray(max + 7, 'x') + "END";
        const QByteArray kept = QByteArray(max - 3, 'x') + "END";
        QTest::newRow("over, CR then LF")
            << QByteArrayList{over + "\r", "\nZ1\r\n"} << QByteArrayList{kept, "Z1"} << 1;
        QTest::newRow("over, LF then CR")
            << QByteArrayList{over + "\n", "\rZ1\n\r"} << QByteArrayList{kept, "Z1"} << 1;
        QTest::newRow("over, CR alone, then LF alone")
            << QByteArrayList{over, "\r", "\n"} << QByteArrayList{kept} << 1;
        QTest::newRow("over, LF alone, then CR alone")
            << QByteArrayList{over, "\n", "\r"} << QByteArrayList{kept} << 1;
        QTest::newRow("over by one, CR then LF")
            << QByteArrayList{"y" + fill + "\r", "\n"} << QByteArrayList{fill} << 1;
        QTest::newRow("over, cut at the bound, CR in the next read")
            << QByteArrayList{QByteArray(max, 'x'), "yz\r", "\n"}
            << QByteArrayList{QByteArray(max - 2, 'x') + "yz"} << 1;
        QTest::newRow("two long lines, one note each")
            << QByteArrayList{QByteArray(max + 1, 'a') + "\r\n" + QByteArray(max + 1, 'b'), "\r\n"}
            << QByteArrayList{QByteArray(max, 'a'), QByteArray(max, 'b')} << 2;
    }

    void lengthBound()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QByteArrayList, lines);
        QFETCH(int, dropped);

        LineFramer f;
        QByteArrayList got;
        int notes = 0;
        for (const QByteArray &chunk : chunks) {
            f.append(chunk);
            while (const auto line = f.takeLine())
                got << *line;
            notes += f.takeDroppedLines();
            // The bound, and the first half of a terminator beside it.
            QVERIFY2(f.pendingSize() <= LineFramer::MaxLineLength + 1,
                     qPrintable(QString::number(f.pendingSize())));
        }
        QCOMPARE(got.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(got[i] == lines[i], qPrintable(QStringLiteral("line %1").arg(i)));
        QCOMPARE(notes, dropped);
    }

    void clearForgetsPartialLine()
    {
        LineFramer f;
        f.append("Z1");
        f.clear();
        f.append("\r\n");
        const auto line = f.takeLine();
        QVERIFY(line);
        QCOMPARE(*line, QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestLineFramer)
#include "tst_lineframer.moc"
