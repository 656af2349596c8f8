// Number and word helpers: lenient readers, fixed and general writers, padding, fields.
#include "runtime/formats.h"
#include "runtime/strings.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace runtime;

// Qt Test case for the number and word helpers; each slot ending in _data builds a table of rows,
// and Qt Test runs the slot of the same name without _data once for each row.
class TstStringsNumbers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test, so settings changed by one test are undone before the
    // next. Several slots change the process-wide decimal separator or the bool words, and the
    // rows that set neither rely on this reset.
    void init()
    {
        // Comma is the separator the rows that set none expect, e.g. floatToStrGeneral wants "0,5"
        // for 0.5.
        SetDecimalSeparator(u',');
        // A default-constructed BoolWords drops the "J" and "T" words that boolToWord writes, so
        // strToBoolWord and later boolToWord rows see the built-in words again.
        boolWords() = BoolWords();
    }

    // The stamp is hours, minutes, seconds and milliseconds joined by ':' and zero-padded to 2, 2,
    // 2 and 3 digits; the date is eight digits, year first. The rows cover padding of every part,
    // midnight and the last millisecond of a day.
    void timeAndDate_data()
    {
        QTest::addColumn<QDateTime>("t");
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("date");
        QTest::newRow("half second")
            << QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7, 500)) << "14:03:07:500"
            << "20240305";
        // 9:05:03 and 42 ms become "09:05:03:042"; the milliseconds take two leading zeros.
        QTest::newRow("all padded")
            << QDateTime(QDate(2023, 1, 9), QTime(9, 5, 3, 42)) << "09:05:03:042"
            << "20230109";
        QTest::newRow("midnight") << QDateTime(QDate(1999, 12, 31), QTime(0, 0)) << "00:00:00:000"
                                  << "19991231";
        QTest::newRow("last ms") << QDateTime(QDate(2000, 10, 1), QTime(23, 59, 59, 999))
                                 << "23:59:59:999"
                                 << "20001001";
    }
    void timeAndDate()
    {
        QFETCH(QDateTime, t);
        QFETCH(QString, stamp);
        QFETCH(QString, date);
        QCOMPARE(TimeStampMs(t), stamp);
        QCOMPARE(DateToYYYYMMDD(t), date);
    }

    // ParseLeadingInt trims blanks and control characters, takes at most one sign and reads digits
    // up to the first other character. A letter or blank ends the number ("250Z" gives 250, "12 V"
    // gives 12). A decimal point or comma inside the number, a second sign, no digits at all, or a
    // value outside int all give 0.
    void parseLeadingInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("leading blank, trailing letters") << " 42abc" << 42;
        QTest::newRow("plus sign") << "+7" << 7;
        QTest::newRow("negative") << "-15 mA" << -15;
        QTest::newRow("with unit") << "12 V" << 12;
        QTest::newRow("letter first") << "x12" << 0;
        // Unlike a letter, the '.' after "3" does not end the number but spoils it, so the result
        // is 0 and not 3.
        QTest::newRow("decimal point kept in run") << "3.0" << 0;
        QTest::newRow("decimal comma kept in run") << "1,5" << 0;
        QTest::newRow("lone minus") << "-" << 0;
        QTest::newRow("two signs") << "--3" << 0;
        QTest::newRow("control chars trimmed") << "\t 8\r\n" << 8;
        QTest::newRow("leading zeros") << "007" << 7;
        // These three rows mark the int range: 2147483647 is read, one more gives 0, and
        // -2147483648 is read as int's minimum.
        QTest::newRow("largest") << "2147483647" << 2147483647;
        QTest::newRow("overflow") << "2147483648" << 0;
        QTest::newRow("smallest") << "-2147483648" << std::numeric_limits<int>::min();
        QTest::newRow("answer with letters after") << "250Z" << 250;
    }
    void parseLeadingInt()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(ParseLeadingInt(text), value);
    }

    // StrToFloatLenient accepts a point or a comma whatever separator is set, drops a leading '+',
    // surrounding blanks and unit letters, and reads "inf" in either case. The optional is empty
    // when the text has two marks, mixed marks, a minus after the first place, no digits at all,
    // or is "-inf". Only the empty string yields 0 with success; a single blank fails.
    void strToFloatLenient_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        // c and d are the program separator set before each parse; the rows with d show that a
        // comma is still read when the point is set.
        const QChar c = u',';
        const QChar d = u'.';
        QTest::newRow("point") << "1.5" << c << true << 1.5;
        QTest::newRow("comma") << "1,5" << c << true << 1.5;
        QTest::newRow("unit V") << "1,5 V" << c << true << 1.5;
        QTest::newRow("unit mA") << "1,5 mA" << c << true << 1.5;
        QTest::newRow("point, point separator") << "1.5" << d << true << 1.5;
        QTest::newRow("comma, point separator") << "1,5" << d << true << 1.5;
        QTest::newRow("empty") << "" << c << true << 0.0;
        QTest::newRow("negative") << "-2,25" << c << true << -2.25;
        QTest::newRow("plus removed") << "+3" << c << true << 3.0;
        QTest::newRow("blanks") << " 7 " << c << true << 7.0;
        QTest::newRow("no integer part") << ",5" << c << true << 0.5;
        QTest::newRow("negative, no integer part") << "-.25" << c << true << -0.25;
        QTest::newRow("trailing mark") << "5," << c << true << 5.0;
        // The 'e' is removed as a letter, so the digits 1 and 3 join to 13; no exponent is read.
        QTest::newRow("E removed, not an exponent") << "1e3" << c << true << 13.0;
        QTest::newRow("exact large") << "312500" << c << true << 312500.0;
        QTest::newRow("inf") << "inf" << c << true << qInf();
        QTest::newRow("Inf") << "Inf" << c << true << qInf();
        QTest::newRow("two marks") << "1,2,3" << c << false << 0.0;
        QTest::newRow("point and comma") << "1.000,5" << c << false << 0.0;
        // Once the 'E' is gone, "1-3" has a minus after the first place, so the read fails.
        QTest::newRow("minus in the middle") << "1E-3" << c << false << 0.0;
        QTest::newRow("letters only") << "abc" << c << false << 0.0;
        QTest::newRow("blank only") << " " << c << false << 0.0;
        QTest::newRow("lone minus") << "-" << c << false << 0.0;
        QTest::newRow("lone mark") << "," << c << false << 0.0;
        QTest::newRow("minus inf") << "-inf" << c << false << 0.0;
    }
    void strToFloatLenient()
    {
        QFETCH(QString, text);
        QFETCH(QChar, separator);
        QFETCH(bool, ok);
        // Each row sets its own separator; init restores the comma for the next test.
        SetDecimalSeparator(separator);
        const std::optional<double> r = StrToFloatLenient(text);
        QCOMPARE(r.has_value(), ok);
        QFETCH(double, value);
        // On a failing row the expected value is not used; only the empty optional is checked.
        if (ok) QCOMPARE(*r, value);
    }

    // NaN is checked apart from the table with std::isnan, in three spellings; the failing
    // spelling is printed as the message.
    void strToFloatLenientNaN()
    {
        for (const char *t : {"NaN", "nan", "NAN"}) {
            const auto r = StrToFloatLenient(QString::fromLatin1(t));
            QVERIFY2(r && std::isnan(*r), t);
        }
    }

    // StrToBoolWord trims blanks and tabs and then needs the whole text to equal a known true
    // word, in any letter case. "I.O." needs its final point, "-1" and "1" count as true, and any
    // other text, the empty one included, is false: "2", "truex", or a blank inside the word.
    void strToBoolWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("value");
        QTest::newRow("I.O. with blanks") << "  I.O.  " << true;
        QTest::newRow("-1") << "-1" << true;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("ja") << "ja" << true;
        QTest::newRow("JA") << "JA" << true;
        QTest::newRow("Yes") << "Yes" << true;
        QTest::newRow("ok lower") << "ok" << true;
        QTest::newRow("io lower") << "io" << true;
        QTest::newRow("Aktiv") << "Aktiv" << true;
        QTest::newRow("wahr tab") << "\twahr" << true;
        QTest::newRow("nein") << "nein" << false;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("I.O without last point") << "I.O" << false;
        QTest::newRow("word prefix only") << "truex" << false;
        QTest::newRow("inner blank") << "j a" << false;
    }
    void strToBoolWord()
    {
        QFETCH(QString, text);
        QFETCH(bool, value);
        QCOMPARE(StrToBoolWord(text), value);
    }

    // localizedBoolean chooses between the pair "ja"/"nein" and the pair "true"/"false".
    void boolToWord_data()
    {
        QTest::addColumn<bool>("localized");
        QTest::addColumn<bool>("value");
        QTest::addColumn<QString>("word");
        QTest::newRow("plain false") << false << false << "false";
        QTest::newRow("plain true") << false << true << "true";
        QTest::newRow("localized false") << true << false << "nein";
        QTest::newRow("localized true") << true << true << "ja";
    }
    void boolToWord()
    {
        QFETCH(bool, localized);
        QFETCH(bool, value);
        boolWords().localizedBoolean = localized;
        QFETCH(QString, word);
        QCOMPARE(BoolToWord(value), word);
        // Words set from the INI replace the built-in ones of the chosen pair only.
        boolWords().wahrString = QStringLiteral("J");
        boolWords().trueString = QStringLiteral("T");
        // Only the true words were replaced, so the rows for false are not checked a second time.
        if (value)
            QCOMPARE(BoolToWord(value), localized ? QStringLiteral("J") : QStringLiteral("T"));
    }

    // FloatToStrDec writes fixed notation with exactly the asked number of decimals, rounded, with
    // no digit grouping. Negative counts act as 0. Infinities and NaN come out as upper-case
    // words. Counts beyond the double's precision give the exact binary value's digits, then
    // zeros.
    void floatToStrDec_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.5, 2 decimals, comma") << 2.5 << 2 << QChar(u',') << "2,50";
        QTest::newRow("2.5, 2 decimals, point") << 2.5 << 2 << QChar(u'.') << "2.50";
        QTest::newRow("rounded up") << 3.14159 << 3 << QChar(u',') << "3,142";
        QTest::newRow("negative") << -3.14159 << 2 << QChar(u',') << "-3,14";
        QTest::newRow("0 decimals") << 12345.678 << 0 << QChar(u',') << "12346";
        QTest::newRow("zero") << 0.0 << 2 << QChar(u',') << "0,00";
        QTest::newRow("wide, no blanks") << 1000000.0 << 1 << QChar(u',') << "1000000,0";
        // 9.996 rounded to 2 decimals is 10.00, so the carry adds an integer digit.
        QTest::newRow("carry into integer") << 9.996 << 2 << QChar(u',') << "10,00";
        QTest::newRow("negative decimals as 0") << 7.2 << -1 << QChar(u',') << "7";
        QTest::newRow("infinity") << qInf() << 2 << QChar(u',') << "INF";
        QTest::newRow("minus infinity") << -qInf() << 2 << QChar(u',') << "-INF";
        QTest::newRow("nan") << qQNaN() << 2 << QChar(u',') << "NAN";
        // As many decimals as asked, exact digits of the double, then zeros.
        QTest::newRow("40 decimals")
            << 0.1 << 40 << QChar(u',') << "0,1000000000000000055511151231257827021182";
        // The double nearest 1/3 has 54 exact decimals (sixteen 3s, then 38 more digits ending in
        // 125); the remaining 6 of the 60 are zeros.
        QTest::newRow("60 decimals")
            << 1.0 / 3.0 << 60 << QChar(u'.')
            << "0.333333333333333314829616256247390992939472198486328125000000";
        // 2.5 with 1200 decimals gives "5" and then 1199 zeros, so large counts are not capped.
        QTest::newRow("1200 decimals")
            << 2.5 << 1200 << QChar(u',') << "2," + QString(1, u'5') + QString(1199, u'0');
    }
    void floatToStrDec()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QChar, separator);
        QFETCH(QString, text);
        SetDecimalSeparator(separator);
        QCOMPARE(FloatToStrDec(value, decimals), text);
        // The explicit separator wins over the program's one.
        SetDecimalSeparator(separator == u',' ? u'.' : u',');
        QCOMPARE(FloatToStrDecSep(value, decimals, separator), text);
    }

    // For -0.5 at 0 decimals, either rounding result is accepted; the test only needs the sign
    // kept and no separator written.
    void floatToStrDecNoMarkAtZeroDecimals()
    {
        const QString t = FloatToStrDec(-0.5, 0);
        QVERIFY2(!t.contains(u',') && !t.contains(u'.'), qPrintable(t));
        QVERIFY2(t == QLatin1String("-0") || t == QLatin1String("-1"), qPrintable(t));
    }

    // FloatToStrGeneral keeps at most 15 significant digits and drops trailing zeros and a bare
    // separator. Up to 15 integer digits and values as small as 1e-6 stay fixed. 1e15 and larger,
    // and very small values, switch to E notation with no '+' in the exponent. Negative zero is
    // written "0".
    void floatToStrGeneral_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 0.5 << "0,5";
        QTest::newRow("one") << 1.0 << "1";
        QTest::newRow("sample rate") << 312500.0 << "312500";
        QTest::newRow("negative") << -2.75 << "-2,75";
        // 0.1 + 0.2 is 0.30000000000000004 as a double; cut to 15 significant digits it becomes
        // 0.3.
        QTest::newRow("binary noise cut at 15 digits") << 0.1 + 0.2 << "0,3";
        QTest::newRow("third") << 1.0 / 3.0 << "0,333333333333333";
        QTest::newRow("15 integer digits") << 123456789012345.0 << "123456789012345";
        QTest::newRow("small stays fixed") << 1e-6 << "0,000001";
        QTest::newRow("rounds up to next power") << 0.99999999999999999 << "1";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("very large") << 1.5e20 << "1,5E20";
        // 1e15 has 16 integer digits, one more than the limit, so it takes the E form. The
        // 15-digit 123456789012345 above stays fixed.
        QTest::newRow("16 integer digits") << 1e15 << "1E15";
        QTest::newRow("very small") << -2.5e-20 << "-2,5E-20";
        QTest::newRow("infinity") << qInf() << "INF";
    }
    void floatToStrGeneral()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(FloatToStrGeneral(value), text);
    }

    // What the INI access writes as a default must read back through the lenient reader.
    void floatToStrGeneralReadsBack_data()
    {
        QTest::addColumn<double>("value");
        // None of these values is zero, since qFuzzyCompare cannot compare against zero. The row
        // names come from QString::number and so always use a point.
        for (double v : {0.5, 1.0, 312500.0, -2.75, 1e-6, 7.5e-12, 0.001, 123456.789, 99.99, 1e14})
            QTest::newRow(qPrintable(QString::number(v))) << v;
    }
    void floatToStrGeneralReadsBack()
    {
        QFETCH(double, value);
        // The written text must read back under both separator settings, because the program
        // separator can differ from the one in force when the value was written.
        for (QChar sep : {QChar(u','), QChar(u'.')}) {
            SetDecimalSeparator(sep);
            const auto r = StrToFloatLenient(FloatToStrGeneral(value));
            QVERIFY(r.has_value());
            // The comparison is relative rather than exact, since writing at 15 significant digits
            // need not give back every bit of the double.
            QVERIFY2(qFuzzyCompare(*r, value), qPrintable(FloatToStrGeneral(value)));
        }
    }

    // ZeroPad fills the decimal text with '0' on the left up to the width, and cuts longer text to
    // its first width characters. The minus counts as an ordinary character, so -5 at width 3
    // gives "0-5" and -1234 gives "-12". Width 0 gives an empty string, and 64-bit values are
    // taken.
    void zeroPad_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("text");
        QTest::newRow("padded") << qint64(7) << 3 << "007";
        QTest::newRow("exact") << qint64(123) << 3 << "123";
        QTest::newRow("cut keeps the front") << qint64(1234) << 3 << "123";
        QTest::newRow("negative padded before sign") << qint64(-5) << 3 << "0-5";
        QTest::newRow("negative cut") << qint64(-1234) << 3 << "-12";
        QTest::newRow("zero") << qint64(0) << 4 << "0000";
        QTest::newRow("width 0") << qint64(42) << 0 << "";
        QTest::newRow("64-bit") << qint64(12345678901) << 12 << "012345678901";
    }
    void zeroPad()
    {
        QFETCH(qint64, n);
        QFETCH(int, width);
        QFETCH(QString, text);
        QCOMPARE(ZeroPad(n, width), text);
    }

    // PadRight and PadLeft add blanks on the named side up to the width. Both cut longer text at
    // its end, keeping the front, and width 0 gives an empty string.
    void pad_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("left");
        QTest::newRow("short") << "LOG" << 10 << "LOG       "
                               << "       LOG";
        QTest::newRow("long is cut at the end") << "abcdef" << 3 << "abc"
                                                << "abc";
        QTest::newRow("exact") << "abc" << 3 << "abc"
                               << "abc";
        QTest::newRow("empty") << "" << 2 << "  "
                               << "  ";
        QTest::newRow("width 0") << "abc" << 0 << ""
                                 << "";
    }
    void pad()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, right);
        QCOMPARE(PadRight(text, width), right);
        QFETCH(QString, left);
        QCOMPARE(PadLeft(text, width), left);
    }

    // WordToBits writes 16 characters, bit 0 first. For example, 0x00A5 has bits 0, 2, 5 and 7
    // set, which gives "10100101" followed by eight zeros.
    void wordToBits_data()
    {
        QTest::addColumn<int>("v");
        QTest::addColumn<QString>("bits");
        QTest::newRow("bit 0 left") << 0x0001 << "1000000000000000";
        QTest::newRow("bit 15 right") << 0x8000 << "0000000000000001";
        QTest::newRow("read-only and hidden") << 0x0003 << "1100000000000000";
        QTest::newRow("mixed") << 0x00A5 << "1010010100000000";
        QTest::newRow("none") << 0 << "0000000000000000";
        QTest::newRow("all") << 0xFFFF << "1111111111111111";
    }
    void wordToBits()
    {
        QFETCH(int, v);
        QFETCH(QString, bits);
        // The column is int so that 0xFFFF can be written as a literal; the cast to quint16 keeps
        // all 16 bits.
        QCOMPARE(WordToBits(quint16(v)), bits);
    }

    // ExtractField counts fields from 1 and counts empty fields too. Field 0, or a number past the
    // last field, gives an empty string; text without the separator is the whole of field 1.
    void extractField_data()
    {
        QTest::addColumn<QChar>("sep");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("first") << QChar(u';') << 1 << "a;b;c"
                               << "a";
        QTest::newRow("middle") << QChar(u';') << 2 << "a;bb;c"
                                << "bb";
        QTest::newRow("last") << QChar(u';') << 3 << "a;b;ccc"
                              << "ccc";
        QTest::newRow("past the end") << QChar(u';') << 4 << "a;b;c"
                                      << "";
        QTest::newRow("field 0") << QChar(u';') << 0 << "a;b;c"
                                 << "";
        QTest::newRow("empty field") << QChar(u';') << 2 << ";;x"
                                     << "";
        QTest::newRow("after empty fields") << QChar(u';') << 3 << ";;x"
                                            << "x";
        QTest::newRow("no separator") << QChar(u',') << 1 << "whole"
                                      << "whole";
        QTest::newRow("trailing empty field") << QChar(u',') << 2 << "a,"
                                              << "";
    }
    void extractField()
    {
        QFETCH(QChar, sep);
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, result);
        QCOMPARE(ExtractField(sep, field, text), result);
    }

    // ExtractIntField takes comma-separated fields counted from 1 and tolerates a blank before the
    // number. A field that is missing, holds letters or holds a decimal gives 0, like the matching
    // rows of ParseLeadingInt.
    void extractIntField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("value");
        QTest::newRow("rectangle right") << "10,20,300,400" << 3 << 300;
        QTest::newRow("negative") << "-5,6" << 1 << -5;
        QTest::newRow("blank after comma") << "1, 2" << 2 << 2;
        QTest::newRow("not a number") << "1,x,3" << 2 << 0;
        QTest::newRow("missing field") << "1" << 2 << 0;
        QTest::newRow("decimal") << "1,2.5" << 2 << 0;
    }
    void extractIntField()
    {
        QFETCH(QString, text);
        QFETCH(int, field);
        QFETCH(int, value);
        QCOMPARE(ExtractIntField(text, field), value);
    }
};

// The class is declared in this .cpp file, so the moc output included below is needed for
// Q_OBJECT; the GUI-less main needs no display.
QTEST_GUILESS_MAIN(TstStringsNumbers)
#include "tst_strings_numbers.moc"
