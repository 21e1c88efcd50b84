/*
 * Checks what a mail session leaves in its transcript: login secrets and message header lines are
 * replaced, the rest stays readable. The first two tests feed lines straight into a
 * TCheckTranscript through Sent and Received, between Begin and End, and compare Lines with the
 * expected text. The last one runs a real TmsPOPClient against a scripted server and compares
 * three records of one session: the log file, the transcript in memory and what the server
 * received. Time stamps are checked for their form and cut off first, since they differ from run
 * to run.
 */
#include "TCheckTranscript.h"

#include "ScriptedPop3Server.h"
#include "TProtocolLog.h"
#include "TempDir.h"
#include "TmsPOPClient.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

// The lines without their time stamps.
QStringList Untimed(const QStringList& lines)
{
    // Static, so the pattern is compiled once and not for each list. The anchor ties it to the
    // start of the line, so a time inside the text itself stays.
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    QStringList untimed;
    for (const QString& line : lines) {
        // A line without a stamp fails the test but is still passed on, so the comparison that
        // follows shows the whole list.
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
        // Removing works in place, hence the copy of the constant line.
        untimed << QString(line).remove(stamp);
    }
    return untimed;
}

// One exchange in both directions and the transcript expected of it, without the line that Begin
// writes.
struct TRedactionCase {
    const char* Name;
    // ">" a line sent, "<" a line received.
    std::vector<std::string> Exchange;
    QStringList Shown;
};

TEST(TCheckTranscriptTest, SecretsAndHeadersNeverGetIntoTheTranscript)
{
    // Several cases depend on earlier lines of the same exchange. After AUTH PLAIN both the
    // challenge and the answer are hidden, even though the challenge "+ " is empty, and STAT shows
    // again once +OK has come. A password once sent is also hidden where it turns up later: "pw"
    // from the LOGIN line becomes [redacted] in "SELECT pw". After TOP 3 0 the From line, the
    // Subject line and the blank line make the count of 3, while a refused TOP has nothing to
    // count.
    const TRedactionCase cases[] = {
        {"UserAndPass",
         {">USER alice", "<+OK", ">PASS s3cr3t pw", "<+OK Logged in."},
         {"C: USER alice", "S: +OK", "C: PASS [redacted]", "S: +OK Logged in."}},
        {"APasswordTheServerRepeats",
         {">PASS hunter2", "<-ERR [AUTH] no such password: hunter2", ">QUIT"},
         {"C: PASS [redacted]", "S: -ERR [AUTH] no such password: [redacted]", "C: QUIT"}},
        {"AuthWithChallenges",
         {">AUTH PLAIN", "<+ ", ">AGFsaWNlAHNlY3JldA==", "<+OK", ">STAT"},
         {"C: AUTH PLAIN", "S: + [redacted]", "C: [redacted]", "S: +OK", "C: STAT"}},
        {"AuthWithInitialResponse",
         {">AUTH PLAIN AGFsaWNlAHNlY3JldA==", "<+OK"},
         {"C: AUTH PLAIN [redacted]", "S: +OK"}},
        {"Apop", {">APOP alice c4c9334bac560ecc979e58001b3e22fb"}, {"C: APOP alice [redacted]"}},
        {"ImapLogin",
         {">a1 LOGIN alice \"pw\"", "<a1 OK", ">a2 SELECT pw"},
         {"C: a1 LOGIN [redacted]", "S: a1 OK", "C: a2 SELECT [redacted]"}},
        {"TopHeaderLines",
         {">TOP 3 0", "<+OK", "<From: Ann <ann@example.org>", "<Subject: private", "<", "<.", ">QUIT"},
         {"C: TOP 3 0", "S: +OK", "S: [3 header line(s) redacted]", "S: .", "C: QUIT"}},
        {"TopRefused", {">TOP 3 0", "<-ERR no", ">QUIT"}, {"C: TOP 3 0", "S: -ERR no", "C: QUIT"}},
        {"UnprintableBytes", {"<+OK \x1b[2J\xff"}, {"S: +OK \\x1b[2J\\xff"}},
    };
    for (const TRedactionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh transcript for each case, because a password remembered from one case would be
        // hidden in the next as well.
        TCheckTranscript transcript;
        transcript.Begin("test");
        for (const std::string& line : c.Exchange) {
            if (line[0] == '>')
                transcript.Sent(line.substr(1));
            else
                transcript.Received(line.substr(1));
        }
        QStringList shown = Untimed(transcript.Lines());
        // Fatal, because removeFirst below needs a list that is not empty.
        ASSERT_FALSE(shown.isEmpty());
        // Drops the "=== test" line that Begin wrote.
        shown.removeFirst();
        EXPECT_EQ(shown, c.Shown);
    }
}

TEST(TCheckTranscriptTest, ANewCheckStartsAFreshTranscriptAndAnOverlongOneIsCounted)
{
    TCheckTranscript transcript;
    transcript.Begin("first");
    transcript.Sent("PASS one");
    transcript.Begin("second");
    transcript.Received("+OK one");
    // "one" was the password of the first check. It stays readable here, which shows that Begin
    // forgets the secrets along with the lines.
    EXPECT_EQ(Untimed(transcript.Lines()), (QStringList{"=== second", "S: +OK one"})) << "the secret was that check's";
    // With the two lines already there and the one from End, MostLines + 8 lines go in, yet the
    // list must stay at MostLines.
    for (int i = 0; i < TCheckTranscript::MostLines + 5; ++i)
        transcript.Received("+OK");
    transcript.End("done");
    const QStringList lines = Untimed(transcript.Lines());
    EXPECT_EQ(lines.size(), TCheckTranscript::MostLines);
}

TEST(TCheckTranscriptTest, ACheckAgainstTheScriptedServerLeavesTheExpectedLogWithoutThePassword)
{
    const testsupport::TempDir dir;
    const std::string logFile = dir.file("corvanta.log");
    QString error;
    ASSERT_TRUE(TProtocolLog::Instance().OpenFile(QString::fromStdString(logFile), &error)) << error.toStdString();
    const std::string password = "Tr0ub4dor&3";
    // The password is also planted in the Subject line, so it could reach the log by way of the
    // server's reply as well as by the PASS command.
    ScriptedPop3Server server(ServerScript::mailbox(
        {.stat = "+OK 1 120", .top = "+OK\r\nFrom: ann@example.org\r\nSubject: " + password + "?\r\n\r\n."}));

    TCheckTranscript& transcript = TProtocolLog::Instance().Account(2);
    TmsPOPClient client;
    client.SetHost("127.0.0.1");
    // The cast keeps the 16 bits of the port: 50000, for example, goes in as -15536.
    client.SetPort(static_cast<std::int16_t>(server.port()));
    client.SetUserName("alice");
    client.SetPassword(password);
    client.SetTimeOut(10);
    client.SetTranscript(&transcript);
    transcript.Begin("Home: check of 127.0.0.1:" + QString::number(server.port()));
    client.OpenMailbox();
    std::string header;
    // Fatal on failure, since without the header reply the expected log below makes no sense.
    ASSERT_TRUE(client.ReadMessageHeader(1, header));
    client.CloseMailbox();
    transcript.End("done");
    // The log object is shared by the whole process, so it is pointed at another file before the
    // first one is read back.
    TProtocolLog::Instance().OpenFile(QString::fromStdString(dir.file("after.log")), &error);

    std::ifstream in(logFile, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    const QStringList lines = Untimed(QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    const QString port = QString::number(server.port());
    // The exact list also fixes the order and the lines around the session. CAPA is refused by the
    // script and the login goes on with USER. The 3 hidden lines are From, Subject and the blank
    // line that ends the header.
    EXPECT_EQ(lines,
              (QStringList{"=== Home: check of 127.0.0.1:" + port, "# connected to 127.0.0.1:" + port + " (127.0.0.1)",
                           "S: +OK POP3 server ready", "C: CAPA", "S: -ERR unknown command", "C: USER alice", "S: +OK",
                           "C: PASS [redacted]", "S: +OK", "C: STAT", "S: +OK 1 120", "C: TOP 1 0", "S: +OK",
                           "S: [3 header line(s) redacted]", "S: .", "C: QUIT", "S: +OK bye", "=== done"}));
    EXPECT_EQ(Untimed(transcript.Lines()), lines) << "the same lines stay for Mailbox Info's copy";
    const std::vector<std::string> sent = server.transcript(0);
    // Guards against a false pass: the log could also be free of the password because the client
    // had sent the redacted text.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "PASS " + password), sent.end()) << "what went out is the password";
}

} // namespace
