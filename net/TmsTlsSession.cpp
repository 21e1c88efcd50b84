/*
 * Runs the client side of TLS over a connected socket, with OpenSSL loaded at first use. The
 * constructor prepares an SSL object whose BIO calls the socket binding's send and recv; Handshake
 * is repeated until it returns true, and Read and Write then carry the data. OpenSSL calls back
 * into the static functions during those calls, and they leave what they learn in the session's
 * fields. Outcome turns these fields and OpenSSL's own error into Blocked, an orderly end or an
 * exception. The context and the BIO method are made once and shared by the sessions.
 */
#include "TmsTlsSession.h"

#include "LazyLibrary.h"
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

// libssl, with libcrypto behind it, is opened by the first secured connection, not at start-up: a program whose
// accounts are all plain never loads OpenSSL. The names are OpenSSL's own; only the calls go through the opened
// library.
#define CORVANTA_OPENSSL_ENTRIES(X)                                                                                    \
    X(ERR_peek_last_error)                                                                                             \
    X(ERR_reason_error_string)                                                                                         \
    X(SSL_CTX_free)                                                                                                    \
    X(ERR_clear_error)                                                                                                 \
    X(SSL_CTX_new)                                                                                                     \
    X(TLS_client_method)                                                                                               \
    X(SSL_CTX_ctrl)                                                                                                    \
    X(SSL_CTX_set_default_verify_paths)                                                                                \
    X(SSL_CTX_set_options)                                                                                             \
    X(SSL_CTX_set_cert_verify_callback)                                                                                \
    X(SSL_CTX_sess_set_new_cb)                                                                                         \
    X(BIO_meth_new)                                                                                                    \
    X(BIO_get_new_index)                                                                                               \
    X(BIO_meth_set_write)                                                                                              \
    X(BIO_meth_set_read)                                                                                               \
    X(BIO_meth_set_ctrl)                                                                                               \
    X(BIO_meth_free)                                                                                                   \
    X(BIO_new)                                                                                                         \
    X(BIO_free)                                                                                                        \
    X(BIO_s_mem)                                                                                                       \
    X(X509_NAME_print_ex)                                                                                              \
    X(BIO_ctrl)                                                                                                        \
    X(ASN1_TIME_to_tm)                                                                                                 \
    X(X509_get_subject_name)                                                                                           \
    X(X509_get_issuer_name)                                                                                            \
    X(X509_get0_notBefore)                                                                                             \
    X(X509_get0_notAfter)                                                                                              \
    X(SSL_SESSION_free)                                                                                                \
    X(SSL_new)                                                                                                         \
    X(SSL_free)                                                                                                        \
    X(BIO_set_data)                                                                                                    \
    X(BIO_set_init)                                                                                                    \
    X(SSL_set_bio)                                                                                                     \
    X(SSL_set_read_ahead)                                                                                              \
    X(SSL_set_ex_data)                                                                                                 \
    X(SSL_set_verify)                                                                                                  \
    X(X509_VERIFY_PARAM_set1_ip_asc)                                                                                   \
    X(SSL_get0_param)                                                                                                  \
    X(SSL_set_hostflags)                                                                                               \
    X(SSL_ctrl)                                                                                                        \
    X(SSL_set1_host)                                                                                                   \
    X(SSL_SESSION_is_resumable)                                                                                        \
    X(SSL_set_session)                                                                                                 \
    X(SSL_set_connect_state)                                                                                           \
    X(BIO_get_data)                                                                                                    \
    X(BIO_clear_flags)                                                                                                 \
    X(BIO_set_flags)                                                                                                   \
    X(X509_STORE_CTX_get_ex_data)                                                                                      \
    X(SSL_get_ex_data_X509_STORE_CTX_idx)                                                                              \
    X(SSL_get_ex_data)                                                                                                 \
    X(X509_STORE_CTX_get0_cert)                                                                                        \
    X(X509_digest)                                                                                                     \
    X(EVP_sha256)                                                                                                      \
    X(X509_STORE_CTX_set_error)                                                                                        \
    X(X509_verify_cert)                                                                                                \
    X(X509_STORE_CTX_get_error)                                                                                        \
    X(X509_verify_cert_error_string)                                                                                   \
    X(SSL_connect)                                                                                                     \
    X(SSL_read)                                                                                                        \
    X(SSL_write)                                                                                                       \
    X(SSL_has_pending)                                                                                                 \
    X(SSL_pending)                                                                                                     \
    X(SSL_shutdown)                                                                                                    \
    X(SSL_session_reused)                                                                                              \
    X(SSL_get_version)                                                                                                 \
    X(SSL_get_current_cipher)                                                                                          \
    X(SSL_CIPHER_get_name)                                                                                             \
    X(SSL_get_error)

// Library is declared first because members are initialised in declaration order, so the entries
// that follow can rely on it.
struct TOpenSsl {
    TLazyLibrary Library{CORVANTA_SSL_SONAME};
    CORVANTA_LAZY_ENTRIES(CORVANTA_OPENSSL_ENTRIES)
};

// Opened once, from whichever thread secures a connection first, and kept for the program's life. Every call but
// the constructor's check comes after a session was set up, so the library is complete there.
const TOpenSsl& Ssl()
{
    // The object is not deleted, so the context that ClientContext keeps can still be freed
    // through it when statics are destroyed at program exit.
    static const TOpenSsl* const ssl = new TOpenSsl;
    return *ssl;
}

// Returns the text of the newest error in this thread's OpenSSL queue, or an empty string when
// there is none or it has no text. It leaves the queue as it is, so callers take the reason first
// and clear the queue afterwards.
std::string LastOpenSslReason()
{
    const unsigned long error = Ssl().ERR_peek_last_error();
    const char* reason = error != 0 ? Ssl().ERR_reason_error_string(error) : nullptr;
    return reason != nullptr ? reason : std::string();
}

// Looks the function up through the opened library when the context is freed; naming SSL_CTX_free
// directly would make the program link to libssl.
struct ContextDeleter {
    void operator()(SSL_CTX* context) const { Ssl().SSL_CTX_free(context); }
};

// Made at the first secured connection and kept: loading the trust store costs tens of milliseconds, and every
// check would pay it. So SSL_CERT_FILE and SSL_CERT_DIR count as they are at that moment.
SSL_CTX* ClientContext(int (*verifyChain)(X509_STORE_CTX*, void*), int (*newSession)(SSL*, SSL_SESSION*))
{
    // Filled only after the whole set-up has succeeded, so a failed attempt leaves it empty and
    // the next connection tries again. Once it is filled, the two callbacks passed in are ignored.
    static std::unique_ptr<SSL_CTX, ContextDeleter> context;
    if (context)
        return context.get();
    Ssl().ERR_clear_error();
    std::unique_ptr<SSL_CTX, ContextDeleter> made(Ssl().SSL_CTX_new(Ssl().TLS_client_method()));
    // TLS 1.2 is the lowest version accepted, so a server that offers only older ones fails the
    // handshake. The tests run left to right, so the context is not used when it could not be
    // made.
    if (!made || Ssl().SSL_CTX_ctrl(made.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr) != 1 ||
        Ssl().SSL_CTX_set_default_verify_paths(made.get()) != 1) {
        const std::string reason = LastOpenSslReason();
        Ssl().ERR_clear_error();
        throw EmsTlsError("cannot set up TLS" + (reason.empty() ? std::string() : ": " + reason));
    }
    // Keeps a TLS 1.2 connection from running a second handshake in the middle of the data, so the
    // certificate recorded by the first one stays the one in force.
    Ssl().SSL_CTX_set_options(made.get(), SSL_OP_NO_RENEGOTIATION);
    // Lets a write go out in pieces, as a plain send does.
    Ssl().SSL_CTX_ctrl(made.get(), SSL_CTRL_MODE, SSL_MODE_ENABLE_PARTIAL_WRITE, nullptr);
    // This replaces OpenSSL's whole certificate check, not just a step of it: unless VerifyChain
    // itself calls X509_verify_cert, neither the chain nor the name is looked at.
    Ssl().SSL_CTX_set_cert_verify_callback(made.get(), verifyChain, nullptr);
    // Sessions are kept by their account, never in a cache shared by all: one is offered only to the server, and
    // under the trust settings, that it was made with.
    Ssl().SSL_CTX_ctrl(made.get(), SSL_CTRL_SET_SESS_CACHE_MODE,
                       SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE, nullptr);
    // OpenSSL calls this only while client session caching is switched on, which is why the mode
    // above includes SSL_SESS_CACHE_CLIENT although nothing is stored in the context.
    Ssl().SSL_CTX_sess_set_new_cb(made.get(), newSession);
    context = std::move(made);
    return context.get();
}

using TBioWrite = int (*)(BIO*, const char*, int);
using TBioRead = int (*)(BIO*, char*, int);
using TBioCtrl = long (*)(BIO*, int, long, void*);

// One method for every session; nullptr when OpenSSL cannot make it.
BIO_METHOD* WinsockBioMethod(TBioWrite write, TBioRead read, TBioCtrl ctrl)
{
    // The first call decides: its result is kept, a nullptr included, and the arguments of later
    // calls are not used. The constructor reports a nullptr as a failed set-up.
    static BIO_METHOD* const method = [&]() -> BIO_METHOD* {
        BIO_METHOD* made = Ssl().BIO_meth_new(Ssl().BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "Corvanta socket");
        if (made == nullptr)
            return nullptr;
        if (Ssl().BIO_meth_set_write(made, write) != 1 || Ssl().BIO_meth_set_read(made, read) != 1 ||
            Ssl().BIO_meth_set_ctrl(made, ctrl) != 1) {
            Ssl().BIO_meth_free(made);
            return nullptr;
        }
        return made;
    }();
    return method;
}

// A name as RFC 4514 writes it ("CN=mail.example.org,O=Example"), UTF-8.
std::string NameText(const X509_NAME* name)
{
    // The decltype uses BIO_free for its type alone, which needs no linking; the deleter that runs
    // is the entry from the opened library.
    std::unique_ptr<BIO, decltype(&::BIO_free)> out(Ssl().BIO_new(Ssl().BIO_s_mem()), Ssl().BIO_free);
    // Taking ASN1_STRFLGS_ESC_MSB out of the flags keeps characters beyond ASCII as UTF-8. With
    // it, a "ü" would come out as the escaped bytes \C3\BC. A name that cannot be printed gives an
    // empty string.
    if (!out || name == nullptr ||
        Ssl().X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return std::string();
    char* data = nullptr;
    // This is the call behind the BIO_get_mem_data macro. It returns the length and points data
    // into the BIO's own memory, which has no closing NUL and goes away with out, so the text is
    // copied by length.
    const long size = Ssl().BIO_ctrl(out.get(), BIO_CTRL_INFO, 0, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// "YYYY-MM-DD HH:MM UTC".
std::string TimeText(const ASN1_TIME* time)
{
    struct tm parts {};
    if (time == nullptr || Ssl().ASN1_TIME_to_tm(time, &parts) != 1)
        return std::string();
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 print as 2025-01. The seconds are
    // left out.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d UTC", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min);
    return text;
}

// The getters return pointers into the certificate, so nothing is freed here. The texts are copies
// and stay valid after OpenSSL has let go of the certificate. A part that cannot be read becomes
// an empty string.
TmsCertificateInfo CertificateInfo(X509* certificate, const TSha256Fingerprint& fingerprint)
{
    TmsCertificateInfo info;
    info.Subject = NameText(Ssl().X509_get_subject_name(certificate));
    info.Issuer = NameText(Ssl().X509_get_issuer_name(certificate));
    info.NotBefore = TimeText(Ssl().X509_get0_notBefore(certificate));
    info.NotAfter = TimeText(Ssl().X509_get0_notAfter(certificate));
    info.Fingerprint = fingerprint;
    return info;
}

// RFC 6066 section 3: the name in SNI carries no trailing dot; the certificate names none either.
std::string WithoutTrailingDot(const std::string& name)
{
    // "mail.example.org." becomes "mail.example.org". One dot at most is removed, and the test for
    // an empty name comes first because back() on an empty string is undefined.
    if (!name.empty() && name.back() == '.')
        return name.substr(0, name.size() - 1);
    return name;
}

} // namespace

// Gives back one reference. OpenSSL counts them, so an SSL object that still uses the session
// keeps it alive.
void TmsTlsSavedSession::TFree::operator()(SSL_SESSION* session) const
{
    Ssl().SSL_SESSION_free(session);
}

// The socket must already be connected and stays the caller's: the session uses the handle but
// does not close it. OpenSSL keeps the address of this object for the callbacks, so the object
// must not move while FSsl exists. The destructor does not run when a constructor throws, so the
// failure paths below free FSsl themselves.
TmsTlsSession::TmsTlsSession(SOCKET socket, const std::string& peerName, bool peerIsAddress,
                             std::optional<TSha256Fingerprint> pinned, const TmsTlsSavedSession& offered)
    : FSocket(socket), FPinned(pinned)
{
    // Must come before any OpenSSL call, since a missing library or function leaves entries that
    // cannot be called. An empty library error means that the library was opened but did not have
    // every function.
    if (!Ssl().Complete())
        throw EmsTlsError("cannot set up TLS: " + (Ssl().Library.Error().empty()
                                                       ? std::string("OpenSSL lacks a function it needs")
                                                       : Ssl().Library.Error()));
    SSL_CTX* context = ClientContext(&TmsTlsSession::VerifyChain, &TmsTlsSession::NewSession);
    BIO_METHOD* method = WinsockBioMethod(&TmsTlsSession::BioWrite, &TmsTlsSession::BioRead, &TmsTlsSession::BioCtrl);
    Ssl().ERR_clear_error();
    FSsl = method != nullptr ? Ssl().SSL_new(context) : nullptr;
    BIO* bio = FSsl != nullptr ? Ssl().BIO_new(method) : nullptr;
    // One test covers three failures, because bio stays null when the method, the SSL object or
    // the BIO itself could not be made. SSL_free accepts a null pointer, so it does not matter
    // which of them it was.
    if (bio == nullptr) {
        const std::string reason = LastOpenSslReason();
        Ssl().ERR_clear_error();
        Ssl().SSL_free(FSsl);
        FSsl = nullptr;
        throw EmsTlsError("cannot set up TLS" + (reason.empty() ? std::string() : ": " + reason));
    }
    // BioWrite and BioRead receive just the BIO and find their session through this pointer.
    Ssl().BIO_set_data(bio, this);
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    Ssl().BIO_set_init(bio, 1);
    // The same BIO serves both directions. Passing it twice hands over the one reference that
    // BIO_new returned, so from here on SSL_free releases it and it must not be freed separately.
    Ssl().SSL_set_bio(FSsl, bio, bio);
    // Records are read in blocks of what has arrived, not a header and then its body with a call each. What is read
    // ahead is TLS as well: nothing but the server's records follows on this socket.
    Ssl().SSL_set_read_ahead(FSsl, 1);
    // VerifyChain and NewSession are given OpenSSL objects rather than a session; they read slot 0
    // to find it, so the slot number must be the same in all three places.
    Ssl().SSL_set_ex_data(FSsl, 0, this);
    // With SSL_VERIFY_PEER a refusal by VerifyChain ends the handshake. Without it a client's
    // handshake would go on in spite of the refusal.
    Ssl().SSL_set_verify(FSsl, SSL_VERIFY_PEER, nullptr);
    bool ready = true;
    if (peerIsAddress) {
        // An address is checked against the certificate's IP entries, and never sent as SNI (RFC 6066 section 3).
        ready = Ssl().X509_VERIFY_PARAM_set1_ip_asc(Ssl().SSL_get0_param(FSsl), peerName.c_str()) == 1;
    } else {
        // RFC 9525: the DNS entries only, no partial wildcards such as "w*.example.com", never the subject's CN.
        const std::string name = WithoutTrailingDot(peerName);
        Ssl().SSL_set_hostflags(FSsl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        // Two separate settings: the first sends the name in SNI so that the server can choose its
        // certificate, the second makes X509_verify_cert compare the certificate with it. SSL_ctrl
        // is what the SSL_set_tlsext_host_name macro calls, hence the cast. OpenSSL copies the
        // name both times, so the local string may go.
        ready = Ssl().SSL_ctrl(FSsl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                               const_cast<char*>(name.c_str())) == 1 &&
                Ssl().SSL_set1_host(FSsl, name.c_str()) == 1;
    }
    // Reached for an address that does not parse, and for a name that is empty or longer than the
    // 255 characters SNI allows.
    if (!ready) {
        Ssl().ERR_clear_error();
        Ssl().SSL_free(FSsl);
        FSsl = nullptr;
        throw EmsTlsError("the server name \"" + peerName + "\" cannot be checked against a certificate");
    }
    // A session that cannot be offered costs a full handshake, nothing more.
    if (offered && Ssl().SSL_SESSION_is_resumable(offered.Get()) == 1 &&
        Ssl().SSL_set_session(FSsl, offered.Get()) != 1)
        Ssl().ERR_clear_error();
    Ssl().SSL_set_connect_state(FSsl);
}

TmsTlsSession::~TmsTlsSession()
{
    // Frees the BIO too; nothing goes on the wire.
    Ssl().SSL_free(FSsl);
}

// OpenSSL calls this when it has record bytes to send. The count returned may be smaller than
// asked, and OpenSSL sends the rest later. A would-block answers -1 with the retry flags set,
// which Outcome later sees as SSL_ERROR_WANT_WRITE and reports as Blocked. Another socket error is
// kept in FSocketError for Outcome to raise.
int TmsTlsSession::BioWrite(BIO* bio, const char* buffer, int count)
{
    auto* session = static_cast<TmsTlsSession*>(Ssl().BIO_get_data(bio));
    // A retry flag left over from an earlier call would make a real failure look like a
    // would-block, and the caller would wait for nothing.
    Ssl().BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    try {
        const int sent = WinsockObj ? WinsockObj->send(session->FSocket, buffer, count, 0) : SOCKET_ERROR;
        if (sent != SOCKET_ERROR) {
            session->FProgress = true;
            return sent;
        }
        // Without a binding the code is 0, which Outcome does not treat as a socket error, so the
        // failure ends in its general message.
        const int error = WinsockObj ? WinsockObj->WSAGetLastError() : 0;
        // Compares the low 16 bits, the same part of the code that Outcome passes on when it
        // raises the error.
        if ((error & 0xFFFF) == WSAEWOULDBLOCK)
            Ssl().BIO_set_flags(bio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
        else
            session->FSocketError = error;
    } catch (...) {
        // Never let an exception unwind through OpenSSL; the call that drove this BIO throws it.
        session->FCallbackError = std::current_exception();
    }
    return -1;
}

// The counterpart of BioWrite for received bytes. OpenSSL passes its own buffer here, so what
// arrives is still encrypted and may be part of a record or several records.
int TmsTlsSession::BioRead(BIO* bio, char* buffer, int count)
{
    auto* session = static_cast<TmsTlsSession*>(Ssl().BIO_get_data(bio));
    Ssl().BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    try {
        const int received = WinsockObj ? WinsockObj->recv(session->FSocket, buffer, count, 0) : SOCKET_ERROR;
        if (received != SOCKET_ERROR) {
            session->FProgress = true;
            // A recv of 0 means that the server closed the TCP connection. The flag lets Outcome
            // tell this from a close announced by close_notify.
            if (received == 0)
                session->FEndOfStream = true;
            // Collects the first four bytes of the connection, over several calls if need be:
            // after a recv of 1 byte, a recv of 10 adds min(3, 10) = 3. AnsweredInPlainText looks
            // at them when a handshake fails.
            if (session->FFirstBytes.size() < 4)
                session->FFirstBytes.append(
                    buffer, std::min<std::size_t>(4 - session->FFirstBytes.size(), static_cast<std::size_t>(received)));
            return received;
        }
        const int error = WinsockObj ? WinsockObj->WSAGetLastError() : 0;
        if ((error & 0xFFFF) == WSAEWOULDBLOCK)
            Ssl().BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
        else
            session->FSocketError = error;
    } catch (...) {
        session->FCallbackError = std::current_exception();
    }
    return -1;
}

// OpenSSL flushes the BIO during the handshake and takes an answer of 0 as a failure, so the flush
// must answer 1 for a handshake to complete. Other commands get 0, meaning not supported.
long TmsTlsSession::BioCtrl(BIO*, int command, long, void*)
{
    // Data goes straight to the socket, so there is never anything to flush.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// Runs inside SSL_connect once the server's certificate has arrived; 1 accepts it and 0 ends the
// handshake. The error set on the store also decides which alert the server is sent. A resumed
// handshake carries no certificate, so this does not run then and the peer fields stay empty.
int TmsTlsSession::VerifyChain(X509_STORE_CTX* store, void*)
{
    auto* ssl = static_cast<SSL*>(Ssl().X509_STORE_CTX_get_ex_data(store, Ssl().SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* session = static_cast<TmsTlsSession*>(Ssl().SSL_get_ex_data(ssl, 0));
    X509* certificate = Ssl().X509_STORE_CTX_get0_cert(store);
    TSha256Fingerprint fingerprint{};
    unsigned int length = 0;
    // The length is compared with the array's size so that a fingerprint is recorded only when the
    // digest filled it completely.
    if (certificate == nullptr ||
        Ssl().X509_digest(certificate, Ssl().EVP_sha256(), fingerprint.data(), &length) != 1 ||
        length != fingerprint.size()) {
        session->FVerifyFailure = "no certificate";
        Ssl().X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
        return 0;
    }
    // Recorded before the verdict, so that a refusal can show the certificate and its fingerprint,
    // and Facts can report an accepted one.
    session->FPeerFingerprint = fingerprint;
    session->FPeerCertificate = CertificateInfo(certificate, fingerprint);
    if (session->FPinned) {
        // The user trusts this very certificate for this account, whoever issued it and whatever it names.
        if (*session->FPinned == fingerprint) {
            Ssl().X509_STORE_CTX_set_error(store, X509_V_OK);
            return 1;
        }
        // The trust store is not asked after a mismatch, so another certificate is refused even if
        // a public authority issued it.
        session->FVerifyFailure = "it does not match the trusted certificate fingerprint";
        Ssl().X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    // Checks the chain and the dates, and also the name or address that the constructor stored in
    // the SSL object's parameters.
    const int verified = Ssl().X509_verify_cert(store);
    if (verified != 1) {
        const int error = Ssl().X509_STORE_CTX_get_error(store);
        session->FVerifyFailure = Ssl().X509_verify_cert_error_string(error);
    }
    // X509_verify_cert can answer below zero on an internal failure; that counts as a refusal just
    // like 0.
    return verified == 1 ? 1 : 0;
}

// False means that the socket would block, and the caller repeats the call after the next
// notification; other failures leave Outcome as exceptions. FEstablished is what later lets
// Shutdown, Facts and TakeSession do their work.
bool TmsTlsSession::Handshake()
{
    // SSL_get_error also looks at this thread's error queue. An old entry there would turn a
    // simple would-block into a fatal error, so Read and Write clear the queue first as well.
    Ssl().ERR_clear_error();
    const int result = Ssl().SSL_connect(FSsl);
    if (result == 1) {
        FEstablished = true;
        return true;
    }
    Outcome(result, Phase::Handshake);
    return false;
}

// Returns the number of decrypted bytes, 0 after the server's close_notify, or Blocked. One call
// delivers at most one record's data, 16384 bytes, however large the buffer is. It can return
// Blocked although bytes arrived, when they do not complete a record or carry no application data.
int TmsTlsSession::Read(char* buffer, int count)
{
    Ssl().ERR_clear_error();
    const int result = Ssl().SSL_read(FSsl, buffer, count);
    if (result > 0)
        return result;
    return Outcome(result, Phase::Read);
}

// Returns the bytes taken, which may be fewer than count: with partial writes on, a call for 40000
// bytes can report 16384, and the caller goes on from there. After Blocked the call must be
// repeated with the same buffer and count, as OpenSSL may already have encrypted a record from
// them and rejects a different retry.
int TmsTlsSession::Write(const char* buffer, int count)
{
    Ssl().ERR_clear_error();
    const int result = Ssl().SSL_write(FSsl, buffer, count);
    if (result > 0)
        return result;
    return Outcome(result, Phase::Write);
}

// Counts unprocessed bytes as well as decrypted ones. With read-ahead one recv can take in several
// records, and the socket sends no further notification for those already inside the session.
bool TmsTlsSession::Buffered() const
{
    return Ssl().SSL_has_pending(FSsl) == 1;
}

bool TmsTlsSession::Pending() const
{
    // Decrypted bytes only: SSL_has_pending also counts half a record still waiting for the rest of its bytes,
    // which arrive with a socket notification like any other data; not sleeping on it would spin.
    return Ssl().SSL_pending(FSsl) > 0;
}

// Clears the flag as it reads it, so an answer covers the time since the previous call. The BIO
// functions set it for raw socket traffic, so handshake records and incomplete ones count as
// progress too.
bool TmsTlsSession::TakeProgress()
{
    const bool progress = FProgress;
    FProgress = false;
    return progress;
}

// Sends close_notify without waiting for the server's. It is skipped before the handshake is done
// and after a failure, where OpenSSL does not allow SSL_shutdown. BioWrite catches its exceptions,
// so none comes through OpenSSL to this noexcept function.
void TmsTlsSession::Shutdown() noexcept
{
    if (!FEstablished || FFailed)
        return;
    Ssl().ERR_clear_error();
    Ssl().SSL_shutdown(FSsl);
    Ssl().ERR_clear_error();
    // What went wrong while saying goodbye is dropped; if it stayed, a later Outcome would raise
    // it as its own error.
    FCallbackError = nullptr;
    FSocketError = 0;
}

int TmsTlsSession::NewSession(SSL* ssl, SSL_SESSION* session)
{
    // Called inside SSL_connect (TLS 1.2) or SSL_read (TLS 1.3 tickets); the newest one wins. Returning 1 keeps
    // the reference OpenSSL passed.
    auto* owner = static_cast<TmsTlsSession*>(Ssl().SSL_get_ex_data(ssl, 0));
    // Returning 0 leaves the reference with OpenSSL, which then releases it itself.
    if (owner == nullptr)
        return 0;
    owner->FNewSession.Reset(session);
    return 1;
}

// Whether the server accepted the offered session is settled only when the handshake has finished,
// so the answer before that is false.
bool TmsTlsSession::Resumed() const
{
    return FEstablished && Ssl().SSL_session_reused(FSsl) == 1;
}

// Before the handshake has finished the result holds just its default values. After a resumed one
// the certificate is empty too, because the server did not send it again.
TmsTlsFacts TmsTlsSession::Facts() const
{
    TmsTlsFacts facts;
    if (!FEstablished)
        return facts;
    facts.Version = Ssl().SSL_get_version(FSsl);
    if (const SSL_CIPHER* cipher = Ssl().SSL_get_current_cipher(FSsl))
        facts.Cipher = Ssl().SSL_CIPHER_get_name(cipher);
    // Resumption is tested first because VerifyChain did not run on such a connection: with a pin
    // set and the offered session accepted, the answer is Resumed and not Pinned.
    facts.Trust = Resumed() ? TmsTrust::Resumed : FPinned ? TmsTrust::Pinned : TmsTrust::TrustStore;
    facts.Certificate = FPeerCertificate;
    return facts;
}

// Hands over the newest session received, for a later connection to offer. TLS 1.3 tickets arrive
// during Read, so a call straight after the handshake may find none; it is best made once replies
// have been read. A session from an unfinished or failed connection is dropped, as is one that
// OpenSSL calls not resumable.
TmsTlsSavedSession TmsTlsSession::TakeSession()
{
    TmsTlsSavedSession session = std::move(FNewSession);
    if (!FEstablished || FFailed || (session && Ssl().SSL_SESSION_is_resumable(session.Get()) != 1))
        session.Reset();
    return session;
}

// Sorts out a call that brought no bytes, testing the more telling causes before the general ones.
// It returns Blocked, or 0 for an orderly end of a read; the rest throws. Once FFailed is set,
// Shutdown sends nothing and TakeSession gives no session.
int TmsTlsSession::Outcome(int result, Phase phase)
{
    // Must directly follow the failed call, since it reads the error queue that the branches below
    // clear.
    const int error = Ssl().SSL_get_error(FSsl, result);
    // An exception caught in a BIO function is the true cause of the failure, whatever OpenSSL
    // made of the -1 it got. The exchange empties the field, so it is thrown once.
    if (FCallbackError) {
        FFailed = true;
        Ssl().ERR_clear_error();
        std::rethrow_exception(std::exchange(FCallbackError, nullptr));
    }
    // Either direction can be wanted in any phase; a read, for instance, may have to send a
    // handshake message first.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        Ssl().ERR_clear_error();
        return Blocked;
    }
    // The server's close_notify ends a read in good order. FFailed stays unset, so Shutdown can
    // still send our own. In the other phases the same code goes on to the errors below.
    if (error == SSL_ERROR_ZERO_RETURN && phase == Phase::Read)
        return 0;
    FFailed = true;
    // The socket's own error says more than OpenSSL's, which would just report a failed system
    // call.
    if (FSocketError != 0 && WinsockObj) {
        Ssl().ERR_clear_error();
        WinsockObj->RaiseWinsockError(static_cast<std::uint16_t>(std::exchange(FSocketError, 0)));
    }
    // Set by VerifyChain alone. Its text gives the exact reason, where OpenSSL's queue would say
    // no more than that verification failed. The fingerprint is added so that the user can compare
    // it.
    if (!FVerifyFailure.empty()) {
        std::string text = "the server's certificate was not accepted: " + FVerifyFailure;
        if (FPeerFingerprint)
            text += ". SHA-256 fingerprint: " + FormatSha256Fingerprint(*FPeerFingerprint);
        Ssl().ERR_clear_error();
        // Without the certificate (none was sent) there is nothing to offer for trust.
        if (!FPeerCertificate)
            throw EmsTlsError(text);
        throw EmsCertificateError(text, *FPeerCertificate, FPinned);
    }
    // Tested before the end of the stream: a plain-text server may also have closed by now, and
    // the hint about the port helps more than news of the close.
    if (phase == Phase::Handshake && AnsweredInPlainText())
        Fail("the server answered in plain text, not in TLS; check the port and the security setting");
    // FEndOfStream is tested besides the error code because OpenSSL releases report a bare TCP
    // close in different ways. Such an end is an error and not a 0, since the data may have been
    // cut short.
    if (error == SSL_ERROR_ZERO_RETURN || FEndOfStream) {
        if (phase == Phase::Handshake)
            Fail("the server closed the connection during the handshake");
        Fail("the server ended the connection without closing TLS (no close_notify)");
    }
    // Copied here because Fail clears the queue it comes from.
    const std::string reason = LastOpenSslReason();
    Fail((phase == Phase::Handshake ? "handshake failed: " : "connection failed: ") +
         (reason.empty() ? std::string("unknown error") : reason));
}

// Does not return, which Outcome relies on: no return statement follows its last call.
void TmsTlsSession::Fail(const std::string& what)
{
    Ssl().ERR_clear_error();
    throw EmsTlsError(what);
}

// The first byte alone decides. A handshake record starts with 0x16 and an alert with 0x15, both
// below 0x20, while "+" is 0x2B and "-" is 0x2D, inside the printable range. Without any bytes
// received the answer is false.
bool TmsTlsSession::AnsweredInPlainText() const
{
    // A TLS record starts with its content type (20 to 23); a POP3 server's greeting with "+OK" or "-ERR".
    return !FFirstBytes.empty() && FFirstBytes[0] >= 0x20 && FFirstBytes[0] < 0x7F;
}
