/*
 * Runs TIniFile on real files in temporary folders and compares what it returns or throws with
 * what is then on disk: bytes, modes, inodes and the names beside the file. Tables of cases are
 * walked in loops, with SCOPED_TRACE naming the row that failed. Rows that share the fixture's
 * path unlink or overwrite the file first where they must not see the previous one. Tests that
 * change a folder's permissions make a folder of their own, hand it to nobody and work inside
 * RunUnprivileged, which reports a problem as text. Failures are expected as EIniFileException
 * with an exact message, worded differently for a file that is refused and for a write that fails.
 */
#include "IniFile.h"

#include "../common/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

using testfiles::ModeOf;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// Google Test builds a new fixture for each test, so each starts with an empty folder, which
// QTemporaryDir removes at the end.
class IniFileTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running on a folder that was not made.
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    // The name may include a subfolder; nothing is created or checked here.
    std::string Path(const char* name = "kestrune.ini") const { return Dir.filePath(name).toStdString(); }

    // Names in the folder besides the given file: a write must leave no temporary file behind.
    QStringList Leftovers(const QString& keep = "kestrune.ini") const
    {
        // Hidden is needed because the temporary files looked for begin with a dot.
        QStringList names = QDir(Dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(keep);
        return names;
    }

    QTemporaryDir Dir;
};

// ---- reading text ----

struct ReadStringCase {
    const char* Name;
    // An empty string is an empty file, which is not the same as no file.
    std::optional<std::string> Content; // nullopt: no file
    const char* Section;
    const char* Key;
    // Differs from Expected wherever the key must be found, so that a failed search cannot pass by
    // returning the default.
    const char* Default;
    std::string Expected;
};

// The row at the size limit adds up as follows: 12 bytes of section line, 9 of key line, 1
// semicolon and 2 of line end make 24, so MaxFileSize - 24 filler characters give exactly
// MaxFileSize. In the row with a lone CR inside "a\rb", the value is "a" and "b" becomes a line of
// its own.
const ReadStringCase ReadStringCases[] = {
    {"missing key gives the default", "[settings]\r\nAlias01=x\r\n", "settings", "Alias02", "ACCOUNT 02", "ACCOUNT 02"},
    {"present empty value is not missing", "[settings]\r\nAlias02=\r\n", "settings", "Alias02", "ACCOUNT 02", ""},
    {"blanks at both ends of a value are dropped", "[settings]\r\nAlias01=  My Box \t\r\n", "settings", "Alias01", "",
     "My Box"},
    {"blanks around the key and the equals sign", "[settings]\r\n  Alias01 \t=  x y\r\n", "settings", "Alias01", "",
     "x y"},
    {"section name matches in any case", "[SETTINGS]\r\nAlias01=x\r\n", "settings", "Alias01", "", "x"},
    {"key name matches in any case", "[Settings]\r\nSVR01=host\r\n", "settings", "svr01", "", "host"},
    {"LF line ends are accepted", "[settings]\nSvr01=a\nSvr02=b\n", "settings", "Svr02", "", "b"},
    {"last line without a line end", "[settings]\r\nSvr01=a", "settings", "Svr01", "", "a"},
    {"a key of another section does not count", "[other]\r\nSvr01=x\r\n[settings]\r\n", "settings", "Svr01", "d", "d"},
    {"a comment is not a key", "[settings]\r\n;Svr01=x\r\n", "settings", "Svr01", "d", "d"},
    {"the first of two equal keys counts", "[settings]\r\nSvr01=a\r\nSvr01=b\r\n", "settings", "Svr01", "", "a"},
    {"the value runs to the line end, equals signs included", "[settings]\r\nSvr01Pass=a=b\r\n", "settings",
     "Svr01Pass", "", "a=b"},
    {"8-bit characters come back as they are", "[settings]\r\nAlias01=Caf\xe9 \xff\r\n", "settings", "Alias01", "",
     "Caf\xe9 \xff"},
    {"a value of 1023 characters is whole", "[settings]\r\nAlias01=" + std::string(1023, 'v') + "\r\n", "settings",
     "Alias01", "", std::string(1023, 'v')},
    {"a longer value is cut at 1023 characters", "[settings]\r\nAlias01=" + std::string(1500, 'v') + "w\r\n",
     "settings", "Alias01", "", std::string(1023, 'v')},
    {"no file gives the default", std::nullopt, "settings", "Svr01", "127.0.0.1", "127.0.0.1"},
    {"a UTF-8 byte-order mark before the first section is skipped", "\xEF\xBB\xBF[settings]\r\nSvr01=a\r\n", "settings",
     "Svr01", "", "a"},
    {"a byte-order mark elsewhere belongs to the text", "[settings]\r\nAlias01=\xEF\xBB\xBFx\r\n", "settings",
     "Alias01", "", "\xEF\xBB\xBFx"},
    {"lone CR line ends", "[settings]\rSvr01=a\rSvr02=b\r", "settings", "Svr02", "", "b"},
    {"mixed line ends", "[settings]\r\nSvr01=a\rSvr02=b\nSvr03=c", "settings", "Svr03", "", "c"},
    {"a lone CR ends the line of its key", "[settings]\rSvr01=a\rb\r", "settings", "Svr01", "", "a"},
    {"a file of exactly the size limit is read",
     "[settings]\r\nSvr01=a\r\n;" + std::string(TIniFile::MaxFileSize - 24, 'c') + "\r\n", "settings", "Svr01", "",
     "a"},
};

TEST_F(IniFileTest, ReadStringBehaviours)
{
    for (const ReadStringCase& c : ReadStringCases) {
        SCOPED_TRACE(c.Name);
        // The file of the previous row is unlinked next; otherwise the row without content would
        // read that one instead of finding none.
        const std::string path = Path();
        ::unlink(path.c_str());
        if (c.Content) {
            ASSERT_TRUE(WriteBytes(path, *c.Content));
        }
        // A fresh object per row, so nothing an earlier one may have read can take part.
        EXPECT_EQ(TIniFile(path).ReadString(c.Section, c.Key, c.Default), c.Expected);
    }
}

// ---- reading integers ----

struct ReadIntegerCase {
    std::optional<std::string> Value; // nullopt: the key is missing
    // No row holds a valid 7, so a result of 7 always means that the default was used.
    int Expected;                     // with the default 7
};

// 0x3C is 3 * 16 + 12 = 60, while 060 is read as decimal 60 and not as octal 48. Values outside
// int give the default instead of wrapping: 2147483648 is one too large, and 0x100000000 would
// become 0 if cut to 32 bits. The smallest int is written as -2147483647 - 1 because the literal
// 2147483648 does not fit an int.
const ReadIntegerCase ReadIntegerCases[] = {
    {"0x3C", 60},
    {"0X3c", 60},
    {"0x0", 0},
    {"0x7FFFFFFF", 2147483647},
    {"0x100000000", 7},
    {"0x", 7},
    {"0xG1", 7},
    {"abc", 7},
    {"", 7},
    {std::nullopt, 7},
    {"  42  ", 42},
    {"+5", 5},
    {"-60", -60},
    {"060", 60},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"2147483648", 7},
    {"12a", 7},
    {"1 2", 7},
};

TEST_F(IniFileTest, ReadIntegerBehaviours)
{
    for (const ReadIntegerCase& c : ReadIntegerCases) {
        SCOPED_TRACE(c.Value.value_or("<missing>"));
        // A missing value leaves out the whole line, while an empty one writes "SvrValue=" with
        // nothing after it; both are expected to give the default.
        const std::string content = "[settings]\r\n" + (c.Value ? "SvrValue=" + *c.Value + "\r\n" : std::string());
        ASSERT_TRUE(WriteBytes(Path(), content));
        EXPECT_EQ(TIniFile(Path()).ReadInteger("settings", "SvrValue", 7), c.Expected);
    }
}

// ---- writing ----

const std::string CrLfFile = "; Corvanta\r\n"
                             ";  keep   this comment exactly  \r\n"
                             "\r\n"
                             "[settings]\r\n"
                             "TimeOut=60\r\n"
                             "  Odd  =  spacing  \r\n"
                             "not a setting line\r\n"
                             "Svr01User=postuser\r\n"
                             "\r\n"
                             "[other]\r\n"
                             "x=1\r\n";

// The blank line before [other] matters: a key added to [settings] must go above it, right after
// the last key.
const std::string LfFile = "; Corvanta\n"
                           "[settings]\n"
                           "TimeOut=60\n"
                           "Svr01User=postuser\n"
                           "\n"
                           "[other]\n"
                           "x=1\n";

struct WriteCase {
    const char* Name;
    std::optional<std::string> Initial; // nullopt: no file
    const char* Section;
    // May differ in case from the key in the file; the file's spelling is the one that stays.
    const char* Key;
    // Also what a read after the write must return.
    const char* Value;
    // The whole file, so that a change to any other line or line end shows.
    std::string Expected;
};

// A changed key keeps the line end it had, while an added line comes with CR LF, even in an LF or
// CR file: ChkStart=1 in the LF file ends in CR LF between lines that end in LF. When the last
// line has no end, adding B=2 after "A=1" first gives that line a CR LF; changing A itself leaves
// the file without a final line end. A byte-order mark stays in front, also when it is all the
// file holds.
const WriteCase WriteCases[] = {
    {"an existing key changes, every other line stays byte for byte", CrLfFile, "settings", "Svr01User", "alice",
     "; Corvanta\r\n;  keep   this comment exactly  \r\n\r\n[settings]\r\nTimeOut=60\r\n  Odd  =  spacing  \r\n"
     "not a setting line\r\nSvr01User=alice\r\n\r\n[other]\r\nx=1\r\n"},
    {"names in another case find the existing key", CrLfFile, "SETTINGS", "svr01user", "alice",
     "; Corvanta\r\n;  keep   this comment exactly  \r\n\r\n[settings]\r\nTimeOut=60\r\n  Odd  =  spacing  \r\n"
     "not a setting line\r\nSvr01User=alice\r\n\r\n[other]\r\nx=1\r\n"},
    {"an empty value is written as such", CrLfFile, "settings", "Svr01User", "",
     "; Corvanta\r\n;  keep   this comment exactly  \r\n\r\n[settings]\r\nTimeOut=60\r\n  Odd  =  spacing  \r\n"
     "not a setting line\r\nSvr01User=\r\n\r\n[other]\r\nx=1\r\n"},
    {"a new key goes at the end of its section", CrLfFile, "settings", "Svr01Pass", "099098097",
     "; Corvanta\r\n;  keep   this comment exactly  \r\n\r\n[settings]\r\nTimeOut=60\r\n  Odd  =  spacing  \r\n"
     "not a setting line\r\nSvr01User=postuser\r\nSvr01Pass=099098097\r\n\r\n[other]\r\nx=1\r\n"},
    {"a new section goes at the end of the file", CrLfFile, "extra", "k", "v", CrLfFile + "[extra]\r\nk=v\r\n"},
    {"LF file: a changed key keeps the LF ends", LfFile, "settings", "TimeOut", "120",
     "; Corvanta\n[settings]\nTimeOut=120\nSvr01User=postuser\n\n[other]\nx=1\n"},
    {"LF file: a new key is added in its section", LfFile, "settings", "ChkStart", "1",
     "; Corvanta\n[settings]\nTimeOut=60\nSvr01User=postuser\nChkStart=1\r\n\n[other]\nx=1\n"},
    {"file without a final line end: new key", "[settings]\r\nA=1", "settings", "B", "2",
     "[settings]\r\nA=1\r\nB=2\r\n"},
    {"file without a final line end: changed last key", "[settings]\r\nA=1", "settings", "A", "5", "[settings]\r\nA=5"},
    {"a section with no keys yet", "; c\r\n[settings]\r\n", "settings", "k", "v", "; c\r\n[settings]\r\nk=v\r\n"},
    {"an empty file", "", "settings", "k", "v", "[settings]\r\nk=v\r\n"},
    {"no file yet", std::nullopt, "settings", "ChkStart", "0", "[settings]\r\nChkStart=0\r\n"},
    {"a UTF-8 byte-order mark stays: changed key", "\xEF\xBB\xBF[settings]\r\nA=1\r\n", "settings", "A", "2",
     "\xEF\xBB\xBF[settings]\r\nA=2\r\n"},
    {"a UTF-8 byte-order mark stays: new key in the section", "\xEF\xBB\xBF[settings]\r\nA=1\r\n", "settings", "B", "2",
     "\xEF\xBB\xBF[settings]\r\nA=1\r\nB=2\r\n"},
    {"a file of only a byte-order mark", "\xEF\xBB\xBF", "settings", "k", "v", "\xEF\xBB\xBF[settings]\r\nk=v\r\n"},
    {"CR file: a changed key keeps the CR ends", "[settings]\rA=1\rB=1\r", "settings", "A", "5",
     "[settings]\rA=5\rB=1\r"},
    {"CR file: a new key goes into its section", "[settings]\rA=1\r[other]\rx=1\r", "settings", "B", "2",
     "[settings]\rA=1\rB=2\r\n[other]\rx=1\r"},
};

TEST_F(IniFileTest, WriteStringBehaviours)
{
    for (const WriteCase& c : WriteCases) {
        SCOPED_TRACE(c.Name);
        // Unlinked next, so that the row for a missing file starts without one and the others do
        // not build on earlier writes.
        const std::string path = Path();
        ::unlink(path.c_str());
        if (c.Initial) {
            ASSERT_TRUE(WriteBytes(path, *c.Initial));
        }
        TIniFile ini(path);
        // The same object reads the value back below, so the test also shows that it sees its own
        // write.
        ini.WriteString(c.Section, c.Key, c.Value);
        EXPECT_EQ(ReadBytes(path).value_or("<no file>"), c.Expected);
        // No row writes "<missing>", so the key must really be found, even where its value is
        // empty.
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<missing>"), c.Value);
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(", ").toStdString();
    }
}

TEST_F(IniFileTest, WriteIntegerWritesPlainDecimalThatReadsBack)
{
    // Zero, both signs and both ends of int; the smallest is computed because its literal would
    // not fit an int.
    const struct {
        int Value;
        const char* Text;
    } cases[] = {
        {0, "0"}, {2, "2"}, {-5, "-5"}, {3600, "3600"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // The file stays between rows: the first row creates it and the later ones must replace
        // the value. A second ChkStart line added instead would go unread, since the first of two
        // equal keys counts, and the read below would return the old number.
        TIniFile ini(Path());
        ini.WriteInteger("settings", "ChkStart", c.Value);
        EXPECT_EQ(ini.ReadString("settings", "ChkStart", ""), c.Text);
        // The default 99 is no row's value, so a failed read cannot pass.
        EXPECT_EQ(ini.ReadInteger("settings", "ChkStart", 99), c.Value);
    }
}

// ---- failures ----

TEST_F(IniFileTest, ReadOnlyFileRaisesAndKeepsItsContent)
{
    // Without write bits the file counts as read-only even for root.
    for (const mode_t mode : {0444, 0400, 0000}) {
        SCOPED_TRACE(mode);
        // The old file is unlinked next rather than overwritten: its mode may forbid writing,
        // while removing it needs write permission on the folder alone.
        const std::string path = Path();
        ::unlink(path.c_str());
        ASSERT_TRUE(WriteBytes(path, CrLfFile, mode));
        try {
            // Replacing a file by renaming another over it needs no write permission on the file
            // itself, so the refusal has to come from a look at the mode bits.
            TIniFile(path).WriteString("settings", "ChkStart", "1");
            ADD_FAILURE() << "no error";
        } catch (const EIniFileException& error) {
            EXPECT_EQ(error.Message(), "Unable to write to " + path);
        }
        EXPECT_EQ(ReadBytes(path), CrLfFile);
        // The mode must survive too; a refused write may not make the file writable on its way.
        EXPECT_EQ(ModeOf(path), static_cast<int>(mode));
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(", ").toStdString();
    }
}

TEST_F(IniFileTest, LineBreaksAreRefusedAndTheFileStaysAsItWas)
{
    // A pasted "alice\r\nSvr02Active=1" must not become a key of its own.
    const struct {
        const char* Name;
        // Strings rather than char pointers, so that a value can hold a NUL: the length 6 keeps
        // all of "ali\0ce", where a plain literal would end after "ali".
        std::string Section, Ident, Value;
    } cases[] = {
        {"CR LF in the value", "settings", "Svr01User", "alice\r\nSvr02Active=1"},
        {"LF in the value", "settings", "Svr01User", "alice\nSvr02Active=1"},
        {"CR in the value", "settings", "Svr01User", "alice\r"},
        {"NUL in the value", "settings", "Svr01User", std::string("ali\0ce", 6)},
        {"LF in the key", "settings", "Svr01\nUser", "alice"},
        {"LF in the section", "set\ntings", "Svr01User", "alice"},
    };
    const std::string path = Path();
    // Written once for all rows, since each refusal must leave it unchanged for the next.
    ASSERT_TRUE(WriteBytes(path, CrLfFile, 0600));
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        try {
            TIniFile(path).WriteString(test.Section, test.Ident, test.Value);
            ADD_FAILURE() << "no error";
        } catch (const EIniFileException& error) {
            EXPECT_EQ(error.Message(), "Unable to write to " + path);
        }
        // Checked after each row, so that a break that slipped through is reported under the row
        // that caused it.
        EXPECT_EQ(ReadBytes(path), CrLfFile);
    }
}

TEST_F(IniFileTest, MissingFolderRaises)
{
    // The folder in this path does not exist, so neither the file nor a temporary one beside it
    // can be created.
    const std::string path = Path("no such folder/kestrune.ini");
    try {
        TIniFile(path).WriteInteger("settings", "ChkStart", 0);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& error) {
        EXPECT_EQ(error.Message(), "Unable to write to " + path);
    }
}

// Cases that need the permission checks of an ordinary user; run as nobody when the tests run as root.
struct UnprivilegedCase {
    const char* Name;
    std::optional<mode_t> FileMode; // nullopt: no file
    // 0555 lets the folder be listed and entered, but no name in it can be created, renamed or
    // removed.
    mode_t FolderMode;
    bool Written; // the file holds the new key; otherwise the write raises and the file is as it was
};

// The last row raises although writing is allowed: the other lines can be kept only if the old
// content can be read, and writing without it would lose them.
const UnprivilegedCase UnprivilegedCases[] = {
    // The folder refuses the temporary file: the file is rewritten in place.
    {"read-only folder, writable file", 0644, 0555, true},
    {"read-only folder, read-only file", 0444, 0555, false},
    {"read-only folder, no file", std::nullopt, 0555, false},
    {"file that may be written but not read", 0200, 0755, false},
};

TEST_F(IniFileTest, WritesAsAnOrdinaryUserMayAndLosesNothing)
{
    for (const UnprivilegedCase& c : UnprivilegedCases) {
        SCOPED_TRACE(c.Name);
        // A folder for each row, because its owner and mode are changed.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(testfiles::HandToNobody(dir.path().toStdString()));
        const std::string folder = dir.path().toStdString();
        const std::string path = folder + "/kestrune.ini";
        // Returns what went wrong as text, empty for success, which the expectation after it
        // compares.
        const std::string problem = testfiles::RunUnprivileged([&]() -> std::string {
            // The file is written at 0644 and narrowed afterwards, and the folder is closed last,
            // since at 0555 it would refuse the new file.
            if (c.FileMode && (!WriteBytes(path, CrLfFile, 0644) || ::chmod(path.c_str(), *c.FileMode) != 0))
                return "setup failed";
            if (::chmod(folder.c_str(), c.FolderMode) != 0)
                return "setup failed";
            try {
                TIniFile(path).WriteString("settings", "ChkStart", "1");
                // Reaching this point means that the write did not raise, which is right only for
                // rows with Written set.
                if (!c.Written)
                    return "no error";
            } catch (const EIniFileException& error) {
                if (c.Written)
                    return "error: " + error.Message();
                // The caller sees the same message whichever step failed, the reading of the old
                // content included.
                if (error.Message() != "Unable to write to " + path)
                    return "message: " + error.Message();
            }
            ::chmod(folder.c_str(), 0755);
            return "";
        });
        // The folder is opened again right after this, since an early return above can leave it at
        // 0555, and an ordinary user could not clear it away then.
        EXPECT_EQ(problem, "");
        ::chmod(folder.c_str(), 0755);
        // Where there was no file, the failed write must not leave an empty one or a temporary
        // one.
        const QStringList expectedEntries = c.FileMode ? QStringList{"kestrune.ini"} : QStringList{};
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), expectedEntries);
        if (!c.FileMode)
            continue;
        // Compared before the mode is widened below, which is needed to read back the 0200 file.
        EXPECT_EQ(ModeOf(path), static_cast<int>(*c.FileMode));
        ::chmod(path.c_str(), 0600);
        // The added key stands after Svr01User and above the blank line, as it would in a file
        // that was replaced.
        EXPECT_EQ(ReadBytes(path), c.Written ? "; Corvanta\r\n;  keep   this comment exactly  \r\n\r\n[settings]\r\n"
                                               "TimeOut=60\r\n  Odd  =  spacing  \r\nnot a setting line\r\n"
                                               "Svr01User=postuser\r\nChkStart=1\r\n\r\n[other]\r\nx=1\r\n"
                                             : CrLfFile);
    }
}

TEST_F(IniFileTest, TheRewriteInPlaceCutsALongerFileToTheNewLength)
{
    // A shorter content must not keep the old file's tail.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(testfiles::HandToNobody(dir.path().toStdString()));
    const std::string folder = dir.path().toStdString();
    const std::string path = folder + "/kestrune.ini";
    const std::string problem = testfiles::RunUnprivileged([&]() -> std::string {
        // The old content is 231 bytes and the new one 34, so a rewrite without a cut would leave
        // 197 old bytes at the end. The folder's mode 0555 rules out a temporary file and so
        // forces the rewrite in place.
        if (!WriteBytes(path, "[settings]\r\nSvr01User=" + std::string(200, 'u') + "\r\n;tail\r\n", 0600) ||
            ::chmod(folder.c_str(), 0555) != 0)
            return "setup failed";
        struct stat before {};
        ::stat(path.c_str(), &before);
        TIniFile(path).WriteString("settings", "Svr01User", "bob");
        struct stat after {};
        ::stat(path.c_str(), &after);
        ::chmod(folder.c_str(), 0755);
        // The same inode shows that the file itself was rewritten; a rename would have put another
        // one at this path.
        if (before.st_ino != after.st_ino)
            return "the file was replaced";
        return "";
    });
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(problem, "");
    // The comment line after the key must move up behind the shorter value, not vanish with the
    // old tail.
    EXPECT_EQ(ReadBytes(path), "[settings]\r\nSvr01User=bob\r\n;tail\r\n");
}

// ---- files that are refused ----

struct RefusedCase {
    const char* Name;
    // Creates the entry at the path and returns false if that fails. A lambda without captures
    // converts to this pointer.
    bool (*Make)(const std::string& path);
    // The end of the expected message, after the path.
    const char* Why;
};

// A socket file as a program that listens on it leaves one (open() cannot open it: ENXIO).
bool BindUnixSocket(const std::string& path)
{
    // Zeroed, because the copy below adds no terminator.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // With >= instead of >, one byte stays free for the terminating zero.
    if (path.size() >= sizeof address.sun_path)
        return false;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Closing the descriptor leaves the socket's name in the folder, and that name is what the
    // test needs.
    if (fd >= 0)
        ::close(fd);
    return bound;
}

bool MakeBytes(const std::string& path, const std::string& bytes)
{
    return WriteBytes(path, bytes, 0600);
}

// The UTF-16 rows pass a length because their text contains NUL bytes: 2 for the byte-order mark
// and 2 for each of the 5 characters make 12. The FIFO and the link to /dev/zero would hang a
// careless reader: opening a FIFO for reading normally blocks until a writer comes, and /dev/zero
// has no end.
const RefusedCase RefusedCases[] = {
    {"UTF-16, little-endian",
     [](const std::string& path) { return MakeBytes(path, std::string("\xFF\xFE[\0s\0]\0\r\0\n\0", 12)); },
     "the file is UTF-16 text; save it as UTF-8"},
    {"UTF-16, big-endian",
     [](const std::string& path) { return MakeBytes(path, std::string("\xFE\xFF\0[\0s\0]\0\r\0\n", 12)); },
     "the file is UTF-16 text; save it as UTF-8"},
    {"larger than the limit",
     [](const std::string& path) {
         // The section line, the semicolon and the final line end put the file 15 bytes over the
         // limit.
         return MakeBytes(path, "[settings]\r\n;" + std::string(TIniFile::MaxFileSize, 'c') + "\r\n");
     },
     "the file is larger than 1 MiB"},
    {"a folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }, "it is not a regular file"},
    {"a FIFO without a writer", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
     "it is not a regular file"},
    {"a link to an endless device", [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; },
     "it is not a regular file"},
    {"a UNIX socket", [](const std::string& path) { return BindUnixSocket(path); }, "it is not a regular file"},
};

// What stands at the path: its type and, for a regular file, its bytes.
std::string Describe(const std::string& path)
{
    // Uses lstat, so a link is described as a link and not as what it points to; a link replaced
    // by a file would show.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "missing";
    // Only a regular file is read; reading a FIFO here could block the test.
    if (S_ISREG(info.st_mode))
        return "file: " + ReadBytes(path).value_or("<unreadable>");
    return "type " + std::to_string(info.st_mode & S_IFMT);
}

TEST_F(IniFileTest, RefusedFilesRaiseOnReadAndWriteAndStayAsTheyAre)
{
    for (const RefusedCase& c : RefusedCases) {
        SCOPED_TRACE(c.Name);
        // A folder for each row, as the makers need a free name and leave different kinds of entry
        // behind.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string path = dir.filePath("kestrune.ini").toStdString();
        ASSERT_TRUE(c.Make(path));
        const std::string before = Describe(path);
        // The write is expected to fail with the reading message too, because it has to read the
        // old content first.
        const std::string expected = "Unable to read " + path + ": " + c.Why;
        // The write comes last, so both reads meet the entry as it was made.
        const std::function<void()> uses[] = {
            [&] { TIniFile(path).ReadString("settings", "Svr01", "d"); },
            [&] { TIniFile(path).ReadInteger("settings", "ChkStart", 0); },
            [&] { TIniFile(path).WriteInteger("settings", "ChkStart", 1); },
        };
        for (const auto& use : uses) {
            try {
                use();
                ADD_FAILURE() << "no error";
            } catch (const EIniFileException& error) {
                EXPECT_EQ(error.Message(), expected);
            }
        }
        EXPECT_EQ(Describe(path), before);
        // System is needed for QDir to list sockets and FIFOs at all.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"kestrune.ini"});
    }
}

// ---- symbolic links ----

struct LinkCase {
    const char* Name;
    // Relative, so it is resolved from the folder the link stands in, not from the working
    // directory.
    const char* Link;       // what kestrune.ini points to
    const char* SecondLink; // nullptr, or a second link "hop" -> this, when Link is "hop"
    const char* Target;     // the file the chain ends at, relative to the test folder
    // When false, the write must create the target through the link.
    bool TargetExists;
};

// In the third row kestrune.ini points to hop and hop to sub/real.ini, so following one link is
// not enough: the write would then replace hop.
const LinkCase LinkCases[] = {
    {"a link to a file beside it", "real.ini", nullptr, "real.ini", true},
    {"a link into another folder", "sub/real.ini", nullptr, "sub/real.ini", true},
    {"a chain of two links", "hop", "sub/real.ini", "sub/real.ini", true},
    {"a link whose target is not there yet", "sub/new.ini", nullptr, "sub/new.ini", false},
};

TEST_F(IniFileTest, AWriteThroughASymbolicLinkReplacesTheTargetAndKeepsTheLink)
{
    for (const LinkCase& c : LinkCases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string folder = dir.path().toStdString();
        ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
        const std::string path = folder + "/kestrune.ini";
        // The path is put together by hand, independent of how TIniFile follows the links.
        const std::string target = folder + "/" + c.Target;
        ASSERT_EQ(::symlink(c.Link, path.c_str()), 0);
        if (c.SecondLink != nullptr) {
            ASSERT_EQ(::symlink(c.SecondLink, (folder + "/" + c.Link).c_str()), 0);
        }
        if (c.TargetExists) {
            // 0640 differs from the 0600 of a new file, so the mode check below can tell a kept
            // mode from a fresh one.
            ASSERT_TRUE(WriteBytes(target, "[settings]\r\nChkStart=0\r\n", 0640));
        }
        // Stays zero when there is no target yet; it is compared only where one existed.
        struct stat before {};
        ::stat(target.c_str(), &before);

        TIniFile(path).WriteInteger("settings", "ChkStart", 1);

        // readlink adds no terminator, so the buffer is zeroed and its last byte is held back.
        char link[256] = {};
        ASSERT_GT(::readlink(path.c_str(), link, sizeof link - 1), 0) << "the link is gone";
        EXPECT_STREQ(link, c.Link);
        EXPECT_EQ(ReadBytes(target), "[settings]\r\nChkStart=1\r\n");
        EXPECT_EQ(TIniFile(path).ReadInteger("settings", "ChkStart", 0), 1);
        EXPECT_EQ(ModeOf(target), c.TargetExists ? 0640 : 0600);
        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        if (c.TargetExists) {
            // A new inode means that another file was renamed over the target. Both exist until
            // the rename, so their numbers cannot be equal.
            EXPECT_NE(after.st_ino, before.st_ino) << "the target was not replaced atomically";
        }
        // No temporary file in either folder.
        for (const char* sub : {"", "/sub"}) {
            // The folder of the link and that of the target are both searched, since a temporary
            // file could be left beside either.
            const QStringList entries =
                QDir(QString::fromStdString(folder + sub)).entryList(QDir::Hidden | QDir::Files | QDir::System);
            for (const QString& entry : entries)
                EXPECT_FALSE(entry.startsWith('.')) << sub << "/" << entry.toStdString();
        }
    }
}

TEST_F(IniFileTest, ALinkLoopRaises)
{
    const std::string path = Path();
    // kestrune.ini points to other and other back to kestrune.ini, so whoever follows the links
    // has to give up at some point instead of going round for ever.
    ASSERT_EQ(::symlink("other", path.c_str()), 0);
    ASSERT_EQ(::symlink("kestrune.ini", Path("other").c_str()), 0);
    try {
        TIniFile(path).WriteInteger("settings", "ChkStart", 1);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& error) {
        EXPECT_EQ(error.Message(), "Unable to write to " + path);
    }
}

// ---- what a write cut short leaves ----

TEST_F(IniFileTest, StaleTemporaryFilesOfOursAreRemovedAndNothingElse)
{
    const std::string folder = Dir.path().toStdString() + "/";
    ASSERT_TRUE(WriteBytes(Path(), CrLfFile));
    // A name counts as ours when the prefix ".kestrune.ini." is followed by exactly six letters or
    // digits. Ab3dE has five, Ab3dE9x seven and Ab-dE9 a hyphen, so they stay; the others lack the
    // leading dot, the right file name or the six characters.
    const struct {
        const char* Name;
        bool Removed;
    } files[] = {
        {".kestrune.ini.Ab3dE9", true},   {".kestrune.ini.000000", true},  {".kestrune.ini.Ab3dE", false},
        {".kestrune.ini.Ab3dE9x", false}, {".kestrune.ini.Ab-dE9", false}, {".other.ini.Ab3dE9", false},
        {"kestrune.ini.Ab3dE9", false},   {".kestrune.ini.", false},       {".kestrune.XXXXXX", false},
    };
    for (const auto& file : files) {
        ASSERT_TRUE(WriteBytes(folder + file.Name, "Svr01Pass=099098097\r\n", 0600));
    }
    // Not a regular file of ours: a link, a folder and (as root) another user's file keep their names.
    ASSERT_EQ(::symlink("kestrune.ini", (folder + ".kestrune.ini.Link00").c_str()), 0);
    // Link00, Fold00 and Other0 fit the name pattern on purpose, so only their type or owner can
    // save them.
    ASSERT_EQ(::mkdir((folder + ".kestrune.ini.Fold00").c_str(), 0700), 0);
    // Giving a file to another user takes root, so that part is left out otherwise.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_TRUE(WriteBytes(folder + ".kestrune.ini.Other0", "x", 0600));
        ASSERT_EQ(::chown((folder + ".kestrune.ini.Other0").c_str(), testfiles::NobodyId, testfiles::NobodyId), 0);
    }

    TIniFile::RemoveStaleTemporaryFiles(Path());

    for (const auto& file : files) {
        SCOPED_TRACE(file.Name);
        // ModeOf gives -1 where nothing stands at the path.
        EXPECT_EQ(ModeOf(folder + file.Name) == -1, file.Removed);
    }
    struct stat info {};
    // lstat asks about the link itself, which must still be there.
    EXPECT_EQ(::lstat((folder + ".kestrune.ini.Link00").c_str(), &info), 0);
    EXPECT_EQ(::lstat((folder + ".kestrune.ini.Fold00").c_str(), &info), 0);
    if (root) {
        EXPECT_EQ(ModeOf(folder + ".kestrune.ini.Other0"), 0600);
    }
    EXPECT_EQ(ReadBytes(Path()), CrLfFile);
}

TEST_F(IniFileTest, StaleTemporaryFilesBesideALinksTargetAreRemovedToo)
{
    ASSERT_TRUE(QDir(Dir.path()).mkdir("sub"));
    const std::string sub = Dir.path().toStdString() + "/sub/";
    ASSERT_TRUE(WriteBytes(sub + "real.ini", CrLfFile));
    ASSERT_EQ(::symlink("sub/real.ini", Path().c_str()), 0);
    // Named after the target real.ini, as a write through the link puts its temporary file beside
    // the target.
    ASSERT_TRUE(WriteBytes(sub + ".real.ini.Qw12Er", "x", 0600));
    // Named after the link itself; the clean-up has to cover both places.
    ASSERT_TRUE(WriteBytes(Path(".kestrune.ini.Qw12Er"), "x", 0600));

    TIniFile::RemoveStaleTemporaryFiles(Path());

    EXPECT_EQ(ModeOf(sub + ".real.ini.Qw12Er"), -1);
    EXPECT_EQ(ModeOf(Path(".kestrune.ini.Qw12Er")), -1);
    EXPECT_EQ(ReadBytes(sub + "real.ini"), CrLfFile);
}

TEST_F(IniFileTest, WritesNameTheirTemporaryFileAsTheCleanUpLooksForIt)
{
    // The prefix keeps the folder and puts a dot before the file name; a bare name gets no folder
    // part.
    EXPECT_EQ(TIniFile::TemporaryPrefix("/home/u/kestrune.ini"), "/home/u/.kestrune.ini.");
    EXPECT_EQ(TIniFile::TemporaryPrefix("kestrune.ini"), ".kestrune.ini.");
}

// ---- modes ----

TEST_F(IniFileTest, NewFileIsForItsOwnerOnly)
{
    // With a umask of 0 the system takes away no permission bits, so 0600 must come from the code
    // itself. The umask belongs to the whole process and is therefore put back before anything is
    // checked.
    const mode_t before = ::umask(0);
    TIniFile(Path()).WriteInteger("settings", "ChkStart", 0);
    ::umask(before);
    EXPECT_EQ(ModeOf(Path()), 0600);
}

TEST_F(IniFileTest, ExistingFileKeepsItsMode)
{
    // 0640, 0604 and 0664 grant more than a new file's 0600, so a replacement that did not take
    // over the old mode would show.
    for (const mode_t mode : {0600, 0640, 0604, 0664}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(WriteBytes(Path(), CrLfFile, mode));
        TIniFile(Path()).WriteInteger("settings", "ChkStart", 1);
        EXPECT_EQ(ModeOf(Path()), static_cast<int>(mode));
        EXPECT_EQ(TIniFile(Path()).ReadInteger("settings", "ChkStart", 0), 1);
    }
}

TEST_F(IniFileTest, ExistingFileKeepsItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand a file to another user";
    // A file that root writes anew belongs to root at first, so the replacement has to be handed
    // to the old owner and group.
    ASSERT_TRUE(WriteBytes(Path(), CrLfFile, 0600));
    ASSERT_EQ(::chown(Path().c_str(), testfiles::NobodyId, testfiles::NobodyId), 0);
    TIniFile(Path()).WriteInteger("settings", "ChkStart", 1);
    struct stat info {};
    ASSERT_EQ(::stat(Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, testfiles::NobodyId);
    EXPECT_EQ(info.st_gid, testfiles::NobodyId);
    // The mask drops the file type, which st_mode holds as well.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

} // namespace
