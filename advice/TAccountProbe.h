#pragma once

#include "TCheckProblem.h"
#include "TmsClientSocket.h"
#include "TmsTranscript.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// An account as the Settings dialog's fields stand, for one test check.
struct TProbeAccount {
    std::string Host;
    std::uint16_t Port = 110;
    std::string UserName;
    std::string Password;
    TmsTlsMode Mode = TmsTlsMode::None;
    // A fingerprint in any form FindSha256Fingerprint takes, or empty.
    std::string CertFingerprint;
    std::int32_t TimeOut = 60;
    // An IMAP account, and the folder it watches; POP3 otherwise.
    bool Imap = false;
    std::string Folder = "INBOX";
};

// One check of an account that is not applied: a POP3 client of its own connects, logs in, reads the status and logs
// out, and each step is told as it happens: where it connected, how TLS was set up and why the certificate was
// trusted, what the server offers, whether the login was accepted (with the server's words), what the mailbox
// holds; or the first error with a hint what to change. Nothing of the program's accounts, its files or its TLS
// sessions is used or changed.
class TAccountProbe : private TmsTranscript {
    Q_DECLARE_TR_FUNCTIONS(TAccountProbe)
public:
    // A step in words; failed for the error that ended the test and its hint.
    using TStep = std::function<void(const QString& text, bool failed)>;

    // log: where the protocol transcript goes as well (may be none).
    TAccountProbe(TStep step, TmsTranscript* log = nullptr);

    // Runs the test; the problem that ended it, none when every step succeeded or the test was cancelled. Throws
    // EWaitCancelled when the program closes meanwhile; every other error is a step.
    std::optional<TCheckProblem> Run(const TProbeAccount& account);
    // Called from an event while Run waits: the test ends at once, with a step that says so, and nothing more is
    // sent. Nothing happens when no test runs.
    void Cancel();
    // Whether the last Run ended because of Cancel.
    bool Cancelled() const { return FCancelled; }

private:
    template <class TClient> std::optional<TCheckProblem> RunWith(TClient& client, const TProbeAccount& account);
    void Connected(const std::string& host, int port, const std::string& address) override;
    void Secured(const TmsTlsFacts& facts) override;
    void Sent(const std::string& line) override;
    void Received(const std::string& line) override;

    TStep FStep;
    TmsTranscript* FLog;
    TmsClientSocket* FClient = nullptr; // while Run runs
    bool FCancelled = false;
    std::string FLastCommand;
    bool FImap = false;
    bool FInCapabilities = false;
    QStringList FCapabilities;
};
