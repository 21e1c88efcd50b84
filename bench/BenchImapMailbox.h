#pragma once

// The IMAP mailbox the IMAP benchmarks check: alice's on the benchmark's Dovecot.

#include "TmsIMAPClient.h"

#include <cstdint>

inline void ConfigureBenchImapClient(TmsIMAPClient& client, std::uint16_t port)
{
    client.SetHost("127.0.0.1");
    client.SetPort(static_cast<std::int16_t>(port));
    client.SetUserName("alice");
    client.SetPassword("secret");
    client.SetTimeOut(10);
}
