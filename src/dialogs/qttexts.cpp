/*
 * Installs Qt's own translation catalogue for a program language and replaces the one from an
 * earlier call, which is tracked through a guarded pointer.
 */
#include "dialogs/qttexts.h"

#include "dialogs/locales.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace dialogs
{
namespace
{
// Guarded pointer: it becomes null if the application, which is the translator's parent, deletes
// the translator first.
QPointer<QTranslator> gQtTranslator;

const QString QtCatalogue = QStringLiteral("qtbase");
} // namespace

QString InstallQtTranslations(int lcid)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return {};
    if (gQtTranslator) {
        // The old translator is removed before it is deleted. A failed load below therefore leaves
        // no Qt translation installed at all.
        QCoreApplication::removeTranslator(gQtTranslator);
        delete gQtTranslator.data();
    }

    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString name = LocaleNameFor(lcid);
    const QLocale locale =
        name.isEmpty() ? QLocale(QLocale::German, QLocale::Germany) : QLocale(name);
    auto *t = new QTranslator(app);
    bool loaded = t->load(locale, QtCatalogue, QStringLiteral("_"), folder);
    // A missing English catalogue returns empty here instead of falling back to German, which
    // leaves Qt's built-in English texts.
    if (!loaded && locale.language() != QLocale::English)
        loaded = t->load(QLocale(QLocale::German, QLocale::Germany), QtCatalogue,
                         QStringLiteral("_"), folder);
    if (!loaded) {
        delete t;
        return {};
    }
    QCoreApplication::installTranslator(t);
    gQtTranslator = t;
    return t->filePath();
}

} // namespace dialogs
