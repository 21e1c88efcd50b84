#pragma once

#include <QString>

#include <functional>

class QWidget;

// The standard boxes of the program. Every one of them can be replaced as a whole, so that no test ever blocks on a
// modal box: a test sets the hooks it needs and answers for the user.

enum class TMsgDlgType { Error, Warning, Information, Plain };

// A box with one OK button.
void ShowMessageBox(TMsgDlgType type, const QString& caption, const QString& text);
// A user-input error: an error box captioned "Error" with one OK button.
void ShowErrorMessage(const QString& text);
// A plain message box captioned with the application title.
void ShowMessage(const QString& text);

// A warning box that asks before something is done: a button with acceptCaption and "Cancel"; true when the user
// chose the first. With cancelIsDefault, Enter cancels.
bool ConfirmQuery(const QString& caption, const QString& text, const QString& acceptCaption, bool cancelIsDefault);

// An input box; false when the user cancelled. value holds the text shown first and, on OK, the text entered.
bool InputQuery(const QString& caption, const QString& prompt, QString& value);

struct TOpenDialogOptions {
    QString Title;
    QString Filter;     // Qt's filter syntax: "WAV files (*.wav);;All files (*.*)"
    QString DefaultExt; // without the point
    QString InitialFile;
};
// A file-open dialog offering only existing files; false when cancelled.
bool OpenFileDialog(QWidget* parent, const TOpenDialogOptions& options, QString& fileName);

struct TDialogHooks {
    std::function<void(TMsgDlgType type, const QString& caption, const QString& text)> Message;
    std::function<bool(const QString& caption, const QString& prompt, QString& value)> Input;
    std::function<bool(const TOpenDialogOptions& options, QString& fileName)> OpenFile;
    std::function<bool(const QString& caption, const QString& text, const QString& acceptCaption)> Confirm;
};
// Replaces the boxes; a member left empty keeps the real one. Returns the hooks before.
TDialogHooks SetDialogHooks(TDialogHooks hooks);
