#pragma once

#include "TlsFingerprint.h"
#include "TmsTranscript.h"
#include "Winsock.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

struct ssl_st;
struct ssl_session_st;
struct bio_st;
struct x509_store_ctx_st;

// A TLS session of an earlier connection (a TLS 1.3 ticket or a TLS 1.2 session id) that a later one may resume;
// empty when there is none.
class TmsTlsSavedSession {
public:
    TmsTlsSavedSession() = default;
    explicit operator bool() const { return FSession != nullptr; }
    ssl_session_st* Get() const { return FSession.get(); }
    void Reset(ssl_session_st* session = nullptr) { FSession.reset(session); }

private:
    struct TFree {
        void operator()(ssl_session_st* session) const;
    };
    std::unique_ptr<ssl_session_st, TFree> FSession;
};

// One TLS client connection over a socket of the socket library. Every byte goes through WinsockObj's send and recv
// (a BIO of our own), so the socket's waits see the same notifications, errors and progress as for plain data.
// Nothing here waits: an operation that needs the network answers Blocked and is called again with the same
// arguments once something has happened.
class TmsTlsSession {
public:
    static constexpr int Blocked = -1;

    // peerName: the host name the server's certificate must be issued for, or, when peerIsAddress, the dotted IPv4
    // address it must name. When pinned is given, exactly the certificate with that fingerprint is accepted, and
    // neither the trust store nor the name is consulted. TLS 1.2 at least; SNI only for a name.
    // offered: a session to resume, which must come from a connection that was checked against the same peerName
    // and pinned; the server resumes it or makes a new one (then checked as above).
    // Throws EmsTlsError when TLS cannot be set up.
    TmsTlsSession(SOCKET socket, const std::string& peerName, bool peerIsAddress,
                  std::optional<TSha256Fingerprint> pinned, const TmsTlsSavedSession& offered = {});
    ~TmsTlsSession();
    TmsTlsSession(const TmsTlsSession&) = delete;
    TmsTlsSession& operator=(const TmsTlsSession&) = delete;

    // One step of the handshake: true once it is complete, false while it waits for the network.
    // Throws EmsTlsError (a certificate not accepted says why and ends with its SHA-256 fingerprint), and
    // EWinsockError for a failure of the socket itself.
    bool Handshake();
    // Bytes read (> 0), 0 once the server has closed TLS with close_notify, or Blocked.
    // Throws EmsTlsError (the connection ended without close_notify, a broken record, ...), EWinsockError.
    int Read(char* buffer, int count);
    // Bytes written (> 0) or Blocked. Throws EmsTlsError, EWinsockError.
    int Write(const char* buffer, int count);
    // OpenSSL holds decrypted data that a read returns without the socket.
    bool Pending() const;
    // OpenSSL holds received bytes not yet returned: decrypted ones, or records read ahead from the socket.
    bool Buffered() const;
    // Whether bytes moved over the socket (either way, or its end was seen) since the last call.
    bool TakeProgress();
    // Sends close_notify once, without waiting for the network; a failure is ignored, as the exchange is complete.
    void Shutdown() noexcept;
    // Whether the handshake resumed the offered session instead of checking a certificate.
    bool Resumed() const;
    // The protocol version, the cipher, the certificate and how it was trusted; after a complete handshake.
    TmsTlsFacts Facts() const;
    // The newest session the server gave this connection, for a later one to resume; empty when there is none or
    // the connection failed. TLS 1.3 sends its tickets after the handshake: they are here once a read got past them.
    TmsTlsSavedSession TakeSession();

private:
    enum class Phase { Handshake, Read, Write };

    static int BioWrite(bio_st* bio, const char* buffer, int count);
    static int BioRead(bio_st* bio, char* buffer, int count);
    static long BioCtrl(bio_st* bio, int command, long number, void* pointer);
    static int VerifyChain(x509_store_ctx_st* store, void* argument);
    static int NewSession(ssl_st* ssl, ssl_session_st* session);

    // The outcome of an SSL call that returned result <= 0: Blocked, 0 for close_notify while reading, or an
    // exception.
    int Outcome(int result, Phase phase);
    [[noreturn]] void Fail(const std::string& what);
    bool AnsweredInPlainText() const;

    ssl_st* FSsl = nullptr;
    SOCKET FSocket;
    std::optional<TSha256Fingerprint> FPinned;
    std::optional<TSha256Fingerprint> FPeerFingerprint;
    std::optional<TmsCertificateInfo> FPeerCertificate;
    std::string FVerifyFailure; // why the certificate was not accepted; empty while it was not refused
    std::string FFirstBytes;    // the first bytes received, to recognise a server that speaks plain text
    std::exception_ptr FCallbackError;
    TmsTlsSavedSession FNewSession;
    int FSocketError = 0;
    bool FEndOfStream = false;
    bool FProgress = false;
    bool FEstablished = false;
    bool FFailed = false;
};
