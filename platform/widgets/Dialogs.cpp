/*
 * Each function here first looks at its hook in one shared set and, if that is filled, lets it
 * answer in place of the real box. Otherwise it builds a modal Qt box and waits in it until the
 * user is done. The two message helpers go through the general message box, so the one message
 * hook covers them all.
 */
#include "Dialogs.h"

#include "TApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

TDialogHooks& Hooks()
{
    static TDialogHooks hooks;
    return hooks;
}

QMessageBox::Icon IconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::Error:
        return QMessageBox::Critical;
    case TMsgDlgType::Warning:
        return QMessageBox::Warning;
    case TMsgDlgType::Information:
        return QMessageBox::Information;
    case TMsgDlgType::Plain:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void ShowMessageBox(TMsgDlgType type, const QString& caption, const QString& text)
{
    if (Hooks().Message) {
        Hooks().Message(type, caption, text);
        return;
    }
    QMessageBox box(IconOf(type), caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void ShowErrorMessage(const QString& text)
{
    ShowMessageBox(TMsgDlgType::Error, QCoreApplication::translate("Dialogs", "Error"), text);
}

void ShowMessage(const QString& text)
{
    ShowMessageBox(TMsgDlgType::Plain, QString::fromStdString(TApplication::Title()), text);
}

bool ConfirmQuery(const QString& caption, const QString& text, const QString& acceptCaption, bool cancelIsDefault)
{
    // The hook is not told which button is the default.
    if (Hooks().Confirm)
        return Hooks().Confirm(caption, text, acceptCaption);
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* accept = box.addButton(acceptCaption, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancelIsDefault ? cancel : accept);
    // Escape counts as the cancel button whichever button is the default.
    box.setEscapeButton(cancel);
    box.exec();
    // Only a click on the accept button gives true; leaving the box by Escape or by closing it
    // does not.
    return box.clickedButton() == accept;
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    if (Hooks().Input)
        return Hooks().Input(caption, prompt, value);
    bool ok = false;
    const QString entered =
        QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
    // On cancel the caller's text stays as it was.
    if (ok)
        value = entered;
    return ok;
}

bool OpenFileDialog(QWidget* parent, const TOpenDialogOptions& options, QString& fileName)
{
    if (Hooks().OpenFile)
        return Hooks().OpenFile(options, fileName);
    QFileDialog dialog(parent, options.Title, QString(), options.Filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(options.DefaultExt);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!options.InitialFile.isEmpty())
        dialog.selectFile(options.InitialFile);
    // The check for an empty list guards constFirst below, which needs at least one element.
    // fileName is written only after both checks pass.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}

TDialogHooks SetDialogHooks(TDialogHooks hooks)
{
    // Moving out leaves the shared hooks in an unspecified state, so the assignment that follows
    // must replace the whole set. A caller restores the earlier boxes by passing the returned set
    // back in.
    TDialogHooks previous = std::move(Hooks());
    Hooks() = std::move(hooks);
    return previous;
}
