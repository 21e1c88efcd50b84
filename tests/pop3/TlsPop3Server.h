#pragma once

// A one-connection POP3 server over TLS from the first byte, on 127.0.0.1, for the ends of a TLS connection that
// Dovecot never produces: a close without close_notify at a chosen step. It runs in its own thread with blocking
// calls, each bounded by a five-second receive and send time-out.

#include "TestCertificates.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class TlsPop3Server {
public:
    enum class Action { Send, Expect, Abort, CloseNotify, SendRaw, Stall };
    struct Step {
        Action action;
        std::string line; // Send: without CR LF; SendRaw: bytes written to the socket beside TLS
    };

    // After the steps, the server reads on until the client ends TLS or the connection: ClosedByClientWith tells
    // whether that end was a close_notify. Throws std::runtime_error when the listener cannot be set up.
    using Pair = testsupport::TestCertificates::Pair;

    explicit TlsPop3Server(std::vector<Step> steps)
        : TlsPop3Server(std::move(steps), {&testsupport::TestCertificates::get().server})
    {
    }
    // One connection after another, each playing the steps with its own certificate, all with one TLS context, so
    // that a later connection can resume an earlier one's session whatever certificate it now shows.
    TlsPop3Server(std::vector<Step> steps, std::vector<const Pair*> certificates)
        : FSteps(std::move(steps)), FCertificates(std::move(certificates))
    {
        FContext = SSL_CTX_new(TLS_server_method());
        if (FContext == nullptr || FCertificates.empty() || !UseCertificate(*FCertificates.front()))
            throw std::runtime_error("TlsPop3Server: no TLS context");
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(FListener, 1) != 0 ||
            ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("TlsPop3Server: no listener");
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }

    ~TlsPop3Server()
    {
        ::shutdown(FListener, SHUT_RDWR);
        Finish();
        ::close(FListener);
        SSL_CTX_free(FContext);
    }

    TlsPop3Server(const TlsPop3Server&) = delete;
    TlsPop3Server& operator=(const TlsPop3Server&) = delete;

    std::uint16_t Port() const { return FPort; }
    // Lines the client sent, without CR LF; complete once the server's thread has ended (after Finish()).
    const std::vector<std::string>& Lines() const { return FLines; }
    // Waits for the server's thread to end; then the results are final.
    void Finish()
    {
        if (FThread.joinable())
            FThread.join();
    }
    bool ClosedByClientWithCloseNotify() const { return FCloseNotify; }
    // The name the client sent in SNI; empty when it sent none. Final after Finish().
    const std::string& ServerName() const { return FServerName; }

    // A mailbox exchange with three messages (CAPA refused, as by a server of RFC 1939 alone); QUIT answered, then
    // the server waits for the client's end.
    static std::vector<Step> Mailbox()
    {
        return {{Action::Send, "+OK ready"}, {Action::Expect, ""},     {Action::Send, "-ERR unknown command"},
                {Action::Expect, ""},        {Action::Send, "+OK"},    {Action::Expect, ""},
                {Action::Send, "+OK"},       {Action::Expect, ""},     {Action::Send, "+OK 3 300"},
                {Action::Expect, ""},        {Action::Send, "+OK bye"}};
    }

private:
    bool UseCertificate(const Pair& pair)
    {
        return SSL_CTX_use_certificate_chain_file(FContext, pair.cert.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(FContext, pair.key.c_str(), SSL_FILETYPE_PEM) == 1;
    }

    void Serve()
    {
        for (std::size_t n = 0; n < FCertificates.size(); ++n) {
            if (n > 0 && !UseCertificate(*FCertificates[n]))
                return;
            ServeOne();
        }
    }

    void ServeOne()
    {
        const int fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(FContext);
        SSL_set_fd(ssl, fd);
        bool open = SSL_accept(ssl) == 1;
        if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name))
            FServerName = name;
        for (const Step& step : FSteps) {
            if (!open)
                break;
            switch (step.action) {
            case Action::Send: {
                const std::string bytes = step.line + "\r\n";
                open = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
                break;
            }
            case Action::Expect:
                open = ReadLine(ssl);
                break;
            case Action::Abort:
                open = false;
                break;
            case Action::CloseNotify:
                SSL_shutdown(ssl);
                open = false;
                break;
            case Action::SendRaw:
                open = ::write(fd, step.line.data(), step.line.size()) == static_cast<ssize_t>(step.line.size());
                break;
            case Action::Stall: {
                // Until the client gives up and closes (bounded by the receive time-out).
                char byte = 0;
                while (::recv(fd, &byte, 1, 0) > 0) {
                }
                open = false;
                break;
            }
            }
        }
        if (open) {
            char byte = 0;
            while (SSL_read(ssl, &byte, 1) > 0) {
            }
            FCloseNotify =
                SSL_get_error(ssl, 0) == SSL_ERROR_ZERO_RETURN || (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) != 0;
        }
        SSL_free(ssl);
        // Without SSL_shutdown: no close_notify goes out, only the TCP end.
        ::close(fd);
        ERR_clear_error();
    }

    bool ReadLine(SSL* ssl)
    {
        std::string line;
        char byte = 0;
        while (SSL_read(ssl, &byte, 1) == 1) {
            if (byte == '\n') {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                FLines.push_back(line);
                return true;
            }
            line += byte;
        }
        return false;
    }

    std::vector<Step> FSteps;
    std::vector<const Pair*> FCertificates;
    SSL_CTX* FContext = nullptr;
    int FListener = -1;
    std::uint16_t FPort = 0;
    std::vector<std::string> FLines;
    std::string FServerName;
    std::atomic<bool> FCloseNotify = false;
    std::thread FThread;
};
