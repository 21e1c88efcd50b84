#pragma once

#include "Messages.h"
#include "TImapResponse.h"
#include "TlsFingerprint.h"
#include "TmsClientSocket.h"
#include "Winsock.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class TmsTlsSession;

// What an IDLE connection needs of its account.
struct TImapIdleSettings {
    std::string Host;
    std::int16_t Port = 0;
    TmsTlsMode Mode = TmsTlsMode::None;
    std::string CertFingerprint;
    std::string User;
    std::string Password;
    std::string Folder;
    // Seconds a step before the IDLE may go without progress.
    std::int32_t TimeOut = 60;
    bool operator==(const TImapIdleSettings&) const = default;
};

// One account's IDLE connection (RFC 2177): logs in as a check does, selects the folder read-only (EXAMINE) and
// waits in IDLE for the server to tell of new mail, which it passes on as NewMail. It is event-driven: every step
// runs from a socket notification or a timer of its own and returns at once, so it never holds a check, a wait or
// a window, and while idling nothing wakes the program but the server (and the renewal before 29 minutes, RFC 2177
// section 3). A dropped connection is opened again after 1 s, then after twice as long each time up to 5 minutes;
// Reconnect() opens it at once. A server without IDLE, or one that refused the login, gets no more connections until
// the settings change or Reconnect() is called.
class TImapIdler : public QObject {
    Q_OBJECT
public:
    enum class TState { Off, Waiting, Opening, Idling, Unsupported };

    explicit TImapIdler(QObject* parent = nullptr);
    ~TImapIdler() override;
    TImapIdler(const TImapIdler&) = delete;
    TImapIdler& operator=(const TImapIdler&) = delete;

    // Runs the connection with these settings; new settings open it anew, the same ones change nothing.
    void Start(const TImapIdleSettings& settings);
    // Closes the connection at once (a LOGOUT is sent without waiting for it) and opens none again.
    void Stop();
    // After a resume or a network change: a connection that should run and is not idling is opened again now.
    void Reconnect();

    TState State() const { return FState; }
    bool Idling() const { return FState == TState::Idling; }
    // Why the last connection ended (for the tooltip and tests); empty while none failed.
    const std::string& LastError() const { return FLastError; }
    // The wait before the next attempt.
    std::chrono::milliseconds RetryDelay() const { return FRetryDelay; }
    // Connections opened so far (tests).
    int Connections() const { return FConnections; }

    static constexpr std::chrono::milliseconds FirstRetry{1000};
    static constexpr std::chrono::milliseconds LongestRetry{5 * 60 * 1000};
    // Before the 30 minutes after which a server may drop an idle client (RFC 2177 section 3, RFC 3501 section 5.4).
    static constexpr std::chrono::milliseconds RenewAfter{28 * 60 * 1000};
    // Tests shorten the waits.
    void SetTimings(std::chrono::milliseconds firstRetry, std::chrono::milliseconds renewAfter);

signals:
    // The server told of a new message (EXISTS above the count, or RECENT) while idling.
    void NewMail();
    // State() changed.
    void StateChanged();

private:
    enum class TStep { Connecting, Handshake, Greeting, StartTls, Capability, Login, Examine, Idle, Idling, Done };

    void Open();
    void Connect(std::uint32_t address);
    // Ends the connection; with `retry` the next attempt is scheduled.
    void Drop(const std::string& why, bool retry = true);
    void CloseSocket() noexcept;
    void SetState(TState state);
    void OnMessage(TMessage& message);
    // Everything the socket allows now: the handshake, what is queued to send, what has arrived.
    void Pump();
    void Receive();
    void Flush();
    void Queue(const std::string& bytes);
    void Command(const std::string& text, TStep step, std::vector<std::string> later = {});
    void Handle(const TImapResponse& response);
    void Untagged(TImapParser& parser, const std::string& line);
    void Tagged(const std::string& status, TImapParser& parser, const std::string& line);
    void AfterCapabilities();
    void LogIn();
    void StartIdle();
    void Renew();
    void Progress();
    void TakeCapabilityCode(TImapParser& parser);
    // The answer of lookup number `lookup`: 0 or a Winsock error, and the name's IPv4 addresses, network byte order.
    void Resolved(int lookup, int error, const std::vector<std::uint32_t>& addresses);

    TImapIdleSettings FSettings;
    bool FWanted = false;
    TState FState = TState::Off;
    TStep FStep = TStep::Connecting;
    HWND FWindow = 0;
    SOCKET FSocket = INVALID_SOCKET;
    std::unique_ptr<TmsTlsSession> FTls;
    std::string FPeerName;
    std::optional<TSha256Fingerprint> FPinned;
    bool FLoggedIn = false;
    // Set while a handler runs: anything it sets off that comes back (a signal's slot) must not enter it again.
    bool FHandling = false;
    bool FPeerIsAddress = false;
    std::string FIn;
    std::string FOut;
    std::string FTag;
    std::uint64_t FTagNumber = 0;
    std::vector<std::string> FLater;
    std::set<std::string> FCapabilities;
    bool FCapabilitiesKnown = false;
    bool FPreauthenticated = false;
    std::int64_t FExists = -1;
    std::int64_t FRecent = 0;
    std::string FLastError;
    std::chrono::milliseconds FRetryDelay = FirstRetry;
    std::chrono::milliseconds FFirstRetry = FirstRetry;
    std::chrono::milliseconds FRenewAfter = RenewAfter;
    int FConnections = 0;
    QTimer FRetryTimer;
    QTimer FStepTimer;
    QTimer FRenewTimer;
    // The number of the attempt whose lookup answer counts; answers for an older one are dropped.
    int FLookup = 0;
};
