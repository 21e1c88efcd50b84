#pragma once

#include "TmsClientSocket.h"
#include "TmsMessage.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One line of a UIDL listing: a message's number in this session and its unique id.
struct TmsUniqueId {
    std::int64_t Number = 0;
    std::string Id;
    bool operator==(const TmsUniqueId&) const = default;
};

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

    // From the last status reply that could be parsed; 0 before the first.
    std::int32_t MessageCount() const { return FMessageCount; }
    std::int32_t TotalSize() const { return FTotalSize; }

    // Empty: 0; "+...": 1; "-...": -1; anything else: 0. Only 1 is success.
    int GetReplyCode(const std::string& reply) override;

    // Connects (over TLS as TlsMode says: from the first byte, or after STLS once the greeting was positive), reads
    // the greeting, logs in and reads the status. A failure leaves the connection as it is (no QUIT).
    // Throws EmsInvalidTextError ("User name contains a line break", "Password contains a NUL character",
    // ...) before anything is sent; EmsServerError with the server's reply line, or "Server refused STLS: " and
    // the reply; EmsTlsError "TLS: ..." for a failed handshake or certificate; EConvertError
    // "'<text>' is not a valid integer value" for a malformed status; and what Connect and ReadLine throw.
    void OpenMailbox();
    // The STAT exchange. Throws EmsServerError, EConvertError, and the transport's errors.
    void ReadMailboxStatus();
    // QUIT, then closes the connection. Throws EmsServerError when the server does not confirm (the socket then
    // stays open), and the transport's errors.
    void CloseMailbox();

    // Most messages a mailbox may hold for UIDL to be asked: a longer listing would cost more memory and time than
    // knowing which messages are new is worth.
    static constexpr std::int64_t MostListedMessages = 1000000;
    // Lines a UIDL listing may have beyond the STAT count (lines that are no listing line are skipped).
    static constexpr std::int64_t ListingSlack = 1000;
    // Header bytes kept of one message; the rest of a longer header is read and dropped.
    static constexpr std::size_t MostHeaderBytes = 64 * 1024;
    // Lines a TOP reply may have in all, what is kept and what is dropped.
    static constexpr std::int64_t MostHeaderLines = 32768;

    // UIDL, after a successful status exchange. Returns false, with ids empty, when the server refuses it (a reply
    // that is not positive) or when MessageCount is above MostListedMessages (nothing is then sent). Lines whose
    // number is not one of the session's messages, or whose id is empty, too long (over 255 characters) or holds
    // a character outside "!" to "~", are skipped; a number listed twice keeps its first id.
    // Throws EmsServerError "The server's UIDL listing does not end" after MessageCount + ListingSlack lines,
    // "The server closed the connection" when it closes inside the listing, and the transport's errors.
    bool ReadUniqueIds(std::vector<TmsUniqueId>& ids);
    // TOP number 0: the message's header lines (line ends CR LF, dot-stuffing undone, the blank line after the header
    // and anything after it dropped), at most MostHeaderBytes. Returns false, with headers empty, when the server
    // refuses. Throws EmsServerError "The server's TOP reply does not end" after MostHeaderLines lines, "The server
    // closed the connection", and the transport's errors.
    bool ReadMessageHeader(std::int64_t number, std::string& headers);

private:
    // Reads the lines of a multi-line reply up to its terminating "." (RFC 1939 section 3), undoing the
    // dot-stuffing, and hands each to take. Throws EmsServerError with tooLong after mostLines lines.
    void ReadDataLines(std::int64_t mostLines, const char* tooLong, const std::function<void(std::string&)>& take);
    // STLS and the handshake. Throws EmsServerError "Server refused STLS: <reply>", and what StartTls throws.
    void NegotiateTls();
    // Sends the command word and the value, cut to a line of 255 characters. Throws EmsInvalidTextError naming
    // the field when the value could not be sent as one line.
    void SendCommand(const std::string& word, const std::string& value, const char* field);
    // Reads a reply and throws EmsServerError with it unless it is positive.
    void ExpectPositiveReply();

    std::string FUserName;
    std::string FPassword;
    std::int32_t FMessageCount = 0;
    std::int32_t FTotalSize = 0;
    QPointer<TmsMessage> FMailMessage;
    TNotifyEvent FOnRetrievingMessage;
    TNotifyEvent FOnMessageRetrieved;
};
