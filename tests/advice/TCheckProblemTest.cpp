/*
 * Pins down how an exception from a mail check becomes something a user can read: a kind, a text,
 * a hint and, for certificates, the data behind them. The first test runs a table in which each
 * row throws an error, and the loop catches it and compares the problem that FromError builds. The
 * second follows certificate data out of a temporary exception. The last passes raw replies and an
 * address straight to the static helpers.
 */
#include "TCheckProblem.h"

#include "MsErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct TProblemCase {
    const char* Name;
    // Throws the error instead of returning it, so that the loop catches each one with its own
    // derived type; stored by value as std::exception it would be sliced and the rows would look
    // alike.
    std::function<void()> Raise;
    int Port;
    TmsTlsMode Mode;
    TCheckProblem::TKind Kind;
    QString Text;
    // A word the hint must hold; empty: no hint.
    QString HintHolds;
};

TmsCertificateInfo SomeCertificate()
{
    TmsCertificateInfo info;
    info.Subject = "CN=localhost";
    info.Issuer = "CN=localhost";
    info.Fingerprint[0] = 0xAB;
    return info;
}

TEST(TCheckProblemTest, SaysWhereAConnectionFailedAndWhatTheServerSaidInItsOwnWords)
{
    using K = TCheckProblem::TKind;
    const TProblemCase cases[] = {
        {"Refused", [] { throw EWinsockError("[10061] Connection refused"); }, 110, TmsTlsMode::None, K::Connection,
         "mail.example.org:110: Connection refused", "port"},
        {"NoSuchHost", [] { throw EWinsockError("[11001] Host not found"); }, 110, TmsTlsMode::None, K::Connection,
         "mail.example.org:110: Host not found", "server name"},
        {"TimedOut", [] { throw EmsTimedOutError(); }, 995, TmsTlsMode::Implicit, K::TimedOut,
         "mail.example.org:995: no answer in time", "security"},
        {"TlsOnThePlainPort",
         [] {
             throw EmsTlsError(
                 "the server answered in plain text, not in TLS; check the port and the security setting");
         },
         110, TmsTlsMode::Implicit, K::Tls,
         "mail.example.org:110: TLS: the server answered in plain text, not in TLS; check the port and the security "
         "setting",
         "STARTTLS"},
        {"NotTrusted",
         [] { throw EmsCertificateError("the server's certificate was not accepted", SomeCertificate(), {}); }, 995,
         TmsTlsMode::Implicit, K::Certificate, "mail.example.org:995: the server's certificate is not trusted",
         "trust"},
        {"Changed",
         [] {
             // Port, mode and certificate are those of the row before; only the third argument
             // differs, a fingerprint here and {} there, and that moves the expected kind from
             // Certificate to CertificateChanged.
             throw EmsCertificateError("the server's certificate was not accepted", SomeCertificate(),
                                       TSha256Fingerprint{});
         },
         995, TmsTlsMode::Implicit, K::CertificateChanged, "mail.example.org:995: The server's certificate has changed",
         "renewed"},
        {"LoginRefused", [] { throw EmsLoginRefusedError("-ERR [AUTH] Authentication failed."); }, 110,
         TmsTlsMode::None, K::LoginRefused, "Login refused: Authentication failed.", "password"},
        {"LoginRefusedWithoutWords", [] { throw EmsLoginRefusedError("-ERR"); }, 110, TmsTlsMode::None, K::LoginRefused,
         "Login refused", "password"},
        {"ServerReply", [] { throw EmsServerError("-ERR [SYS/TEMP] Try again later"); }, 110, TmsTlsMode::None,
         K::Server, "The server said: Try again later", ""},
        {"NoStls", [] { throw EmsServerError("Server refused STLS: -ERR Unknown command"); }, 110, TmsTlsMode::StartTls,
         K::Server, "The server said: Server refused STLS: Unknown command", "995"},
        {"ClosedWithoutReply", [] { throw EmsServerError("The server closed the connection"); }, 110, TmsTlsMode::None,
         K::Server, "The server said: The server closed the connection", ""},
        {"ASetting", [] { throw EmsInvalidTextError("Password contains a line break"); }, 110, TmsTlsMode::None,
         K::Other, "Password contains a line break", ""},
    };
    for (const TProblemCase& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            c.Raise();
            FAIL() << "nothing raised";
        } catch (const std::exception& error) {
            const TCheckProblem problem = TCheckProblem::FromError(error, "mail.example.org", c.Port, c.Mode);
            EXPECT_EQ(problem.Kind(), c.Kind);
            EXPECT_EQ(problem.Text(), c.Text);
            // An empty HintHolds needs its own branch: contains() with an empty string is true for
            // every hint and would check nothing.
            if (c.HintHolds.isEmpty())
                EXPECT_TRUE(problem.Hint().isEmpty()) << problem.Hint().toStdString();
            else
                EXPECT_TRUE(problem.Hint().contains(c.HintHolds)) << problem.Hint().toStdString();
            // Message() has to equal the exception's whole text, so "[10061]" stays here although
            // Text() drops it.
            EXPECT_EQ(problem.Message(), dynamic_cast<const Exception&>(error).Message()) << "the cell's text stays";
        }
    }
}

TEST(TCheckProblemTest, TheCertificateNotAcceptedTravelsWithTheProblem)
{
    const TSha256Fingerprint pinned{1, 2, 3};
    // The exception is a temporary that is gone after this statement, so the checks below read
    // what the problem kept for itself.
    const TCheckProblem problem = TCheckProblem::FromError(
        EmsCertificateError("the server's certificate was not accepted", SomeCertificate(), pinned), "localhost", 995,
        TmsTlsMode::Implicit);
    ASSERT_TRUE(problem.Certificate());
    EXPECT_EQ(problem.Certificate()->Subject, "CN=localhost");
    EXPECT_EQ(problem.Certificate()->Fingerprint, SomeCertificate().Fingerprint);
    EXPECT_EQ(problem.Pinned(), pinned);
}

TEST(TCheckProblemTest, ServerWordsLoseOnlyTheIndicatorAndTheResponseCode)
{
    // The indicator counts in either case and also in mid-text, but only as a whole word, so
    // "-ERRATIC" stays. A bracketed code goes only when it follows the indicator: "[AUTH]" is
    // dropped, "[x]" is kept.
    const struct {
        const char* Reply;
        const char* Words;
    } cases[] = {
        {"-ERR [AUTH] Authentication failed.", "Authentication failed."},
        {"-ERR Invalid password", "Invalid password"},
        {"-err [IN-USE] mailbox locked", "mailbox locked"},
        {"-ERR", ""},
        {"-ERRATIC server", "-ERRATIC server"},
        {"Server refused STLS: -ERR no", "Server refused STLS: no"},
        {"No indicator [x] here", "No indicator [x] here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reply);
        EXPECT_EQ(TCheckProblem::ServerWords(c.Reply), QString::fromUtf8(c.Words));
    }
    // Without the brackets the port would read as one more group of the IPv6 address.
    EXPECT_EQ(TCheckProblem::Place("::1", 995), QStringLiteral("[::1]:995"));
}

} // namespace
