#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class TWynURLLabel;

// The About window: the program's name, purpose and version, and the maker's e-mail address and home page as links.
// Created, shown modally and freed by the tray menu.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* owner);

    QLabel* imgIcon = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label7 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    TWynURLLabel* WynURLLabel1 = nullptr;
    QLabel* Label6 = nullptr;
    TWynURLLabel* WynURLLabel2 = nullptr;
    QPushButton* btnOK = nullptr;

    void btnOKClick();
    void imgIconDblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TAboutForm* AboutForm;
