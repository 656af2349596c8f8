// The options of vrt900 as its help (German and English), its man page and the README name
// them: the same list everywhere, the one written down here.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace
{

QString sourceDir()
{
    return qEnvironmentVariable("VRT_SOURCE_DIR", QStringLiteral(VRT_SOURCE_DIR));
}

QByteArray fileContents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every option word ("-h", "--replay") in a piece of text.
QStringList optionWords(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*"));
    QStringList out;
    for (const auto &m : word.globalMatch(text))
        if (!out.contains(m.captured())) out << m.captured();
    out.sort();
    return out;
}

// The option column of the help: lines beginning with two spaces and a dash, up to the gap
// before their description.
QStringList helpOptions(const QString &help)
{
    QString column;
    for (const QString &line : help.split(u'\n'))
        if (line.startsWith(QStringLiteral("  -")))
            column +=
                line.trimmed().section(QRegularExpression(QStringLiteral("\\s{2,}")), 0, 0) + u'\n';
    return optionWords(column);
}

// The tags of the man page's OPTIONS section (the line after each ".TP"), roff escapes removed.
QStringList manOptions(const QString &page)
{
    const qsizetype start = page.indexOf(QStringLiteral("\n.SH OPTIONS"));
    if (start < 0) return {};
    qsizetype end = page.indexOf(QStringLiteral("\n.SH "), start + 1);
    if (end < 0) end = page.size();
    const QStringList lines = page.mid(start, end - start).split(u'\n');
    QString tags;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].trimmed() == QStringLiteral(".TP")) tags += lines[i + 1] + u'\n';
    tags.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    tags.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    return optionWords(tags);
}

// The README's command-line list: indented code lines calling "vrt900 ", up to their comment.
QStringList readmeOptions(const QString &readme)
{
    QString calls;
    for (const QString &line : readme.split(u'\n'))
        if (line.startsWith(QStringLiteral("    vrt900 ")))
            calls += line.section(u'#', 0, 0) + u'\n';
    return optionWords(calls);
}

QString helpOf(const QString &locale)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANG"), locale);
    p.setProcessEnvironment(env);
    QTemporaryDir work; // no station INI: the locale decides
    p.setWorkingDirectory(work.path());
    p.start(QStringLiteral(VRT_BIN_DIR "/src/app/vrt900"), {QStringLiteral("--help")});
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    // The help in both languages, the man page and the README name the same options: the
    // ones the program takes.
    void documentedOptions_data()
    {
        QTest::addColumn<QString>("kind"); // help, man or readme: how its options are listed
        QTest::addColumn<QString>("text");
        const QString src = sourceDir();
        QTest::newRow("--help, German") << "help" << helpOf(QStringLiteral("de_DE.UTF-8"));
        QTest::newRow("--help, English") << "help" << helpOf(QStringLiteral("en_US.UTF-8"));
        QTest::newRow("man page") << "man"
                                  << QString::fromUtf8(
                                         fileContents(src + QStringLiteral("/packaging/vrt900.1")));
        QTest::newRow("README.md")
            << "readme" << QString::fromUtf8(fileContents(src + QStringLiteral("/README.md")));
    }

    void documentedOptions()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QVERIFY2(text.size() > 200, "the help, man page or README could not be read");
        const QStringList found = kind == QStringLiteral("help")  ? helpOptions(text)
                                  : kind == QStringLiteral("man") ? manOptions(text)
                                                                  : readmeOptions(text);
        QCOMPARE(found, (QStringList{"--help", "--replay", "--version", "-h"}));
    }
};

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
