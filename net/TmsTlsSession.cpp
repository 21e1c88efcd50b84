#include "TmsTlsSession.h"

#include "MsErrors.h"
#include "TmsWinsock.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

namespace {

std::string LastOpenSslReason()
{
    const unsigned long error = ERR_peek_last_error();
    const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
    return reason != nullptr ? reason : std::string();
}

struct ContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

// Made at the first secured connection and kept: loading the trust store costs tens of milliseconds, and every
// check would pay it. So SSL_CERT_FILE and SSL_CERT_DIR count as they are at that moment.
SSL_CTX* ClientContext(int (*verifyChain)(X509_STORE_CTX*, void*), int (*newSession)(SSL*, SSL_SESSION*))
{
    static std::unique_ptr<SSL_CTX, ContextDeleter> context;
    if (context)
        return context.get();
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, ContextDeleter> made(SSL_CTX_new(TLS_client_method()));
    if (!made || SSL_CTX_set_min_proto_version(made.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(made.get()) != 1) {
        const std::string reason = LastOpenSslReason();
        ERR_clear_error();
        throw EmsTlsError("cannot set up TLS" + (reason.empty() ? std::string() : ": " + reason));
    }
    SSL_CTX_set_options(made.get(), SSL_OP_NO_RENEGOTIATION);
    // Lets a write go out in pieces, as a plain send does.
    SSL_CTX_set_mode(made.get(), SSL_MODE_ENABLE_PARTIAL_WRITE);
    SSL_CTX_set_cert_verify_callback(made.get(), verifyChain, nullptr);
    // Sessions are kept by their account, never in a cache shared by all: one is offered only to the server, and
    // under the trust settings, that it was made with.
    SSL_CTX_set_session_cache_mode(made.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(made.get(), newSession);
    context = std::move(made);
    return context.get();
}

using TBioWrite = int (*)(BIO*, const char*, int);
using TBioRead = int (*)(BIO*, char*, int);
using TBioCtrl = long (*)(BIO*, int, long, void*);

// One method for every session; nullptr when OpenSSL cannot make it.
BIO_METHOD* WinsockBioMethod(TBioWrite write, TBioRead read, TBioCtrl ctrl)
{
    static BIO_METHOD* const method = [&]() -> BIO_METHOD* {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "Corvanta socket");
        if (made == nullptr)
            return nullptr;
        if (BIO_meth_set_write(made, write) != 1 || BIO_meth_set_read(made, read) != 1 ||
            BIO_meth_set_ctrl(made, ctrl) != 1) {
            BIO_meth_free(made);
            return nullptr;
        }
        return made;
    }();
    return method;
}

// A name as RFC 4514 writes it ("CN=mail.example.org,O=Example"), UTF-8.
std::string NameText(const X509_NAME* name)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    if (!out || name == nullptr || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return std::string();
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// "YYYY-MM-DD HH:MM UTC".
std::string TimeText(const ASN1_TIME* time)
{
    struct tm parts {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d UTC", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min);
    return text;
}

TmsCertificateInfo CertificateInfo(X509* certificate, const TSha256Fingerprint& fingerprint)
{
    TmsCertificateInfo info;
    info.Subject = NameText(X509_get_subject_name(certificate));
    info.Issuer = NameText(X509_get_issuer_name(certificate));
    info.NotBefore = TimeText(X509_get0_notBefore(certificate));
    info.NotAfter = TimeText(X509_get0_notAfter(certificate));
    info.Fingerprint = fingerprint;
    return info;
}

// RFC 6066 section 3: the name in SNI carries no trailing dot; the certificate names none either.
std::string WithoutTrailingDot(const std::string& name)
{
    if (!name.empty() && name.back() == '.')
        return name.substr(0, name.size() - 1);
    return name;
}

} // namespace

void TmsTlsSavedSession::TFree::operator()(SSL_SESSION* session) const
{
    SSL_SESSION_free(session);
}

TmsTlsSession::TmsTlsSession(SOCKET socket, const std::string& peerName, bool peerIsAddress,
                             std::optional<TSha256Fingerprint> pinned, const TmsTlsSavedSession& offered)
    : FSocket(socket), FPinned(pinned)
{
    SSL_CTX* context = ClientContext(&TmsTlsSession::VerifyChain, &TmsTlsSession::NewSession);
    BIO_METHOD* method = WinsockBioMethod(&TmsTlsSession::BioWrite, &TmsTlsSession::BioRead, &TmsTlsSession::BioCtrl);
    ERR_clear_error();
    FSsl = method != nullptr ? SSL_new(context) : nullptr;
    BIO* bio = FSsl != nullptr ? BIO_new(method) : nullptr;
    if (bio == nullptr) {
        const std::string reason = LastOpenSslReason();
        ERR_clear_error();
        SSL_free(FSsl);
        FSsl = nullptr;
        throw EmsTlsError("cannot set up TLS" + (reason.empty() ? std::string() : ": " + reason));
    }
    BIO_set_data(bio, this);
    BIO_set_init(bio, 1);
    SSL_set_bio(FSsl, bio, bio);
    // Records are read in blocks of what has arrived, not a header and then its body with a call each. What is read
    // ahead is TLS as well: nothing but the server's records follows on this socket.
    SSL_set_read_ahead(FSsl, 1);
    SSL_set_app_data(FSsl, this);
    SSL_set_verify(FSsl, SSL_VERIFY_PEER, nullptr);
    bool ready = true;
    if (peerIsAddress) {
        // An address is checked against the certificate's IP entries, and never sent as SNI (RFC 6066 section 3).
        ready = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSsl), peerName.c_str()) == 1;
    } else {
        // RFC 9525: the DNS entries only, no partial wildcards such as "w*.example.com", never the subject's CN.
        const std::string name = WithoutTrailingDot(peerName);
        SSL_set_hostflags(FSsl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        ready = SSL_set_tlsext_host_name(FSsl, name.c_str()) == 1 && SSL_set1_host(FSsl, name.c_str()) == 1;
    }
    if (!ready) {
        ERR_clear_error();
        SSL_free(FSsl);
        FSsl = nullptr;
        throw EmsTlsError("the server name \"" + peerName + "\" cannot be checked against a certificate");
    }
    // A session that cannot be offered costs a full handshake, nothing more.
    if (offered && SSL_SESSION_is_resumable(offered.Get()) == 1 && SSL_set_session(FSsl, offered.Get()) != 1)
        ERR_clear_error();
    SSL_set_connect_state(FSsl);
}

TmsTlsSession::~TmsTlsSession()
{
    // Frees the BIO too; nothing goes on the wire.
    SSL_free(FSsl);
}

int TmsTlsSession::BioWrite(BIO* bio, const char* buffer, int count)
{
    auto* session = static_cast<TmsTlsSession*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    try {
        const int sent = WinsockObj ? WinsockObj->send(session->FSocket, buffer, count, 0) : SOCKET_ERROR;
        if (sent != SOCKET_ERROR) {
            session->FProgress = true;
            return sent;
        }
        const int error = WinsockObj ? WinsockObj->WSAGetLastError() : 0;
        if ((error & 0xFFFF) == WSAEWOULDBLOCK)
            BIO_set_retry_write(bio);
        else
            session->FSocketError = error;
    } catch (...) {
        // Never let an exception unwind through OpenSSL; the call that drove this BIO throws it.
        session->FCallbackError = std::current_exception();
    }
    return -1;
}

int TmsTlsSession::BioRead(BIO* bio, char* buffer, int count)
{
    auto* session = static_cast<TmsTlsSession*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    try {
        const int received = WinsockObj ? WinsockObj->recv(session->FSocket, buffer, count, 0) : SOCKET_ERROR;
        if (received != SOCKET_ERROR) {
            session->FProgress = true;
            if (received == 0)
                session->FEndOfStream = true;
            if (session->FFirstBytes.size() < 4)
                session->FFirstBytes.append(
                    buffer, std::min<std::size_t>(4 - session->FFirstBytes.size(), static_cast<std::size_t>(received)));
            return received;
        }
        const int error = WinsockObj ? WinsockObj->WSAGetLastError() : 0;
        if ((error & 0xFFFF) == WSAEWOULDBLOCK)
            BIO_set_retry_read(bio);
        else
            session->FSocketError = error;
    } catch (...) {
        session->FCallbackError = std::current_exception();
    }
    return -1;
}

long TmsTlsSession::BioCtrl(BIO*, int command, long, void*)
{
    // Data goes straight to the socket, so there is never anything to flush.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int TmsTlsSession::VerifyChain(X509_STORE_CTX* store, void*)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* session = static_cast<TmsTlsSession*>(SSL_get_app_data(ssl));
    X509* certificate = X509_STORE_CTX_get0_cert(store);
    TSha256Fingerprint fingerprint{};
    unsigned int length = 0;
    if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), fingerprint.data(), &length) != 1 ||
        length != fingerprint.size()) {
        session->FVerifyFailure = "no certificate";
        X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
        return 0;
    }
    session->FPeerFingerprint = fingerprint;
    session->FPeerCertificate = CertificateInfo(certificate, fingerprint);
    if (session->FPinned) {
        // The user trusts this very certificate for this account, whoever issued it and whatever it names.
        if (*session->FPinned == fingerprint) {
            X509_STORE_CTX_set_error(store, X509_V_OK);
            return 1;
        }
        session->FVerifyFailure = "it does not match the trusted certificate fingerprint";
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    const int verified = X509_verify_cert(store);
    if (verified != 1) {
        const int error = X509_STORE_CTX_get_error(store);
        session->FVerifyFailure = X509_verify_cert_error_string(error);
    }
    return verified == 1 ? 1 : 0;
}

bool TmsTlsSession::Handshake()
{
    ERR_clear_error();
    const int result = SSL_connect(FSsl);
    if (result == 1) {
        FEstablished = true;
        return true;
    }
    Outcome(result, Phase::Handshake);
    return false;
}

int TmsTlsSession::Read(char* buffer, int count)
{
    ERR_clear_error();
    const int result = SSL_read(FSsl, buffer, count);
    if (result > 0)
        return result;
    return Outcome(result, Phase::Read);
}

int TmsTlsSession::Write(const char* buffer, int count)
{
    ERR_clear_error();
    const int result = SSL_write(FSsl, buffer, count);
    if (result > 0)
        return result;
    return Outcome(result, Phase::Write);
}

bool TmsTlsSession::Buffered() const
{
    return SSL_has_pending(FSsl) == 1;
}

bool TmsTlsSession::Pending() const
{
    // Decrypted bytes only: SSL_has_pending also counts half a record still waiting for the rest of its bytes,
    // which arrive with a socket notification like any other data; not sleeping on it would spin.
    return SSL_pending(FSsl) > 0;
}

bool TmsTlsSession::TakeProgress()
{
    const bool progress = FProgress;
    FProgress = false;
    return progress;
}

void TmsTlsSession::Shutdown() noexcept
{
    if (!FEstablished || FFailed)
        return;
    ERR_clear_error();
    SSL_shutdown(FSsl);
    ERR_clear_error();
    FCallbackError = nullptr;
    FSocketError = 0;
}

int TmsTlsSession::NewSession(SSL* ssl, SSL_SESSION* session)
{
    // Called inside SSL_connect (TLS 1.2) or SSL_read (TLS 1.3 tickets); the newest one wins. Returning 1 keeps
    // the reference OpenSSL passed.
    auto* owner = static_cast<TmsTlsSession*>(SSL_get_app_data(ssl));
    if (owner == nullptr)
        return 0;
    owner->FNewSession.Reset(session);
    return 1;
}

bool TmsTlsSession::Resumed() const
{
    return FEstablished && SSL_session_reused(FSsl) == 1;
}

TmsTlsFacts TmsTlsSession::Facts() const
{
    TmsTlsFacts facts;
    if (!FEstablished)
        return facts;
    facts.Version = SSL_get_version(FSsl);
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(FSsl))
        facts.Cipher = SSL_CIPHER_get_name(cipher);
    facts.Trust = Resumed() ? TmsTrust::Resumed : FPinned ? TmsTrust::Pinned : TmsTrust::TrustStore;
    facts.Certificate = FPeerCertificate;
    return facts;
}

TmsTlsSavedSession TmsTlsSession::TakeSession()
{
    TmsTlsSavedSession session = std::move(FNewSession);
    if (!FEstablished || FFailed || (session && SSL_SESSION_is_resumable(session.Get()) != 1))
        session.Reset();
    return session;
}

int TmsTlsSession::Outcome(int result, Phase phase)
{
    const int error = SSL_get_error(FSsl, result);
    if (FCallbackError) {
        FFailed = true;
        ERR_clear_error();
        std::rethrow_exception(std::exchange(FCallbackError, nullptr));
    }
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return Blocked;
    }
    if (error == SSL_ERROR_ZERO_RETURN && phase == Phase::Read)
        return 0;
    FFailed = true;
    if (FSocketError != 0 && WinsockObj) {
        ERR_clear_error();
        WinsockObj->RaiseWinsockError(static_cast<std::uint16_t>(std::exchange(FSocketError, 0)));
    }
    if (!FVerifyFailure.empty()) {
        std::string text = "the server's certificate was not accepted: " + FVerifyFailure;
        if (FPeerFingerprint)
            text += ". SHA-256 fingerprint: " + FormatSha256Fingerprint(*FPeerFingerprint);
        ERR_clear_error();
        // Without the certificate (none was sent) there is nothing to offer for trust.
        if (!FPeerCertificate)
            throw EmsTlsError(text);
        throw EmsCertificateError(text, *FPeerCertificate, FPinned);
    }
    if (phase == Phase::Handshake && AnsweredInPlainText())
        Fail("the server answered in plain text, not in TLS; check the port and the security setting");
    if (error == SSL_ERROR_ZERO_RETURN || FEndOfStream) {
        if (phase == Phase::Handshake)
            Fail("the server closed the connection during the handshake");
        Fail("the server ended the connection without closing TLS (no close_notify)");
    }
    const std::string reason = LastOpenSslReason();
    Fail((phase == Phase::Handshake ? "handshake failed: " : "connection failed: ") +
         (reason.empty() ? std::string("unknown error") : reason));
}

void TmsTlsSession::Fail(const std::string& what)
{
    ERR_clear_error();
    throw EmsTlsError(what);
}

bool TmsTlsSession::AnsweredInPlainText() const
{
    // A TLS record starts with its content type (20 to 23); a POP3 server's greeting with "+OK" or "-ERR".
    return !FFirstBytes.empty() && FFirstBytes[0] >= 0x20 && FFirstBytes[0] < 0x7F;
}
