#include "TTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QStringList TTranslations::Folders()
{
    const QString binary = QCoreApplication::applicationDirPath();
    return {QDir::cleanPath(binary + QStringLiteral("/../share/corvanta/translations")),
            QDir::cleanPath(binary + QStringLiteral("/../translations")), binary + QStringLiteral("/translations")};
}

QString TTranslations::Install()
{
    const QLocale locale;
    // QLocale takes "C" for English already; a language without a file keeps English too.
    if (locale.language() == QLocale::C || locale.language() == QLocale::English)
        return {};
    auto* own = new QTranslator(QCoreApplication::instance());
    bool loaded = false;
    for (const QString& folder : Folders()) {
        if (own->load(locale, QStringLiteral("corvanta"), QStringLiteral("_"), folder)) {
            loaded = true;
            break;
        }
    }
    if (!loaded) {
        delete own;
        return {};
    }
    QCoreApplication::installTranslator(own);
    // Qt's own texts (message box buttons, the standard context menu) in the same language, where Qt has them.
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    return own->language();
}
