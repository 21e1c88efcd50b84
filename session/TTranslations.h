#pragma once

#include <QString>
#include <QStringList>

// The program's texts in the session's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as QLocale reads them): its own
// translations and Qt's (the standard buttons, the line edit's menu). "C", "POSIX" or a language without a
// translation keeps the English texts.
class TTranslations {
public:
    // Installs the translators on the application object, which must exist. Returns the language loaded ("de"), or
    // an empty text for English.
    static QString Install();

    // Where the program's .qm files are looked for: installed beside the binary's share folder
    // (<prefix>/share/corvanta/translations), the build tree's (<build>/translations), and a folder "translations"
    // beside the binary (a portable copy).
    static QStringList Folders();
};
