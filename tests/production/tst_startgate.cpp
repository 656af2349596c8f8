// Whether a series may start: one decision for every source, the first reason that holds wins
// (remote state, then the interlock, then element, ID, recipe and an archive being written).
#include "production/startgate.h"

#include <QTest>

using production::StartConditions;
using production::StartSource;

// Registering both types lets `QTest::addColumn` and `QFETCH` carry them as row data.
Q_DECLARE_METATYPE(production::StartConditions)
Q_DECLARE_METATYPE(production::StartSource)

class TstStartGate : public QObject
{
    Q_OBJECT
private slots:
    void refusal_data();
    void refusal();
};

// Each row copies an earlier condition set and changes one or two fields, so the row shows which
// condition alone decides. An empty expected text means the start is allowed.
void TstStartGate::refusal_data()
{
    QTest::addColumn<StartConditions>("c");
    QTest::addColumn<StartSource>("source");
    QTest::addColumn<QString>("expected");

    // Setting only `elementChosen` is enough for every source but `Remote`: the default set itself
    // is refused, as the "no element" row shows.
    StartConditions ready;
    ready.elementChosen = true;
    QTest::newRow("ready, key") << ready << StartSource::Key << QString();
    QTest::newRow("ready, panel") << ready << StartSource::Panel << QString();
    QTest::newRow("ready, handler") << ready << StartSource::Handler << QString();

    StartConditions noElement;
    QTest::newRow("no element") << noElement << StartSource::Panel
                                << QStringLiteral("Wählen Sie ein Messelement aus !");

    // `idRequired` alone refuses with the ID text; adding `idPresent` lets the start through
    // again.
    StartConditions idMissing = ready;
    idMissing.idRequired = true;
    QTest::newRow("ID required, none")
        << idMissing << StartSource::Scanner
        << QStringLiteral("Kein Start ohne Prüfling-ID: Prüfling scannen oder eingeben");
    StartConditions idThere = idMissing;
    idThere.idPresent = true;
    QTest::newRow("ID required, present") << idThere << StartSource::Key << QString();

    StartConditions recipe = ready;
    recipe.recipeProblem = QStringLiteral("Rezept nicht lesbar");
    QTest::newRow("recipe unreadable")
        << recipe << StartSource::Key << QStringLiteral("Rezept nicht lesbar");

    StartConditions archiving = ready;
    archiving.archiveBusy = true;
    QTest::newRow("archive being written")
        << archiving << StartSource::Panel
        << QStringLiteral("Archiv wird noch geschrieben: kein Start");
    // The busy archive refuses even a remote client under remote control, so this reason does not
    // depend on the source.
    StartConditions archivingRemote = archiving;
    archivingRemote.remote = true;
    QTest::newRow("archive being written, remote client")
        << archivingRemote << StartSource::Remote
        << QStringLiteral("Archiv wird noch geschrieben: kein Start");

    StartConditions open = ready;
    open.handlerActive = true;
    open.interlockClosed = false;
    QTest::newRow("interlock open")
        << open << StartSource::Handler << QStringLiteral("Verriegelung offen: kein Start");
    // Both the interlock and the element would refuse here. The interlock text comes back, so it
    // is checked before the element.
    StartConditions openNoElement = open;
    openNoElement.elementChosen = false;
    QTest::newRow("interlock before element")
        << openNoElement << StartSource::Key << QStringLiteral("Verriegelung offen: kein Start");
    // An open interlock counts only while `handlerActive` is set; without it the start goes
    // through.
    StartConditions openNoHandler = ready;
    openNoHandler.interlockClosed = false;
    QTest::newRow("interlock without handler ignored")
        << openNoHandler << StartSource::Key << QString();
    StartConditions bins = ready;
    bins.handlerActive = true;
    bins.handlerProblem = QStringLiteral("Klasse \"x\": unbekannter Kennwert \"x\"");
    QTest::newRow("handler set-up unusable")
        << bins << StartSource::Handler
        << QStringLiteral("Klasse \"x\": unbekannter Kennwert \"x\"");
    // Like the interlock, `handlerProblem` is ignored while no handler is active.
    StartConditions binsNoHandler = bins;
    binsNoHandler.handlerActive = false;
    QTest::newRow("handler problem without handler ignored")
        << binsNoHandler << StartSource::Key << QString();

    StartConditions remote = ready;
    remote.remote = true;
    QTest::newRow("remote, remote client") << remote << StartSource::Remote << QString();
    // Under remote control a local source is refused, and without it a `Remote` source is refused.
    // The remote state is judged against the source before anything else.
    QTest::newRow("remote, panel refused")
        << remote << StartSource::Panel
        << QStringLiteral("Fernsteuerung aktiv: Start nur über die Fernsteuerung");
    QTest::newRow("local, remote client refused")
        << ready << StartSource::Remote << QStringLiteral("Fernsteuerung nicht freigegeben");
    // The remote client passes the remote check here, and the open interlock is the next reason
    // that holds.
    StartConditions remoteOpen = open;
    remoteOpen.remote = true;
    QTest::newRow("remote, interlock open")
        << remoteOpen << StartSource::Remote << QStringLiteral("Verriegelung offen: kein Start");
}

void TstStartGate::refusal()
{
    QFETCH(StartConditions, c);
    QFETCH(StartSource, source);
    QFETCH(QString, expected);
    // `StartRefusal` gives the first reason's text, or an empty string when the start may go
    // ahead.
    QCOMPARE(production::StartRefusal(c, source), expected);
}

QTEST_GUILESS_MAIN(TstStartGate)
#include "tst_startgate.moc"
