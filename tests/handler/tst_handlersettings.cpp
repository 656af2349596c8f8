// Section "Handler" of the INI: defaults, values taken, and hostile values refused with the key
// and the text as written (never cut or altered), which refuses starts.
#include "handler/handlersettings.h"

#include <QTest>

using production::HandlerOutput;

// Each test reads the Handler section through ReadHandlerSettings, which receives a lookup from
// key to value text; an empty QString stands for a key the INI does not have.
class TstHandlerSettings : public QObject
{
    Q_OBJECT
private slots:
    void defaults()
    {
        // Every key answers empty, so each field must keep its default and nothing may be reported
        // as a problem.
        const handler::HandlerSettings s =
            handler::ReadHandlerSettings([](const QString &) { return QString(); });
        QCOMPARE(s.active, false);
        QCOMPARE(s.port, 502);
        QCOMPARE(s.startInput, 0);
        // Start input 0 and interlock input 1 are the defaults that the "same input twice" row
        // later collides with.
        QCOMPARE(s.interlockInput, 1);
        QCOMPARE(s.outputs[size_t(HandlerOutput::HvEin)], 9);
        QVERIFY(s.problems.isEmpty());
        // No class rule is set when no Klasse key is present.
        QVERIFY(!s.bins.any());
    }

    // Each row sets only one key and leaves all others empty, so any problem can come only from
    // that key; the problem column holds the whole expected message, with the key and the value
    // exactly as written.
    void values_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("problem"); // empty: taken
        QTest::newRow("active") << "Aktiv"
                                << "Ja" << QString();
        QTest::newRow("port") << "Port"
                              << "1502" << QString();
        QTest::newRow("host name") << "Adresse"
                                   << "io-modul.halle2" << QString();
        // "-" marks an output as not wired, which values() checks as handler::NotWired.
        QTest::newRow("output not wired") << "AusgangHVEin"
                                          << "-" << QString();
        QTest::newRow("class") << "Klasse2"
                               << "UBeiIref 780 820" << QString();
        QTest::newRow("port 0") << "Port"
                                << "0"
                                << "Port=0 im Abschnitt Handler: erwartet wird eine ganze Zahl "
                                   "von 1 bis 65535";
        // Trailing text after the digits is refused the same way as a number out of range, so the
        // value must be a whole integer.
        QTest::newRow("port with text") << "Port"
                                        << "502x"
                                        << "Port=502x im Abschnitt Handler: erwartet wird eine "
                                           "ganze Zahl von 1 bis 65535";
        QTest::newRow("cycle too short") << "Zyklus"
                                         << "0"
                                         << "Zyklus=0 im Abschnitt Handler: erwartet wird eine "
                                            "ganze Zahl von 1 bis 1000";
        // The message repeats the value unchanged, including the blank and the semicolon.
        QTest::newRow("address with a blank")
            << "Adresse"
            << "10.0.0.5 ; rm"
            << "Adresse=10.0.0.5 ; rm im Abschnitt Handler: keine Netzadresse";
        QTest::newRow("switch unreadable")
            << "Aktiv"
            << "vielleicht"
            << "Aktiv=vielleicht im Abschnitt Handler: erwartet wird Ja oder Nein";
        // EingangStart=1 collides with the default EingangVerriegelung of 1, because that key is
        // left empty here.
        QTest::newRow("same input twice")
            << "EingangStart"
            << "1"
            << "EingangStart und EingangVerriegelung im Abschnitt Handler sind derselbe Eingang 1";
        // The message names AusgangIO as the other holder of 3, so AusgangIO must default to 3
        // when it is empty.
        QTest::newRow("same output twice")
            << "AusgangNIO"
            << "3"
            << "AusgangIO und AusgangNIO im Abschnitt Handler sind derselbe Ausgang 3";
        QTest::newRow("output out of range")
            << "AusgangBusy"
            << "256"
            << "AusgangBusy=256 im Abschnitt Handler: erwartet wird eine ganze Zahl von 0 bis "
               "255 oder \"-\" (nicht belegt)";
        // 820 is greater than 780, so the rule is refused; this message quotes the class text and
        // not the key.
        QTest::newRow("class unreadable") << "Klasse1"
                                          << "UBeiIref 820 780"
                                          << "Klasse \"UBeiIref 820 780\": Min ist größer als Max";
    }

    void values()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, problem);
        const handler::HandlerSettings s = handler::ReadHandlerSettings(
            [&](const QString &k) { return k == key ? value : QString(); });
        // An accepted row must leave the list empty, and a refused row must leave exactly its one
        // message.
        QCOMPARE(s.problems, problem.isEmpty() ? QStringList() : QStringList{problem});
        // For refused rows the field values are not checked here; unreadableSwitchCountsAsOn
        // covers the switch case.
        if (!problem.isEmpty()) return;
        if (key == "Aktiv") QCOMPARE(s.active, true);
        if (key == "Port") QCOMPARE(s.port, 1502);
        if (key == "Adresse") QCOMPARE(s.address, value);
        if (key == "AusgangHVEin")
            QCOMPARE(s.outputs[size_t(HandlerOutput::HvEin)], handler::NotWired);
        // Klasse2 lands at index 1, so class numbers count from 1.
        if (key == "Klasse2") QVERIFY(s.bins.rules.at(1).has_value());
    }

    // An unreadable switch counts as on, so its problem stops every start instead of leaving
    // the station without the interlock that was meant.
    void unreadableSwitchCountsAsOn()
    {
        // "jaa" is neither Ja nor Nein, so it gives one problem, yet active still reads as true.
        const handler::HandlerSettings s = handler::ReadHandlerSettings(
            [](const QString &k) { return k == "Aktiv" ? QStringLiteral("jaa") : QString(); });
        QCOMPARE(s.problems.size(), 1);
        QCOMPARE(s.active, true);
    }
};

QTEST_GUILESS_MAIN(TstHandlerSettings)
#include "tst_handlersettings.moc"
