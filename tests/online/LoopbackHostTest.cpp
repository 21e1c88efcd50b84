/*
 * Checks which host names and addresses IsLoopbackHost takes for this machine. The first test
 * passes in a machine name and a hosts text, so its results are the same wherever it runs; the
 * second leaves both out and asks about the real machine.
 */
#include "LoopbackHost.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

namespace {

// Debian's /etc/hosts for a machine named "mybox".
const std::string Hosts = "127.0.0.1\tlocalhost\n"
                          "127.0.1.1\tmybox.example.org\tmybox # the machine itself\n"
                          "# 127.0.0.1 commented.example.org\n"
                          "::1     localhost ip6-localhost ip6-loopback\n"
                          "192.168.1.20 nas.example.org\n";

struct TLoopbackCase {
    const char* Host;
    bool Loopback;
};

TEST(LoopbackHost, TellsTheNamesAndAddressesOfThisMachine)
{
    const TLoopbackCase cases[] = {
        {"localhost", true},
        {"LocalHost", true},
        {"localhost.", true},
        {"mail.localhost", true},
        {"localhost.example.org", false},
        {"notlocalhost", false},
        {"127.0.0.1", true},
        {"127.0.1.1", true},
        {"127.255.255.254", true},
        {"127.1", true},
        {"2130706433", true},
        {"0x7f000001", true},
        {"0177.0.0.1", true},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"127mail.example.org", false},
        {"127.mail.example.org", false},
        {"127.0.0.1.example.org", false},
        {"127.0.0.1 x", false},
        {"::1", true},
        {"[::1]", true},
        {"0:0:0:0:0:0:0:1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:10.0.0.1", false},
        {"fe80::1", false},
        {"mybox", true},
        {"MYBOX.", true},
        {"mybox.example.org", true},
        {"ip6-localhost", true},
        {"nas.example.org", false},
        {"commented.example.org", false},
        {"itself", false},
        {"other.example.org", false},
        {"", false},
        {".", false},
    };
    for (const TLoopbackCase& c : cases) {
        SCOPED_TRACE(c.Host);
        EXPECT_EQ(IsLoopbackHost(c.Host, "mybox", Hosts), c.Loopback);
    }
    // The host name alone, without a line in /etc/hosts.
    EXPECT_TRUE(IsLoopbackHost("Lonebox", "lonebox", ""));
    // The same name passed above thanks to the machine name and the hosts text; here neither
    // speaks for it.
    EXPECT_FALSE(IsLoopbackHost("mybox", "lonebox", ""));
}

TEST(LoopbackHost, TheMachinesOwnNameCountsWithoutTheTestsFacts)
{
    // One byte longer than the size given to gethostname and zeroed, so the name is terminated
    // even when it is cut off.
    char name[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    ASSERT_NE(name[0], '\0');
    EXPECT_TRUE(IsLoopbackHost(name));
    EXPECT_TRUE(IsLoopbackHost("127.0.1.1"));
    EXPECT_FALSE(IsLoopbackHost("127mail.example.org"));
}

} // namespace
