#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace testsupport {

/// GNU Mailutils' pop3d on 127.0.0.1, for what Dovecot does not do: a mailbox locked by another session answers
/// "-ERR [IN-USE] ...", and with `login-delay` a login too soon after the last answers "-ERR [LOGIN-DELAY] ...",
/// which CAPA announces (pop3d 3.15 lists the delay as the number alone).
///
/// One user, "alice@example.org" with the password "secret" (a virtual domain, so no system user is needed), whose
/// mbox holds `messages` messages. Started in the foreground from a throw-away configuration in a temporary folder,
/// stopped with SIGTERM by the destructor. pop3d switches to the mailbox's owner after the login, so it needs root.
class GnuPop3dFixture {
public:
    static constexpr const char* Binary = "/usr/sbin/pop3d";
    static constexpr const char* User = "alice@example.org";
    static constexpr const char* Password = "secret";

    /// Whether the fixture can run here (the binary, and root); when not, why.
    static bool available();
    static std::string unavailableReason();

    /// Throws std::runtime_error when pop3d does not start.
    GnuPop3dFixture(int messages, int loginDelaySeconds);
    ~GnuPop3dFixture();
    GnuPop3dFixture(const GnuPop3dFixture&) = delete;
    GnuPop3dFixture& operator=(const GnuPop3dFixture&) = delete;

    std::uint16_t port() const { return port_; }

private:
    std::filesystem::path dir_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

/// A raw session that logs in and stays logged in (holding the mailbox's lock) until it is destroyed.
class HeldPop3Session {
public:
    /// Throws std::runtime_error when the login is not accepted.
    HeldPop3Session(std::uint16_t port, const std::string& user, const std::string& password);
    ~HeldPop3Session();
    HeldPop3Session(const HeldPop3Session&) = delete;
    HeldPop3Session& operator=(const HeldPop3Session&) = delete;

private:
    std::string command(const std::string& line);
    int fd_ = -1;
    std::string pending_;
};

} // namespace testsupport
