// Pulling a line and plugging it back: the link disappears, the client sees the hang-up, the
// link comes back at the same path and a client can open it again.
#include "support_sim.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QTest>

using namespace simtest;

class TstUnplug : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimProcess> m_sim;

private slots:
    void init()
    {
        m_sim = std::make_unique<SimProcess>();
        QVERIFY(m_sim->start());
    }

    void cleanup()
    {
        QVERIFY(m_sim->stop());
        m_sim.reset();
    }

    void unplugAndReplug_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("device line") << QStringLiteral("messgeraet");
        QTest::newRow("panel line") << QStringLiteral("bedienpanel");
    }

    void unplugAndReplug()
    {
        QFETCH(QString, line);
        const QString link = m_sim->runDir() + "/" + line;
        const bool device = line == "messgeraet";
        PtyClient client;
        QVERIFY(client.open(link));
        if (device) QCOMPARE(client.ask("A"), QByteArray("Z0 VR0 IR0 RR0 BR0 S0"));

        // Pulled for a minute: gone until the second command plugs it in at once.
        QCOMPARE(m_sim->control("fault unplug " + line.toUtf8() + " 60000"), QByteArray("ok"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(m_sim->status()["links"].toObject()[line].isNull());
        QVERIFY(client.waitHangup(2000));
        QVERIFY(!PtyClient().open(link));

        QCOMPARE(m_sim->control("fault unplug " + line.toUtf8() + " 0"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).exists(), 5000);
        QVERIFY(!m_sim->status()["links"].toObject()[line].isNull());
        PtyClient again;
        QVERIFY(again.open(link));
        if (device) {
            QCOMPARE(again.ask("VR2"), QByteArray("VR2"));
        } else {
            QCOMPARE(m_sim->control("panel B+1"), QByteArray("ok"));
            QCOMPARE(again.readLine(), QByteArray("B+1"));
        }
    }

    // Unplugged for a short time: it comes back by itself.
    void comesBackByItself()
    {
        const QString link = m_sim->devicePath();
        QCOMPARE(m_sim->control("fault unplug messgeraet 200"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).exists(), 5000);
        PtyClient client;
        QVERIFY(client.open(link));
        QCOMPARE(client.ask("RR3"), QByteArray("RR3"));
    }

    // A client closing its end is not an unplug: the line stays usable, settings are kept.
    void clientReopens()
    {
        PtyClient client;
        QVERIFY(client.open(m_sim->devicePath()));
        QCOMPARE(client.ask("IR4"), QByteArray("IR4"));
        client.close();
        QCOMPARE(m_sim->control("panel S"), QByteArray("ok")); // written with nobody listening
        QVERIFY(client.open(m_sim->devicePath()));
        QCOMPARE(client.ask("A"), QByteArray("Z0 VR0 IR4 RR0 BR0 S0"));
        QCOMPARE(m_sim->status()["current_range"].toInt(), 4);
    }

    // SIGTERM removes everything the simulator made, including the folder it created.
    void cleanEnd()
    {
        const QString dir = m_sim->runDir();
        QVERIFY(QFileInfo(dir + "/scope.shm").exists());
        QVERIFY(QFileInfo(dir + "/control").exists());
        QVERIFY(m_sim->stop());
        for (const char *name : {"messgeraet", "bedienpanel", "control", "scope.shm"})
            QVERIFY2(!QFileInfo(dir + "/" + name).isSymLink() &&
                         !QFileInfo(dir + "/" + name).exists(),
                     name);
        QVERIFY(!QFileInfo(dir).exists());
    }
};

QTEST_GUILESS_MAIN(TstUnplug)
#include "tst_unplug.moc"
