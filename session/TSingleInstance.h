#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

// One running program per settings file. The first start listens on a local socket named after the application id
// and a hash of the settings file's canonical path, in $XDG_RUNTIME_DIR, or without one in $XDG_CACHE_HOME/corvanta
// (a folder of the user's own, 0700, checked for owner and mode), beside its lock file; a later start for the same
// file connects to it, asks it to show itself and ends. Both ends talk only to a process of the same user
// (SO_PEERCRED). A socket left by a program that crashed refuses the connection and is replaced.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class TRole { First, Second, Alone };

    explicit TSingleInstance(const std::string& settingsFile, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // Becomes the first program, or, when one runs already, hands it the request to show itself. Alone: no
    // channel could be set up (Error() says why); the program then runs without one.
    TRole Claim();
    QString Error() const { return FError; }
    QString SocketName() const { return FName; }
    // From now on, requests of later starts are taken (those that came since Claim() first), each emitting
    // ShowRequested. Nothing to do unless Claim() made this the first program.
    void Serve();

    // The socket's name for a settings file: <folder>/<id>.<16 hex digits of its SHA-256>, always absolute.
    static QString SocketNameFor(const std::string& settingsFile);

signals:
    // Another start asked this program to show itself.
    void ShowRequested();

private:
    struct TPeer;

    bool AskRunningProgram();
    bool Listen();
    // Takes the connections that wait, of this user's programs only.
    void Accept();
    void ReadFrom(int socket);
    void Drop(int socket);

    QString FName;
    QString FError;
    int FListener = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::map<int, std::unique_ptr<TPeer>> FPeers;
};
