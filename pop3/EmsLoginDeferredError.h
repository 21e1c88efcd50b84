#pragma once

#include "MsErrors.h"
#include "TPop3Capabilities.h"

// A negative reply to the user name or the password whose response code says the login itself was not judged: the
// mailbox is in use by another session ([IN-USE]), the server wants more time between logins ([LOGIN-DELAY]), or
// it has a problem of its own ([SYS/TEMP], [SYS/PERM]). Retrying later with the same settings may well succeed.
// The message is the server's reply line.
class EmsLoginDeferredError : public EmsServerError {
public:
    EmsLoginDeferredError(const std::string& reply, TPop3ResponseCode code) : EmsServerError(reply), FCode(code) {}
    TPop3ResponseCode Code() const { return FCode; }

private:
    TPop3ResponseCode FCode;
};
