// Decoding of the test unit's answer lines.
#include "links/deviceanswer.h"

#include <QTest>

using links::DeviceAnswer;

namespace
{

// The decoded result in one comparable line, e.g. "M=run VR=3 refresh hint=[..] err=[..] reply=X".
QString describe(const DeviceAnswer &a)
{
    QStringList parts;
    if (a.measuring != DeviceAnswer::Measuring::Unchanged)
        parts << (a.measuring == DeviceAnswer::Measuring::Running ? QStringLiteral("M=run")
                                                                  : QStringLiteral("M=stop"));
    auto value = [&](const char *name, const std::optional<qint32> &v) {
        if (v) parts << QString::fromLatin1(name) + u'=' + QString::number(*v);
    };
    value("VR", a.spannungsbereich);
    value("IR", a.strombereich);
    value("RR", a.messrate);
    value("BR", a.messelement);
    value("S", a.sollwertSpannung);
    if (a.refreshDisplay) parts << QStringLiteral("refresh");
    if (a.hint) parts << QStringLiteral("hint=[%1]").arg(*a.hint);
    if (a.message == DeviceAnswer::Message::Hide) parts << QStringLiteral("hide");
    if (a.message == DeviceAnswer::Message::Error)
        parts << QStringLiteral("err=[%1]").arg(a.messageText);
    if (!a.reply.isEmpty()) parts << QStringLiteral("reply=") + a.reply;
    return parts.join(u' ');
}

} // namespace

class TestDeviceAnswer : public QObject
{
    Q_OBJECT

private slots:
    void decode_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("ecode3"); // INI text of code 3 (empty by default)
        QTest::addColumn<QString>("expected");

        auto row = [](const char *name, const QString &line, const QString &expected,
                      const QString &ecode3 = QString()) {
            QTest::newRow(name) << line << ecode3 << expected;
        };
        // Measuring state and error reports.
        row("Z0", "Z0", "M=stop hint=[B42] hide");
        row("Z1", "Z1", "M=run hint=[B42] hide");
        row("ZE4: communication error, reply X", "ZE4",
            "M=stop hint=[Kommunikationsfehler] err=[Kommunikationsfehler] reply=X");
        row("ZE1", "ZE1",
            "M=stop hint=[Sicherheitsschleife unterbrochen] err=[Sicherheitsschleife "
            "unterbrochen] reply=X");
        row("ZF is the unknown error", "ZF",
            "M=stop hint=[unbekannter Fehler] err=[unbekannter Fehler] reply=X");
        row("ZE3 has an empty text by default", "ZE3", "M=stop hint=[] err=[] reply=X");
        row("ZE3 with its INI text", "ZE3", "M=stop hint=[Netz] err=[Netz] reply=X", "Netz");
        row("ZE without a code", "ZE",
            "M=stop hint=[unbekannter Fehler] err=[unbekannter Fehler] reply=X");
        row("ZE with a letter for a code", "ZEx",
            "M=stop hint=[unbekannter Fehler] err=[unbekannter Fehler] reply=X");
        row("Z alone", "Z", "");
        row("Z with another character", "Z2", "");
        row("only the first Z counts", "ZZ1", "");
        row("first Z of a CR-joined line", "Z0\rZE4", "M=stop hint=[B42] hide");
        row("lower case z", "z1", "");
        // Values.
        row("VR3", "VR3", "VR=3 refresh");
        row("IR and RR in one line, one refresh", "IR2RR5", "IR=2 RR=5 refresh");
        row("all values", "VR1IR2RR3BR4S500", "VR=1 IR=2 RR=3 BR=4 S=500 refresh");
        row("S1000", "S1000", "S=1000 refresh");
        row("S12345: four characters count", "S12345", "S=1234 refresh");
        row("three characters after VR", "VR1234", "VR=123 refresh");
        row("blanks around the value", "IR 3 RR 1", "IR=3 RR=1 refresh");
        row("token at the end reads 0", "BR", "BR=0 refresh");
        row("unreadable value reads 0", "S1.5", "S=0 refresh");
        row("negative setpoint", "S-20", "S=-20 refresh");
        row("first occurrence of a token", "VR2xVR7", "VR=2 refresh");
        row("state and value", "Z1S500", "M=run S=500 refresh hint=[B42] hide");
        row("error and value", "VR3ZE6",
            "M=stop VR=3 refresh hint=[Stelltrafo zurückfahren] err=[Stelltrafo zurückfahren] "
            "reply=X");
        row("no token", "OK", "");
        row("empty line", "", "");
    }

    void decode()
    {
        QFETCH(QString, line);
        QFETCH(QString, ecode3);
        QFETCH(QString, expected);

        links::DecoderContext context;
        context.buildinfo = QStringLiteral("B42");
        if (!ecode3.isEmpty()) context.errorTexts[3] = ecode3;
        const DeviceAnswer a = links::DecodeDeviceAnswer(line, context);
        QCOMPARE(describe(a), expected);
        QCOMPARE(a.hasEffect(), !expected.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDeviceAnswer)
#include "tst_deviceanswer.moc"
