/*
 * Decides from text alone whether a host is this machine: it tries a numeric loopback address,
 * then the localhost names, the machine's own name and last the aliases in the hosts text. The
 * one-argument form gathers the host name and /etc/hosts and passes them to the three-argument
 * form, which asks the system for nothing.
 */
#include "LoopbackHost.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <climits>
#include <netinet/in.h>
#include <unistd.h>

namespace {

constexpr std::streamsize MostHostsBytes = 1 << 20;

// Lower case, without one trailing dot.
std::string Normal(std::string name)
{
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

bool IsLoopbackAddress(std::string text)
{
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // inet_aton stops at a blank and takes what came before it.
    if (text.empty() || std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }))
        return false;
    in_addr v4{};
    if (::inet_aton(text.c_str(), &v4) != 0)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return false;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

// Whether /etc/hosts gives `name` (normalised) a loopback address.
bool ListedAsLoopback(const std::string& name, const std::string& hosts)
{
    std::istringstream lines(hosts);
    std::string line;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string address;
        if (!(words >> address) || !IsLoopbackAddress(address))
            continue;
        for (std::string alias; words >> alias;) {
            if (Normal(alias) == name)
                return true;
        }
    }
    return false;
}

} // namespace

bool IsLoopbackHost(const std::string& host, const std::string& hostName, const std::string& hosts)
{
    if (IsLoopbackAddress(host))
        return true;
    const std::string name = Normal(host);
    // Both "" and "." are empty by now; going on would match them with the empty hostName that a
    // failed gethostname() leaves.
    if (name.empty())
        return false;
    if (name == "localhost" || name.ends_with(".localhost"))
        return true;
    if (name == Normal(hostName))
        return true;
    return ListedAsLoopback(name, hosts);
}

bool IsLoopbackHost(const std::string& host)
{
    char hostName[HOST_NAME_MAX + 1] = {};
    if (::gethostname(hostName, sizeof hostName - 1) != 0)
        hostName[0] = '\0';
    std::string hosts(static_cast<std::size_t>(MostHostsBytes), '\0');
    std::ifstream file("/etc/hosts", std::ios::binary);
    file.read(hosts.data(), MostHostsBytes);
    // A file shorter than the limit makes read() fail, yet gcount() still gives the bytes read; a
    // missing file gives 0 and so an empty text.
    hosts.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return IsLoopbackHost(host, hostName, hosts);
}
