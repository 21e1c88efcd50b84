#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The baseline of the IMAP benchmarks: the same exchanges as the program's client and IDLE connection, over one
// blocking plain-text socket and nothing else, reading what has arrived in blocks.
class RawImapClient {
public:
    explicit RawImapClient(std::uint16_t port)
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (FSocket < 0 || ::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("raw IMAP client: cannot connect");
        Line(); // greeting
    }
    ~RawImapClient() { ::close(FSocket); }
    RawImapClient(const RawImapClient&) = delete;
    RawImapClient& operator=(const RawImapClient&) = delete;

    // Sends the command with a tag and reads up to its tagged answer; each untagged line goes to `seen`.
    void Command(const std::string& text, const std::function<void(const std::string&)>& seen = {})
    {
        const std::string tag = "r" + std::to_string(++FTag);
        Send(tag + " " + text + "\r\n");
        for (;;) {
            const std::string line = Line();
            if (line.rfind(tag + " ", 0) == 0) {
                if (line.compare(tag.size() + 1, 2, "OK") != 0)
                    throw std::runtime_error("raw IMAP client: " + line);
                return;
            }
            if (seen)
                seen(line);
        }
    }

    // login, STATUS, LOGOUT: the messages STATUS gives.
    static long Check(std::uint16_t port, const std::string& user, const std::string& password)
    {
        RawImapClient client(port);
        client.Command("LOGIN " + user + " " + password);
        long messages = -1;
        client.Command("STATUS INBOX (MESSAGES UIDNEXT UIDVALIDITY UNSEEN SIZE)", [&](const std::string& line) {
            const std::size_t at = line.find("MESSAGES ");
            if (at != std::string::npos)
                messages = std::strtol(line.c_str() + at + 9, nullptr, 10);
        });
        client.Command("LOGOUT");
        return messages;
    }

    void Send(const std::string& bytes)
    {
        if (::send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("raw IMAP client: send failed");
    }

    // The next line without its line end; waits at most `limit` (then throws).
    std::string Line(std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        for (;;) {
            const std::size_t end = FIn.find("\r\n");
            if (end != std::string::npos) {
                std::string line = FIn.substr(0, end);
                FIn.erase(0, end + 2);
                return line;
            }
            pollfd wait{FSocket, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(limit.count())) <= 0)
                throw std::runtime_error("raw IMAP client: no answer");
            char buffer[16384];
            const ssize_t count = ::recv(FSocket, buffer, sizeof buffer, 0);
            if (count <= 0)
                throw std::runtime_error("raw IMAP client: closed");
            FIn.append(buffer, static_cast<std::size_t>(count));
        }
    }

private:
    int FSocket = -1;
    std::string FIn;
    unsigned FTag = 0;
};
