#include "DovecotFixture.h"

#include "FreePort.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The constructor compares options_.binary with this path: any other binary skips the available()
// check and has to be executable.
const char* const kDefaultBinary = "/usr/sbin/dovecot";
const char* const kPop3Binaries[] = {"/usr/lib/dovecot/pop3", "/usr/lib/dovecot/pop3-login"};

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// A uid of -1 leaves the owner alone. The mode counts only when the file is created, and O_TRUNC
// lets writeConfig() replace the configuration on a later attempt.
void writeFile(const fs::path& path, const std::string& text, mode_t mode, uid_t uid = -1, gid_t gid = -1)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throwErrno("create " + path.string());
    const char* data = text.data();
    std::size_t left = text.size();
    // write() may take fewer bytes than offered or be interrupted by a signal, so the loop goes on
    // from where it stopped.
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close() may change errno, so the reason is kept first.
            int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "write " + path.string());
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (uid != static_cast<uid_t>(-1) && ::fchown(fd, uid, gid) != 0) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "chown " + path.string());
    }
    ::close(fd);
}

// Makes one level and fails if the folder exists, so two users of the same name end in an
// exception. chmod() follows because mkdir() is cut by the umask: with umask 077, 0755 would
// become 0700.
void makeDir(const fs::path& path, mode_t mode, uid_t uid = -1, gid_t gid = -1)
{
    if (::mkdir(path.c_str(), mode) != 0 || ::chmod(path.c_str(), mode) != 0)
        throwErrno("mkdir " + path.string());
    if (uid != static_cast<uid_t>(-1) && ::chown(path.c_str(), uid, gid) != 0)
        throwErrno("chown " + path.string());
}

// A file that cannot be opened gives an empty string and no error. imapSessions() relies on this
// for processes that end while it looks, and startupOutput() for logs not yet written.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Stored with CR LF so that the size Dovecot reports for POP3 equals the file size.
std::string withCrLf(const std::string& message)
{
    std::string out;
    out.reserve(message.size() + message.size() / 32);
    for (std::size_t i = 0; i < message.size(); ++i) {
        // Only a bare LF gets a CR: "a\nb\r\n" becomes "a\r\nb\r\n", and an existing CR LF is not
        // doubled.
        if (message[i] == '\n' && (i == 0 || message[i - 1] != '\r'))
            out += '\r';
        out += message[i];
    }
    return out;
}

// Names go unescaped into the colon-separated password file and into a folder path, so ':', '/',
// blanks and line breaks are refused. The unsigned char matters because isalnum() is undefined for
// negative values.
bool validName(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '@';
    });
}

// Each probe is a real connection that is closed at once, so Dovecot sees it as a client that
// leaves without logging in.
bool canConnect(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A group without an entry is given by its number as text.
std::string groupName(gid_t gid)
{
    const group* entry = ::getgrgid(gid);
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

} // namespace

// Each message has exactly the given number of octets, headers and line ends included. A longer
// number in the headers, such as 10 after 9, is made up for by a shorter body.
std::vector<std::string> MakeMessages(std::size_t count, std::size_t octets)
{
    std::vector<std::string> messages;
    messages.reserve(count);
    for (std::size_t n = 1; n <= count; ++n) {
        std::string id = std::to_string(n);
        std::string text = "From: Fixture Sender <sender@example.invalid>\r\n"
                           "To: <user@example.invalid>\r\n"
                           "Subject: Test message " +
                           id + "\r\nMessage-ID: <" + id +
                           ".fixture@example.invalid>\r\n"
                           "Date: Mon, 1 Jan 2024 00:00:00 +0000\r\n\r\n";
        // At least the closing CR LF must fit after the headers; with exactly 2 octets left the
        // body is one empty line.
        if (octets < text.size() + 2)
            throw std::invalid_argument("MakeMessages: " + std::to_string(octets) + " octets is too small");
        std::size_t left = octets - text.size();
        // Full lines take 76 + 2 = 78 octets. The loop stops with 2 to 79 left, so left - 2 below
        // cannot underflow. With 200 left it goes 200, 122, 44, and the last line is 42 x and CR
        // LF.
        for (; left > 79; left -= 78)
            text.append(76, 'x').append("\r\n");
        text.append(left - 2, 'x').append("\r\n");
        messages.push_back(std::move(text));
    }
    return messages;
}

// Who Dovecot's processes run as and who owns the mail.
struct DovecotFixture::Identity {
    std::string internalUser;
    std::string internalGroup;
    std::string loginUser;
    uid_t mailUid = 0;
    gid_t mailGid = 0;

    // As root, Dovecot needs separate unprivileged users, and the mail goes to the internal one.
    // For anyone else the current user plays each part, as a process without privileges cannot
    // switch to another.
    static Identity current()
    {
        Identity id;
        if (::geteuid() == 0) {
            // Dovecot's own unprivileged users from the Debian package; mail must not belong to root.
            // getpwnam() answers in a static buffer: copy before the next call.
            const passwd* internal = ::getpwnam("dovecot");
            if (internal == nullptr)
                throw std::runtime_error("Dovecot's system user dovecot is missing (reinstall dovecot-core)");
            id.internalUser = internal->pw_name;
            id.mailUid = internal->pw_uid;
            id.mailGid = internal->pw_gid;
            const passwd* login = ::getpwnam("dovenull");
            if (login == nullptr)
                throw std::runtime_error("Dovecot's system user dovenull is missing (reinstall dovecot-core)");
            id.loginUser = login->pw_name;
            id.internalGroup = groupName(id.mailGid);
        } else {
            const passwd* self = ::getpwuid(::geteuid());
            if (self == nullptr)
                throw std::runtime_error("DovecotFixture: the current user has no passwd entry");
            id.internalUser = id.loginUser = self->pw_name;
            id.mailUid = ::geteuid();
            id.mailGid = ::getegid();
            id.internalGroup = groupName(id.mailGid);
        }
        return id;
    }
};

bool DovecotFixture::available()
{
    return unavailableReason().empty();
}

// Names the first missing program, or gives an empty string when the server can run; available()
// is just the test for that.
std::string DovecotFixture::unavailableReason()
{
    if (::access(kDefaultBinary, X_OK) != 0)
        return std::string("Dovecot is not installed: ") + kDefaultBinary +
               " is missing (install dovecot-core and dovecot-pop3d, see scripts/install-deps)";
    for (const char* binary : kPop3Binaries) {
        if (::access(binary, X_OK) != 0)
            return std::string("Dovecot's POP3 server is not installed: ") + binary +
                   " is missing (install dovecot-pop3d, see scripts/install-deps)";
    }
    return {};
}

// A missing base or POP3 program is reported first, since the IMAP programs are no use without the
// rest.
std::string DovecotFixture::imapUnavailableReason()
{
    const std::string base = unavailableReason();
    if (!base.empty())
        return base;
    for (const char* binary : {"/usr/lib/dovecot/imap", "/usr/lib/dovecot/imap-login"}) {
        if (::access(binary, X_OK) != 0)
            return std::string("Dovecot's IMAP server is not installed: ") + binary +
                   " is missing (install dovecot-imapd, see scripts/install-deps)";
    }
    return {};
}

std::string DovecotFixture::maildir(const std::string& userName) const
{
    // Called only for its exception when the user is unknown.
    expectedStat(userName);
    return (dir_->path() / "home" / userName / "Maildir").string();
}

// Unset, empty, "0" and "false" in any case mean no; other values, even "no", mean yes.
bool DovecotFixture::requiredByCi()
{
    const char* ci = std::getenv("CI");
    if (ci == nullptr)
        return false;
    std::string value = ci;
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return !value.empty() && value != "0" && value != "false";
}

DovecotFixture::DovecotFixture(Options options) : options_(std::move(options))
{
    // The options are checked before the folder is made, so a refused fixture leaves nothing on
    // disk.
    if (options_.binary == kDefaultBinary && !available())
        throw std::runtime_error(unavailableReason());
    if (::access(options_.binary.c_str(), X_OK) != 0)
        throw std::runtime_error("DovecotFixture: " + options_.binary + " is not executable");
    if (options_.sslCertFile.empty() != options_.sslKeyFile.empty())
        throw std::invalid_argument("DovecotFixture: give both sslCertFile and sslKeyFile, or neither");
    if (options_.imap && !imapAvailable())
        throw std::runtime_error(imapUnavailableReason());
    for (const auto& user : options_.users) {
        if (!validName(user.name))
            throw std::invalid_argument("DovecotFixture: unusable user name '" + user.name + "'");
        // The password goes unescaped into a line of the password file, where ':' ends the field
        // and a line break ends the entry.
        if (user.password.find_first_of(":\r\n") != std::string::npos)
            throw std::invalid_argument("DovecotFixture: the password of " + user.name +
                                        " contains ':' or a line break");
    }
    const Identity identity = Identity::current();
    dir_ = std::make_unique<TempDir>("corvanta-dovecot-");
    writeFiles(identity);
    // A free port can be taken by someone else before Dovecot binds it; then try again with new ones.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreePort();
        pop3sPort_ = 0;
        // 0 stands for not drawn yet. The loop draws until the port differs from port_; without a
        // certificate it is skipped and the port stays 0.
        while (!options_.sslCertFile.empty() && (pop3sPort_ == 0 || pop3sPort_ == port_))
            pop3sPort_ = FreePort();
        imapPort_ = 0;
        imapsPort_ = 0;
        // Reads the members at the time of each call, so it sees the ports of this attempt. As 0
        // counts as taken, the loops below draw at least once.
        const auto taken = [this](std::uint16_t p) { return p == 0 || p == port_ || p == pop3sPort_; };
        while (options_.imap && taken(imapPort_))
            imapPort_ = FreePort();
        while (options_.imap && !options_.sslCertFile.empty() && (taken(imapsPort_) || imapsPort_ == imapPort_))
            imapsPort_ = FreePort();
        writeConfig(identity);
        // False means that Dovecot exited by itself, which is worth another try with new ports. A
        // timeout throws instead and ends the attempts.
        if (launch())
            return;
    }
    // A constructor that throws runs no destructor, so launch() must have reaped the process
    // already. The text is put together before the folder with the logs is removed.
    throw std::runtime_error("Dovecot did not start (" + options_.binary + " -F -c " + directory() +
                             "/dovecot.conf):\n" + startupOutput());
}

DovecotFixture::~DovecotFixture()
{
    // The body runs before the members are destroyed, so the process is gone when dir_ removes its
    // files.
    stopProcess();
}

void DovecotFixture::writeFiles(const Identity& identity)
{
    const fs::path dir = dir_->path();
    // Dovecot's unprivileged processes must reach base_dir and the homes inside.
    if (::geteuid() == 0 && ::chmod(dir.c_str(), 0711) != 0)
        throwErrno("chmod " + dir.string());
    makeDir(dir / "base", 0755); // Dovecot wants its base_dir world-readable
    makeDir(dir / "state", 0700);
    makeDir(dir / "home", 0700, identity.mailUid, identity.mailGid);
    std::string passwd;
    stats_.clear();
    // stats_ gets one entry per user in the same order, even for an empty mailbox.
    for (const auto& user : options_.users) {
        Stat stat;
        writeMailbox(user, identity, stat);
        stats_.push_back(stat);
        // For user "ann" with password "pw" and ids 1000 the line is "ann:{PLAIN}pw:1000:1000::",
        // the home folder and "::". The passdb and the userdb of the configuration both read it.
        passwd += user.name + ":{PLAIN}" + user.password + ":" + std::to_string(identity.mailUid) + ":" +
                  std::to_string(identity.mailGid) + "::" + (dir / "home" / user.name).string() + "::\n";
    }
    // Read by the auth process, which runs as the internal user (the owner of the mail here).
    writeFile(dir / "passwd", passwd, 0600, identity.mailUid, identity.mailGid);
}

void DovecotFixture::writeMailbox(const MailUser& user, const Identity& identity, Stat& stat)
{
    const fs::path home = dir_->path() / "home" / user.name;
    const fs::path maildir = home / "Maildir";
    // Parents come first, because makeDir() makes a single level.
    for (const fs::path& path : {home, maildir, maildir / "cur", maildir / "new", maildir / "tmp"})
        makeDir(path, 0700, identity.mailUid, identity.mailGid);
    // Straight into cur/ with the flags suffix, so Dovecot has nothing to rename at the first login.
    const std::string tag = ".M1P" + std::to_string(::getpid()) + ".fixture,S=";
    std::size_t n = 0;
    for (const auto& message : user.messages) {
        const std::string text = withCrLf(message);
        ++n;
        // The first message is named 1700000001 plus the tag, its size and ":2,", which is the
        // Maildir suffix with no flags set. The size is taken after the CR LF conversion, so S=
        // matches the bytes in the file.
        writeFile(maildir / "cur" / (std::to_string(1700000000 + n) + tag + std::to_string(text.size()) + ":2,"), text,
                  0600, identity.mailUid, identity.mailGid);
        stat.octets += text.size();
    }
    stat.count = n;
}

// Adds mail while the server runs. stats_ is not changed, so expectedStat() goes on giving the
// mailbox as it was at the start.
void DovecotFixture::deliver(const std::string& userName, const std::string& message)
{
    expectedStat(userName); // throws for an unknown user
    const fs::path maildir = dir_->path() / "home" / userName / "Maildir";
    // The identity is not kept after construction, so the owner for the new file is read from the
    // Maildir itself.
    struct stat owner {};
    if (::stat(maildir.c_str(), &owner) != 0)
        throw std::system_error(errno, std::generic_category(), maildir.string());
    // 1800000000 lies above the 1700000000 used by writeMailbox(), so delivered mail sorts after
    // the first messages. The counter keeps names apart within the process.
    const std::string name =
        std::to_string(1800000000 + ++delivered_) + ".M2P" + std::to_string(::getpid()) + ".delivered";
    // Written in tmp/ and then renamed within the same Maildir, so Dovecot never finds a
    // half-written message in new/.
    writeFile(maildir / "tmp" / name, withCrLf(message), 0600, owner.st_uid, owner.st_gid);
    fs::rename(maildir / "tmp" / name, maildir / "new" / name);
}

void DovecotFixture::removeOldest(const std::string& userName)
{
    expectedStat(userName);
    const fs::path maildir = dir_->path() / "home" / userName / "Maildir";
    std::vector<fs::path> files;
    // Both folders count, as Dovecot moves mail from new/ to cur/ when a session opens the
    // mailbox. Only the file names are compared, or "cur" would always come before "new".
    for (const char* folder : {"cur", "new"})
        for (const auto& entry : fs::directory_iterator(maildir / folder))
            files.push_back(entry.path());
    // The names begin with the delivery time, so the smallest is the oldest.
    const auto oldest = std::min_element(
        files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    if (oldest == files.end())
        throw std::out_of_range("no message of " + userName);
    fs::remove(*oldest);
}

// Called on each attempt, because the ports are part of the text. Both the POP3 and the IMAP
// listeners are bound to the loopback address.
void DovecotFixture::writeConfig(const Identity& identity)
{
    const std::string dir = directory();
    const bool ssl = !options_.sslCertFile.empty();
    std::ostringstream conf;
    conf << "# Throw-away configuration of a test fixture; removed with its folder.\n"
         << "instance_name = corvanta-fixture\n"
         << "base_dir = " << dir << "/base\n"
         << "state_dir = " << dir << "/state\n"
         << "log_path = " << dir << "/dovecot.log\n"
         << "listen = 127.0.0.1\n"
         << "protocols = pop3" << (options_.imap ? " imap" : "") << "\n"
         << "disable_plaintext_auth = " << (options_.plaintextAuth ? "no" : "yes") << "\n"
         << "auth_mechanisms = plain\n"
         << "auth_verbose = yes\n"
         << "auth_failure_delay = " << options_.authFailureDelaySeconds << " secs\n"
         << "default_internal_user = " << identity.internalUser << "\n"
         << "default_internal_group = " << identity.internalGroup << "\n"
         << "default_login_user = " << identity.loginUser << "\n"
         << "first_valid_uid = " << identity.mailUid << "\n"
         << "first_valid_gid = " << identity.mailGid << "\n"
         << "mail_location = maildir:~/Maildir\n"
         << "passdb {\n  driver = passwd-file\n  args = " << dir << "/passwd\n}\n"
         << "userdb {\n  driver = passwd-file\n  args = " << dir << "/passwd\n}\n";
    if (ssl) {
        // A leading '<' makes Dovecot take the content of the file as the value, so these lines
        // hold paths and not the certificate or key.
        conf << "ssl = yes\n"
             << "ssl_cert = <" << options_.sslCertFile << "\n"
             << "ssl_key = <" << options_.sslKeyFile << "\n";
        if (::access("/usr/share/dovecot/dh.pem", R_OK) == 0)
            conf << "ssl_dh = </usr/share/dovecot/dh.pem\n";
    } else {
        conf << "ssl = no\n";
    }
    // Port 0 switches the pop3s listener off; its default would be 995.
    conf << "service pop3-login {\n"
         << "  chroot =\n"
         << (options_.oneLoginProcess ? "  service_count = 0\n  process_limit = 1\n" : "")
         << (options_.preStarted && !options_.oneLoginProcess ? "  service_count = 0\n" : "")
         << (options_.preStarted ? "  process_min_avail = 1\n" : "")
         << "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " << port_ << "\n  }\n"
         << "  inet_listener pop3s {\n    address = 127.0.0.1\n    port = " << pop3sPort_ << "\n    ssl = yes\n  }\n"
         << "}\n"
         << "service anvil {\n  chroot =\n}\n";
    // Keeps two mail processes waiting, so that a login need not wait for one to start.
    if (options_.preStarted)
        conf << "service pop3 {\n  process_min_avail = 2\n}\n";
    if (options_.imap)
        conf << "service imap-login {\n"
             << "  chroot =\n"
             << "  inet_listener imap {\n    address = 127.0.0.1\n    port = " << imapPort_ << "\n  }\n"
             << "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << imapsPort_
             << "\n    ssl = yes\n  }\n"
             << "}\n";
    // Comes last because in Dovecot a later setting replaces an earlier one, so a test can
    // override what stands above.
    conf << options_.extraConfig;
    writeFile(dir_->path() / "dovecot.conf", conf.str(), 0600);
}

// True means that the ports in use take connections, false that the process ended first. Running
// out of time stops the process and throws.
bool DovecotFixture::launch()
{
    const fs::path dir = dir_->path();
    std::string conf = (dir / "dovecot.conf").string();
    const std::string output = (dir / "startup.log").string();
    // Built before the fork, since the child may not allocate memory. -F keeps the master in the
    // foreground and thus a direct child, which stopProcess() and imapSessions() need.
    std::vector<char*> argv = {options_.binary.data(), const_cast<char*>("-F"), const_cast<char*>("-c"), conf.data(),
                               nullptr};
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || null < 0)
        throwErrno("open " + output);
    // If the parent dies before prctl() takes effect, the signal never comes; a changed getppid()
    // shows that, and the child gives up. Linux ties the signal to the thread that forked, so that
    // thread should live as long as the fixture.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Child of a possibly multi-threaded process: async-signal-safe calls only.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        // A blocked signal stays blocked across fork and exec. Without an empty mask, the SIGTERM
        // of stopProcess() might never arrive.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Kept before the two close() calls, which may change errno.
    int forkError = errno;
    ::close(out);
    ::close(null);
    if (pid_ < 0)
        throw std::system_error(forkError, std::generic_category(), "fork");

    const auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
    bool masterUp = false;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is already reaped, so the pid may be reused; -1 keeps stopProcess() from
            // signalling a stranger.
            pid_ = -1;
            return false;
        }
        // Waiting has two stages: first for master.pid, then for the ports. No port is probed in
        // the round that finds the file, so the penalty socket is gone before the first
        // connection.
        if (!masterUp) {
            std::error_code ignored;
            masterUp = fs::exists(dir / "base" / "master.pid", ignored);
            // Dovecot's auth process turns its per-IP penalty off when it cannot reach anvil's penalty socket.
            // The master creates its sockets before it writes master.pid; auth starts with the first login
            // connection, so the socket must be gone before the port is probed.
            if (masterUp && !options_.authPenalty)
                fs::remove(dir / "base" / "anvil-auth-penalty", ignored);
        } else if (canConnect(port_) && (pop3sPort_ == 0 || canConnect(pop3sPort_)) &&
                   (imapPort_ == 0 || canConnect(imapPort_)) && (imapsPort_ == 0 || canConnect(imapsPort_))) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    // Needed here because the constructor lets the exception through and the destructor will not
    // run.
    stopProcess();
    throw std::runtime_error("Dovecot did not accept connections on 127.0.0.1:" + std::to_string(port_) + " within " +
                             std::to_string(options_.startTimeout.count()) + " ms:\n" + startupOutput());
}

void DovecotFixture::stopProcess()
{
    // Makes a second call harmless and guards kill(), where 0 would mean the whole process group
    // and -1 nearly every process of the user.
    if (pid_ <= 0)
        return;
    // Started with -F, the master is our child: its pid is the one in base_dir/master.pid.
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        // ECHILD means that the child has been reaped elsewhere, so there is nothing left to wait
        // for.
        if (done == pid_ || (done < 0 && errno == ECHILD))
            break;
        // After 10 seconds SIGKILL ends the master; the blocking waitpid() then collects it, so
        // that no zombie is left.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
}

DovecotFixture::Stat DovecotFixture::expectedStat(const std::string& userName) const
{
    // The index into options_.users is also the index into stats_. An unknown name throws, which
    // other methods use as their check of the user.
    for (std::size_t i = 0; i < options_.users.size(); ++i) {
        if (options_.users[i].name == userName)
            return stats_[i];
    }
    throw std::out_of_range("DovecotFixture has no user '" + userName + "'");
}

// Finds the IMAP sessions as direct children of the master whose command is exactly "imap";
// "imap-login" does not match.
std::vector<pid_t> DovecotFixture::imapSessions() const
{
    std::vector<pid_t> found;
    if (pid_ <= 0)
        return found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the folders named by digits alone are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // /proc/PID/stat: "pid (comm) state ppid ..."; comm may hold blanks, so read from the last ')'.
        const std::string stat = readFile(entry.path() / "stat");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        // Skips the ')' and the blank after it: "812 (imap) S 700" leaves "S 700", so the parent
        // is 700.
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid_ && stat.substr(open + 1, close - open - 1) == "imap")
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Sends SIGTERM and does not wait, so the sessions counted may still be running on return.
std::size_t DovecotFixture::endImapSessions()
{
    const std::vector<pid_t> sessions = imapSessions();
    for (const pid_t session : sessions)
        ::kill(session, SIGTERM);
    return sessions.size();
}

std::string DovecotFixture::logText() const
{
    return readFile(dir_->path() / "dovecot.log");
}

// Early failures, such as a configuration error, may reach only the output of the process and not
// the log file, so both are joined.
std::string DovecotFixture::startupOutput() const
{
    return readFile(dir_->path() / "startup.log") + logText();
}

} // namespace testsupport
