#pragma once

#include "../net/EventPump.h"
#include "DovecotFixture.h"
#include "RequireDovecot.h"
#include "ServerScript.h"
#include "TmsIMAPClient.h"

#include <gtest/gtest.h>

#include <string>

// Opens up what the tests look at.
class ProbeIMAPClient : public TmsIMAPClient {
public:
    using TmsIMAPClient::SocketHandle;
};

inline void Configure(TmsIMAPClient& client, std::uint16_t port, int timeOut = 5)
{
    client.SetHost("127.0.0.1");
    client.SetPort(static_cast<std::int16_t>(port));
    client.SetUserName("alice");
    client.SetPassword("secret");
    client.SetTimeOut(timeOut);
}

// The replies of a scripted IMAP server for one normal check, in Dovecot's words; tags are the client's A1, A2, ...
struct ImapReplies {
    std::string greeting = "* OK [CAPABILITY IMAP4rev1 SASL-IR LITERAL+ IDLE AUTH=PLAIN] Dovecot ready.";
    std::string login = "A1 OK [CAPABILITY IMAP4rev1 SASL-IR LITERAL+ IDLE STATUS=SIZE] Logged in";
    std::string status = "* STATUS INBOX (MESSAGES 3 UIDNEXT 4 UIDVALIDITY 17 UNSEEN 2 SIZE 4520)";
    std::string statusDone = "A2 OK Status completed.";
    std::string bye = "* BYE Logging out";
    std::string logoutDone = "A3 OK Logout completed.";
};

inline testsupport::ServerScript ImapMailbox(const ImapReplies& r = {})
{
    testsupport::ServerScript script;
    script.greet(r.greeting)
        .reply(r.login)
        .expect()
        .send(r.status)
        .send(r.statusDone)
        .expect()
        .send(r.bye)
        .send(r.logoutDone);
    return script;
}
