#pragma once

#include "TempDir.h"

#include <memory>
#include <string>

namespace testsupport {

/// Throw-away TLS certificates made with the `openssl` command, once per test process, in a folder under /tmp:
/// a CA, a server certificate it issued for DNS:localhost and IP:127.0.0.1, an expired one it issued for the same
/// names, one it issued with CN=localhost and no subjectAltName at all, and a self-signed one for the same names that
/// no trust store knows.
///
/// The first call of get() points SSL_CERT_FILE at the CA, so that a client's default verify paths trust it. Call it
/// before the first TLS connection of the process: the client keeps its TLS context once it is made.
///
///     const TestCertificates& certs = TestCertificates::get();
///     DovecotFixture server({.users = ..., .sslCertFile = certs.server.cert, .sslKeyFile = certs.server.key});
class TestCertificates {
public:
    struct Pair {
        std::string cert; // PEM files
        std::string key;
        /// As `openssl x509 -fingerprint -sha256` prints it: "AB:CD:..." (colon-separated uppercase hex).
        std::string sha256;
    };

    /// Throws std::runtime_error with openssl's output when a step fails.
    static const TestCertificates& get();

    std::string caFile;
    Pair server;
    Pair expired;
    Pair commonNameOnly;
    Pair selfSigned;

private:
    TestCertificates();

    std::unique_ptr<TempDir> dir_;
};

} // namespace testsupport
