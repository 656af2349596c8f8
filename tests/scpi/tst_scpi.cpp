// The SCPI message syntax, header patterns, parameters and the IEEE 488.2 status model.
#include "scpi/errors.h"
#include "scpi/parser.h"
#include "scpi/status.h"

#include <QTest>

using namespace scpi;

// Qt Test runs each plain slot once per row that its matching _data slot adds, and QFETCH reads
// that row's columns by name; errorQueue, statusByte and block have no table and run once.
class TstScpi : public QObject
{
    Q_OBJECT
private slots:
    void headers_data();
    void headers();
    void split_data();
    void split();
    void integers_data();
    void integers();
    void strings_data();
    void strings();
    void errorQueue();
    void statusByte();
    void block();
};

// In a pattern the upper-case letters are the short form and brackets mark an optional node. A
// line must give either the short form or the whole long form, in any case. A partial long form
// such as "SYSTE" fails, and a query fails against a command pattern.
void TstScpi::headers_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("matches");
    QTest::newRow("long form") << "SYSTem:ERRor[:NEXT]?"
                               << "SYSTEM:ERROR?" << true;
    QTest::newRow("short form, lower case") << "SYSTem:ERRor[:NEXT]?"
                                            << "syst:err?" << true;
    QTest::newRow("optional node given") << "SYSTem:ERRor[:NEXT]?"
                                         << ":Syst:Err:Next?" << true;
    QTest::newRow("half a long form") << "SYSTem:ERRor[:NEXT]?"
                                      << "SYSTE:ERR?" << false;
    QTest::newRow("query against command") << "SYSTem:ERRor[:NEXT]?"
                                           << "SYST:ERR" << false;
    QTest::newRow("leading optional left out") << "[CONFigure:]ELEMent"
                                               << "ELEM 1" << true;
    QTest::newRow("leading optional given") << "[CONFigure:]ELEMent"
                                            << "CONF:ELEM 1" << true;
    QTest::newRow("extra node") << "[CONFigure:]ELEMent"
                                << "CONF:ELEM:ID 1" << false;
    QTest::newRow("common, any case") << "*IDN?"
                                      << "*idn?" << true;
    QTest::newRow("common needs its query") << "*IDN?"
                                            << "*IDN" << false;
}

void TstScpi::headers()
{
    QFETCH(QString, pattern);
    QFETCH(QString, line);
    QFETCH(bool, matches);
    // Each line must split into exactly one error-free unit, so a false row fails in
    // Pattern::matches and not in the splitter.
    const std::vector<Unit> units = SplitMessage(line);
    QCOMPARE(units.size(), size_t(1));
    QCOMPARE(units.front().error, 0);
    QCOMPARE(Pattern(pattern.toLatin1().constData()).matches(units.front()), matches);
}

void TstScpi::split_data()
{
    // Each unit: its error, or its header nodes and parameters joined with '|'.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("units");
    QTest::newRow("empty line") << "" << QStringList();
    QTest::newRow("CR LF terminator left") << "*CLS\r" << QStringList{"*CLS"};
    // After ';' a header without a leading colon continues under the previous header's path, so
    // "LIM" becomes CONF:VOLT:LIM. ":ELEM" returns to the root, so the later "RANG?" stays at the
    // root.
    QTest::newRow("tree rule after ;")
        << "CONF:VOLT:RANG 3;LIM 80;:ELEM 1;*OPC;RANG?"
        << QStringList{"CONF:VOLT:RANG|3", "CONF:VOLT:LIM|80", "ELEM|1", "*OPC", "RANG?"};
    // Inside quotes, ';' and ',' are data, and the parameters keep their quotes.
    QTest::newRow("quoted ; and , kept")
        << "ELEM:ID \"a;b,c\",'x'" << QStringList{"ELEM:ID|\"a;b,c\"|'x'"};
    QTest::newRow("binary byte") << QString::fromLatin1("*IDN?\x01") << QStringList{"-101"};
    QTest::newRow("byte above ASCII") << QString::fromLatin1("ELEM \xe4") << QStringList{"-101"};
    QTest::newRow("open string") << "ELEM:ID \"abc" << QStringList{"-150"};
    QTest::newRow("empty parameter") << "ELEM 1,,2" << QStringList{"-102"};
    // An empty unit gives an error unit of its own, and the units on both sides of it still parse.
    QTest::newRow("empty unit") << "*CLS;;*CLS" << QStringList{"*CLS", "-102", "*CLS"};
    QTest::newRow("header glued to data") << "ELEM1,2" << QStringList{"-100"};
    QTest::newRow("bad header character") << "EL-EM 1" << QStringList{"-100"};
    QTest::newRow("star alone") << "*" << QStringList{"-100"};
}

void TstScpi::split()
{
    QFETCH(QString, line);
    QFETCH(QStringList, units);
    QStringList got;
    // This encodes each unit as the table does: an error unit as its number. Any other unit shows
    // its common header, or its nodes joined with ':', with '?' for a query, followed by its
    // parameters, all joined with '|'.
    for (const Unit &u : SplitMessage(line)) {
        if (u.error) {
            got << QString::number(u.error);
            continue;
        }
        QString h = u.common.isEmpty() ? u.nodes.join(QLatin1Char(':')) : u.common;
        if (u.query) h += QLatin1Char('?');
        got << QStringList(QStringList{h} + u.params).join(QLatin1Char('|'));
    }
    QCOMPARE(got, units);
}

void TstScpi::integers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qlonglong>("value"); // -1: refused
    QTest::addColumn<int>("error");
    QTest::newRow("NR1") << "3" << 3LL << 0;
    QTest::newRow("NR2 whole") << "+3.0" << 3LL << 0;
    QTest::newRow("NR3 whole") << "3E0" << 3LL << 0;
    // A decimal form is accepted only when its value is whole, so "+3.0" and "3E0" give 3 while
    // "2.5" is an illegal value. "1e300" is read as a number and refused as out of range.
    QTest::newRow("not whole") << "2.5" << -1LL << int(IllegalParameterValue);
    QTest::newRow("above") << "6" << -1LL << int(DataOutOfRange);
    QTest::newRow("below") << "-1" << -1LL << int(DataOutOfRange);
    QTest::newRow("huge") << "1e300" << -1LL << int(DataOutOfRange);
    QTest::newRow("word") << "MAXX" << -1LL << int(IllegalParameterValue);
    QTest::newRow("hex") << "0x3" << -1LL << int(IllegalParameterValue);
}

void TstScpi::integers()
{
    QFETCH(QString, text);
    QFETCH(qlonglong, value);
    QFETCH(int, error);
    int err = 0;
    const auto v = ParseInteger(text, 0, 5, &err);
    // A table value of -1 can mean "refused" because the range 0..5 never accepts a negative
    // value.
    QCOMPARE(v.has_value(), value >= 0);
    if (v) QCOMPARE(*v, value);
    QCOMPARE(err, error);
}

void TstScpi::strings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("value");
    QTest::newRow("double quotes") << "\"SN-1\"" << true << "SN-1";
    QTest::newRow("single quotes") << "'SN 1'" << true << "SN 1";
    // A doubled quote inside a string stands for one quote, and a lone quote inside ends the
    // string too early.
    QTest::newRow("doubled quote inside") << "\"a\"\"b\"" << true << "a\"b";
    QTest::newRow("lone quote inside") << "\"a\"b\"" << false << "";
    QTest::newRow("unquoted") << "SN1" << false << "";
    QTest::newRow("mixed quotes") << "\"SN1'" << false << "";
}

void TstScpi::strings()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, value);
    const auto s = ParseString(text);
    QCOMPARE(s.has_value(), valid);
    if (s) QCOMPARE(*s, value);
}

void TstScpi::errorQueue()
{
    StatusModel m;
    // An empty queue answers with code 0 instead of failing.
    QCOMPARE(m.popError(), QStringLiteral("0,\"No error\""));
    m.pushError(UndefinedHeader);
    // The extra text follows the standard message after a ';', as the second popError shows.
    m.pushError(DataOutOfRange, QStringLiteral("element 0..5"));
    // Each pushed error sets the event-status bit of its class: -113 sets the command-error bit
    // and -222 the execution-error bit.
    QCOMPARE(m.esr(), quint8(EsrCommandError | EsrExecutionError));
    QCOMPARE(m.popError(), QStringLiteral("-113,\"Undefined header\""));
    QCOMPARE(m.popError(), QStringLiteral("-222,\"Data out of range;element 0..5\""));
    // Full: the newest entry says the queue overflowed, the oldest are kept.
    for (int i = 0; i < StatusModel::QueueCapacity + 3; ++i)
        m.pushError(SyntaxError);
    QCOMPARE(m.errorCount(), StatusModel::QueueCapacity);
    for (int i = 0; i < StatusModel::QueueCapacity - 1; ++i)
        QCOMPARE(m.popError(), QStringLiteral("-102,\"Syntax error\""));
    QCOMPARE(m.popError(), QStringLiteral("-350,\"Queue overflow\""));
    QCOMPARE(m.popError(), QStringLiteral("0,\"No error\""));
}

void TstScpi::statusByte()
{
    StatusModel m;
    QCOMPARE(m.statusByte(false), quint8(0));
    m.pushError(SettingsConflict);
    // The argument adds the message bit, here true, next to the error-queue bit that a non-empty
    // queue sets.
    QCOMPARE(m.statusByte(true), quint8(StbErrorQueue | StbMessage));
    m.setEse(EsrExecutionError);
    // An ESE mask that covers a set ESR bit raises the event-summary bit, and the SRE mask on that
    // bit raises the master bit.
    QCOMPARE(m.statusByte(false), quint8(StbErrorQueue | StbEventSummary));
    m.setSre(StbEventSummary);
    QCOMPARE(m.statusByte(false), quint8(StbErrorQueue | StbEventSummary | StbMaster));
    // The operation event is latched when the condition rises, so it still counts after the
    // condition falls and after a later enable.
    m.setOperationCondition(OperMeasuring);
    m.setOperationCondition(0);
    m.setOperationEnable(OperMeasuring);
    QVERIFY(m.statusByte(false) & StbOperation); // the event stays after the condition went
    // Each take call returns the latched bits and clears them.
    QCOMPARE(m.takeOperationEvent(), quint16(OperMeasuring));
    QCOMPARE(m.takeEsr(), quint8(EsrExecutionError));
    m.clear();
    QCOMPARE(m.statusByte(false), quint8(0));
    QCOMPARE(m.ese(), int(EsrExecutionError)); // *CLS keeps the enables
}

void TstScpi::block()
{
    // The block is '#', the number of length digits, the length, then the data: 12 bytes give
    // "#212", and an empty block gives "#10".
    QCOMPARE(DefiniteBlock(QByteArray()), QByteArray("#10"));
    QCOMPARE(DefiniteBlock(QByteArray(12, 'x')), QByteArray("#212") + QByteArray(12, 'x'));
}

// The tests run without creating an application object.
QTEST_APPLESS_MAIN(TstScpi)
#include "tst_scpi.moc"
