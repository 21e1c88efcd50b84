#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The baseline of the benchmarks: the same POP3 status exchange as the program's client, with one blocking socket
// and nothing else (no event loop, no time-out).
class RawPop3Client {
public:
    struct Status {
        long count = -1;
        long octets = -1;
    };

    // Throws std::runtime_error on any failure.
    static Status Check(std::uint16_t port, const std::string& user, const std::string& password)
    {
        RawPop3Client client(port);
        client.Expect();
        client.Command("USER " + user);
        client.Command("PASS " + password);
        const std::string stat = client.Command("STAT");
        Status status;
        if (std::sscanf(stat.c_str(), "+OK %ld %ld", &status.count, &status.octets) != 2)
            throw std::runtime_error("raw client: bad status " + stat);
        client.Command("QUIT");
        return status;
    }

    ~RawPop3Client()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    RawPop3Client(const RawPop3Client&) = delete;
    RawPop3Client& operator=(const RawPop3Client&) = delete;

private:
    explicit RawPop3Client(std::uint16_t port) : FFd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (FFd < 0 || ::connect(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("raw client: cannot connect");
    }

    std::string Command(const std::string& line)
    {
        const std::string bytes = line + "\r\n";
        if (::send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("raw client: send failed");
        return Expect();
    }

    // Reads one reply line and insists that it is positive.
    std::string Expect()
    {
        std::size_t end;
        while ((end = FPending.find('\n')) == std::string::npos) {
            char chunk[512];
            const ssize_t got = ::recv(FFd, chunk, sizeof chunk, 0);
            if (got <= 0)
                throw std::runtime_error("raw client: connection ended");
            FPending.append(chunk, static_cast<std::size_t>(got));
        }
        std::string line = FPending.substr(0, end);
        FPending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] != '+')
            throw std::runtime_error("raw client: " + line);
        return line;
    }

    int FFd;
    std::string FPending;
};
