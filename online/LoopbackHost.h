#pragma once

#include <string>

// Whether the host text of an account names this machine, whose server answers with the network down: "localhost"
// and the names below it (RFC 6761), an address of 127.0.0.0/8 in any form the resolver reads as one ("127.0.1.1",
// "127.1", "2130706433"), ::1 and ::ffff:127.x.y.z (also in brackets), the machine's own host name, and every name
// that /etc/hosts gives a loopback address (Debian's "127.0.1.1 host.example.org host"). Letter case and a trailing
// dot do not count. Nothing is looked up.
bool IsLoopbackHost(const std::string& host);
// The same rule on given facts: `hostName` as gethostname() gives it, `hosts` the text of /etc/hosts.
bool IsLoopbackHost(const std::string& host, const std::string& hostName, const std::string& hosts);
