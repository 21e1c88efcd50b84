/*
 * Holds one IMAP connection in IDLE and announces new mail, driven by socket messages and three
 * timers. Open resolves the host and connects; after that each socket event reaches OnMessage, and
 * Pump continues the handshake, sends what waits in FOut and cuts whole responses out of FIn for
 * Handle. FStep says which answer is due, and Tagged and AfterCapabilities move it through login
 * and EXAMINE to IDLE. An exception during a socket event ends in Drop, which closes the
 * connection and plans a retry; failures that a retry would not cure wait for new settings or
 * Reconnect.
 */
#include "TImapIdler.h"

#include "HostLookup.h"
#include "ImapText.h"
#include "MsErrors.h"
#include "TlsFingerprint.h"
#include "TmsTlsSession.h"
#include "TmsWinsock.h"

#include <QMetaObject>

#include <algorithm>
#include <cctype>

#include <arpa/inet.h>

namespace {

// WSAAsyncSelect posts this number to FWindow for the socket's events; OnMessage ignores other
// messages.
constexpr UINT WM_IDLESOCKET = WM_USER + 1123;
// Nothing an IDLE connection is told comes near these; a peer that sends more is broken or hostile.
constexpr std::size_t MostLine = 64 * 1024;
constexpr std::size_t MostLiteral = 64 * 1024;

std::string Upper(std::string text)
{
    // toupper is undefined for most negative values, which bytes from 0x80 on can be where char is
    // signed, hence the unsigned parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// As TmsIMAPClient: quoted when it can be, else a literal that ends the part and starts the next one.
void AddString(std::vector<std::string>& parts, const std::string& text)
{
    if (QuotableText(text)) {
        parts.back() += QuotedText(text);
        return;
    }
    // The size counts bytes: "pä" in UTF-8 is announced as {3}. The text may go out only after the
    // server's "+", so it becomes a part of its own.
    parts.back() += "{" + std::to_string(text.size()) + "}";
    parts.push_back(text);
}

} // namespace

TImapIdler::TImapIdler(QObject* parent) : QObject(parent)
{
    FWindow = AllocateHWnd([this](TMessage& message) { OnMessage(message); });
    for (QTimer* timer : {&FRetryTimer, &FStepTimer, &FRenewTimer})
        timer->setSingleShot(true);
    // A minute of the renewal may be late by a few seconds; a coarse timer lets the system group wake-ups.
    FRenewTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&FRetryTimer, &QTimer::timeout, this, [this] { Open(); });
    connect(&FStepTimer, &QTimer::timeout, this, [this] { Drop("The server did not answer in time"); });
    connect(&FRenewTimer, &QTimer::timeout, this, [this] { Renew(); });
}

TImapIdler::~TImapIdler()
{
    FWanted = false;
    CloseSocket();
    // CloseSocket may have put a new window into FWindow, so the window is freed after that call.
    DeallocateHWnd(FWindow);
}

void TImapIdler::SetTimings(std::chrono::milliseconds firstRetry, std::chrono::milliseconds renewAfter)
{
    // A timer already running keeps its interval; the new values count from its next start.
    FFirstRetry = firstRetry;
    FRetryDelay = firstRetry;
    FRenewAfter = renewAfter;
}

void TImapIdler::SetState(TState state)
{
    // Renewing an IDLE leaves the state at Idling, so listeners hear nothing of it.
    if (FState == state)
        return;
    FState = state;
    emit StateChanged();
}

void TImapIdler::Start(const TImapIdleSettings& settings)
{
    // Repeated calls with equal settings disturb neither an open connection nor a planned retry,
    // and do not revive one that ended as Unsupported.
    if (FWanted && settings == FSettings)
        return;
    FSettings = settings;
    FWanted = true;
    FRetryDelay = FFirstRetry;
    FLastError.clear();
    CloseSocket();
    Open();
}

void TImapIdler::Stop()
{
    FWanted = false;
    // CloseSocket does not touch the retry timer, so a planned reopening is cancelled here.
    FRetryTimer.stop();
    CloseSocket();
    SetState(TState::Off);
}

void TImapIdler::Reconnect()
{
    // A working IDLE is left alone. In the other states the attempt starts afresh, Unsupported
    // included, and an opening still under way is abandoned.
    if (!FWanted || FState == TState::Idling)
        return;
    FRetryDelay = FFirstRetry;
    CloseSocket();
    Open();
}

void TImapIdler::CloseSocket() noexcept
{
    FStepTimer.stop();
    FRenewTimer.stop();
    // Makes the answer of a running lookup stale. It stands before the early return because during
    // a lookup there is no socket yet.
    ++FLookup;
    if (FSocket == INVALID_SOCKET)
        return;
    try {
        // A polite end that costs no wait: whatever of it the socket takes now goes out, the rest is dropped.
        if (FStep == TStep::Idling || FStep == TStep::Done) {
            FOut.clear();
            Queue("DONE\r\n");
            Queue("A" + std::to_string(++FTagNumber) + " LOGOUT\r\n");
            Flush();
        }
        if (FTls)
            FTls->Shutdown();
    } catch (...) {
        // Closing regardless.
    }
    // The session works on this descriptor, so it goes before the descriptor is closed.
    FTls.reset();
    const SOCKET socket = FSocket;
    FSocket = INVALID_SOCKET;
    // Notifications still queued for the closed descriptor must not reach the next one.
    DeallocateHWnd(FWindow);
    FWindow = AllocateHWnd([this](TMessage& message) { OnMessage(message); });
    try {
        if (WinsockObj)
            WinsockObj->closesocket(socket);
    } catch (...) {
        // No library, no descriptor to leak.
    }
    // Leftovers would otherwise be parsed as the start of the next connection's greeting, or sent
    // ahead of its first command.
    FIn.clear();
    FOut.clear();
    FLater.clear();
}

void TImapIdler::Drop(const std::string& why, bool retry)
{
    FLastError = why;
    CloseSocket();
    if (!FWanted)
        return;
    // Without a retry no timer is set, but FWanted stays true, so Reconnect can still try again.
    if (!retry) {
        SetState(TState::Unsupported);
        return;
    }
    SetState(TState::Waiting);
    // The current delay is used first and doubled afterwards: a first delay of 5 seconds gives 5,
    // 10, 20 and so on up to LongestRetry. Reaching IDLE sets it back.
    FRetryTimer.start(FRetryDelay);
    FRetryDelay = std::min(FRetryDelay * 2, LongestRetry);
}

// Expects the previous socket to be closed already: Start and Reconnect do that themselves, and
// Drop has done it before the retry timer fires. Everything learned from the previous connection
// is reset here.
void TImapIdler::Open()
{
    FRetryTimer.stop();
    if (!FWanted)
        return;
    SetState(TState::Opening);
    ++FConnections;
    FStep = TStep::Connecting;
    FTagNumber = 0;
    FCapabilities.clear();
    FCapabilitiesKnown = false;
    FPreauthenticated = false;
    FLoggedIn = false;
    FExists = -1;
    FRecent = 0;
    // Also bounds the name lookup and the connect. On expiry Drop raises FLookup, so a late answer
    // is ignored. A TimeOut of zero or less counts as one second.
    FStepTimer.start(std::chrono::seconds(std::max(FSettings.TimeOut, 1)));
    FPeerName = FSettings.Host;
    // A dotted address in any of the forms inet_aton takes ("10.1" included), blanks around it allowed.
    const QByteArray trimmed = QByteArray::fromStdString(FSettings.Host).trimmed();
    in_addr literal{};
    FPeerIsAddress = !trimmed.isEmpty() && ::inet_aton(trimmed.constData(), &literal) != 0;
    if (FPeerIsAddress) {
        Connect(literal.s_addr);
        return;
    }
    // Resolved as a check of the account resolves it, joining a lookup of the same name that is still running; the
    // answer comes as an event, and not at all once this object is gone.
    const int lookup = ++FLookup;
    LookUpHostLater(
        FSettings.Host, SocketHostLookup(), this,
        [this, lookup](int error, std::vector<std::uint32_t> addresses) { Resolved(lookup, error, addresses); });
}

void TImapIdler::Resolved(int lookup, int error, const std::vector<std::uint32_t>& addresses)
{
    // Only the latest lookup may connect; an answer for an earlier attempt, or one arriving after
    // Stop, is dropped.
    if (lookup != FLookup || FSocket != INVALID_SOCKET || !FWanted)
        return;
    if (error == 0 && !addresses.empty())
        Connect(addresses.front());
    else
        Drop("Host not found: " + FSettings.Host);
}

void TImapIdler::Connect(std::uint32_t address)
{
    try {
        TmsWinsock& winsock = *WinsockObj;
        std::optional<TSha256Fingerprint> pinned;
        // Checked before a socket exists, so an unreadable fingerprint ends the attempt instead of
        // connecting without the pin. A retry could not mend the setting, hence no retry.
        if (FSettings.Mode != TmsTlsMode::None && !FSettings.CertFingerprint.empty()) {
            pinned = ParseSha256Fingerprint(FSettings.CertFingerprint);
            if (!pinned)
                return Drop("The trusted certificate fingerprint is not a SHA-256 fingerprint", false);
        }
        FSocket = winsock.socket(AF_INET, SOCK_STREAM, 0);
        if (FSocket == INVALID_SOCKET)
            return Drop(WinsockErrorText(static_cast<unsigned>(winsock.WSAGetLastError())));
        std::uint32_t nonBlocking = 1;
        if (winsock.ioctlsocket(FSocket, FIONBIO, &nonBlocking) == SOCKET_ERROR ||
            winsock.WSAAsyncSelect(FSocket, FWindow, WM_IDLESOCKET, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) ==
                SOCKET_ERROR)
            return Drop(WinsockErrorText(static_cast<unsigned>(winsock.WSAGetLastError())));
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = winsock.htons(static_cast<std::uint16_t>(FSettings.Port));
        target.sin_addr.s_addr = address;
        // On a non-blocking socket WSAEWOULDBLOCK only means that the connect is under way; its
        // outcome comes as FD_CONNECT.
        if (winsock.connect(FSocket, reinterpret_cast<const sockaddr*>(&target), sizeof target) == SOCKET_ERROR &&
            (winsock.WSAGetLastError() & 0xFFFF) != WSAEWOULDBLOCK)
            return Drop(WinsockErrorText(static_cast<unsigned>(winsock.WSAGetLastError())));
        FPinned = pinned;
    } catch (const Exception& error) {
        Drop(error.Message());
    } catch (const std::exception& error) {
        Drop(error.what());
    }
}

void TImapIdler::OnMessage(TMessage& message)
{
    // FHandling keeps a message that arrives during the handling of another from entering Pump a
    // second time.
    if (message.Msg != WM_IDLESOCKET || FSocket == INVALID_SOCKET || FHandling)
        return;
    FHandling = true;
    try {
        const std::uint16_t error = TmsWinsock::GetSelectError(message.LParam);
        const std::uint16_t event = TmsWinsock::GetSelectEvent(message.LParam);
        if (error != 0) {
            FHandling = false;
            return Drop(WinsockErrorText(error));
        }
        if (event == FD_CONNECT && FStep == TStep::Connecting) {
            Progress();
            if (FSettings.Mode == TmsTlsMode::Implicit) {
                FTls = std::make_unique<TmsTlsSession>(FSocket, FPeerName, FPeerIsAddress, FPinned);
                FStep = TStep::Handshake;
            } else {
                FStep = TStep::Greeting;
            }
        }
        if (FStep != TStep::Connecting)
            Pump();
        // Pump has run first, so data that came before the close is read. It may also have dropped
        // the connection itself, which the socket test notices.
        if (event == FD_CLOSE && FSocket != INVALID_SOCKET)
            Drop("The server closed the connection");
    } catch (const Exception& failure) {
        FHandling = false;
        Drop(failure.Message());
    } catch (const std::exception& failure) {
        FHandling = false;
        Drop(failure.what());
    }
    FHandling = false;
}

// Called on connecting, on handshake progress and for each block received, so the limit measures
// the server's silence and not the length of the whole step.
void TImapIdler::Progress()
{
    // Before the IDLE every step is bounded; while idling nothing runs but the renewal.
    if (FStep != TStep::Idling)
        FStepTimer.start(std::chrono::seconds(std::max(FSettings.TimeOut, 1)));
}

void TImapIdler::Pump()
{
    if (FStep == TStep::Handshake) {
        const bool done = FTls->Handshake();
        if (FTls->TakeProgress())
            Progress();
        if (!done)
            return;
        // With TLS from the first byte the greeting is still to come. After STARTTLS the server
        // sends no second greeting, so the client has to speak first.
        if (FCapabilitiesKnown || FSettings.Mode == TmsTlsMode::Implicit) {
            FStep = TStep::Greeting;
        } else {
            // After STARTTLS: what the server said of itself before TLS is asked again (RFC 3501 section 6.2.1).
            Command("CAPABILITY", TStep::Capability);
        }
    }
    Flush();
    if (FSocket != INVALID_SOCKET)
        Receive();
}

void TImapIdler::Queue(const std::string& bytes)
{
    FOut += bytes;
}

// Sends as much as the socket takes. Of 20 queued bytes with 12 taken, 8 stay at the front of
// FOut; when the socket blocks, they wait for a later notification to bring Pump back.
void TImapIdler::Flush()
{
    while (!FOut.empty() && FSocket != INVALID_SOCKET) {
        int sent = 0;
        if (FTls) {
            sent = FTls->Write(FOut.data(), static_cast<int>(FOut.size()));
            if (sent == TmsTlsSession::Blocked)
                return;
        } else {
            sent = WinsockObj->send(FSocket, FOut.data(), static_cast<int>(FOut.size()), 0);
            if (sent == SOCKET_ERROR) {
                const int error = WinsockObj->WSAGetLastError() & 0xFFFF;
                if (error == WSAEWOULDBLOCK)
                    return;
                throw EWinsockError(WinsockErrorText(static_cast<unsigned>(error)));
            }
        }
        FOut.erase(0, static_cast<std::size_t>(sent));
    }
}

void TImapIdler::Receive()
{
    char buffer[16 * 1024];
    for (;;) {
        int count = 0;
        if (FTls) {
            count = FTls->Read(buffer, sizeof buffer);
            FTls->TakeProgress();
            if (count == TmsTlsSession::Blocked)
                break;
        } else {
            count = WinsockObj->recv(FSocket, buffer, sizeof buffer, 0);
            if (count == SOCKET_ERROR) {
                const int error = WinsockObj->WSAGetLastError() & 0xFFFF;
                if (error == WSAEWOULDBLOCK)
                    break;
                throw EWinsockError(WinsockErrorText(static_cast<unsigned>(error)));
            }
        }
        if (count == 0)
            throw EmsServerError("The server closed the connection");
        FIn.append(buffer, static_cast<std::size_t>(count));
        Progress();
    }
    // Whole responses, literals included; a part still on its way stays for the next notification.
    TImapResponse response;
    // Handle may drop the connection, so the socket is tested before each further response.
    while (FSocket != INVALID_SOCKET && TakeImapResponse(FIn, response, MostLine, MostLiteral))
        Handle(response);
}

// One command is under way at a time: FTag is the tag its answer must carry, and step says how
// Tagged reads that answer. The entries of later go out one by one, each after a "+" from the
// server.
void TImapIdler::Command(const std::string& text, TStep step, std::vector<std::string> later)
{
    FTag = "A" + std::to_string(++FTagNumber);
    FStep = step;
    FLater = std::move(later);
    Queue(FTag + " " + text + "\r\n");
    Flush();
}

// Reads a code such as "[CAPABILITY IMAP4rev1 IDLE]", whose first element is the keyword itself.
// The names replace the earlier set and are stored in upper case, so lookups need not care how the
// server spells them.
void TImapIdler::TakeCapabilityCode(TImapParser& parser)
{
    const std::optional<std::vector<TImapValue>> code = parser.ResponseCode();
    if (!code || code->empty() || !code->front().IsAtom("CAPABILITY"))
        return;
    FCapabilities.clear();
    for (std::size_t i = 1; i < code->size(); ++i)
        FCapabilities.insert(Upper((*code)[i].Text));
    FCapabilitiesKnown = true;
}

void TImapIdler::Handle(const TImapResponse& response)
{
    const std::string& line = response.FirstLine();
    TImapParser parser(response);
    if (line.rfind("+", 0) == 0) {
        // Held-back parts come first: while FLater has entries, a "+" asks for the next literal or
        // the PLAIN response. Only with none left can it mean that IDLE has begun.
        if (!FLater.empty()) {
            Queue(FLater.front() + "\r\n");
            FLater.erase(FLater.begin());
            Flush();
            return;
        }
        if (FStep == TStep::Idle) {
            // RFC 2177: the continuation says the server idles. From here on only the server wakes us.
            FStep = TStep::Idling;
            FStepTimer.stop();
            FRenewTimer.start(FRenewAfter);
            FRetryDelay = FFirstRetry;
            FLastError.clear();
            SetState(TState::Idling);
            return;
        }
        throw EmsServerError("The server asked for data that was not due: " + ShownText(line));
    }
    const std::string first = parser.Atom();
    if (!parser.Space())
        parser.Malformed();
    if (first == "*")
        return Untagged(parser, line);
    // With a single command under way, no tag but FTag can be due.
    if (first != FTag)
        parser.Malformed();
    const std::string status = Upper(parser.Atom());
    if (status == "OK" && parser.Space())
        TakeCapabilityCode(parser);
    Tagged(status, parser, line);
}

void TImapIdler::Untagged(TImapParser& parser, const std::string& line)
{
    std::string word = parser.Atom();
    std::int64_t number = -1;
    if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
        // Eighteen digits always fit into 64 signed bits, so stoll cannot overflow.
        if (word.size() > 18 || word.find_first_not_of("0123456789") != std::string::npos)
            parser.Malformed();
        number = std::stoll(word);
        if (!parser.Space())
            parser.Malformed();
        word = parser.Atom();
    }
    word = Upper(word);
    if (word == "BYE")
        throw EmsServerError(ShownText(line.substr(2)));
    if (word == "CAPABILITY") {
        FCapabilities.clear();
        while (parser.Space() && !parser.AtEnd())
            FCapabilities.insert(Upper(parser.Atom()));
        FCapabilitiesKnown = true;
        return;
    }
    if (FStep == TStep::Greeting && (word == "OK" || word == "PREAUTH")) {
        FPreauthenticated = word == "PREAUTH";
        if (parser.Space())
            TakeCapabilityCode(parser);
        // STARTTLS is allowed only before login, so a PREAUTH greeting would leave the session
        // unencrypted; the connection is ended instead.
        if (FSettings.Mode == TmsTlsMode::StartTls && !FTls) {
            if (FPreauthenticated)
                throw EmsServerError("The server logged in before STARTTLS (PREAUTH)");
            Command("STARTTLS", TStep::StartTls);
            return;
        }
        AfterCapabilities();
        return;
    }
    if (word == "OK" || word == "NO" || word == "BAD") {
        if (parser.Space())
            TakeCapabilityCode(parser);
        return;
    }
    const bool watching =
        FStep == TStep::Examine || FStep == TStep::Idle || FStep == TStep::Idling || FStep == TStep::Done;
    if (!watching || number < 0)
        return;
    // New mail shows as a larger EXISTS, or as RECENT (RFC 3501 section 7.3); the check that follows tells what.
    const bool told = FStep != TStep::Examine;
    if (word == "EXISTS") {
        // From 12, an EXISTS of 13 is new mail. After an EXPUNGE has lowered 12 to 11, an EXISTS
        // of 12 is new mail as well. The signal is queued, so its receivers run after this
        // response has been dealt with.
        const bool more = FExists >= 0 && number > FExists;
        FExists = number;
        if (more && told)
            QMetaObject::invokeMethod(this, &TImapIdler::NewMail, Qt::QueuedConnection);
    } else if (word == "RECENT") {
        const bool more = number > FRecent;
        FRecent = number;
        if (more && told)
            QMetaObject::invokeMethod(this, &TImapIdler::NewMail, Qt::QueuedConnection);
    } else if (word == "EXPUNGE" && FExists > 0) {
        --FExists;
    }
}

void TImapIdler::Tagged(const std::string& status, TImapParser&, const std::string& line)
{
    // Handle has matched the tag and the space after it: for "A4 NO denied" three characters are
    // skipped and "NO denied" remains.
    const std::string text = ShownText(line.substr(FTag.size() + 1));
    switch (FStep) {
    case TStep::StartTls:
        if (status != "OK")
            throw EmsServerError("Server refused STARTTLS: " + text);
        // Anything already here came before the handshake, so not from inside TLS.
        FIn.clear();
        FTls = std::make_unique<TmsTlsSession>(FSocket, FPeerName, FPeerIsAddress, FPinned);
        FCapabilities.clear();
        FCapabilitiesKnown = false;
        FStep = TStep::Handshake;
        Pump();
        return;
    case TStep::Capability:
        if (status != "OK")
            throw EmsServerError(text);
        FCapabilitiesKnown = true;
        AfterCapabilities();
        return;
    case TStep::Login:
        // A refused login is not tried again on its own every few minutes (servers lock accounts for less);
        // the timed checks show the refusal, and new settings or a wake-up try again.
        if (status == "NO")
            return Drop(text, false);
        if (status != "OK")
            throw EmsServerError(text);
        FLoggedIn = true;
        AfterCapabilities();
        return;
    case TStep::Examine:
        if (status != "OK")
            throw EmsServerError(text);
        StartIdle();
        return;
    case TStep::Idle:
        // A server that lists IDLE and refuses it all the same is not asked again.
        return Drop("The server refused IDLE: " + text, false);
    case TStep::Done:
        StartIdle();
        return;
    // A tagged answer while Idling, before any DONE, lands here too; the exception makes OnMessage
    // drop the connection and plan a retry.
    default:
        throw EmsServerError("The server sent a malformed response: " + ShownText(line));
    }
}

// Called after the greeting, after CAPABILITY and after the login, and each time takes the next
// step still missing: capabilities, login, capabilities again if the login did not bring them,
// then the folder.
void TImapIdler::AfterCapabilities()
{
    if (!FCapabilitiesKnown) {
        Command("CAPABILITY", TStep::Capability);
        return;
    }
    if (!FLoggedIn && !FPreauthenticated) {
        LogIn();
        return;
    }
    // Tested only after the login, because a server may list IDLE only then.
    if (FCapabilities.count("IDLE") == 0)
        return Drop("The server offers no IDLE", false);
    std::vector<std::string> parts{"EXAMINE "};
    // The converted name is printable ASCII, so it is always quoted and later stays empty. EXAMINE
    // opens the folder read-only, so watching it changes no message flags.
    AddString(parts, FolderNameToImap(FSettings.Folder.empty() ? std::string("INBOX") : FSettings.Folder));
    std::vector<std::string> later(parts.begin() + 1, parts.end());
    Command(parts.front(), TStep::Examine, std::move(later));
}

void TImapIdler::LogIn()
{
    const bool plain = FCapabilities.count("AUTH=PLAIN") > 0;
    if (FCapabilities.count("LOGINDISABLED") > 0 && !plain)
        return Drop("The server allows no login without TLS (LOGINDISABLED)", false);
    // What the login's OK names holds from then on; without it the capabilities are asked again.
    FCapabilitiesKnown = false;
    if (plain) {
        const std::string response = PlainAuthResponse(FSettings.User, FSettings.Password);
        // With SASL-IR the response may go on the command line, which saves a round trip;
        // otherwise it waits in FLater for the server's "+".
        if (FCapabilities.count("SASL-IR") > 0)
            Command("AUTHENTICATE PLAIN " + response, TStep::Login);
        else
            Command("AUTHENTICATE PLAIN", TStep::Login, {response});
        return;
    }
    // User "ann" with password "pä" gives LOGIN "ann" {3} as the first part and the three password
    // bytes as the second, sent after the "+".
    std::vector<std::string> parts{"LOGIN "};
    AddString(parts, FSettings.User);
    parts.back() += ' ';
    AddString(parts, FSettings.Password);
    std::vector<std::string> later(parts.begin() + 1, parts.end());
    Command(parts.front(), TStep::Login, std::move(later));
}

// Runs after EXAMINE and after the answer to each DONE, so one connection goes through many IDLE
// rounds. The step timer bounds the wait for the "+", which stops it.
void TImapIdler::StartIdle()
{
    Command("IDLE", TStep::Idle);
    FStepTimer.start(std::chrono::seconds(std::max(FSettings.TimeOut, 1)));
}

void TImapIdler::Renew()
{
    if (FStep != TStep::Idling || FSocket == INVALID_SOCKET)
        return;
    // RFC 2177: DONE ends the IDLE; its tagged OK comes back, and the next IDLE begins.
    FStep = TStep::Done;
    FStepTimer.start(std::chrono::seconds(std::max(FSettings.TimeOut, 1)));
    try {
        // DONE carries no tag. Its answer bears the tag of the IDLE it ends, so this bypasses
        // Command, which would replace FTag.
        Queue("DONE\r\n");
        Flush();
    } catch (const Exception& error) {
        Drop(error.Message());
    }
}
