/*
 * Drives the naming, defaults, reading and writing of configuration keys from one constant table.
 * Callers pass a key and, for a key kept per account, an account number. The key serves as the
 * index of its row, the number is put into the row's name and default, and the file object then
 * does the reading or writing. Assertions tie the text and integer access to the row's type.
 */
#include "SettingKeys.h"

#include "AccountArray.h"
#include "IniFile.h"
#include "SysUtils.h"

#include <array>
#include <cassert>

namespace {

constexpr const char* Settings = "settings";
constexpr const char* Apply = "Settings dialog, Apply";

using enum TSettingKey;
using enum TSettingType;

constexpr std::array Directives = {
    TSettingDirective{TimeOut, "TimeOut", Settings, Integer, "60", "Settings dialog, OK"},
    TSettingDirective{ChkStart, "ChkStart", Settings, Integer, "0", "program exit (the Settings dialog's check box)"},
    TSettingDirective{MailClient, "MailClient", Settings, Text, "", "Settings dialog, OK, only when changed"},
    TSettingDirective{Alias, "AliasNN", Settings, Text, "ACCOUNT NN", "every close of the Settings dialog"},
    TSettingDirective{Svr, "SvrNN", Settings, Text, "127.0.0.1", Apply},
    TSettingDirective{SvrPort, "SvrNNPort", Settings, Integer, "110", Apply},
    TSettingDirective{SvrUser, "SvrNNUser", Settings, Text, "mailuser", Apply},
    TSettingDirective{SvrPass, "SvrNNPass", Settings, Digits, "", Apply},
    TSettingDirective{SvrCE, "SvrNNCE", Settings, Integer, "1", Apply},
    TSettingDirective{SvrSound, "SvrNNSound", Settings, Text, "", Apply},
    TSettingDirective{SvrActive, "SvrNNActive", Settings, Flag, "1", Apply},
    TSettingDirective{SvrTLS, "SvrNNTLS", Settings, Integer, "0", Apply},
    TSettingDirective{SvrCert, "SvrNNCert", Settings, Text, "", Apply},
    TSettingDirective{SvrKeyring, "SvrNNKeyring", Settings, Flag, "0", Apply},
    // "pop3" or "imap"; anything else reads as pop3.
    TSettingDirective{SvrProto, "SvrNNProto", Settings, Text, "pop3", Apply},
    TSettingDirective{SvrFolder, "SvrNNFolder", Settings, Text, "INBOX", Apply},
};

// Compares each row's key with its position. With Alias (3) and Svr (4) swapped, index 3 would
// hold key 4 and the build would stop.
constexpr bool InKeyOrder()
{
    for (std::size_t i = 0; i < Directives.size(); ++i) {
        if (static_cast<std::size_t>(Directives[i].Key) != i)
            return false;
    }
    return true;
}
static_assert(InKeyOrder(), "the table's rows follow TSettingKey");

// NN replaced by the account's two digits.
std::string WithNumber(const std::string& text, int account)
{
    // Only the first NN is replaced. For account 3, "SvrNNPort" has it at 3, giving "Svr" + "03" +
    // "Port"; text without NN comes back unchanged, whatever the account.
    const std::size_t at = text.find("NN");
    if (at == std::string::npos)
        return text;
    assert(account >= 1 && account <= AccountCount);
    return text.substr(0, at) + AccountNN(account) + text.substr(at + 2);
}

// Called only from assertions, which vanish under NDEBUG; the attribute keeps such a build free of
// an unused-function warning.
[[maybe_unused]] bool IsNumber(TSettingType type)
{
    return type == Integer || type == Flag;
}

} // namespace

std::span<const TSettingDirective> SettingDirectives()
{
    return Directives;
}

const TSettingDirective& SettingDirective(TSettingKey key)
{
    // A plain index without a search, which is right only while the rows keep the enum's order.
    return Directives[static_cast<std::size_t>(key)];
}

bool IsAccountSetting(TSettingKey key)
{
    return std::string(SettingDirective(key).Name).find("NN") != std::string::npos;
}

std::string SettingName(TSettingKey key, int account)
{
    // Account 0 belongs to the keys without NN and a real number to the others, so a forgotten or
    // needless account stops here in a debug build.
    assert(IsAccountSetting(key) == (account != 0));
    return WithNumber(SettingDirective(key).Name, account);
}

std::string SettingDefault(TSettingKey key, int account)
{
    return WithNumber(SettingDirective(key).Default, account);
}

std::string ReadSetting(const TIniFile& file, TSettingKey key, int account)
{
    assert(!IsNumber(SettingDirective(key).Type));
    return file.ReadString(SettingDirective(key).Section, SettingName(key, account), SettingDefault(key, account));
}

int ReadIntSetting(const TIniFile& file, TSettingKey key, int account)
{
    assert(IsNumber(SettingDirective(key).Type));
    // The default is converted on every call, even when the file has the key, so each Integer or
    // Flag row needs a numeric default such as "110".
    return file.ReadInteger(SettingDirective(key).Section, SettingName(key, account),
                            StrToInt(SettingDefault(key, account)));
}

void WriteSetting(TIniFile& file, TSettingKey key, int account, const std::string& value)
{
    // No type is asserted here: the value goes out as given, so a Digits value must already be
    // encoded by the caller.
    file.WriteString(SettingDirective(key).Section, SettingName(key, account), value);
}

void WriteIntSetting(TIniFile& file, TSettingKey key, int account, int value)
{
    assert(IsNumber(SettingDirective(key).Type));
    file.WriteInteger(SettingDirective(key).Section, SettingName(key, account), value);
}
