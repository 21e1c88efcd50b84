#pragma once

#include "Exceptions.h"

#include <string>

// A failed write of the configuration file ("Unable to write to <path>").
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// INI file access by section and key, reading and writing the file on every call; nothing is cached.
// Section and key names match without regard to letter case; blanks around names and values are not part of them.
// Lines end in CR LF when written; LF alone is accepted when read.
class TIniFile {
public:
    explicit TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

    const std::string& FileName() const { return FFileName; }

    // The key's value, at most 1023 characters; defaultValue only when the key (or the file) is missing.
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& defaultValue) const;
    // "0x"/"0X" followed by at least one character is hexadecimal, anything else decimal; a missing key, an empty
    // value or no valid number gives defaultValue.
    int ReadInteger(const std::string& section, const std::string& ident, int defaultValue) const;

    // Sets the key, adding the key, the section or the file when missing; every other line keeps its place and
    // bytes. The file is replaced atomically (a new file gets mode 0600, an existing one keeps its mode and, where
    // the system allows, its owner), so a failure leaves the old file as it was. A file that exists but cannot be
    // read is not replaced, and a name or value holding CR, LF or NUL is refused before anything is written.
    // Throws EIniFileException "Unable to write to <path>".
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& ident, int value);

private:
    std::string FFileName;
};
