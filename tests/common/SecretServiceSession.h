/*
 * Gives keyring tests a bus and a daemon of their own, so that the user's real keyring is not
 * touched. Start() works in a fixed order: folders, bus configuration, bus, address, keyring
 * daemon, and last this process's environment variable. The address read from the bus feeds both
 * the environment of the child processes and the named Qt connection used for waiting and locking.
 * Lookup() and Store() go through the secret-tool program instead, as a separate client of the
 * same service. Stop() may follow a Start() that failed halfway.
 */
#pragma once

// A real Secret Service for tests: a private D-Bus session bus (no service activation, so nothing starts behind the
// test's back and no unlock prompt can appear) with gnome-keyring-daemon on it, its keyring files in a temporary
// home. Start() points this process's session bus at it; Stop() ends both daemons. Every wait is bounded.

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <optional>
#include <string>

class TSecretServiceSession {
public:
    static constexpr const char* KeyringPassword = "keyring-test-password";

    // Harmless after an explicit Stop(), which resets both process pointers and skips those that
    // are null.
    ~TSecretServiceSession() { Stop(); }

    // Empty when everything runs, else what failed.
    std::string Start()
    {
        if (!FHome.isValid())
            return "no temporary folder";
        for (const char* folder : {"run", "data", "config"}) {
            if (!QDir(FHome.path()).mkpath(QLatin1String(folder)))
                return "cannot create " + std::string(folder);
        }
        // XDG_RUNTIME_DIR has to be accessible to its owner alone, which is mode 0700.
        QFile::setPermissions(FHome.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString config = FHome.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return "cannot write the bus configuration";
        // With unix:dir= the daemon picks the socket's name itself, so the address is known only
        // once it has been printed. No service folder is listed, and that is what rules out
        // activation.
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" +
                   FHome.path().toUtf8() +
                   "</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        // Closing flushes the buffered text; the daemon must find a complete file when it starts.
        file.close();

        FBus = std::make_unique<QProcess>();
        FBus->setProcessChannelMode(QProcess::SeparateChannels);
        FBus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!FBus->waitForStarted(10000))
            return "dbus-daemon does not start";
        QElapsedTimer clock;
        clock.start();
        // Waits for a whole line, since a first read may deliver only part of the address. After
        // ten seconds without one, readLine() gives nothing usable and the empty address is
        // reported as the failure.
        while (!FBus->canReadLine() && clock.elapsed() < 10000)
            FBus->waitForReadyRead(200);
        FAddress = QString::fromUtf8(FBus->readLine()).trimmed();
        if (FAddress.isEmpty())
            return "dbus-daemon gave no address";

        FKeyring = std::make_unique<QProcess>();
        // Has to come after the address was read, because Environment() passes FAddress on to the
        // daemon.
        FKeyring->setProcessEnvironment(Environment());
        // In the foreground the daemon stays this QProcess's child, so that state() tells whether
        // it lives and Stop() ends the right process.
        FKeyring->start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
        if (!FKeyring->waitForStarted(10000))
            return "gnome-keyring-daemon does not start";
        // The daemon reads the password up to the end of its input.
        FKeyring->write(KeyringPassword);
        FKeyring->waitForBytesWritten(5000);
        FKeyring->closeWriteChannel();
        if (!WaitForService())
            return "gnome-keyring-daemon does not appear on the bus: " +
                   FKeyring->readAllStandardError().toStdString() + FKeyring->readAllStandardOutput().toStdString() +
                   " bus " + FAddress.toStdString() + " " + Bus().lastError().message().toStdString();
        // Set last, so that a failed start leaves the variable as it was. Qt keeps its session bus
        // connection once opened, so this must run before anything in the process first uses
        // QDBusConnection::sessionBus().
        qputenv("DBUS_SESSION_BUS_ADDRESS", FAddress.toUtf8());
        return std::string();
    }

    void Stop()
    {
        // The keyring daemon goes first, while its bus is still there. Each process gets five
        // seconds to end by itself before it is killed.
        for (std::unique_ptr<QProcess>* process : {&FKeyring, &FBus}) {
            if (!*process)
                continue;
            (*process)->terminate();
            if (!(*process)->waitForFinished(5000)) {
                (*process)->kill();
                (*process)->waitForFinished(5000);
            }
            process->reset();
        }
        // Qt hands out an existing connection again under the same name; without this, a later
        // Start() would get the one to the dead bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("secret-service-session"));
    }

    // The password QtKeychain filed under the program's service for key, or nothing.
    std::optional<std::string> Lookup(const std::string& key) const
    {
        QProcess tool;
        tool.setProcessEnvironment(Environment());
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Corvanta"),
                    QStringLiteral("user"), QString::fromStdString(key)});
        // A secret-tool that is not installed, hangs or finds no entry ends up here alike. The
        // exit status means something only once the process has finished, hence the order of the
        // tests.
        if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return std::nullopt;
        return tool.readAllStandardOutput().toStdString();
    }

    // Files a password as QtKeychain would; true when the keyring took it.
    bool Store(const std::string& key, const std::string& secret) const
    {
        QProcess tool;
        tool.setProcessEnvironment(Environment());
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("store"), QStringLiteral("--label=Corvanta"), QStringLiteral("server"),
                    QStringLiteral("Corvanta"), QStringLiteral("user"), QString::fromStdString(key),
                    QStringLiteral("type"), QStringLiteral("plaintext")});
        if (!tool.waitForStarted(10000))
            return false;
        // The secret goes through standard input, not the command line, and with its size given,
        // so that a zero byte does not cut it short.
        tool.write(secret.data(), static_cast<qint64>(secret.size()));
        tool.waitForBytesWritten(5000);
        // secret-tool reads the secret up to the end of its input and would otherwise keep
        // waiting.
        tool.closeWriteChannel();
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    // Locks the keyring the daemon unlocked at its start; without a prompter nobody can unlock it again.
    bool Lock()
    {
        QDBusMessage lock = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        lock << QVariant::fromValue(
            QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
        const QDBusMessage reply = Bus().call(lock, QDBus::Block, 10000);
        // True means that the service answered without a D-Bus error; the content of the answer is
        // not looked at.
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    QString Address() const { return FAddress; }

private:
    QProcessEnvironment Environment() const
    {
        // Starts from the real environment so that PATH and the like still work, then redirects
        // everything that leads to the user's own session. Without a display no prompt window can
        // open.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
        environment.insert(QStringLiteral("HOME"), FHome.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), FHome.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), FHome.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.filePath(QStringLiteral("config")));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return environment;
    }

    QDBusConnection Bus() const
    {
        // The first call opens the connection and later ones get the same one by name, so FAddress
        // must be set before.
        return QDBusConnection::connectToBus(FAddress, QStringLiteral("secret-service-session"));
    }

    bool WaitForService() const
    {
        QElapsedTimer clock;
        clock.start();
        const QDBusConnection bus = Bus();
        while (clock.elapsed() < 10000) {
            // interface() is null on a connection that failed, so isConnected() has to be asked
            // first.
            if (bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
                return true;
            // A daemon that has already exited will never register, so there is no point in using
            // up the ten seconds.
            if (FKeyring->state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return false;
    }

    // Declared before the processes and therefore destroyed after them, so the folder outlives the
    // daemons that use it.
    QTemporaryDir FHome;
    QString FAddress;
    std::unique_ptr<QProcess> FBus;
    std::unique_ptr<QProcess> FKeyring;
};
