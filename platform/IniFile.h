#pragma once

#include "Exceptions.h"

#include <cstddef>
#include <optional>
#include <string>

// A failed write of the configuration file ("Unable to write to <path>"), or a file refused when read ("Unable to
// read <path>: <why>").
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// INI file access by section and key, reading and writing the file on every call; nothing is cached.
// Section and key names match without regard to letter case; blanks around names and values are not part of them.
// Lines end in CR LF when written; LF or CR alone is accepted when read. A UTF-8 byte-order mark at the start is
// skipped when read and kept when written. Refused with EIniFileException on every read and write, the file left
// as it is: anything but a regular file ("it is not a regular file"; a FIFO or a device is never waited for),
// a file larger than MaxFileSize ("the file is larger than 1 MiB"), and UTF-16 text, by either byte-order mark
// ("the file is UTF-16 text; save it as UTF-8").
class TIniFile {
public:
    static constexpr std::size_t MaxFileSize = 1024 * 1024;

    explicit TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

    // The file a chain of symbolic links ends at (it need not exist; the name itself when it is no link); nullopt
    // for a loop or a link that cannot be read.
    static std::optional<std::string> FinalTarget(const std::string& fileName);
    // Writes make their temporary file as this prefix followed by six letters or digits, beside the file.
    static std::string TemporaryPrefix(const std::string& fileName);
    // Removes what a write cut short (a crash, a kill) left: regular files of the running user named by
    // TemporaryPrefix and six letters or digits, beside the file and beside the target of a symbolic link. Nothing
    // else is touched; failures are ignored.
    static void RemoveStaleTemporaryFiles(const std::string& fileName);

    const std::string& FileName() const { return FFileName; }

    // The key's value, at most 1023 characters; defaultValue when the key (or the file) is missing or the file
    // cannot be read. Throws EIniFileException for a refused file.
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& defaultValue) const;
    // "0x"/"0X" followed by at least one character is hexadecimal, anything else decimal; a missing key, an empty
    // value or no valid number gives defaultValue.
    int ReadInteger(const std::string& section, const std::string& ident, int defaultValue) const;

    // Sets the key, adding the key, the section or the file when missing; every other line keeps its place and
    // bytes. The file is replaced atomically (a new file gets mode 0600, an existing one keeps its mode and, where
    // the system allows, its owner), so a failure leaves the old file as it was. A symbolic link stays: its final
    // target is replaced, in the target's folder. When that folder refuses the temporary file (no write
    // permission) an existing writable file is rewritten in place instead (written from the start, cut to length,
    // fsync'd): not atomic, so a crash during that write can leave it half written. A file that exists but cannot be
    // read is not replaced, and a name or value holding CR, LF or NUL is refused before anything is written.
    // Throws EIniFileException "Unable to write to <path>", or the refusal of a read.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& ident, int value);

private:
    std::string FFileName;
};
