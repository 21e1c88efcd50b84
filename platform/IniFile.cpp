#include "IniFile.h"

#include "SysUtils.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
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

const std::string Utf8Bom = "\xEF\xBB\xBF";

std::string Refusal(const std::string& fileName, const std::string& why)
{
    return "Unable to read " + fileName + ": " + why;
}

// The file as read: its lines, and whether a UTF-8 byte-order mark came before them (written back as found).
struct Contents {
    std::vector<Line> Lines;
    bool Bom = false;
};

enum class ReadResult { Read, Missing, Unreadable };

// A line ends at CR LF, LF or CR alone.
std::vector<Line> SplitLines(const std::string& bytes, std::size_t start)
{
    std::vector<Line> lines;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back({bytes.substr(start), ""});
            break;
        }
        std::size_t next = end + 1;
        if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n')
            ++next;
        lines.push_back({bytes.substr(start, end - start), bytes.substr(end, next - end)});
        start = next;
    }
    return lines;
}

// Missing tells a file that is not there from one that is there but unreadable, which a write must not replace
// with a file holding only the new key. Anything but a regular file, a file over the size limit and UTF-16 text are
// refused: throws EIniFileException. The open never waits (a FIFO without a writer, a device).
ReadResult ReadContents(const std::string& fileName, Contents& contents)
{
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    if (!S_ISREG(info.st_mode))
        throw EIniFileException(Refusal(fileName, "it is not a regular file"));
    if (info.st_size > static_cast<off_t>(TIniFile::MaxFileSize))
        throw EIniFileException(Refusal(fileName, "the file is larger than 1 MiB"));
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    // The name may have been given to something else since the look above.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw EIniFileException(Refusal(fileName, "it is not a regular file"));
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return ReadResult::Unreadable;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > TIniFile::MaxFileSize) {
            ::close(fd);
            throw EIniFileException(Refusal(fileName, "the file is larger than 1 MiB"));
        }
    }
    ::close(fd);
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        throw EIniFileException(Refusal(fileName, "the file is UTF-16 text; save it as UTF-8"));
    contents.Bom = bytes.starts_with(Utf8Bom);
    contents.Lines = SplitLines(bytes, contents.Bom ? Utf8Bom.size() : 0);
    return ReadResult::Read;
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

// The folder part of a path, with its slash ("" for a bare name), and the name.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::optional<std::string> TIniFile::FinalTarget(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string link(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size())
            return std::nullopt;
        link.resize(static_cast<std::size_t>(n));
        current = link.front() == '/' ? link : FolderOf(current) + link;
    }
    return std::nullopt;
}

namespace {

// The rewrite for a folder that refuses new files: not atomic, but the file's inode, mode and owner stay.
bool RewriteInPlace(const std::string& fileName, const std::string& bytes)
{
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && WriteAll(fd, bytes) &&
              ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

bool ReplaceFile(const std::string& fileName, const std::string& bytes)
{
    // Through a symbolic link: the link stays and its target is replaced, in the target's own folder.
    const std::optional<std::string> target = TIniFile::FinalTarget(fileName);
    if (!target)
        return false;
    struct stat existing {};
    const bool exists = ::stat(target->c_str(), &existing) == 0;
    const mode_t mode = exists ? (existing.st_mode & 07777) : 0600;
    // A file marked read-only is not to be written, even by a user (root) whom the system would let through.
    if (exists && ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target->c_str(), W_OK) != 0))
        return false;
    std::string temp = TIniFile::TemporaryPrefix(*target) + "XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return exists && (errno == EACCES || errno == EPERM) && RewriteInPlace(*target, bytes);
    // The replacement keeps the owner where it can: a write by root must not take the user's own file away from
    // them. Before fchmod, which a change of owner could otherwise undo.
    if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()))
        (void)!::fchown(fd, existing.st_uid, existing.st_gid);
    const bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), target->c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) const
{
    Contents contents;
    if (ReadContents(FFileName, contents) != ReadResult::Read)
        return defaultValue;
    const Position where = Locate(contents.Lines, section, ident);
    if (!where.Key)
        return defaultValue;
    std::string value = ParseKey(contents.Lines[*where.Key].Text)->Value;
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
    Contents contents;
    if (ReadContents(FFileName, contents) == ReadResult::Unreadable)
        throw EIniFileException("Unable to write to " + FFileName);
    std::vector<Line>& lines = contents.Lines;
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
    std::string bytes = contents.Bom ? Utf8Bom : std::string();
    for (const Line& line : lines)
        bytes += line.Text + line.End;
    if (!ReplaceFile(FFileName, bytes))
        throw EIniFileException("Unable to write to " + FFileName);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value)
{
    WriteString(section, ident, IntToStr(value));
}

std::string TIniFile::TemporaryPrefix(const std::string& fileName)
{
    return FolderOf(fileName) + "." + NameOf(fileName) + ".";
}

namespace {

// The six characters mkstemp puts in place of XXXXXX.
bool IsTemporarySuffix(const std::string& suffix)
{
    if (suffix.size() != 6)
        return false;
    for (const char c : suffix) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

void RemoveTemporaryFilesOf(const std::string& fileName)
{
    const std::string folder = FolderOf(fileName);
    const std::string prefix = "." + NameOf(fileName) + ".";
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(prefix) || !IsTemporarySuffix(name.substr(prefix.size())))
            continue;
        struct stat info {};
        // Only regular files of this user: never a link, nor another user's file.
        if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid())
            stale.push_back(name);
    }
    for (const std::string& name : stale)
        (void)::unlinkat(::dirfd(dir), name.c_str(), 0);
    ::closedir(dir);
}

} // namespace

void TIniFile::RemoveStaleTemporaryFiles(const std::string& fileName)
{
    // Beside the name and beside the link's target, where the writes make them.
    std::set<std::string> files{fileName};
    if (const std::optional<std::string> target = TIniFile::FinalTarget(fileName))
        files.insert(*target);
    for (const std::string& file : files)
        RemoveTemporaryFilesOf(file);
}
