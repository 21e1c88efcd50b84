/*
 * Runs one test check of an account and tells it step by step in words. Run picks an IMAP or POP3
 * client and hands it to RunWith, which sets it up, opens and closes the mailbox and turns an
 * error into a TCheckProblem. This object is also the client's transcript: its callbacks pass each
 * event to the log, if there is one, and make further steps of it. For POP3, a reply is understood
 * by the command that Sent noted before it.
 */
#include "TAccountProbe.h"

#include "Exceptions.h"
#include "MsErrors.h"
#include "TApplication.h"
#include "TlsFingerprint.h"
#include "TmsIMAPClient.h"
#include "TmsPOPClient.h"

#include <QScopeGuard>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The command word in upper case: "pass secret" gives "PASS". A line without a space is taken
// whole, since find then returns npos.
std::string FirstWord(const std::string& line)
{
    std::string word = line.substr(0, line.find(' '));
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

} // namespace

TAccountProbe::TAccountProbe(TStep step, TmsTranscript* log) : FStep(std::move(step)), FLog(log) {}

std::optional<TCheckProblem> TAccountProbe::Run(const TProbeAccount& account)
{
    // Cleared before the client exists, so that a cancelled earlier test does not colour this one.
    FCancelled = false;
    FImap = account.Imap;
    if (account.Imap) {
        TmsIMAPClient client;
        client.SetFolder(account.Folder);
        return RunWith(client, account);
    }
    TmsPOPClient client;
    return RunWith(client, account);
}

template <class TClient>
std::optional<TCheckProblem> TAccountProbe::RunWith(TClient& client, const TProbeAccount& account)
{
    client.SetHost(account.Host);
    // The client takes a signed 16-bit port: 50000 goes in as -15536, and the cast to uint16_t in
    // the error handler below brings 50000 back.
    client.SetPort(static_cast<std::int16_t>(account.Port));
    client.SetUserName(account.UserName);
    client.SetPassword(account.Password);
    client.SetTlsMode(account.Mode);
    // The form the field holds may be a pasted text; the client takes the fingerprint alone.
    if (const auto fingerprint = FindSha256Fingerprint(account.CertFingerprint))
        client.SetCertFingerprint(FormatSha256Fingerprint(*fingerprint));
    else
        client.SetCertFingerprint(account.CertFingerprint);
    client.SetTimeOut(account.TimeOut);
    client.SetTranscript(this);
    FClient = &client;
    // FClient points to a local object of Run, so it is cleared on every way out, exceptions
    // included; a late Cancel then finds nullptr.
    const auto running = qScopeGuard([this] { FClient = nullptr; });
    // An empty last command is what makes the first "+OK" count as the greeting.
    FLastCommand.clear();
    FInCapabilities = false;
    FCapabilities.clear();

    FStep(TAccountProbe::tr("Connecting to %1 ...").arg(TCheckProblem::Place(account.Host, account.Port)), false);
    try {
        client.OpenMailbox();
        if (FImap)
            FStep(TAccountProbe::tr("Login accepted."), false);
        // The plural form of tr takes an int, so a count above INT32_MAX is shown as INT32_MAX. A
        // negative total size leaves the octets out.
        FStep((FImap ? TAccountProbe::tr("Folder %1: ").arg(Utf8(account.Folder)) : QString()) +
                  TAccountProbe::tr("Mailbox: %n message(s)", nullptr,
                                    static_cast<int>(std::min<std::int64_t>(client.MessageCount(), INT32_MAX))) +
                  (client.TotalSize() < 0 ? QString() : TAccountProbe::tr(", %1 octets").arg(client.TotalSize())),
              false);
        client.CloseMailbox();
        FStep(TAccountProbe::tr("Logged out. The account works."), false);
        return std::nullopt;
    } catch (const EWaitCancelled&) {
        // Waits also end when the program closes, and that wins over Cancel: the exception goes on
        // to the caller. A cancelled test returns no problem, just as a successful one does, so
        // callers need Cancelled() to tell them apart.
        if (!FCancelled || TApplication::WaitsCancelled())
            throw;
        FStep(TAccountProbe::tr("Test cancelled."), true);
        return std::nullopt;
    } catch (const std::exception& error) {
        const TCheckProblem problem =
            TCheckProblem::FromError(error, client.Host(), static_cast<std::uint16_t>(client.Port()), account.Mode);
        FStep(TAccountProbe::tr("Failed: %1").arg(problem.Text()), true);
        if (const QString hint = problem.Hint(); !hint.isEmpty())
            FStep(TAccountProbe::tr("Hint: %1").arg(hint), true);
        return problem;
    }
}

void TAccountProbe::Cancel()
{
    if (FClient == nullptr)
        return;
    // Set before the waits are ended, because the handler in RunWith reads it to recognise a
    // cancelled test.
    FCancelled = true;
    FClient->CancelWaits();
}

void TAccountProbe::Connected(const std::string& host, int port, const std::string& address)
{
    if (FLog)
        FLog->Connected(host, port, address);
    FStep(tr("Connected to %1 (%2).").arg(TCheckProblem::Place(host, port), Utf8(address)), false);
}

void TAccountProbe::Secured(const TmsTlsFacts& facts)
{
    if (FLog)
        FLog->Secured(facts);
    QString trust;
    switch (facts.Trust) {
    case TmsTrust::TrustStore:
        trust = tr("trusted: issued for this server by an authority the system trusts");
        break;
    case TmsTrust::Pinned:
        trust = tr("trusted: it is the certificate this account trusts");
        break;
    case TmsTrust::Resumed:
        trust = tr("an earlier session was resumed");
        break;
    }
    FStep(tr("TLS: %1 (%2), certificate %3.").arg(Utf8(facts.Version), Utf8(facts.Cipher), trust), false);
    if (facts.Certificate)
        FStep(tr("Certificate: %1, issued by %2, valid until %3.")
                  .arg(Utf8(facts.Certificate->Subject), Utf8(facts.Certificate->Issuer),
                       Utf8(facts.Certificate->NotAfter)),
              false);
}

void TAccountProbe::Sent(const std::string& line)
{
    if (FLog)
        FLog->Sent(line);
    // Kept without its arguments until Received has dealt with the reply.
    FLastCommand = FirstWord(line);
}

void TAccountProbe::Received(const std::string& line)
{
    if (FLog)
        FLog->Received(line);
    // The steps of an IMAP exchange are told from its results; its lines are tagged, not POP3's.
    if (FImap)
        return;
    // The "+OK" to CAPA opens a list that ends with a lone ".": the lines "TOP", "UIDL", "." give
    // "Server capabilities: TOP, UIDL".
    if (FInCapabilities) {
        if (line != ".") {
            FCapabilities << Utf8(line).trimmed();
            return;
        }
        FInCapabilities = false;
        FStep(tr("Server capabilities: %1").arg(FCapabilities.join(QStringLiteral(", "))), false);
        return;
    }
    // True just for a reply that begins with "+OK". A negative reply to STLS or PASS makes no step
    // here, nor does the "+OK" to USER.
    const bool positive = line.rfind("+OK", 0) == 0;
    if (FLastCommand.empty() && positive) {
        FStep(tr("Greeting: %1").arg(TCheckProblem::ServerWords(line)), false);
    } else if (FLastCommand == "CAPA") {
        if (positive)
            FInCapabilities = true;
        else
            FStep(tr("The server lists no capabilities (it does not know CAPA)."), false);
    } else if (FLastCommand == "STLS" && positive) {
        FStep(tr("STARTTLS accepted."), false);
    } else if (FLastCommand == "PASS" && positive) {
        const QString words = TCheckProblem::ServerWords(line);
        FStep(words.isEmpty() ? tr("Login accepted.") : tr("Login accepted: %1").arg(words), false);
    }
    FLastCommand.clear();
}
