#pragma once

#include "TPop3Capabilities.h"
#include "TmsClientSocket.h"
#include "TmsMessage.h"
#include "TmsUniqueId.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The POP3 client component: logs in with USER and PASS, reads the mailbox status with STAT, and ends with QUIT.
// Between STAT and QUIT it can list the messages' unique ids (UIDL) and read a message's header (TOP n 0). It never
// retrieves a body or deletes messages.
class TmsPOPClient : public TmsClientSocket {
    Q_OBJECT
public:
    explicit TmsPOPClient(QObject* owner = nullptr);

    // Not owned; reads as none once that message component is destroyed.
    TmsMessage* MailMessage() const { return FMailMessage.data(); }
    void SetMailMessage(TmsMessage* value) { FMailMessage = value; }
    // Byte strings sent to the server as they are; each keeps its first 255 characters.
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& value) { FUserName = value.substr(0, MaxTextLength); }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& value) { FPassword = value.substr(0, MaxTextLength); }

    const TNotifyEvent& OnMessageRetrieved() const { return FOnMessageRetrieved; }
    void SetOnMessageRetrieved(TNotifyEvent value) { FOnMessageRetrieved = std::move(value); }
    const TNotifyEvent& OnRetrievingMessage() const { return FOnRetrievingMessage; }
    void SetOnRetrievingMessage(TNotifyEvent value) { FOnRetrievingMessage = std::move(value); }

    // From the last status reply that could be parsed; 0 before the first. 64 bits: mailboxes of 2 GiB and more
    // are common where mail stays on the server.
    std::int64_t MessageCount() const { return FMessageCount; }
    std::int64_t TotalSize() const { return FTotalSize; }

    // Empty: 0; "+...": 1; "-...": -1; anything else: 0. Only 1 is success.
    int GetReplyCode(const std::string& reply) override;

    // Seconds the QUIT of a failed session waits for its reply (or TimeOut, when that is shorter): the check has
    // failed already, and the server that locks the mailbox per session frees it at the close anyway.
    static constexpr std::int32_t QuitAfterFailureTimeOut = 3;

    // Connects (over TLS as TlsMode says: from the first byte, or after STLS once the greeting was positive), reads
    // the greeting, asks CAPA (over TLS once it runs), logs in and reads the status. A failure ends the session before
    // it is raised (EndSession): with QUIT after a reply the client refused (a negative reply, a malformed status, a
    // text it could not send), without one after a transport failure, a time-out or the program's close. Throws
    // EmsInvalidTextError ("User name contains a line break", "Password contains a NUL character",
    // ...) before anything is sent; EmsLoginRefusedError with a negative reply to USER or PASS, or
    // EmsLoginDeferredError when that reply's response code says the login was not judged ([IN-USE],
    // [LOGIN-DELAY], [SYS/TEMP], [SYS/PERM]; only from a server whose CAPA lists response codes); EmsServerError
    // with the server's other reply lines, or "Server refused STLS: " and the reply, or "The server closed the
    // connection" when it closed instead of replying; EmsTlsError "TLS: ..." for a failed handshake or certificate;
    // EConvertError
    // "'<text>' is not a valid integer value" for a malformed status (a field that is no 64-bit decimal), "'<text>'
    // is not a valid message count" or "... mailbox size" for a negative one; and what Connect and ReadLine throw.
    void OpenMailbox();
    // The STAT exchange. Throws EmsServerError, EConvertError, and the transport's errors.
    void ReadMailboxStatus();
    // What the server's CAPA reply of the current or the last session listed; nothing before the first.
    const TPop3Capabilities& Capabilities() const { return FCapabilities; }
    // Lines a CAPA listing may have.
    static constexpr std::int64_t MostCapabilityLines = 1000;
    // QUIT, then closes the connection. Throws EmsServerError when the server does not confirm, and the transport's
    // errors; the connection is closed then too.
    void CloseMailbox();
    // Ends the session of a failed exchange at once: with sayQuit, and while the connection still stands, sends
    // QUIT and waits at most QuitAfterFailureTimeOut seconds for any reply; then closes the socket (over TLS with
    // close_notify only after that QUIT). Raises nothing; nothing happens without a socket.
    void EndSession(bool sayQuit) noexcept;

    // Most messages a mailbox may hold for UIDL to be asked: a longer listing would cost more memory and time than
    // knowing which messages are new is worth.
    static constexpr std::int64_t MostListedMessages = 1000000;
    // Lines a UIDL listing may have beyond the STAT count (lines that are no listing line are skipped).
    static constexpr std::int64_t ListingSlack = 1000;
    // Header bytes kept of one message; the rest of a longer header is read and dropped.
    static constexpr std::size_t MostHeaderBytes = 64 * 1024;
    // Header lines kept of one message; the rest of a longer header is read and dropped.
    static constexpr std::int64_t MostHeaderLines = 32768;
    // Bytes of a TOP reply read at most, what is kept and what is dropped together, and so the longest line it may
    // have: a header is far smaller, and a server that sends more must not hold the check for as long as it sends.
    static constexpr std::size_t MostTopReplyBytes = 16 * 1024 * 1024;

    // UIDL, after a successful status exchange. Returns false, with ids empty, when the server refuses it (a reply
    // that is not positive) or when MessageCount is above MostListedMessages (nothing is then sent). Lines whose
    // number is not one of the session's messages, or whose id is empty, too long (over 255 characters) or holds
    // a character outside "!" to "~", are skipped; a number listed twice keeps its first id.
    // Throws EmsServerError "The server's UIDL listing does not end" after MessageCount + ListingSlack lines,
    // "The server closed the connection" when it closes inside the listing, and the transport's errors; a failure
    // ends the session first (EndSession).
    bool ReadUniqueIds(std::vector<TmsUniqueId>& ids);
    // The same without a copy of the listing: each listed message goes to take as it is read, its id a view into
    // the line that is valid during the call only.
    using TUniqueIdTaker = std::function<void(std::int64_t number, std::string_view id)>;
    bool ReadUniqueIds(const TUniqueIdTaker& take);
    // TOP number 0: the message's header lines (line ends CR LF, dot-stuffing undone, the blank line after the header
    // and anything after it dropped), at most MostHeaderBytes in at most MostHeaderLines lines, and none from a
    // line of more than 64 KiB on; the rest of the reply is read to its end and dropped. Returns false, with
    // headers empty, when the server refuses. Throws EmsServerError "The server's TOP reply does not end" after
    // MostTopReplyBytes, "The server closed the connection", and the transport's errors; a failure ends the
    // session first.
    bool ReadMessageHeader(std::int64_t number, std::string& headers);

private:
    // OpenMailbox after the checks of the settings.
    void OpenSession();
    // CAPA and its listing. A server that refuses it (RFC 1939 knows no CAPA) leaves Capabilities empty.
    // Throws EmsServerError "The server's CAPA reply does not end", "The server closed the connection", and the
    // transport's errors.
    void ReadCapabilities();
    // Reads the lines of a multi-line reply up to its terminating "." (RFC 1939 section 3), undoing the
    // dot-stuffing, and hands each to take. Throws EmsServerError with tooLong after mostLines lines.
    void ReadDataLines(std::int64_t mostLines, const char* tooLong, const std::function<void(std::string&)>& take);
    // ReadUniqueIds and ReadMessageHeader before a failure ends the session.
    bool ListUniqueIds(const TUniqueIdTaker& take);
    bool ReadTop(std::int64_t number, std::string& headers);
    // Runs step; when it throws, ends the session (with QUIT when the exception being raised says the connection
    // still stands, see EndSession's callers) and raises the exception again.
    template <typename Step> auto EndingSessionOnFailure(Step step) -> decltype(step());
    // STLS and the handshake. Throws EmsServerError "Server refused STLS: <reply>", and what StartTls throws.
    void NegotiateTls();
    // Sends the command word and the value, cut to a line of 255 characters. Throws EmsInvalidTextError naming
    // the field when the value could not be sent as one line.
    void SendCommand(const std::string& word, const std::string& value, const char* field);
    // Reads a reply and throws EmsServerError with it unless it is positive.
    void ExpectPositiveReply();
    // The same for the reply to USER or PASS, with EmsLoginRefusedError when the reply is negative.
    void ExpectLoginAccepted();
    // Throws EmsServerError with prefix and LastReply, or "The server closed the connection" when the server
    // closed instead of replying.
    [[noreturn]] void RaiseReply(const std::string& prefix = std::string()) const;

    std::string FUserName;
    std::string FPassword;
    std::int64_t FMessageCount = 0;
    std::int64_t FTotalSize = 0;
    TPop3Capabilities FCapabilities;
    QPointer<TmsMessage> FMailMessage;
    TNotifyEvent FOnRetrievingMessage;
    TNotifyEvent FOnMessageRetrieved;
};
