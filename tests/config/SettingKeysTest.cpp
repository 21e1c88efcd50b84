// The table of settings keys: one row per key of kestrune.ini, and reads and writes that land on the named key.
#include "SettingKeys.h"

#include "DefaultConfig.h"
#include "IniFile.h"
#include "SysUtils.h"

#include "../common/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char above 127 can be.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Every key name of the file, for all five accounts.
std::set<std::string> AllNames()
{
    std::set<std::string> names;
    for (const TSettingDirective& row : SettingDirectives()) {
        if (!IsAccountSetting(row.Key)) {
            names.insert(SettingName(row.Key));
            continue;
        }
        // An account row stands for five names, so its key is expanded once per account number; a
        // general key has a single name and takes no number.
        for (int n = 1; n <= 5; ++n)
            names.insert(SettingName(row.Key, n));
    }
    return names;
}

TEST(SettingKeysTest, NoTwoKeysShareANameAsTheFileMatchesThemWithoutRegardToCase)
{
    std::set<std::string> seen;
    for (const std::string& name : AllNames()) {
        SCOPED_TRACE(name);
        // The set holds lower-cased names, so Svr01Port and svr01port would collide here: insert
        // then reports false.
        EXPECT_TRUE(seen.insert(Lower(name)).second);
        // NN is the table's placeholder for the account number; one left in a finished name means
        // it was not replaced.
        EXPECT_EQ(name.find("NN"), std::string::npos);
    }
}

TEST(SettingKeysTest, EveryRowHasASectionAWriterAndADefaultOfItsType)
{
    for (const TSettingDirective& row : SettingDirectives()) {
        SCOPED_TRACE(row.Name);
        // Compares addresses: the lookup by key must return this very row of the table, neither a
        // copy nor another row with the same key.
        EXPECT_EQ(&SettingDirective(row.Key), &row);
        EXPECT_STREQ(row.Section, "settings");
        EXPECT_NE(std::string(row.WrittenBy), "");
        int number = 0;
        switch (row.Type) {
        case TSettingType::Integer:
            EXPECT_TRUE(TryStrToInt(row.Default, number));
            break;
        case TSettingType::Flag:
            EXPECT_TRUE(std::string(row.Default) == "0" || std::string(row.Default) == "1");
            break;
        case TSettingType::Digits:
            // An empty default passes too, since find_first_not_of finds nothing in it.
            EXPECT_EQ(std::string(row.Default).find_first_not_of("0123456789"), std::string::npos);
            break;
        case TSettingType::Text:
            break;
        }
    }
}

TEST(SettingKeysTest, TheTemplateWritesOnlyKeysOfTheTable)
{
    const std::set<std::string> names = AllNames();
    for (const std::string& line : CorvantaDefaultConfig()) {
        const std::size_t equals = line.find('=');
        // Blank lines, comments, section headings and lines without an equals sign name no key.
        if (line.empty() || line[0] == ';' || line[0] == '[' || equals == std::string::npos)
            continue;
        SCOPED_TRACE(line);
        // The part before the equals sign must match a name exactly, case included, although the
        // file itself is matched without regard to case.
        EXPECT_TRUE(names.count(line.substr(0, equals)));
    }
}

TEST(SettingKeysTest, AMissingKeyReadsAsItsDefaultWithTheAccountNumber)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The new folder has no such file, so each read below falls back to the default of its row.
    const TIniFile file(folder.filePath(QStringLiteral("kestrune.ini")).toStdString());
    EXPECT_EQ(ReadSetting(file, TSettingKey::Alias, 3), "ACCOUNT 03");
    EXPECT_EQ(ReadSetting(file, TSettingKey::SvrUser, 2), "mailuser");
    EXPECT_EQ(ReadIntSetting(file, TSettingKey::TimeOut), 60);
    EXPECT_EQ(ReadIntSetting(file, TSettingKey::SvrPort, 5), 110);
    EXPECT_EQ(ReadIntSetting(file, TSettingKey::SvrActive, 1), 1);
    EXPECT_EQ(ReadIntSetting(file, TSettingKey::SvrKeyring, 1), 0);
}

TEST(SettingKeysTest, AWriteLandsOnTheAccountsKeyAndReadsBack)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath(QStringLiteral("kestrune.ini")).toStdString();
    TIniFile file(path);
    WriteIntSetting(file, TSettingKey::SvrPort, 4, 995);
    WriteSetting(file, TSettingKey::Alias, 2, "Work");
    WriteIntSetting(file, TSettingKey::ChkStart, 0, 1);
    // The bytes are read while the TIniFile still lives, so each write must reach the disk at once
    // and not wait for the destructor. Keys stand in the order of the writes, under one section
    // heading, with CRLF line ends.
    EXPECT_EQ(testfiles::ReadBytes(path), "[settings]\r\nSvr04Port=995\r\nAlias02=Work\r\nChkStart=1\r\n");
    EXPECT_EQ(ReadIntSetting(file, TSettingKey::SvrPort, 4), 995);
    // Account 3 was never written and still reads its default: the write for account 4 touched its
    // own key only.
    EXPECT_EQ(ReadIntSetting(file, TSettingKey::SvrPort, 3), 110);
    EXPECT_EQ(ReadSetting(file, TSettingKey::Alias, 2), "Work");
    EXPECT_EQ(ReadIntSetting(file, TSettingKey::ChkStart), 1);
}

} // namespace

namespace {

// The manual page says it lists every key: each name of the table stands there as a key of its own (an account key
// as ".BI Svr NN Port", a general one as ".B TimeOut").
TEST(SettingKeysTest, TheManualPageListsEveryKey)
{
    std::ifstream file(CORVANTA_SOURCE_DIR "/dist/corvanta.1");
    ASSERT_TRUE(file.is_open());
    const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const TSettingDirective& row : SettingDirectives()) {
        SCOPED_TRACE(row.Name);
        std::string name = row.Name;
        const std::size_t nn = name.find("NN");
        // SvrNNPort has NN at 3 and gives ".BI Svr NN Port"; AliasNN has nothing after NN and
        // gives ".BI Alias NN", without a trailing blank.
        const std::string entry = nn == std::string::npos
                                      ? ".B " + name + "\n"
                                      : ".BI " + name.substr(0, nn) + " NN" +
                                            (nn + 2 < name.size() ? " " + name.substr(nn + 2) : std::string()) + "\n";
        // The .TP line before the entry demands a paragraph of its own, and the newline that ends
        // it keeps a key from matching a longer name that starts the same way.
        EXPECT_NE(page.find("\n.TP\n" + entry), std::string::npos) << entry;
    }
}

} // namespace
