#pragma once

#include "TempDir.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

/// A mailbox of the Dovecot fixture.
struct MailUser {
    std::string name{};     // letters, digits and . _ - @
    std::string password{}; // no ':' and no line break (passwd-file format)
    /// Whole messages, headers and body. Stored with CR LF line ends (a bare LF becomes CR LF), so the sizes
    /// the server reports are the sizes of the stored texts.
    std::vector<std::string> messages{};
};

/// `count` distinct messages of exactly `octets` octets each (as stored, CR LF line ends). 200 octets and more
/// always work; throws std::invalid_argument when `octets` leaves no room for the headers.
std::vector<std::string> MakeMessages(std::size_t count, std::size_t octets);

/// A real Dovecot 2.3 POP3 server on 127.0.0.1 for one test suite: writes a throw-away configuration,
/// passwd-file and maildirs into a fresh folder under /tmp, starts `/usr/sbin/dovecot -F -c CONF` on free ports,
/// and in the destructor stops it (SIGTERM to the pid in base_dir/master.pid, SIGKILL when it is not gone within
/// ten seconds) and removes the folder. Dovecot is also sent SIGTERM if the test process dies (PR_SET_PDEATHSIG;
/// create the fixture on a thread that outlives it, such as the test's main thread).
///
/// Works as root (Dovecot's own users dovecot/dovenull, mail owned by the dovecot user) and as a normal user
/// (everything runs as that user). Starting takes about 0.1 s, stopping about 1 s (Dovecot's master gives its
/// log process a second), so a suite whose cases run in one process shares one fixture:
///
///     class Pop3Real : public ::testing::Test {
///     protected:
///         static void SetUpTestSuite()
///         {
///             if (DovecotFixture::available())
///                 server_ = std::make_unique<DovecotFixture>(DovecotFixture::Options{
///                     .users = {{"alice", "secret", MakeMessages(3, 1500)}}});
///         }
///         static void TearDownTestSuite() { server_.reset(); }
///         void SetUp() override { REQUIRE_DOVECOT(); }  // RequireDovecot.h: skip, or fail under CI=true
///         static inline std::unique_ptr<DovecotFixture> server_;
///     };
///
/// A failed start throws from SetUpTestSuite; catch it there and report it in SetUp (see the self-test).
///
/// Defaults chosen for fast, repeatable tests: a failed login is answered after about 0.5 s instead of 2 s
/// (auth_failure_delay = 0; Dovecot flushes failures on a 0.5 s timer), and Dovecot's per-IP penalty, which would
/// add 2-15 s to logins after a failed one, is off.
class DovecotFixture {
public:
    struct Options {
        std::vector<MailUser> users{};
        /// Both set: ssl = yes (STARTTLS on the plain port) and a pop3s listener on pop3sPort(). PEM files.
        std::string sslCertFile{};
        std::string sslKeyFile{};
        int authFailureDelaySeconds = 0; // Dovecot's own default is 2
        /// One pop3-login process serves every connection (service_count = 0), instead of one process per
        /// connection: TLS session tickets are only understood by the process that issued them.
        bool oneLoginProcess = false;
        /// Login and POP3 processes started ahead (process_min_avail), login processes kept for further
        /// connections, as a busy server runs them: a connection then costs Dovecot no fork, and a benchmark measures
        /// the client rather than the server's process start.
        bool preStarted = false;
        bool authPenalty = false; // true: keep Dovecot's per-IP penalty after failed logins
        /// Also serve IMAP (dovecot-imapd): a plain listener on imapPort() (STARTTLS with a certificate) and, with a
        /// certificate, an imaps listener on imapsPort().
        bool imap = false;
        /// false: disable_plaintext_auth = yes, so a connection without TLS is offered no login (LOGINDISABLED).
        bool plaintextAuth = true;
        std::chrono::milliseconds startTimeout{15000};
        std::string binary = "/usr/sbin/dovecot";
        /// Lines added to the end of dovecot.conf as they stand (settings no option above covers).
        std::string extraConfig{};
    };

    struct Stat {
        std::size_t count = 0;
        std::uint64_t octets = 0;
        bool operator==(const Stat&) const = default;
    };

    /// Writes the files and starts Dovecot; returns once the ports accept connections.
    /// Throws std::invalid_argument for a bad user name or password, std::runtime_error when Dovecot is missing
    /// or does not start (the message carries Dovecot's own error output), std::system_error on file errors.
    explicit DovecotFixture(Options options);
    ~DovecotFixture();

    DovecotFixture(const DovecotFixture&) = delete;
    DovecotFixture& operator=(const DovecotFixture&) = delete;

    /// Whether Dovecot with its POP3 server is installed (dovecot-core and dovecot-pop3d).
    static bool available();
    /// Why available() is false, with the package to install; empty when it is true.
    static std::string unavailableReason();
    /// True when the environment says CI (CI set to anything but "", "0" or "false"): missing Dovecot is a failure.
    static bool requiredByCi();

    static std::string host() { return "127.0.0.1"; }
    std::uint16_t port() const { return port_; }
    /// 0 when no certificate was given.
    std::uint16_t pop3sPort() const { return pop3sPort_; }
    /// 0 without Options::imap; imapsPort() also without a certificate.
    std::uint16_t imapPort() const { return imapPort_; }
    std::uint16_t imapsPort() const { return imapsPort_; }
    /// Whether Dovecot's IMAP server is installed (dovecot-imapd); why not, with the package to install.
    static bool imapAvailable() { return imapUnavailableReason().empty(); }
    static std::string imapUnavailableReason();

    std::size_t userCount() const { return options_.users.size(); }
    const MailUser& user(std::size_t index) const { return options_.users.at(index); }
    /// What STAT answers for the user ("+OK count octets"), from the files written. Throws std::out_of_range.
    Stat expectedStat(const std::string& userName) const;

    /// Delivers a message into the user's maildir as a mail server would (new/, through tmp/), CR LF line ends.
    /// Throws std::out_of_range for an unknown user, std::system_error on file errors.
    void deliver(const std::string& userName, const std::string& message);
    /// The maildir of a user (to change what Dovecot keeps, for instance its UIDVALIDITY, while it is stopped
    /// or between sessions).
    std::string maildir(const std::string& userName) const;
    /// Deletes the user's oldest message (as another mail program would). Throws std::out_of_range when the user
    /// is unknown or has none.
    void removeOldest(const std::string& userName);

    /// The pids of Dovecot's IMAP session processes now running (one per logged-in connection, children of this
    /// fixture's master).
    std::vector<pid_t> imapSessions() const;
    /// Ends every IMAP session as a server restart would: SIGTERM to each of those processes, which says BYE and
    /// closes its connection. Returns how many there were.
    std::size_t endImapSessions();

    /// The folder holding everything (configuration, base_dir, homes).
    std::string directory() const { return dir_->path().string(); }
    /// Dovecot's log so far, for failure messages.
    std::string logText() const;

private:
    struct Identity;

    void writeFiles(const Identity& identity);
    void writeConfig(const Identity& identity);
    void writeMailbox(const MailUser& user, const Identity& identity, Stat& stat);
    bool launch(); // false when Dovecot exited during start (for example, a port was taken meanwhile)
    void stopProcess();
    std::string startupOutput() const;

    Options options_;
    std::unique_ptr<TempDir> dir_;
    std::vector<Stat> stats_;
    std::uint16_t port_ = 0;
    std::uint16_t pop3sPort_ = 0;
    std::uint16_t imapPort_ = 0;
    std::uint16_t imapsPort_ = 0;
    pid_t pid_ = -1;
    std::size_t delivered_ = 0;
};

} // namespace testsupport
