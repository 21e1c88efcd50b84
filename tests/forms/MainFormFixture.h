#pragma once

// The program's two start-up forms in a temporary folder: the configuration file is written there first, errors
// that would open the central error box are recorded, sounds are recorded instead of played, and the clock is the
// test's. CreateForms() runs the start-up sequence's form steps, the start-up check included.

#include "AccountArray.h"
#include "ExecutableFolder.h"
#include "Forms.h"
#include "Password.h"
#include "PumpEvents.h"
#include "Sound.h"
#include "SysUtils.h"
#include "TApplication.h"
#include "TMailBoxInfoForm.h"
#include "TMainForm.h"
#include "TStatusTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TMainFormFixture : public ::testing::Test {
protected:
    using TKeys = std::map<std::string, std::string>;

    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetExecutableFolder(FDir.path().toStdString());
        FReporterBefore = TApplication::SetReporter(
            [this](const std::string&, const std::string& message) { FErrors.push_back(message); });
        FSoundBefore = SetSoundHook([this](const std::string& path, unsigned flags) {
            FSounds.push_back(path);
            EXPECT_EQ(flags, SND_ASYNC);
            return true;
        });
        SetClock([this] { return FNow; });
        // State of this test alone (the seen store, the advice's record): tests run side by side, and two that
        // were given the same free port would read each other's files.
        FStateHomeBefore = qgetenv("XDG_STATE_HOME");
        FStateHomeSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("state"))));
        // Each test is a program of its own: the close of an earlier one leaves no wait cancelled.
        TApplication::ResumeWaits();
        FHooked = true;
    }

    void TearDown() override
    {
        delete MailBoxInfoForm;
        delete MainForm;
        if (!FHooked)
            return;
        TMailBoxInfoForm::SetStatusFileName(QString());
        if (FStateHomeSet)
            qputenv("XDG_STATE_HOME", FStateHomeBefore);
        else
            qunsetenv("XDG_STATE_HOME");
        SetClock({});
        TApplication::ResumeWaits();
        SetSoundHook(FSoundBefore);
        TApplication::SetReporter(FReporterBefore);
        SetExecutableFolder(std::string());
    }

    // The keys of one account; every account not given is left to the file's defaults.
    static TKeys Account(int n, std::uint16_t port, const std::string& user, bool active,
                         const std::string& sound = std::string())
    {
        const std::string nn = AccountNN(n);
        return {{"Svr" + nn, "127.0.0.1"},    {"Svr" + nn + "Port", std::to_string(port)},
                {"Svr" + nn + "User", user},  {"Svr" + nn + "Pass", EncodePassword("secret")},
                {"Svr" + nn + "CE", "1"},     {"Svr" + nn + "Active", active ? "1" : "0"},
                {"Svr" + nn + "Sound", sound}};
    }

    // The same for an account whose password the file says is in the keyring: SvrNNPass empty, SvrNNKeyring 1.
    static TKeys KeyringAccount(int n, std::uint16_t port, const std::string& user, bool active)
    {
        TKeys keys = Account(n, port, user, active);
        keys["Svr" + AccountNN(n) + "Pass"] = "";
        keys["Svr" + AccountNN(n) + "Keyring"] = "1";
        return keys;
    }

    // Accounts 1 to 5 idle unless `keys` says otherwise; short time-outs so that no test waits long.
    void WriteConfig(const TKeys& keys)
    {
        TKeys all;
        for (int n = 1; n <= AccountCount; ++n)
            all["Svr" + AccountNN(n) + "Active"] = "0";
        all["TimeOut"] = "5";
        all["ChkStart"] = "0";
        for (const auto& [key, value] : keys)
            all[key] = value;
        std::string text = "[settings]\r\n";
        for (const auto& [key, value] : all)
            text += key + "=" + value + "\r\n";
        WriteFile(text);
    }

    std::string IniPath() const { return FDir.filePath(QStringLiteral("kestrune.ini")).toStdString(); }

    // The configuration file, byte for byte.
    void WriteFile(const std::string& text)
    {
        QFile file(QString::fromStdString(IniPath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
    }
    std::optional<std::string> ReadFile() const
    {
        QFile file(QString::fromStdString(IniPath()));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll().toStdString();
    }

    void CreateForms()
    {
        CreateForm(MainForm);
        CreateForm(MailBoxInfoForm);
    }

    static std::string Cell(int account, int column)
    {
        return MailBoxInfoForm->StatusTable()->Cell(account - 1, column);
    }

    // Runs `action` once, `delay` from now, from the event loop: inside whatever wait is running then.
    static void Later(std::chrono::milliseconds delay, std::function<void()> action)
    {
        QTimer::singleShot(delay, MainForm, std::move(action));
    }

    // Dispatches events until `done` holds, for at most `limit`.
    static bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        return testsupport::PumpUntil(done, limit);
    }

    static std::string Shown(const QDateTime& when) { return FormatDateTime("mm/dd/yyyy hh:nn:ss", when); }

    QTemporaryDir FDir;
    QDateTime FNow{QDate(2000, 1, 5), QTime(9, 7, 3)};
    std::vector<std::string> FErrors;
    std::vector<std::string> FSounds;

private:
    bool FHooked = false; // SetUp got as far as replacing the hooks, so TearDown puts them back
    QByteArray FStateHomeBefore;
    bool FStateHomeSet = false;
    TApplication::Reporter FReporterBefore;
    TSoundHook FSoundBefore;
};
