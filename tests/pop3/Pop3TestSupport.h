#pragma once

#include "../common/TestMeasures.h"
#include "../net/EventPump.h"
#include "../net/WinsockEnvironment.h"
#include "TmsPOPClient.h"

#include <string>

// Opens up what the tests look at.
class ProbePOPClient : public TmsPOPClient {
public:
    using TmsPOPClient::SocketHandle;
};
