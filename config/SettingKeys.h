#pragma once

#include <span>
#include <string>

class TIniFile;

// Every key of kestrune.ini. A new key gets an entry here and a row in the table of SettingKeys.cpp; every reader
// and writer goes through that row, so a key's name, section and default are written in one place.
enum class TSettingKey {
    TimeOut,
    ChkStart,
    MailClient,
    Alias,
    Svr,
    SvrPort,
    SvrUser,
    SvrPass,
    SvrCE,
    SvrSound,
    SvrActive,
    SvrTLS,
    SvrCert,
    SvrKeyring,
    SvrProto,
    SvrFolder,
};

enum class TSettingType {
    // A decimal number ("0x" and hex digits read too).
    Integer,
    // Any text of one line.
    Text,
    // "1" or "0"; read as an integer, anything but 0 is set.
    Flag,
    // A password in the file's encoding: three decimal digits a character.
    Digits,
};

struct TSettingDirective {
    TSettingKey Key;
    // The key's name; in a key of each account "NN" stands for the account number ("SvrNNPort": "Svr01Port").
    const char* Name;
    const char* Section;
    TSettingType Type;
    // The value when the key or the file is missing, as text; NN as in Name.
    const char* Default;
    // Who writes the key.
    const char* WrittenBy;
};

// The table, in the order of TSettingKey.
std::span<const TSettingDirective> SettingDirectives();
const TSettingDirective& SettingDirective(TSettingKey key);
// Whether the key exists once for each account (its name holds NN).
bool IsAccountSetting(TSettingKey key);
// The key's name in the file and its default; `account` 1 to 5 for a key of each account, 0 for the others.
std::string SettingName(TSettingKey key, int account = 0);
std::string SettingDefault(TSettingKey key, int account = 0);

// Reads and writes of one key through its row. The reads throw what TIniFile's reads throw; the writes what
// TIniFile::WriteString throws.
std::string ReadSetting(const TIniFile& file, TSettingKey key, int account = 0);
int ReadIntSetting(const TIniFile& file, TSettingKey key, int account = 0);
void WriteSetting(TIniFile& file, TSettingKey key, int account, const std::string& value);
void WriteIntSetting(TIniFile& file, TSettingKey key, int account, int value);
