/*
 * Checks one IMAP folder in a blocking dialogue: connect, secure, log in, read the folder's
 * STATUS, then fetch the headers of unseen messages on request. Commands go through Command, which
 * sends a tagged line, hands untagged responses to a callback and returns the status of the tagged
 * one. FOutOfStep records that the response stream can no longer be followed, and
 * EndingSessionOnFailure uses it to decide whether a LOGOUT still makes sense. ReadNewHeaders
 * works from the FUidNext that OpenMailbox stored, so the mailbox has to be opened first.
 */
#include "TmsIMAPClient.h"

#include "ImapText.h"
#include "MsErrors.h"
#include "TApplication.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace {

// A line break inside a value would end the command line and let the remainder be read as another
// command. The message names the field and not its value, so a password does not get into an error
// text.
void CheckSendable(const std::string& value, const char* field)
{
    if (value.find_first_of("\r\n") != std::string::npos)
        throw EmsInvalidTextError(std::string(field) + " contains a line break");
    if (value.find('\0') != std::string::npos)
        throw EmsInvalidTextError(std::string(field) + " contains a NUL character");
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The literal a line announces at its end ("{123}", RFC 3501 section 4.3): its length, or none.
std::optional<std::string> AnnouncedLiteral(const std::string& line)
{
    // Gives the digits as text so that the caller can limit their number before converting them. A
    // line ending in "{12}" gives "12"; "{}" and "{12+}" give none.
    if (line.size() < 3 || line.back() != '}')
        return std::nullopt;
    const std::size_t open = line.rfind('{');
    if (open == std::string::npos)
        return std::nullopt;
    std::string digits = line.substr(open + 1, line.size() - open - 2);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return digits;
}

// A number of a STATUS or FETCH response, at most `most`.
std::uint64_t NumberValue(TImapParser& parser, const TImapValue& value, std::uint64_t most)
{
    // Only a bare atom counts as a number, so a quoted "5" is malformed.
    if (value.Kind != TImapValue::TKind::Atom || value.Text.empty() || value.Text.size() > 20 ||
        value.Text.find_first_not_of("0123456789") != std::string::npos)
        parser.Malformed();
    std::uint64_t number = 0;
    for (const char c : value.Text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying, so neither the limit nor 64 bits can be exceeded. With a
        // limit of 4294967295, 429496729 may be followed by 5 but not by 6.
        if (number > (most - digit) / 10)
            parser.Malformed();
        number = number * 10 + digit;
    }
    return number;
}

// Whether the exception being handled leaves the connection standing (see TmsPOPClient).
bool ConnectionStands() noexcept
{
    // Rethrows the current exception to sort it by type, so this may be called only while one is
    // being handled; without one, throw ends the program.
    try {
        throw;
    } catch (const EmsServerError&) {
        return true;
    } catch (const EmsInvalidTextError&) {
        return true;
    } catch (...) {
        return false;
    }
}

constexpr std::uint64_t MostUid = std::numeric_limits<std::uint32_t>::max();
// Counts are kept as signed 64-bit numbers, and this limit keeps the casts in ReadStatus from
// turning negative.
constexpr std::uint64_t MostCount = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

} // namespace

TmsIMAPClient::TmsIMAPClient(QObject* owner) : TmsClientSocket(owner)
{
    FPort = ImapPort;
    DefaultPort = ImapPort;
}

std::string TmsIMAPClient::NextTag()
{
    // The first tag of a connection is A1, as OpenSession sets the counter back to 0. The LOGOUT
    // after a failure takes its tag from here too, so it does not repeat an earlier one.
    return "A" + std::to_string(++FTagNumber);
}

template <typename Step> auto TmsIMAPClient::EndingSessionOnFailure(Step step) -> decltype(step())
{
    try {
        return step();
    } catch (...) {
        // LOGOUT is worth sending only if the error came from the server or from unsendable text
        // and the next response can still be matched to its command. EndSession is noexcept, so
        // the rethrow below passes on the original exception.
        EndSession(ConnectionStands() && !FOutOfStep);
        throw;
    }
}

void TmsIMAPClient::ReadResponse(TImapResponse& response)
{
    response = {};
    std::size_t bytes = 0;
    for (;;) {
        std::string line;
        ReadLine(line);
        // An empty line alone is not a close, since the server may send one; only together with
        // ClosedFlag does it mean that nothing more comes.
        if (line.empty() && ClosedFlag) {
            FOutOfStep = true;
            throw EmsServerError(response.Pieces.empty() ? "The server closed the connection"
                                                         : "The server closed the connection inside a response");
        }
        // Only the text lines count towards this limit. Literals are bounded separately by their
        // size and their number.
        bytes += line.size();
        if (bytes > MostResponseBytes) {
            FOutOfStep = true;
            throw EmsServerError("The server sent a response of more than " + std::to_string(MostResponseBytes / 1024) +
                                 " KiB");
        }
        const std::optional<std::string> literal = AnnouncedLiteral(line);
        response.Pieces.push_back(std::move(line));
        if (!literal)
            return;
        // At most 8 digits keeps stoull in range. Refusing here leaves the announced octets
        // unread, so the stream is out of step and no further response could be recognised.
        if (literal->size() > 8 || std::stoull(*literal) > MostLiteralBytes) {
            FOutOfStep = true;
            throw EmsServerError("The server announced a literal of " + *literal + " octets, more than " +
                                 std::to_string(MostLiteralBytes) + " octets");
        }
        if (response.Literals.size() >= MostLiterals) {
            FOutOfStep = true;
            throw EmsServerError("The server sent more than " + std::to_string(MostLiterals) +
                                 " literals in one response");
        }
        const std::size_t size = std::stoull(*literal);
        std::string data;
        data.reserve(size);
        ReadBytes(data, size);
        // Fewer octets than announced are taken as a close, and the partial literal is dropped.
        if (data.size() < size) {
            FOutOfStep = true;
            throw EmsServerError("The server closed the connection inside a literal");
        }
        response.Literals.push_back(std::move(data));
    }
}

void TmsIMAPClient::TakeCapabilities(const std::vector<TImapValue>& words, std::size_t from)
{
    // The new list replaces the old one, so a capability the server no longer names is gone. from
    // is 1 for a response code, whose first word is CAPABILITY itself, and 0 when the caller has
    // already read that word.
    FCapabilities.clear();
    for (std::size_t i = from; i < words.size(); ++i)
        FCapabilities.insert(Upper(words[i].Text));
    FCapabilitiesKnown = true;
}

void TmsIMAPClient::TakeCapabilityCode(TImapParser& parser)
{
    // The code is read whatever it holds, which moves the parser past it; codes other than
    // CAPABILITY are then ignored.
    const std::optional<std::vector<TImapValue>> code = parser.ResponseCode();
    if (code && !code->empty() && code->front().IsAtom("CAPABILITY"))
        TakeCapabilities(*code, 1);
}

// The first part is sent at once, each later one only when the server asks with "+". NO and BAD
// are returned like OK, with the text in LastReply, so the caller has to test the status; an
// unreadable or unexpected response throws instead.
std::string TmsIMAPClient::Command(const std::vector<std::string>& parts, const TUntagged& untagged, bool byeExpected)
{
    const std::string tag = NextTag();
    std::size_t next = 0;
    SendLine(tag + " " + parts[next++]);
    // A FETCH may bring one response per message, so the known message count is added to the fixed
    // allowance. A negative count adds nothing.
    const std::int64_t mostResponses = MostResponses + std::max<std::int64_t>(FMessageCount, 0);
    TImapResponse response;
    for (std::int64_t responses = 0;; ++responses) {
        if (responses > mostResponses) {
            FOutOfStep = true;
            throw EmsServerError("The server's response to " + parts.front().substr(0, parts.front().find(' ')) +
                                 " does not end");
        }
        ReadResponse(response);
        const std::string& line = response.FirstLine();
        try {
            TImapParser parser(response);
            // Looked at before the words are parsed, because a bare "+" without a blank after it
            // would fail the check for one below.
            if (line.rfind("+", 0) == 0) {
                if (next >= parts.size()) {
                    FOutOfStep = true;
                    throw EmsServerError("The server asked for data that was not due: " + ShownText(line));
                }
                SendLine(parts[next++]);
                continue;
            }
            const std::string first = parser.Atom();
            if (!parser.Space())
                parser.Malformed();
            if (first == "*") {
                std::string word = parser.Atom();
                std::uint64_t number = 0;
                // "* 23 EXISTS" gives number 23 and word "EXISTS". Without a leading number the
                // callback gets 0.
                if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
                    TImapValue value;
                    value.Text = word;
                    number = NumberValue(parser, value, MostCount);
                    if (!parser.Space())
                        parser.Malformed();
                    word = parser.Atom();
                }
                word = Upper(word);
                if (word == "CAPABILITY") {
                    std::vector<TImapValue> words;
                    // Asking AtEnd after the blank lets a line with a trailing blank pass, where
                    // Atom would throw.
                    while (parser.Space() && !parser.AtEnd())
                        words.push_back(TImapValue{TImapValue::TKind::Atom, parser.Atom(), {}});
                    TakeCapabilities(words, 0);
                } else if (word == "BYE") {
                    // A server announces its close with BYE, which is normal in answer to LOGOUT.
                    // At any other time the command will not be completed, so the server's text,
                    // without the "* ", becomes the error.
                    if (!byeExpected) {
                        FOutOfStep = true;
                        throw EmsServerError(ShownText(line.substr(2)));
                    }
                } else if (word == "OK" || word == "NO" || word == "BAD") {
                    parser.Space();
                    TakeCapabilityCode(parser);
                } else if (untagged) {
                    // The parser stands right after the word, so the callback has to take the
                    // blank first. Responses it does not know may simply be left unread, because
                    // the next one gets a parser of its own.
                    untagged(parser, word, number);
                }
                continue;
            }
            // Only one command is open at a time, so a different tag shows that the dialogue has
            // lost its place.
            if (first != tag)
                parser.Malformed();
            const std::string status = Upper(parser.Atom());
            if (status != "OK" && status != "NO" && status != "BAD")
                parser.Malformed();
            // Skips the tag and its blank: "A3 NO No such folder" is kept as "NO No such folder".
            LastReply = ShownText(line.substr(tag.size() + 1));
            if (status == "OK" && parser.Space())
                TakeCapabilityCode(parser);
            return status;
        } catch (const EmsServerError&) {
            // Errors thrown by the callback pass through here too, so a response it cannot read
            // also rules out a LOGOUT.
            FOutOfStep = true;
            throw;
        }
    }
}

void TmsIMAPClient::AddString(std::vector<std::string>& parts, const std::string& text) const
{
    // Appends to the last part, or announces a literal and puts the text in a new part, which
    // Command holds back until the "+". User "ann" and a password of 4 octets that cannot be
    // quoted give two parts: LOGIN "ann" {4}, and the password.
    if (QuotableText(text)) {
        parts.back() += QuotedText(text);
        return;
    }
    parts.back() += "{" + std::to_string(text.size()) + "}";
    parts.push_back(text);
}

void TmsIMAPClient::OpenMailbox()
{
    // Done outside EndingSessionOnFailure, as there is no connection yet that would have to be
    // ended.
    CheckSendable(FUserName, "User name");
    CheckSendable(FPassword, "Password");
    CheckSendable(FFolder, "Folder");
    EndingSessionOnFailure([this] { OpenSession(); });
}

void TmsIMAPClient::OpenSession()
{
    // These belong to one connection; a flag or capability left from the last one would steer this
    // one wrongly.
    FTagNumber = 0;
    FOutOfStep = false;
    FCapabilities.clear();
    FCapabilitiesKnown = false;
    Connect();
    bool preauthenticated = false;
    Greeting(preauthenticated);
    if (FConnectionTlsMode == TmsTlsMode::StartTls) {
        // RFC 3501 section 6.2.1 allows no STARTTLS once logged in: a PREAUTH greeting on a connection that is
        // to be secured is either a misconfiguration or someone on the way who keeps TLS out.
        if (preauthenticated)
            throw EmsServerError("The server logged in before STARTTLS (PREAUTH): the connection would not be secured");
        NegotiateTls();
    }
    // The greeting may already have named the capabilities, which saves this round trip. After
    // STARTTLS they are unknown again and are asked for inside TLS.
    if (!FCapabilitiesKnown)
        Command("CAPABILITY");
    if (!preauthenticated)
        LogIn();
    ReadStatus();
}

void TmsIMAPClient::Greeting(bool& preauthenticated)
{
    TImapResponse response;
    ReadResponse(response);
    const std::string& line = response.FirstLine();
    try {
        TImapParser parser(response);
        // The greeting comes unasked and carries no tag, so Command cannot read it.
        if (parser.Atom() != "*" || !parser.Space())
            parser.Malformed();
        const std::string word = Upper(parser.Atom());
        if (word == "BYE")
            throw EmsServerError(ShownText(line.substr(2)));
        if (word != "OK" && word != "PREAUTH")
            parser.Malformed();
        preauthenticated = word == "PREAUTH";
        if (parser.Space())
            TakeCapabilityCode(parser);
    } catch (const EmsServerError&) {
        // This covers BYE as well, so no LOGOUT goes to a server that has already turned the
        // connection away.
        FOutOfStep = true;
        throw;
    }
}

void TmsIMAPClient::NegotiateTls()
{
    // The server's answer decides, not its capability list. On NO or BAD the exception keeps
    // control from reaching LogIn, so no password is sent in clear text.
    if (Command("STARTTLS") != "OK")
        throw EmsServerError("Server refused STARTTLS: " + LastReply);
    // Whatever came before the handshake is not from inside TLS (CVE-2021-33515 and its kind): never read as a
    // response, and what the server said about itself before TLS is asked again.
    DiscardReceived();
    StartTls();
    FCapabilities.clear();
    FCapabilitiesKnown = false;
}

void TmsIMAPClient::LogIn()
{
    // AUTHENTICATE PLAIN is preferred when offered. LOGINDISABLED rules out only the LOGIN
    // command, so it stops the login only when PLAIN is missing too.
    const bool plain = FCapabilities.count("AUTH=PLAIN") > 0;
    if (FCapabilities.count("LOGINDISABLED") > 0 && !plain) {
        if (FConnectionTlsMode == TmsTlsMode::None)
            throw EmsServerError("The server allows no login without TLS (LOGINDISABLED): choose SSL/TLS or STARTTLS");
        throw EmsServerError("The server offers no login that Corvanta can use (LOGINDISABLED without AUTH=PLAIN)");
    }
    CheckSendable(FUserName, "User name");
    CheckSendable(FPassword, "Password");
    // The login's OK usually names the capabilities that hold once logged in (RFC 3501 section 7.1).
    FCapabilitiesKnown = false;
    std::string status;
    // Without SASL-IR the response is a second part and waits for the "+". With it there is a
    // single part, so a server that still sends "+" ends in an error.
    if (plain) {
        const std::string response = PlainAuthResponse(FUserName, FPassword);
        // RFC 4959: with SASL-IR the response goes with the command, saving a round trip.
        if (FCapabilities.count("SASL-IR") > 0)
            status = Command("AUTHENTICATE PLAIN " + response);
        else
            status = Command(std::vector<std::string>{"AUTHENTICATE PLAIN", response});
    } else {
        std::vector<std::string> parts{"LOGIN "};
        AddString(parts, FUserName);
        parts.back() += ' ';
        AddString(parts, FPassword);
        status = Command(parts);
    }
    // NO means that the server refused these credentials and gets its own exception type, so
    // callers can tell it from a BAD or another failure.
    if (status == "NO")
        throw EmsLoginRefusedError(LastReply);
    if (status != "OK")
        throw EmsServerError(LastReply);
    // Asked again because a server may offer more after the login; ReadStatus looks for
    // STATUS=SIZE in this list.
    if (!FCapabilitiesKnown)
        Command("CAPABILITY");
}

void TmsIMAPClient::ReadStatus()
{
    // SIZE is requested only from a server that offers it. Otherwise the total size stays at -1,
    // which stands for unknown.
    const bool size = FCapabilities.count("STATUS=SIZE") > 0;
    std::vector<std::string> parts{"STATUS "};
    AddString(parts, FolderNameToImap(FFolder.empty() ? std::string("INBOX") : FFolder));
    parts.back() += size ? " (MESSAGES UIDNEXT UIDVALIDITY UNSEEN SIZE)" : " (MESSAGES UIDNEXT UIDVALIDITY UNSEEN)";
    bool answered = false;
    std::optional<std::int64_t> messages;
    std::int64_t totalSize = -1;
    std::int64_t unseen = -1;
    std::uint32_t uidNext = 0;
    std::uint32_t uidValidity = 0;
    const std::string status = Command(parts, [&](TImapParser& parser, const std::string& word, std::uint64_t) {
        // Only the first STATUS response is used; a later one cannot overwrite its values.
        if (word != "STATUS" || answered)
            return;
        if (!parser.Space())
            parser.Malformed();
        parser.Value(); // the folder's name, as the server spells it
        if (!parser.Space())
            parser.Malformed();
        const TImapValue list = parser.Value();
        // The list holds names and values in turn, so an odd count is refused before Items[i + 1]
        // could run past the end. (MESSAGES 5 UIDNEXT 44) sets messages to 5 and uidNext to 44;
        // unknown names are passed over.
        if (list.Kind != TImapValue::TKind::List || list.Items.size() % 2 != 0)
            parser.Malformed();
        for (std::size_t i = 0; i < list.Items.size(); i += 2) {
            const TImapValue& name = list.Items[i];
            const TImapValue& value = list.Items[i + 1];
            if (name.IsAtom("MESSAGES"))
                messages = static_cast<std::int64_t>(NumberValue(parser, value, MostCount));
            else if (name.IsAtom("SIZE"))
                totalSize = static_cast<std::int64_t>(NumberValue(parser, value, MostCount));
            else if (name.IsAtom("UNSEEN"))
                unseen = static_cast<std::int64_t>(NumberValue(parser, value, MostCount));
            else if (name.IsAtom("UIDNEXT"))
                uidNext = static_cast<std::uint32_t>(NumberValue(parser, value, MostUid));
            else if (name.IsAtom("UIDVALIDITY"))
                uidValidity = static_cast<std::uint32_t>(NumberValue(parser, value, MostUid));
        }
        answered = true;
    });
    if (status != "OK")
        throw EmsServerError(LastReply);
    // The optional tells an empty folder, with 0 messages, from a missing count. The other values
    // may be missing; a UIDNEXT left at 0 makes ReadHeaders find nothing new.
    if (!answered || !messages)
        throw EmsServerError("The server's STATUS response gives no message count");
    // All or nothing, as with POP3's STAT: a response that cannot be read leaves the last check's values.
    FMessageCount = *messages;
    FTotalSize = totalSize;
    FUnseen = unseen;
    FUidNext = uidNext;
    FUidValidity = uidValidity;
}

void TmsIMAPClient::ReadNewHeaders(std::uint32_t firstUid, std::size_t most, std::int64_t& unseenCount,
                                   std::vector<TImapHeader>& headers)
{
    EndingSessionOnFailure([&] { ReadHeaders(firstUid, most, unseenCount, headers); });
}

void TmsIMAPClient::ReadHeaders(std::uint32_t firstUid, std::size_t most, std::int64_t& unseenCount,
                                std::vector<TImapHeader>& headers)
{
    // Cleared first, so the early returns below report no messages instead of the caller's old
    // values.
    unseenCount = 0;
    headers.clear();
    firstUid = std::max<std::uint32_t>(firstUid, 1);
    // Covers both nothing new and an unknown UIDNEXT of 0, for which the subtraction below would
    // wrap. With firstUid 40 and FUidNext 44 the range is 40:43; with firstUid 44 nothing is
    // asked.
    if (FUidNext <= firstUid)
        return;
    const std::uint32_t lastUid = FUidNext - 1;
    // EXAMINE, never SELECT: a read-only selection changes no flag, not even \Recent (RFC 3501 section 6.3.2).
    std::vector<std::string> parts{"EXAMINE "};
    AddString(parts, FolderNameToImap(FFolder.empty() ? std::string("INBOX") : FFolder));
    if (Command(parts) != "OK")
        throw EmsServerError(LastReply);

    // "first:last" and not "first:*": "*" stands for the highest UID, so a range above it would still name the
    // last message (RFC 3501 section 6.4.8).
    std::vector<std::uint32_t> fresh;
    const std::string range = std::to_string(firstUid) + ":" + std::to_string(lastUid);
    const auto eachFetch = [](TImapParser& parser,
                              const std::function<void(const TImapValue&, const TImapValue&)>& take) {
        if (!parser.Space())
            parser.Malformed();
        const TImapValue list = parser.Value();
        // An even count makes the access to Items[i + 1] in the loop valid.
        if (list.Kind != TImapValue::TKind::List || list.Items.size() % 2 != 0)
            parser.Malformed();
        for (std::size_t i = 0; i < list.Items.size(); i += 2)
            take(list.Items[i], list.Items[i + 1]);
    };
    std::string status = Command("UID FETCH " + range + " (UID FLAGS)",
                                 [&](TImapParser& parser, const std::string& word, std::uint64_t) {
                                     if (word != "FETCH")
                                         return;
                                     std::uint64_t uid = 0;
                                     bool seen = false;
                                     eachFetch(parser, [&](const TImapValue& name, const TImapValue& value) {
                                         if (name.IsAtom("UID"))
                                             uid = NumberValue(parser, value, MostUid);
                                         else if (name.IsAtom("FLAGS") && value.Kind == TImapValue::TKind::List)
                                             for (const TImapValue& flag : value.Items)
                                                 seen = seen || flag.IsAtom("\\Seen");
                                     });
                                     // A server may send FETCH responses nobody asked for. One
                                     // without a UID leaves uid at 0 and drops out here, since
                                     // firstUid is at least 1.
                                     if (uid >= firstUid && uid <= lastUid && !seen)
                                         fresh.push_back(static_cast<std::uint32_t>(uid));
                                 });
    if (status != "OK")
        throw EmsServerError(LastReply);
    // Newest first, so that the cut to most keeps the latest messages. The sort also puts repeated
    // UIDs side by side, which unique needs.
    std::sort(fresh.begin(), fresh.end(), std::greater<>());
    fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
    // Counted before the cut: with 25 unseen messages and most at 10, the caller gets 25 as the
    // count and 10 headers.
    unseenCount = static_cast<std::int64_t>(fresh.size());
    fresh.resize(std::min(fresh.size(), most));
    if (fresh.empty())
        return;

    std::string set;
    for (const std::uint32_t uid : fresh)
        set += (set.empty() ? "" : ",") + std::to_string(uid);
    std::vector<TImapHeader> found;
    // PEEK reads the header without setting the \Seen flag.
    status = Command("UID FETCH " + set + " (BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])",
                     [&](TImapParser& parser, const std::string& word, std::uint64_t) {
                         if (word != "FETCH")
                             return;
                         TImapHeader header;
                         eachFetch(parser, [&](const TImapValue& name, const TImapValue& value) {
                             if (name.IsAtom("UID"))
                                 header.Uid = static_cast<std::uint32_t>(NumberValue(parser, value, MostUid));
                             else if (name.Kind == TImapValue::TKind::Atom && Upper(name.Text).rfind("BODY[", 0) == 0 &&
                                      value.Kind == TImapValue::TKind::String)
                                 header.Header = value.Text.substr(0, MostHeaderBytes);
                         });
                         if (header.Uid != 0)
                             found.push_back(std::move(header));
                     });
    if (status != "OK")
        throw EmsServerError(LastReply);
    // Headers are returned in the order of fresh, whatever order the server used. A message it
    // sent nothing for, perhaps deleted meanwhile, still gets an entry with its UID and an empty
    // header. The UIDs in fresh are distinct, so no entry of found is moved from twice.
    for (const std::uint32_t uid : fresh) {
        const auto match =
            std::find_if(found.begin(), found.end(), [uid](const TImapHeader& h) { return h.Uid == uid; });
        headers.push_back(match != found.end() ? std::move(*match) : TImapHeader{uid, {}});
    }
}

void TmsIMAPClient::CloseMailbox()
{
    try {
        // The server sends BYE before the tagged OK here, so it must not count as a failure.
        if (Command("LOGOUT", {}, true) != "OK")
            throw EmsServerError(LastReply);
    } catch (...) {
        // No second LOGOUT, because the one that was to end the session has just failed.
        EndSession(false);
        throw;
    }
    KeepTlsSession();
    Disconnect();
}

void TmsIMAPClient::EndSession(bool sayLogout) noexcept
{
    // The line is built by a function, so a tag is used up only if that function is called.
    EndAfterFailure(sayLogout, LogoutAfterFailureTimeOut, [this] { return NextTag() + " LOGOUT"; });
}
