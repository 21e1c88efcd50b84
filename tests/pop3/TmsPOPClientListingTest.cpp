/*
 * Runs the client's UIDL and TOP calls against a scripted server and compares what they return,
 * what they raise and which commands reached the server. A test scripts the answers to the login,
 * adds the raw bytes of the listing or header reply, starts the server from that script, opens the
 * mailbox and then makes the call. The script's steps are used up in order, so an extra command
 * from the client would take the answer meant for a later one. Where a transcript is compared,
 * that comes last, once the commands have had time to arrive.
 */
#include "TmsPOPClient.h"

#include "Pop3TestSupport.h"
#include "ScriptedPop3Server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;
using Lines = std::vector<std::string>;
using Ids = std::vector<TmsUniqueId>;

namespace {

// Greeting, USER, PASS and STAT answered, then what the case adds.
ServerScript LoggedIn(const std::string& stat)
{
    // The three replies go to USER, PASS and STAT. CAPA turns up in the transcripts as well, but
    // no step is set aside for it here, so adding one would shift each later answer by one
    // command.
    ServerScript script;
    script.greet("+OK ready").reply("+OK").reply("+OK").reply(stat);
    return script;
}

// One UIDL reply and its outcome. The transcript is compared in each case, while listed and ids
// count only when error is "no error": after an exception the test looks at neither.
struct ListingCase {
    const char* name;
    std::string stat;
    std::string reply; // sent raw after the UIDL command, when it is sent
    bool listed;
    Ids ids;
    std::string error; // "no error" when the call returns
    Lines transcript;
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the
// object's raw bytes.
void PrintTo(const ListingCase& c, std::ostream* os)
{
    *os << c.name;
}

class UniqueIdListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(UniqueIdListingTest, ListsTheIdsTheServerGives)
{
    const ListingCase& c = GetParam();
    ServerScript script = LoggedIn(c.stat);
    if (!c.reply.empty())
        script.expect().sendRaw(c.reply).close();
    ScriptedPop3Server server(script);
    ProbePOPClient client;
    ConfigureAlice(client, server.port());
    client.OpenMailbox();
    // The leftover entry shows whether the call replaces the vector or appends to it. A refused
    // UIDL has to empty it too, since those cases expect no ids.
    Ids ids{{99, "left over"}};
    // Starts as true so that the false expected for a refused listing can come from nowhere but
    // the call.
    bool listed = true;
    EXPECT_EQ(ErrorOf([&] { listed = client.ReadUniqueIds(ids); }), c.error);
    if (c.error == "no error") {
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(ids, c.ids);
    }
    // A command sent by mistake needs a moment to reach the server; without this wait the
    // comparison could pass before it arrives.
    PumpFor(100ms);
    EXPECT_EQ(server.transcript(0), c.transcript);
}

// Builds the status line and count entries but leaves out the closing dot, which the caller
// appends. ManyLines(2) gives "+OK", "1 id1" and "2 id2", each with CRLF.
std::string ManyLines(int count)
{
    std::string text = "+OK\r\n";
    for (int n = 1; n <= count; ++n)
        text += std::to_string(n) + " id" + std::to_string(n) + "\r\n";
    return text;
}

// Has no QUIT, because the test compares the transcript while the mailbox is still open, or after
// the server has closed the connection itself.
const Lines Listed{"CAPA", "USER alice", "PASS secret", "STAT", "UIDL"};

// The number of lines accepted depends on the count from STAT: 1000 lines for a count of 0 pass,
// 1002 lines for a count of 1 raise the error. In the accepted one the numbers 1 to 1000 all lie
// above the count, so no id is kept. BadLinesSkipped has a count of 3 and drops 0, 4 and -1 as out
// of range, entries without an id, an id of control characters and one of 256 characters; of the
// two good lines for message 3 the first wins.
INSTANTIATE_TEST_SUITE_P(
    Replies, UniqueIdListingTest,
    ::testing::Values(
        ListingCase{"TwoMessages",
                    "+OK 2 20",
                    "+OK\r\n1 a1\r\n2 b2\r\n.\r\n",
                    true,
                    {{1, "a1"}, {2, "b2"}},
                    "no error",
                    Listed},
        ListingCase{"EmptyMailbox", "+OK 0 0", "+OK\r\n.\r\n", true, {}, "no error", Listed},
        ListingCase{"Refused", "+OK 2 20", "-ERR no UIDL here\r\n", false, {}, "no error", Listed},
        ListingCase{"NeitherPlusNorMinus", "+OK 2 20", "what?\r\n", false, {}, "no error", Listed},
        ListingCase{"LfLineEndsAndExtraBlanks",
                    "+OK 2 20",
                    "+OK list follows\n1   a1  x\n2 b2\n.\n",
                    true,
                    {{1, "a1"}, {2, "b2"}},
                    "no error",
                    Listed},
        ListingCase{
            "DotsInsideALineKept", "+OK 1 10", "+OK\r\n1 ..dot\r\n.\r\n", true, {{1, "..dot"}}, "no error", Listed},
        ListingCase{"BadLinesSkipped",
                    "+OK 3 30",
                    "+OK\r\n0 zero\r\n4 beyond\r\nx nonumber\r\n-1 negative\r\n1\r\n2 \r\n3 \x01\x02\r\n"
                    "2 " +
                        std::string(256, 'u') + "\r\n3 good\r\n3 again\r\n.\r\n",
                    true,
                    {{3, "good"}},
                    "no error",
                    Listed},
        // The longest id kept: 255 characters, next to one of 256 that is not.
        ListingCase{"IdOf255CharactersKept",
                    "+OK 2 20",
                    "+OK\r\n1 " + std::string(255, 'k') + "\r\n2 " + std::string(256, 'l') + "\r\n.\r\n",
                    true,
                    {{1, std::string(255, 'k')}},
                    "no error",
                    Listed},
        ListingCase{"ListingWithinTheSlack", "+OK 0 0", ManyLines(1000) + ".\r\n", true, {}, "no error", Listed},
        // A failure ends the session: with QUIT while the connection stands, without once the server has closed.
        ListingCase{"ListingBeyondTheSlack",
                    "+OK 1 10",
                    ManyLines(1002) + ".\r\n",
                    false,
                    {},
                    "The server's UIDL listing does not end",
                    {"CAPA", "USER alice", "PASS secret", "STAT", "UIDL", "QUIT"}},
        ListingCase{"ClosedInsideTheListing",
                    "+OK 2 20",
                    "+OK\r\n1 a1\r\n",
                    false,
                    {},
                    "The server closed the connection",
                    Listed}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

// 5000 entries are far more than the 1000 spare lines tried above, so this passes only if the
// limit grows with the count that STAT reported.
TEST(UniqueIdListing, AMailboxOfThousandsIsListedWhole)
{
    constexpr int Count = 5000;
    ServerScript script = LoggedIn("+OK " + std::to_string(Count) + " 50000");
    script.expect().sendRaw(ManyLines(Count) + ".\r\n").reply("+OK bye");
    ScriptedPop3Server server(script);
    ProbePOPClient client;
    ConfigureAlice(client, server.port());
    client.OpenMailbox();
    Ids ids;
    ASSERT_TRUE(client.ReadUniqueIds(ids));
    // Must stop the test on a mismatch, because back() on an empty vector in the next check would
    // be undefined behaviour.
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(Count));
    EXPECT_EQ(ids.back(), (TmsUniqueId{Count, "id" + std::to_string(Count)}));
    client.CloseMailbox();
}

// One message above MostListedMessages makes the call return false without sending UIDL. The
// transcript proves it by going straight from STAT to QUIT, and the script's last reply is
// therefore the one for QUIT.
TEST(UniqueIdListing, AHugeMailboxIsNotListed)
{
    ServerScript script = LoggedIn("+OK " + std::to_string(TmsPOPClient::MostListedMessages + 1) + " 1");
    script.reply("+OK bye");
    ScriptedPop3Server server(script);
    ProbePOPClient client;
    ConfigureAlice(client, server.port());
    client.OpenMailbox();
    Ids ids;
    EXPECT_FALSE(client.ReadUniqueIds(ids));
    client.CloseMailbox();
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_EQ(server.transcript(0), (Lines{"CAPA", "USER alice", "PASS secret", "STAT", "QUIT"}));
}

// One TOP reply and its outcome; as with the listings, read and headers are compared only when no
// exception is expected.
struct HeaderCase {
    const char* name;
    std::string reply;
    bool read;
    std::string headers;
    std::string error;
    bool quit = false; // the failure ended the session with QUIT
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

// Asks for message 7 of a mailbox of 7 and expects "TOP 7 0" on the wire, that is, the header with
// zero lines of the body.
TEST_P(MessageHeaderTest, KeepsTheHeaderLinesOnly)
{
    const HeaderCase& c = GetParam();
    ServerScript script = LoggedIn("+OK 7 700");
    script.expect().sendRaw(c.reply);
    // A reply the client gives up on is answered with QUIT while the connection stands; a server that closed at
    // once could be gone before a slow client got that far.
    if (!c.quit)
        script.close();
    ScriptedPop3Server server(script);
    ProbePOPClient client;
    ConfigureAlice(client, server.port());
    client.OpenMailbox();
    // The old text must be gone after a refusal as well, for which the expected header is empty.
    std::string headers = "left over";
    bool read = true;
    EXPECT_EQ(ErrorOf([&] { read = client.ReadMessageHeader(7, headers); }), c.error);
    if (c.error == "no error") {
        EXPECT_EQ(read, c.read);
        // Compares inside EXPECT_TRUE so that a mismatch reports two sizes instead of printing up
        // to 64 KiB of header text.
        EXPECT_TRUE(headers == c.headers)
            << "kept " << headers.size() << " bytes, not the " << c.headers.size() << " expected";
    }
    Lines sent{"CAPA", "USER alice", "PASS secret", "STAT", "TOP 7 0"};
    if (c.quit)
        sent.push_back("QUIT");
    // The server may still be sending the rest of a long reply when the client's QUIT arrives.
    PumpUntil([&] { return server.transcript(0).size() >= sent.size(); }, c.quit ? 5000ms : 100ms);
    // Comparing the whole list also catches a surplus command that has arrived by now, which the
    // size test in the wait above lets through.
    EXPECT_EQ(server.transcript(0), sent);
}

// A line is 10 + 1000 + 2 = 1012 bytes, so 100 of them make 101200. A cut at 65536 bytes falls
// after 64 whole lines (64768 bytes) and 768 bytes into the next one.
std::string LongHeader(std::size_t lines)
{
    std::string text;
    for (std::size_t n = 0; n < lines; ++n)
        text += "X-Filler: " + std::string(1000, 'f') + "\r\n";
    return text;
}

// Three bytes a line, so that a header passes the limit through its number of lines and not
// through a long one; 40000 lines make 120000 bytes.
std::string ManyHeaderLines(std::size_t lines)
{
    std::string text;
    for (std::size_t n = 0; n < lines; ++n)
        text += "X\r\n";
    return text;
}

// Lines of 1 MiB each.
std::string ManyLongLines(std::size_t lines)
{
    // The line ends count as well: 16 lines come to 16 MiB and 32 bytes.
    std::string text;
    for (std::size_t n = 0; n < lines; ++n)
        text += std::string(1024 * 1024, 'l') + "\r\n";
    return text;
}

// In MoreLinesThanKept the 11 is the length of "From: a@b" with its CRLF. With 65536 bytes, 65525
// are left for three-byte lines: 21841 fit whole, and of the next one the "X" is kept without a
// line end. A line that alone exceeds the limit is different: nothing of it is kept, and nothing
// after it, as the missing X-After shows. The last three cases raise: the total size, a single
// line's size and a closed connection each have their own text.
INSTANTIATE_TEST_SUITE_P(
    Replies, MessageHeaderTest,
    ::testing::Values(
        HeaderCase{"HeaderAndBlankLine", "+OK\r\nFrom: a@b\r\nSubject: hi\r\n\r\n.\r\n", true,
                   "From: a@b\r\nSubject: hi\r\n", "no error"},
        HeaderCase{"FoldedLinesKept", "+OK\r\nSubject: one\r\n two\r\n\r\n.\r\n", true, "Subject: one\r\n two\r\n",
                   "no error"},
        HeaderCase{"BodyLinesDropped", "+OK\r\nSubject: hi\r\n\r\nbody\r\n..more\r\n.\r\n", true, "Subject: hi\r\n",
                   "no error"},
        HeaderCase{"NoBlankLine", "+OK\nSubject: hi\n.\n", true, "Subject: hi\r\n", "no error"},
        HeaderCase{"StuffedDotUndone", "+OK\r\n..X: y\r\n\r\n.\r\n", true, ".X: y\r\n", "no error"},
        HeaderCase{"Refused", "-ERR no TOP\r\n", false, "", "no error"},
        HeaderCase{"CutAt64KiB", "+OK\r\n" + LongHeader(100) + "\r\n.\r\n", true,
                   LongHeader(100).substr(0, TmsPOPClient::MostHeaderBytes), "no error"},
        // One message with a monstrous header must not stop the reading: what fits is kept, the rest is dropped.
        // Whole lines up to 64 KiB, and of the line that crosses it what fits.
        HeaderCase{"MoreLinesThanKept", "+OK\r\nFrom: a@b\r\n" + ManyHeaderLines(40000) + "\r\n.\r\n", true,
                   "From: a@b\r\n" + ManyHeaderLines((TmsPOPClient::MostHeaderBytes - 11) / 3) + "X", "no error"},
        HeaderCase{"LineOfMoreThan64KiB",
                   "+OK\r\nFrom: a@b\r\nSubject: " + std::string(100 * 1024, 's') + "\r\nX-After: 1\r\n\r\n.\r\n", true,
                   "From: a@b\r\n", "no error"},
        HeaderCase{"StuffedTerminatorInsideTheSkippedRest",
                   "+OK\r\nFrom: a@b\r\nX: " + std::string(70 * 1024, 'x') + "\r\n..\r\n.\r\n", true, "From: a@b\r\n",
                   "no error"},
        // Just past the bound at the last long line, so the server has sent all of it and reads the QUIT.
        HeaderCase{"ReplyBeyondItsBound", "+OK\r\nFrom: a@b\r\n" + ManyLongLines(16) + ".\r\n", false, "",
                   "The server's TOP reply does not end", true},
        HeaderCase{"LineBeyondTheReplysBound",
                   "+OK\r\nFrom: a@b\r\n" + std::string(TmsPOPClient::MostTopReplyBytes + 1, 'x') + "\r\n.\r\n", false,
                   "", "The server sent a line of more than 16384 KiB", true},
        HeaderCase{"ClosedInsideTheReply", "+OK\r\nSubject: hi\r\n", false, "", "The server closed the connection"}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// Guards the framing of the session: a header that is too big must still be read up to its closing
// dot. If part of it stayed unread, the next TOP would take those lines for its own answer.
TEST(MessageHeader, TheSessionGoesOnAfterAHeaderBeyondTheLimits)
{
    ServerScript script = LoggedIn("+OK 2 700");
    script.expect().sendRaw("+OK\r\nSubject: " + std::string(200 * 1024, 's') + "\r\n" + ManyHeaderLines(50000) +
                            ".\r\n");
    script.expect().sendRaw("+OK\r\nFrom: b@c\r\n\r\n.\r\n").reply("+OK bye");
    ScriptedPop3Server server(script);
    ProbePOPClient client;
    ConfigureAlice(client, server.port());
    client.OpenMailbox();
    std::string headers;
    ASSERT_TRUE(client.ReadMessageHeader(2, headers));
    // Nothing precedes the 200 KiB Subject line, and a line that long is dropped whole, so success
    // comes with an empty header.
    EXPECT_EQ(headers, "");
    ASSERT_TRUE(client.ReadMessageHeader(1, headers));
    EXPECT_EQ(headers, "From: b@c\r\n");
    EXPECT_EQ(ErrorOf([&] { client.CloseMailbox(); }), "no error");
    EXPECT_EQ(client.LongestLine(), TmsPOPClient::DefaultLongestLine) << "only the TOP reply may have longer lines";
    EXPECT_EQ(server.transcript(0), (Lines{"CAPA", "USER alice", "PASS secret", "STAT", "TOP 2 0", "TOP 1 0", "QUIT"}));
}

} // namespace
