#pragma once

// The Settings dialog over the start-up forms: the boxes it would open are answered by the test (error messages
// recorded, input boxes answered from Answers, the file dialog from ChosenFile), and the dialog is opened as the
// tray menu opens it, without a modal run.

#include "MainFormFixture.h"

#include "Dialogs.h"
#include "TSettingForm.h"

#include <QString>

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

class TSettingFormFixture : public TMainFormFixture {
protected:
    // The configuration the program starts from.
    virtual void WriteStartConfig() = 0;

    void SetUp() override
    {
        TMainFormFixture::SetUp();
        WriteStartConfig();
        CreateForms();
        ASSERT_TRUE(FErrors.empty());

        TDialogHooks hooks;
        hooks.Message = [this](TMsgDlgType type, const QString& caption, const QString& text) {
            // Plain boxes tell, error boxes refuse an input.
            if (type == TMsgDlgType::Plain) {
                Notices.push_back(text.toStdString());
                return;
            }
            EXPECT_EQ(type, TMsgDlgType::Error);
            EXPECT_EQ(caption, "Error");
            Messages.push_back(text.toStdString());
        };
        hooks.Input = [this](const QString& caption, const QString& prompt, QString& value) {
            Inputs.push_back((caption + "|" + prompt + "|" + value).toStdString());
            if (Answers.empty())
                return false;
            const std::optional<QString> answer = Answers.front();
            Answers.pop_front();
            if (answer)
                value = *answer;
            return answer.has_value();
        };
        hooks.OpenFile = [this](const TOpenDialogOptions& options, QString& fileName) {
            OpenOptions.push_back(options);
            if (ChosenFile.isEmpty())
                return false;
            fileName = ChosenFile;
            return true;
        };
        FHooksBefore = SetDialogHooks(std::move(hooks));
    }

    void TearDown() override
    {
        delete SettingForm;
        SettingForm = nullptr;
        SetDialogHooks(std::move(FHooksBefore));
        TMainFormFixture::TearDown();
    }

    TSettingForm* Open()
    {
        SettingForm = new TSettingForm(MainForm);
        SettingForm->show();
        return SettingForm;
    }

    // The configuration file's lines; every line must end in CR LF.
    std::vector<std::string> FileLines() const
    {
        const std::string text = ReadFile().value_or(std::string());
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            EXPECT_NE(end, std::string::npos) << "line without CR LF";
            if (end == std::string::npos)
                break;
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    std::vector<std::string> Messages;
    std::vector<std::string> Notices;
    std::vector<std::string> Inputs;
    std::deque<std::optional<QString>> Answers;
    std::vector<TOpenDialogOptions> OpenOptions;
    QString ChosenFile;

private:
    TDialogHooks FHooksBefore;
};
