#include "TmsPOPClient.h"

#include "EmsLoginDeferredError.h"
#include "MsErrors.h"
#include "SysUtils.h"
#include "TApplication.h"

#include <algorithm>
#include <set>

namespace {

constexpr std::int16_t Pop3Port = 110;

// Refuses a value that would not go out as one command line.
void CheckSendable(const std::string& value, const char* field)
{
    if (value.find_first_of("\r\n") != std::string::npos)
        throw EmsInvalidTextError(std::string(field) + " contains a line break");
    if (value.find('\0') != std::string::npos)
        throw EmsInvalidTextError(std::string(field) + " contains a NUL character");
}

// A number of the status reply: a decimal in the 64-bit range, never below 0 (a negative count would make every
// later comparison wrong).
std::int64_t StatusField(const std::string& text, const char* what)
{
    const long long value = StrToInt64(text);
    if (value < 0)
        throw EConvertError("'" + text + "' is not a valid " + what);
    return value;
}

} // namespace

TmsPOPClient::TmsPOPClient(QObject* owner) : TmsClientSocket(owner)
{
    FPort = Pop3Port;
    DefaultPort = Pop3Port;
}

int TmsPOPClient::GetReplyCode(const std::string& reply)
{
    if (reply.empty())
        return 0;
    if (reply[0] == '+')
        return 1;
    if (reply[0] == '-')
        return -1;
    return 0;
}

void TmsPOPClient::SendCommand(const std::string& word, const std::string& value, const char* field)
{
    CheckSendable(value, field);
    SendLine((word + value).substr(0, MaxTextLength));
}

void TmsPOPClient::ExpectPositiveReply()
{
    if (ReadReply(LastReply) != 1)
        RaiseReply();
}

void TmsPOPClient::RaiseReply(const std::string& prefix) const
{
    // A close instead of a reply leaves nothing to show; say what happened.
    if (LastReply.empty() && ClosedFlag)
        throw EmsServerError("The server closed the connection");
    throw EmsServerError(prefix + LastReply);
}

void TmsPOPClient::ExpectLoginAccepted()
{
    // Only "-ERR" refuses; a reply that is neither positive nor negative is a broken server, not a verdict.
    const int code = ReadReply(LastReply);
    if (code == -1) {
        // RFC 3206: only [AUTH] (or no code at all) says the user name or the password is wrong.
        const TPop3ResponseCode reason =
            FCapabilities.HonoursResponseCodes() ? ResponseCodeOf(LastReply) : TPop3ResponseCode::None;
        switch (reason) {
        case TPop3ResponseCode::InUse:
        case TPop3ResponseCode::LoginDelay:
        case TPop3ResponseCode::SysTemp:
        case TPop3ResponseCode::SysPerm:
            throw EmsLoginDeferredError(LastReply, reason);
        default:
            throw EmsLoginRefusedError(LastReply);
        }
    }
    if (code != 1)
        RaiseReply();
}

namespace {

// Whether the exception being handled leaves the connection standing: a reply the client refused (a negative reply,
// a malformed status) or a text it could not send, as against a transport failure, a time-out or the close.
bool ConnectionStands() noexcept
{
    try {
        throw;
    } catch (const EmsServerError&) {
        return true;
    } catch (const EConvertError&) {
        return true;
    } catch (const EmsInvalidTextError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

template <typename Step> auto TmsPOPClient::EndingSessionOnFailure(Step step) -> decltype(step())
{
    try {
        return step();
    } catch (...) {
        EndSession(ConnectionStands());
        throw;
    }
}

void TmsPOPClient::OpenMailbox()
{
    // Checked before connecting so that a bad setting costs no connection; the values are checked again when sent,
    // as the settings may change while the exchange waits.
    CheckSendable(FUserName, "User name");
    CheckSendable(FPassword, "Password");
    EndingSessionOnFailure([this] { OpenSession(); });
}

void TmsPOPClient::OpenSession()
{
    FCapabilities = {};
    Connect();
    if (ReadMultilineReply() != 1)
        RaiseReply();
    if (FConnectionTlsMode == TmsTlsMode::StartTls)
        NegotiateTls();
    // After STLS, so that nothing on the way can change what the server is said to offer (RFC 2595 section 4).
    ReadCapabilities();
    SendCommand("USER ", FUserName, "User name");
    ExpectLoginAccepted();
    SendCommand("PASS ", FPassword, "Password");
    ExpectLoginAccepted();
    ReadMailboxStatus();
}

void TmsPOPClient::NegotiateTls()
{
    SendLine("STLS");
    // Never go on in plain text: the login would be readable on the way.
    if (ReadReply(LastReply) != 1)
        RaiseReply("Server refused STLS: ");
    // Anything already here came before the handshake, so not from inside TLS: text injected on the way (as in
    // CVE-2021-39272) must never be read as a reply.
    DiscardReceived();
    StartTls();
}

void TmsPOPClient::ReadCapabilities()
{
    SendLine("CAPA");
    if (ReadReply(LastReply) != 1) {
        if (LastReply.empty() && ClosedFlag)
            RaiseReply();
        return;
    }
    TPop3Capabilities listed;
    listed.Listed = true;
    ReadDataLines(MostCapabilityLines, "The server's CAPA reply does not end",
                  [&listed](std::string& line) { listed.AddLine(line); });
    FCapabilities = listed;
}

void TmsPOPClient::ReadMailboxStatus()
{
    SendLine("STAT");
    ExpectPositiveReply();
    // "+OK count size": the indicator and its blank go, whatever they are; text after the size is ignored.
    LastReply.erase(0, 4);
    const std::size_t blank = LastReply.find(' ');
    if (blank == std::string::npos)
        return;
    const std::int64_t count = StatusField(LastReply.substr(0, blank), "message count");
    LastReply.erase(0, blank + 1);
    const std::size_t end = LastReply.find(' ');
    const std::int64_t size =
        StatusField(end == std::string::npos ? LastReply : LastReply.substr(0, end), "mailbox size");
    // Both or neither: a reply whose size cannot be read leaves no half-updated status behind.
    FMessageCount = count;
    FTotalSize = size;
}

void TmsPOPClient::CloseMailbox()
{
    try {
        SendLine("QUIT");
        ExpectPositiveReply();
    } catch (...) {
        // QUIT was said; whatever came back, the session is over.
        EndSession(false);
        throw;
    }
    KeepTlsSession();
    Disconnect();
}

void TmsPOPClient::ReadDataLines(std::int64_t mostLines, const char* tooLong,
                                 const std::function<void(std::string&)>& take)
{
    std::string line;
    for (std::int64_t lines = 0;; ++lines) {
        ReadLine(line);
        if (ClosedFlag)
            throw EmsServerError("The server closed the connection");
        // Per RFC 1939 section 3 the terminating line is a single dot; a line that begins with one was stuffed.
        if (line == ".")
            return;
        if (lines >= mostLines)
            throw EmsServerError(tooLong);
        if (!line.empty() && line[0] == '.')
            line.erase(0, 1);
        take(line);
    }
}

namespace {

// RFC 1939 section 7: a unique id is 1 to 70 characters from 0x21 to 0x7E; longer ones are taken up to a bound.
bool ValidUniqueId(const std::string& id)
{
    constexpr std::size_t MostIdLength = 255;
    if (id.empty() || id.size() > MostIdLength)
        return false;
    for (const char c : id)
        if (c < '!' || c > '~')
            return false;
    return true;
}

// A message number of the listing: decimal digits only, 1 to count.
std::int64_t ListedNumber(const std::string& text, std::int64_t count)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const std::int64_t number = std::stoll(text);
    return number >= 1 && number <= count ? number : 0;
}

} // namespace

bool TmsPOPClient::ReadUniqueIds(std::vector<TmsUniqueId>& ids)
{
    return EndingSessionOnFailure([&] { return ListUniqueIds(ids); });
}

bool TmsPOPClient::ListUniqueIds(std::vector<TmsUniqueId>& ids)
{
    ids.clear();
    const std::int64_t count = MessageCount();
    if (count > MostListedMessages)
        return false;
    SendLine("UIDL");
    if (ReadReply(LastReply) != 1)
        return false;
    std::set<std::int64_t> listed;
    ReadDataLines(count + ListingSlack, "The server's UIDL listing does not end", [&](std::string& line) {
        // "number id", RFC 1939 section 7; some servers put more than one blank between.
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos)
            return;
        const std::int64_t number = ListedNumber(line.substr(0, blank), count);
        const std::size_t start = line.find_first_not_of(' ', blank);
        if (number == 0 || start == std::string::npos)
            return;
        const std::size_t end = line.find(' ', start);
        std::string id = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (ValidUniqueId(id) && listed.insert(number).second)
            ids.push_back({number, std::move(id)});
    });
    return true;
}

bool TmsPOPClient::ReadMessageHeader(std::int64_t number, std::string& headers)
{
    return EndingSessionOnFailure([&] { return ReadTop(number, headers); });
}

bool TmsPOPClient::ReadTop(std::int64_t number, std::string& headers)
{
    headers.clear();
    SendLine("TOP " + std::to_string(number) + " 0");
    if (ReadReply(LastReply) != 1)
        return false;
    // Lines longer than a header line may be are read (and dropped) too, so that one odd message never stops the
    // reading.
    SetLongestLine(MostTopReplyBytes);
    const auto plain = qScopeGuard([this] { SetLongestLine(DefaultLongestLine); });
    // The header ends at the first empty line; some servers send one line of the body all the same. Past the
    // limits of what is kept, the rest of the reply is read to its end and dropped.
    bool ended = false;
    std::int64_t lines = 0;
    std::size_t bytes = 0;
    std::string line;
    for (;;) {
        ReadLine(line);
        if (ClosedFlag)
            throw EmsServerError("The server closed the connection");
        if (line == ".")
            return true;
        bytes += LastLineLength() + 1;
        if (bytes > MostTopReplyBytes)
            throw EmsServerError("The server's TOP reply does not end");
        if (ended)
            continue;
        if (line.empty() || ++lines > MostHeaderLines || LastLineLength() > DefaultLongestLine) {
            ended = true;
            continue;
        }
        if (line[0] == '.')
            line.erase(0, 1);
        if (headers.size() + line.size() + 2 > MostHeaderBytes) {
            headers.append(line, 0, MostHeaderBytes - std::min(MostHeaderBytes, headers.size()));
            ended = true;
            continue;
        }
        headers += line;
        headers += "\r\n";
    }
}

void TmsPOPClient::EndSession(bool sayQuit) noexcept
{
    if (SocketHandle == INVALID_SOCKET)
        return;
    bool said = false;
    if (sayQuit && !ClosedFlag && !TApplication::WaitsCancelled()) {
        const std::int32_t timeOut = FTimeOut;
        const std::int32_t limit = timeOut > 0 ? std::min(timeOut, QuitAfterFailureTimeOut) : timeOut;
        try {
            SetTimeOut(limit);
            SendLine("QUIT");
            std::string reply;
            ReadLine(reply);
            said = true;
        } catch (...) {
            // The session ends here all the same.
        }
        // The Settings dialog may have set a new time-out while QUIT waited; that one stays.
        if (FTimeOut == limit)
            SetTimeOut(timeOut);
    }
    try {
        if (said)
            Disconnect();
        else {
            CloseSocketHandle();
            DoDisconnected();
        }
    } catch (...) {
        // Only a missing socket library raises here, and then there is no socket left to close.
    }
}
