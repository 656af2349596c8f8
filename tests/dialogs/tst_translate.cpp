// The translation seam: unchanged texts until a language is installed.
#include "dialogs/translate.h"

#include <QtTest>
#include <atomic>
#include <thread>

using namespace dialogs;

class TstTranslate : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function, so an installed lookup never carries into the next test; an
    // empty function removes it.
    void cleanup() { SetTranslator({}); }

    void unchangedWithoutLanguage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << "Scope initialisiert";
        QTest::newRow("umlauts and markup") << "Die Datei x<BR>existiert bereits. Überschreiben ?";
        QTest::newRow("spaced title") << " F e h l e r ";
    }
    void unchangedWithoutLanguage()
    {
        QFETCH(QString, text);
        // Holds only because cleanup removed any lookup, so these rows test the state with none
        // installed.
        QVERIFY(!HasTranslator());
        // With no lookup, every text comes back exactly as given, whether empty, with markup and
        // umlauts, or spaced out.
        QCOMPARE(Translate(text), text);
    }

    void installedLookupIsUsedAndRemovable()
    {
        // Counts the calls to show which texts reach the lookup.
        int calls = 0;
        SetTranslator([&calls](const QString &t) {
            ++calls;
            return t == QStringLiteral("Frage") ? QStringLiteral("Question") : t;
        });
        QVERIFY(HasTranslator());
        QCOMPARE(Translate(QStringLiteral("Frage")), QStringLiteral("Question"));
        QCOMPARE(Translate(QStringLiteral("Hinweis")), QStringLiteral("Hinweis"));
        QCOMPARE(Translate(QString()), QString()); // empty texts are never looked up
        // The two calls are for "Frage" and "Hinweis"; the empty text never reached the lookup.
        QCOMPARE(calls, 2);
        SetTranslator({});
        QCOMPARE(Translate(QStringLiteral("Frage")), QStringLiteral("Frage"));
        // After removal the lookup is not called again, so the count stays at 2.
        QCOMPARE(calls, 2);
    }

    // The acquisition thread translates while the UI thread may install the language.
    void replacedWhileAnotherThreadTranslates()
    {
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        // Translates in a loop until told to stop. While the main thread keeps swapping the
        // lookup, each result must be either the unchanged text or the lookup's result and nothing
        // else.
        std::thread reader([&] {
            while (!stop.load(std::memory_order_acquire)) {
                const QString r = Translate(QStringLiteral("Grenzwerteüberschreitung"));
                if (r != QStringLiteral("Grenzwerteüberschreitung") &&
                    r != QStringLiteral("Limit exceeded"))
                    bad.fetch_add(1);
            }
        });
        // The 2000 swaps alternate between removing the lookup (even i) and installing one (odd
        // i). The last swap, i = 1999, installs it, and cleanup removes it afterwards.
        for (int i = 0; i < 2000; ++i) {
            if (i % 2)
                SetTranslator([](const QString &) { return QStringLiteral("Limit exceeded"); });
            else
                SetTranslator({});
        }
        // The release store pairs with the reader's acquire load, and join waits for the reader to
        // finish before bad is read.
        stop.store(true, std::memory_order_release);
        reader.join();
        QCOMPARE(bad.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TstTranslate)
#include "tst_translate.moc"
