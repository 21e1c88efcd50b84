#pragma once

// The Settings dialog and the start-up forms over a real gnome-keyring on a private bus. The bus and the daemon are
// started once for the test program (a process talks to one session bus) and ended with it.

#include "SecretServiceSession.h"
#include "SettingFormFixture.h"

#include "TSettingForm.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

class TKeyringEnvironment : public ::testing::Environment {
public:
    void SetUp() override { StartError = Session.Start(); }
    void TearDown() override { Session.Stop(); }

    static inline TSecretServiceSession Session;
    static inline std::string StartError = "not started";
};

class TKeyringFormFixture : public TSettingFormFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(TKeyringEnvironment::StartError, "");
        TSettingFormFixture::SetUp();
    }

    static TSecretServiceSession& Keyring() { return TKeyringEnvironment::Session; }

    std::string Key(const std::string& key) const
    {
        const std::vector<std::string> lines = FileLines();
        const auto found = std::find_if(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.rfind(key + "=", 0) == 0; });
        return found == lines.end() ? "(missing)" : found->substr(key.size() + 1);
    }

    // Fills account n's fields and presses "&Apply".
    void Apply(int account, const std::string& user, const std::string& password, const std::string& host,
               std::uint16_t port)
    {
        TSettingForm* form = SettingForm != nullptr ? SettingForm : Open();
        form->rgAccountItems[static_cast<std::size_t>(account - 1)]->click();
        form->eUser->setText(QString::fromStdString(user));
        form->ePsw->setText(QString::fromStdString(password));
        form->eSvr->setText(QString::fromStdString(host));
        form->ePort->setText(QString::number(port));
        form->btnApply->click();
    }

    // The program ends and starts again on the same file and keyring.
    void Restart()
    {
        delete SettingForm;
        SettingForm = nullptr;
        delete MailBoxInfoForm;
        delete MainForm;
        CreateForms();
    }
};
