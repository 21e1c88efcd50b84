#pragma once

#include <QObject>

// The mail-message component a POP3 client refers to. This program neither fills nor reads it; it exists as the
// target of TmsPOPClient::MailMessage.
class TmsMessage : public QObject {
    Q_OBJECT
public:
    explicit TmsMessage(QObject* owner = nullptr) : QObject(owner) {}
};
