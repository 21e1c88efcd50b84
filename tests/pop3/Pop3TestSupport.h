#pragma once

#include "../common/TestMeasures.h"
#include "../net/EventPump.h"
#include "../net/WinsockEnvironment.h"
#include "TmsPOPClient.h"

#include <cstdint>
#include <string>

// Opens up what the tests look at.
class ProbePOPClient : public TmsPOPClient {
public:
    using TmsPOPClient::SocketHandle;
};

// The client pointed at alice's mailbox (password "secret") on a test server at 127.0.0.1:port, secured as `mode`,
// with `timeOut` seconds.
inline void ConfigureAlice(TmsPOPClient& client, std::uint16_t port, int timeOut = 5,
                           TmsTlsMode mode = TmsTlsMode::None)
{
    client.SetHost("127.0.0.1");
    client.SetPort(static_cast<std::int16_t>(port));
    client.SetTlsMode(mode);
    client.SetUserName("alice");
    client.SetPassword("secret");
    client.SetTimeOut(timeOut);
}
