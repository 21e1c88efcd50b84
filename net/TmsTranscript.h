#pragma once

#include "TlsFingerprint.h"

#include <optional>
#include <string>

// The server's certificate as a person checks it before trusting it.
struct TmsCertificateInfo {
    std::string Subject;
    std::string Issuer;
    // "YYYY-MM-DD HH:MM UTC".
    std::string NotBefore;
    std::string NotAfter;
    TSha256Fingerprint Fingerprint{};
};

// How the certificate of a secured connection came to be accepted.
enum class TmsTrust {
    TrustStore, // issued for the server's name by an authority of the system's trust store
    Pinned,     // exactly the certificate the user trusts for the account
    Resumed,    // the session of an earlier connection was resumed; its certificate was checked then
};

// What a secured connection is made of, once its handshake is complete.
struct TmsTlsFacts {
    std::string Version; // "TLSv1.3"
    std::string Cipher;
    TmsTrust Trust = TmsTrust::TrustStore;
    // Missing on a resumed session, which the server need not send its certificate again for.
    std::optional<TmsCertificateInfo> Certificate;
};

// Receives what a socket says and hears, line by line, for a protocol log or an account test. The socket calls it
// from its waits: an implementation records and returns, and never throws.
class TmsTranscript {
public:
    virtual ~TmsTranscript() = default;
    // The connection to host:port (the address it was looked up as) stands.
    virtual void Connected(const std::string& host, int port, const std::string& address) = 0;
    // The TLS handshake is complete.
    virtual void Secured(const TmsTlsFacts& facts) = 0;
    // A line went out, without its CR LF.
    virtual void Sent(const std::string& line) = 0;
    // A line came in, as ReadLine returns it.
    virtual void Received(const std::string& line) = 0;
};
