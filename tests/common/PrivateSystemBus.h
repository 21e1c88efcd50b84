#pragma once

// A D-Bus daemon of the test's own, in the role of the system bus: its configuration lets every connection own
// every name, so that a test can stand in for logind. Started by the constructor, killed by the destructor.

#include "TempDir.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <fstream>
#include <string>

class TPrivateSystemBus {
public:
    TPrivateSystemBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            FError = "dbus-daemon is not installed (package dbus)";
            return;
        }
        const std::string config = FDir.file("system-bus.conf");
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n"
                                 "  <type>system</type>\n"
                                 "  <listen>unix:dir="
                              << FDir.path().string()
                              << "</listen>\n"
                                 "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow user=\"*\"/>\n"
                                 "    <allow own=\"*\"/>\n"
                                 "    <allow send_type=\"*\"/>\n"
                                 "    <allow receive_type=\"*\"/>\n"
                                 "  </policy>\n"
                                 "</busconfig>\n";
        FDaemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + QString::fromStdString(config),
                                                      QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!FDaemon.waitForStarted(5000)) {
            FError = "dbus-daemon did not start";
            return;
        }
        // The address is its first line; bounded like every wait of the tests.
        QByteArray line;
        for (int wait = 0; wait < 50 && !line.contains('\n'); ++wait) {
            FDaemon.waitForReadyRead(100);
            line += FDaemon.readAllStandardOutput();
        }
        FAddress = line.trimmed().toStdString();
        if (FAddress.empty())
            FError = "dbus-daemon gave no address: " + FDaemon.readAllStandardError().toStdString();
    }
    ~TPrivateSystemBus()
    {
        if (FDaemon.state() != QProcess::NotRunning) {
            FDaemon.kill();
            FDaemon.waitForFinished(5000);
        }
    }
    TPrivateSystemBus(const TPrivateSystemBus&) = delete;
    TPrivateSystemBus& operator=(const TPrivateSystemBus&) = delete;

    // Empty when the bus did not start; Error() then says why.
    const std::string& Address() const { return FAddress; }
    const std::string& Error() const { return FError; }

    // logind's PrepareForSleep(start) signal, sent from `from` (the test's logind, or a rogue connection); false
    // when it could not be sent.
    static bool SendPrepareForSleep(QDBusConnection& from, bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        return from.send(signal);
    }

private:
    testsupport::TempDir FDir{"corvanta-bus-"};
    QProcess FDaemon;
    std::string FAddress;
    std::string FError;
};
