#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The baseline of the benchmarks: the same POP3 exchanges as the program's client, with one blocking socket and
// nothing else (no event loop, no time-out), over TLS with OpenSSL's own blocking calls, reading what has arrived
// in blocks as any careful C client does.
class RawPop3Client {
public:
    enum class Tls { None, Implicit, StartTls };

    struct Status {
        long count = -1;
        long octets = -1;
    };

    // The TLS side shared by the checks of one series: the context (trust store loaded once, as the program keeps
    // its own) and, when resuming, the session of the last check.
    class TlsContext {
    public:
        explicit TlsContext(bool resume) : FResume(resume)
        {
            FContext = SSL_CTX_new(TLS_client_method());
            if (FContext == nullptr || SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION) != 1 ||
                SSL_CTX_set_default_verify_paths(FContext) != 1)
                throw std::runtime_error("raw client: no TLS context");
            SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, nullptr);
            SSL_CTX_set_session_cache_mode(FContext, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
            SSL_CTX_sess_set_new_cb(FContext, [](SSL* ssl, SSL_SESSION* session) {
                auto* self = static_cast<TlsContext*>(SSL_get_app_data(ssl));
                if (!self->FResume)
                    return 0;
                SSL_SESSION_free(self->FSession);
                self->FSession = session;
                return 1;
            });
        }
        ~TlsContext()
        {
            SSL_SESSION_free(FSession);
            SSL_CTX_free(FContext);
        }
        TlsContext(const TlsContext&) = delete;
        TlsContext& operator=(const TlsContext&) = delete;

        SSL* NewConnection(int fd)
        {
            SSL* ssl = SSL_new(FContext);
            SSL_set_app_data(ssl, this);
            SSL_set_fd(ssl, fd);
            SSL_set_read_ahead(ssl, 1);
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
            if (FResume && FSession != nullptr)
                SSL_set_session(ssl, FSession);
            return ssl;
        }

    private:
        SSL_CTX* FContext = nullptr;
        SSL_SESSION* FSession = nullptr;
        bool FResume;
    };

    // Greeting, CAPA, USER, PASS, STAT, QUIT. Throws std::runtime_error on any failure.
    static Status Check(std::uint16_t port, const std::string& user, const std::string& password, Tls tls = Tls::None,
                        TlsContext* context = nullptr)
    {
        RawPop3Client client(port, tls, context);
        const Status status = client.LogIn(user, password);
        client.Command("QUIT");
        return status;
    }

    // As Check, and between STAT and QUIT what a check that looks for new mail asks: UIDL, then TOP n 0 for the
    // newest (at most `most`) messages whose ids are not in `seen`. Returns the number of headers read.
    static std::size_t CheckNew(std::uint16_t port, const std::string& user, const std::string& password,
                                const std::unordered_set<std::string>& seen, std::size_t most)
    {
        RawPop3Client client(port, Tls::None, nullptr);
        client.LogIn(user, password);
        client.Command("UIDL");
        std::vector<long> fresh;
        std::string line;
        while (client.ReadLine(line) != ".") {
            const char* text = line.c_str();
            char* end = nullptr;
            const long number = std::strtol(text, &end, 10);
            while (*end == ' ')
                ++end;
            if (seen.find(std::string(end)) == seen.end())
                fresh.push_back(number);
        }
        std::size_t read = 0;
        for (auto it = fresh.rbegin(); it != fresh.rend() && read < most; ++it, ++read) {
            client.Command("TOP " + std::to_string(*it) + " 0");
            while (client.ReadLine(line) != ".") {
            }
        }
        client.Command("QUIT");
        return read;
    }

    // Every unique id of the mailbox, from a UIDL listing.
    static std::vector<std::string> UniqueIds(std::uint16_t port, const std::string& user, const std::string& password)
    {
        RawPop3Client client(port, Tls::None, nullptr);
        client.LogIn(user, password);
        client.Command("UIDL");
        std::vector<std::string> ids;
        std::string line;
        while (client.ReadLine(line) != ".") {
            const std::size_t blank = line.find(' ');
            if (blank != std::string::npos)
                ids.push_back(line.substr(line.find_first_not_of(' ', blank)));
        }
        client.Command("QUIT");
        return ids;
    }

    ~RawPop3Client()
    {
        if (FSsl != nullptr) {
            SSL_shutdown(FSsl);
            SSL_free(FSsl);
        }
        if (FFd >= 0)
            ::close(FFd);
    }
    RawPop3Client(const RawPop3Client&) = delete;
    RawPop3Client& operator=(const RawPop3Client&) = delete;

private:
    RawPop3Client(std::uint16_t port, Tls tls, TlsContext* context) : FFd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (FFd < 0 || ::connect(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("raw client: cannot connect");
        if (tls == Tls::Implicit)
            StartTls(context);
        Expect();
        if (tls == Tls::StartTls) {
            Command("STLS");
            StartTls(context);
        }
    }

    // CAPA (after STLS, over TLS), then the login and STAT, as the program's client asks them.
    Status LogIn(const std::string& user, const std::string& password)
    {
        // A server without CAPA answers -ERR, and the login goes on without it.
        std::string line;
        if (Reply("CAPA")[0] == '+') {
            while (ReadLine(line) != ".") {
            }
        }
        Command("USER " + user);
        Command("PASS " + password);
        const std::string stat = Command("STAT");
        Status status;
        if (std::sscanf(stat.c_str(), "+OK %ld %ld", &status.count, &status.octets) != 2)
            throw std::runtime_error("raw client: bad status " + stat);
        return status;
    }

    void StartTls(TlsContext* context)
    {
        if (context == nullptr)
            throw std::runtime_error("raw client: TLS without a context");
        FSsl = context->NewConnection(FFd);
        if (SSL_connect(FSsl) != 1)
            throw std::runtime_error("raw client: TLS handshake failed");
    }

    std::string Command(const std::string& line)
    {
        Send(line);
        return Expect();
    }

    // Sends the command and returns its reply line, positive or not (never empty).
    std::string Reply(const std::string& command)
    {
        Send(command);
        std::string line;
        if (ReadLine(line).empty())
            throw std::runtime_error("raw client: empty reply");
        return line;
    }

    void Send(const std::string& line)
    {
        const std::string bytes = line + "\r\n";
        const long sent = FSsl != nullptr ? SSL_write(FSsl, bytes.data(), static_cast<int>(bytes.size()))
                                          : ::send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent != static_cast<long>(bytes.size()))
            throw std::runtime_error("raw client: send failed");
    }

    // Reads one reply line and insists that it is positive.
    std::string Expect()
    {
        std::string line;
        ReadLine(line);
        if (line.empty() || line[0] != '+')
            throw std::runtime_error("raw client: " + line);
        return line;
    }

    const std::string& ReadLine(std::string& line)
    {
        for (;;) {
            const char* begin = FBuffer + FBegin;
            const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', FEnd - FBegin));
            if (lf != nullptr) {
                std::size_t length = static_cast<std::size_t>(lf - begin);
                FBegin += length + 1;
                if (length > 0 && begin[length - 1] == '\r')
                    --length;
                line.assign(begin, length);
                return line;
            }
            std::memmove(FBuffer, begin, FEnd - FBegin);
            FEnd -= FBegin;
            FBegin = 0;
            const long got = FSsl != nullptr ? SSL_read(FSsl, FBuffer + FEnd, static_cast<int>(sizeof FBuffer - FEnd))
                                             : ::recv(FFd, FBuffer + FEnd, sizeof FBuffer - FEnd, 0);
            if (got <= 0)
                throw std::runtime_error("raw client: connection ended");
            FEnd += static_cast<std::size_t>(got);
        }
    }

    int FFd;
    SSL* FSsl = nullptr;
    char FBuffer[64 * 1024];
    std::size_t FBegin = 0;
    std::size_t FEnd = 0;
};
