#include "TmsPOPClient.h"

#include "EmsLoginDeferredError.h"
#include "MsErrors.h"
#include "Pop3Replies.h"
#include "SysUtils.h"
#include "TApplication.h"

#include <algorithm>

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

} // namespace

TmsPOPClient::TmsPOPClient(QObject* owner) : TmsClientSocket(owner)
{
    FPort = Pop3Port;
    DefaultPort = Pop3Port;
}

int TmsPOPClient::GetReplyCode(const std::string& reply)
{
    return Pop3ReplyCode(reply);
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
    // Both or neither: a reply whose size cannot be read leaves no half-updated status behind.
    if (const std::optional<TPop3Status> status = ParseMailboxStatus(LastReply)) {
        FMessageCount = status->Count;
        FTotalSize = status->Size;
    }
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

bool TmsPOPClient::ReadUniqueIds(std::vector<TmsUniqueId>& ids)
{
    ids.clear();
    return ReadUniqueIds([&ids](std::int64_t number, std::string_view id) {
        ids.push_back({number, std::string(id)});
    });
}

bool TmsPOPClient::ReadUniqueIds(const TUniqueIdTaker& take)
{
    return EndingSessionOnFailure([&] { return ListUniqueIds(take); });
}

bool TmsPOPClient::ListUniqueIds(const TUniqueIdTaker& take)
{
    const std::int64_t count = MessageCount();
    if (count > MostListedMessages)
        return false;
    SendLine("UIDL");
    if (ReadReply(LastReply) != 1)
        return false;
    // One bit per message of the session: a number listed twice keeps its first id.
    std::vector<bool> listed(static_cast<std::size_t>(count) + 1);
    std::int64_t number = 0;
    std::string_view id;
    ReadDataLines(count + ListingSlack, "The server's UIDL listing does not end", [&](std::string& line) {
        if (!ParseUniqueIdLine(std::string_view(line), count, number, id) || listed[static_cast<std::size_t>(number)])
            return;
        listed[static_cast<std::size_t>(number)] = true;
        take(number, id);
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
    EndAfterFailure(sayQuit, QuitAfterFailureTimeOut, [] { return std::string("QUIT"); });
}
