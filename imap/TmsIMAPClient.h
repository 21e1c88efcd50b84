#pragma once

#include "TImapResponse.h"
#include "TmsClientSocket.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

// The header of one new message, as the server sent it.
struct TImapHeader {
    std::uint32_t Uid = 0;
    std::string Header;
};

// The IMAP client component (IMAP4rev1, RFC 3501; IMAP4rev2 servers too): logs in, reads one folder's status with
// STATUS and ends with LOGOUT. Between them it can read the headers of new messages (EXAMINE, then UID FETCH with
// BODY.PEEK), so a check never changes a flag or a message on the server.
//
// Every response is read as untrusted data: lines of at most 64 KiB, literals of at most MostLiteralBytes and
// MostLiterals per response, at most MostResponses untagged responses per command, and the whole exchange within
// the socket's bound of 10 x TimeOut.
class TmsIMAPClient : public TmsClientSocket {
    Q_OBJECT
public:
    explicit TmsIMAPClient(QObject* owner = nullptr);

    static constexpr std::int16_t ImapPort = 143;
    static constexpr std::int16_t ImapsPort = 993;

    // Byte strings as the user typed them; each keeps its first 255 characters.
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& value) { FUserName = value.substr(0, MaxTextLength); }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& value) { FPassword = value.substr(0, MaxTextLength); }
    // The folder checked, in UTF-8; empty counts as INBOX.
    const std::string& Folder() const { return FFolder; }
    void SetFolder(const std::string& value) { FFolder = value.substr(0, MaxTextLength); }

    // From the last STATUS that could be read; 0 before the first. TotalSize is -1 when the server cannot say
    // (no STATUS=SIZE, RFC 8438), Unseen -1 when it did not answer UNSEEN.
    std::int64_t MessageCount() const { return FMessageCount; }
    std::int64_t TotalSize() const { return FTotalSize; }
    std::uint32_t UidNext() const { return FUidNext; }
    std::uint32_t UidValidity() const { return FUidValidity; }
    std::int64_t Unseen() const { return FUnseen; }
    // Whether the server offered IDLE (RFC 2177) after the login of the last session.
    bool OffersIdle() const { return FCapabilities.count("IDLE") > 0; }
    // The capabilities of the current or last session, in upper case.
    const std::set<std::string>& Capabilities() const { return FCapabilities; }

    static constexpr std::size_t MostLiteralBytes = 1024 * 1024;
    static constexpr std::size_t MostLiterals = 16;
    static constexpr std::size_t MostResponseBytes = 256 * 1024;
    static constexpr std::int64_t MostResponses = 100000;
    // Header bytes kept of one message.
    static constexpr std::size_t MostHeaderBytes = 64 * 1024;
    // Seconds the LOGOUT of a failed session waits for its answer (or TimeOut, when that is shorter).
    static constexpr std::int32_t LogoutAfterFailureTimeOut = 3;

    // Connects (TLS from the first byte, or STARTTLS after the greeting, as TlsMode says), reads the greeting and
    // the capabilities, logs in (AUTHENTICATE PLAIN when offered, else LOGIN) and reads the folder's status.
    // A secured mode never sends the password before TLS runs; a server that says LOGINDISABLED gets no LOGIN.
    // A failure ends the session before it is raised (EndSession): with LOGOUT after a response the client refused,
    // without after a transport failure, a time-out or the program's close.
    // Throws EmsInvalidTextError before anything is sent for a user name, password or folder with a line break or
    // NUL; EmsLoginRefusedError with the server's NO to the login; EmsServerError with the server's other refusals
    // ("Server refused STARTTLS: ...", "The server allows no login without TLS (LOGINDISABLED)", a BYE, a BAD, a
    // malformed or oversized response, "The server closed the connection"); EmsTlsError; and what Connect and the
    // reads throw.
    void OpenMailbox();
    // After a successful OpenMailbox: the messages with UIDs from firstUid up to (not including) UidNext that the
    // user has not seen (no \Seen flag), counted in unseenCount, and the headers (From, Subject, Date) of the
    // `most` newest of them, newest first. Selects the folder read-only (EXAMINE) and reads with BODY.PEEK, so
    // nothing changes on the server. Throws what OpenMailbox throws for the commands; a failure ends the session.
    void ReadNewHeaders(std::uint32_t firstUid, std::size_t most, std::int64_t& unseenCount,
                        std::vector<TImapHeader>& headers);
    // LOGOUT, then closes the connection. Throws EmsServerError when the server does not confirm, and the
    // transport's errors; the connection is closed then too.
    void CloseMailbox();
    // Ends the session of a failed exchange at once: with sayLogout, while the connection still stands, sends
    // LOGOUT and waits at most LogoutAfterFailureTimeOut seconds for a line; then closes. Raises nothing.
    void EndSession(bool sayLogout) noexcept;

protected:
    // One response (untagged, continuation or tagged), literals included, within the bounds above.
    // Throws EmsServerError for a close or an oversized response, and the transport's errors.
    void ReadResponse(TImapResponse& response);
    // What a command's untagged responses are given to: the parser stands after "* ", the word is the first one
    // (upper case; for "* 3 EXISTS" the number's word, EXISTS).
    using TUntagged = std::function<void(TImapParser& parser, const std::string& word, std::uint64_t number)>;
    // Sends the command with a new tag and reads up to its tagged response, whose status word (OK, NO, BAD) it
    // returns and whose text after the tag it leaves in LastReply. Untagged CAPABILITY responses and codes update
    // the capabilities; a BYE is raised as EmsServerError unless byeExpected. Each part after the first is sent
    // once the server has asked for it with a continuation ("+"): so a part that ends in "{n}" is followed by a
    // literal of n octets at the start of the next part, and AUTHENTICATE's response is a part of its own. A
    // tagged response instead of the continuation ends the command there.
    std::string Command(const std::vector<std::string>& parts, const TUntagged& untagged = {},
                        bool byeExpected = false);
    std::string Command(const std::string& text, const TUntagged& untagged = {}, bool byeExpected = false)
    {
        return Command(std::vector<std::string>{text}, untagged, byeExpected);
    }

private:
    void OpenSession();
    void Greeting(bool& preauthenticated);
    void NegotiateTls();
    void LogIn();
    void ReadStatus();
    void ReadHeaders(std::uint32_t firstUid, std::size_t most, std::int64_t& unseenCount,
                     std::vector<TImapHeader>& headers);
    // An astring of the command: quoted when it can be, else a literal (its "{n}" ends the part and the text
    // starts the next one).
    void AddString(std::vector<std::string>& parts, const std::string& text) const;
    void TakeCapabilities(const std::vector<TImapValue>& words, std::size_t from);
    void TakeCapabilityCode(TImapParser& parser);
    template <typename Step> auto EndingSessionOnFailure(Step step) -> decltype(step());
    std::string NextTag();

    std::string FUserName;
    std::string FPassword;
    std::string FFolder = "INBOX";
    std::int64_t FMessageCount = 0;
    std::int64_t FTotalSize = 0;
    std::uint32_t FUidNext = 0;
    std::uint32_t FUidValidity = 0;
    std::int64_t FUnseen = -1;
    std::set<std::string> FCapabilities;
    bool FCapabilitiesKnown = false;
    std::uint64_t FTagNumber = 0;
    // Set when the server's responses can no longer be followed (oversized, cut short, malformed): then a failed
    // session ends without LOGOUT, whose answer could not be told from the rest of the broken response.
    bool FOutOfStep = false;
};
