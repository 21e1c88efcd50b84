#include "IniFile.h"

#include "SysUtils.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t MaxValueLength = 1023;

// One line of the file, with its own line end kept so that untouched lines are written back byte for byte.
struct Line {
    std::string Text;
    std::string End;
};

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The file's lines; nullopt when it cannot be read. missing tells a file that is not there from one that is there
// but unreadable, which a write must not replace with a file holding only the new key.
std::optional<std::vector<Line>> ReadLines(const std::string& fileName, bool* missing = nullptr)
{
    if (missing != nullptr)
        *missing = false;
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (missing != nullptr)
            *missing = errno == ENOENT;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back({bytes.substr(start), ""});
            break;
        }
        std::size_t end = lf;
        if (end > start && bytes[end - 1] == '\r')
            --end;
        lines.push_back({bytes.substr(start, end - start), bytes.substr(end, lf + 1 - end)});
        start = lf + 1;
    }
    return lines;
}

// "[name]" -> name
std::optional<std::string> SectionName(const std::string& text)
{
    const std::string line = Trim(text);
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

struct KeyLine {
    std::string Key;
    std::string Value;
};

std::optional<KeyLine> ParseKey(const std::string& text)
{
    const std::string line = Trim(text);
    if (line.empty() || line.front() == ';' || line.front() == '[')
        return std::nullopt;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        return std::nullopt;
    return KeyLine{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

// Where a key lives: the index of its section header and of its own line, when present.
struct Position {
    std::optional<std::size_t> Section;
    std::optional<std::size_t> Key;
    std::size_t LastInSection = 0; // last non-blank line of the section
};

Position Locate(const std::vector<Line>& lines, const std::string& section, const std::string& ident)
{
    Position where;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = SectionName(lines[i].Text)) {
            if (where.Section && inSection)
                break; // only the first section of that name counts
            inSection = SameName(*name, section);
            if (inSection) {
                where.Section = i;
                where.LastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!Trim(lines[i].Text).empty())
            where.LastInSection = i;
        if (!where.Key) {
            const auto key = ParseKey(lines[i].Text);
            if (key && SameName(key->Key, ident))
                where.Key = i;
        }
    }
    return where;
}

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReplaceFile(const std::string& fileName, const std::string& bytes)
{
    const std::size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : fileName.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    std::string temp = folder + (folder.back() == '/' ? "" : "/") + "." + base + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    struct stat existing {};
    const bool exists = ::stat(fileName.c_str(), &existing) == 0;
    const mode_t mode = exists ? (existing.st_mode & 07777) : 0600;
    // A file marked read-only is not to be written, even by a user (root) whom the system would let through.
    if (exists && ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(fileName.c_str(), W_OK) != 0)) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    // The replacement keeps the owner where it can: a write by root must not take the user's own file away from
    // them. Before fchmod, which a change of owner could otherwise undo.
    if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()))
        (void)!::fchown(fd, existing.st_uid, existing.st_gid);
    const bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), fileName.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) const
{
    const auto lines = ReadLines(FFileName);
    if (!lines)
        return defaultValue;
    const Position where = Locate(*lines, section, ident);
    if (!where.Key)
        return defaultValue;
    std::string value = ParseKey((*lines)[*where.Key].Text)->Value;
    if (value.size() > MaxValueLength)
        value.resize(MaxValueLength);
    return value;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int defaultValue) const
{
    const std::string text = ReadString(section, ident, "");
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint32_t value = 0;
        std::size_t digits = 0;
        for (std::size_t i = 2; i < text.size(); ++i) {
            const char c = text[i];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return defaultValue;
            if (value != 0 || digit != 0)
                ++digits;
            if (digits > 8)
                return defaultValue;
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        return static_cast<int>(value);
    }
    return StrToIntDef(text, defaultValue);
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value)
{
    // A line break would end the line early and turn the rest into lines of their own (other keys, even).
    for (const std::string* text : {&section, &ident, &value}) {
        if (text->find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            throw EIniFileException("Unable to write to " + FFileName);
    }
    bool missing = false;
    std::optional<std::vector<Line>> read = ReadLines(FFileName, &missing);
    if (!read && !missing)
        throw EIniFileException("Unable to write to " + FFileName);
    std::vector<Line> lines = read.value_or(std::vector<Line>{});
    const Position where = Locate(lines, section, ident);
    const std::string crlf = "\r\n";
    if (where.Key) {
        const std::string key = ParseKey(lines[*where.Key].Text)->Key;
        lines[*where.Key].Text = key + "=" + value;
        if (lines[*where.Key].End.empty() && *where.Key + 1 < lines.size())
            lines[*where.Key].End = crlf;
    } else if (where.Section) {
        const std::size_t after = where.LastInSection;
        if (lines[after].End.empty())
            lines[after].End = crlf;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), Line{ident + "=" + value, crlf});
    } else {
        if (!lines.empty() && lines.back().End.empty())
            lines.back().End = crlf;
        lines.push_back({"[" + section + "]", crlf});
        lines.push_back({ident + "=" + value, crlf});
    }
    std::string bytes;
    for (const Line& line : lines)
        bytes += line.Text + line.End;
    if (!ReplaceFile(FFileName, bytes))
        throw EIniFileException("Unable to write to " + FFileName);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value)
{
    WriteString(section, ident, IntToStr(value));
}
