#include "TmsPOPClient.h"

#include "MsErrors.h"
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
    if (code == -1)
        throw EmsLoginRefusedError(LastReply);
    if (code != 1)
        RaiseReply();
}

void TmsPOPClient::OpenMailbox()
{
    // Checked before connecting so that a bad setting costs no connection; the values are checked again when sent,
    // as the settings may change while the exchange waits.
    CheckSendable(FUserName, "User name");
    CheckSendable(FPassword, "Password");
    try {
        OpenSession();
    } catch (const EmsServerError&) {
        EndSession(true);
        throw;
    } catch (const EConvertError&) {
        EndSession(true);
        throw;
    } catch (const EmsInvalidTextError&) {
        EndSession(true);
        throw;
    } catch (...) {
        EndSession(false);
        throw;
    }
}

void TmsPOPClient::OpenSession()
{
    Connect();
    if (ReadMultilineReply() != 1)
        RaiseReply();
    if (FConnectionTlsMode == TmsTlsMode::StartTls)
        NegotiateTls();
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

void TmsPOPClient::ReadMailboxStatus()
{
    SendLine("STAT");
    ExpectPositiveReply();
    // "+OK count size": the indicator and its blank go, whatever they are; text after the size is ignored.
    LastReply.erase(0, 4);
    const std::size_t blank = LastReply.find(' ');
    if (blank == std::string::npos)
        return;
    const std::int32_t count = StrToInt(LastReply.substr(0, blank));
    LastReply.erase(0, blank + 1);
    const std::size_t end = LastReply.find(' ');
    const std::int32_t size = StrToInt(end == std::string::npos ? LastReply : LastReply.substr(0, end));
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
    Disconnect();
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
