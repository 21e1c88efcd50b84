#pragma once

#include "Exceptions.h"
#include "TmsTranscript.h"

#include <optional>

// The transport's failures. Each carries only its message text, which the check shows to the user unchanged.

// No network progress within the socket's TimeOut.
class EmsTimedOutError : public Exception {
public:
    EmsTimedOutError() : Exception("Operation timed out") {}

protected:
    explicit EmsTimedOutError(std::string message) : Exception(std::move(message)) {}
};

// The whole exchange, from the connect on, took longer than its bound, however steadily the server kept sending.
class EmsExchangeTimedOutError : public EmsTimedOutError {
public:
    explicit EmsExchangeTimedOutError(long long seconds)
        : EmsTimedOutError("The check took longer than " + std::to_string(seconds) + " seconds")
    {
    }
};

// A reply of the server that ended the exchange, exactly as read (without its line end).
class EmsServerError : public Exception {
public:
    using Exception::Exception;
};

// A negative reply to the user name or the password: the server refused the login itself, which retrying with the
// same settings will not change.
class EmsLoginRefusedError : public EmsServerError {
public:
    using EmsServerError::EmsServerError;
};

// A failure of the socket library, with the text of its Winsock error number.
class EWinsockError : public Exception {
public:
    using Exception::Exception;
};

// A text that cannot be sent as one command line: it holds a line break or a NUL, which would smuggle further
// commands to the server.
class EmsInvalidTextError : public Exception {
public:
    using Exception::Exception;
};

// A failure of a secured connection: the handshake, the server's certificate, or the TLS stream itself. The message
// starts with "TLS: " and says what went wrong in words.
class EmsTlsError : public Exception {
public:
    explicit EmsTlsError(const std::string& what) : Exception("TLS: " + what) {}
};

// The server's certificate was not accepted. Carries the certificate, so that the user can be offered to trust it,
// and the fingerprint that the account trusted instead, when it trusted one.
class EmsCertificateError : public EmsTlsError {
public:
    EmsCertificateError(const std::string& what, TmsCertificateInfo certificate,
                        std::optional<TSha256Fingerprint> pinned)
        : EmsTlsError(what), FCertificate(std::move(certificate)), FPinned(pinned)
    {
    }
    const TmsCertificateInfo& Certificate() const { return FCertificate; }
    const std::optional<TSha256Fingerprint>& Pinned() const { return FPinned; }

private:
    TmsCertificateInfo FCertificate;
    std::optional<TSha256Fingerprint> FPinned;
};
