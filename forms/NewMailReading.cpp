/*
 * Finds which messages are new after a mail check and collects their decoded headers for the
 * notifier. Both overloads build a key identifying the mailbox, let the notifier compare it with
 * what it remembers, read the headers of the newest messages and hand the finding back through
 * Keep. The client must already hold the results of its status exchange, since counts and UID
 * values are taken from it.
 */
#include "NewMailReading.h"

#include "Exceptions.h"
#include "TApplication.h"
#include "TMailHeader.h"
#include "TMailNotifier.h"
#include "TmsIMAPClient.h"
#include "TmsPOPClient.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

QString FailureText(const std::exception& error)
{
    // The program's own exceptions carry their text in Message(); what() serves the rest.
    const auto* own = dynamic_cast<const Exception*>(&error);
    return QString::fromStdString(own != nullptr ? own->Message() : std::string(error.what()));
}

} // namespace

bool ReadNewMail(TMailNotifier& notifier, int account, TmsPOPClient& client)
{
    const TSeenAccount key{client.Host(), static_cast<std::uint16_t>(client.Port()), client.UserName()};
    // Each id is hashed as its line is read: a long listing never holds the ids' text.
    std::optional<std::vector<TListedId>> ids(std::in_place);
    // The count comes from the server, so it is clamped before memory is set aside: -1 reserves
    // nothing, and a huge number no more than the listing limit.
    ids->reserve(
        static_cast<std::size_t>(std::clamp<std::int64_t>(client.MessageCount(), 0, TmsPOPClient::MostListedMessages)));
    try {
        if (!client.ReadUniqueIds([&ids](std::int64_t number, std::string_view id) {
                ids->push_back({number, TSeenDigest(id)});
            }))
            ids.reset();
    } catch (const EWaitCancelled&) {
        // Caught ahead of the general handler, so that a cancelled wait reaches the caller instead
        // of being recorded as a read failure.
        throw;
    } catch (const std::exception& error) {
        notifier.Drop(account);
        notifier.SetReadFailure(account, FailureText(error));
        return false;
    }
    TMailNotifier::TFinding found = notifier.Find(account, key, client.MessageCount(), ids);
    // The list is no longer needed, so its memory is released before the header reads wait on the
    // network.
    ids.reset();
    bool stands = true;
    for (const std::int64_t number : found.NewMail.Newest) {
        std::string header;
        try {
            // A refusal ends the loop but not the session: stands remains true and the headers
            // read so far are kept.
            if (!client.ReadMessageHeader(number, header))
                break;
        } catch (const EWaitCancelled&) {
            throw;
        } catch (const std::exception& error) {
            found.HeaderFailure = FailureText(error);
            stands = false;
            break;
        }
        found.Headers.push_back(DecodeMailHeader(header));
    }
    // Must precede Keep, which is given found by move. An empty HeaderFailure clears an earlier
    // failure.
    notifier.SetReadFailure(account, found.HeaderFailure);
    notifier.Keep(account, std::move(found));
    return stands;
}

bool ReadNewMail(TMailNotifier& notifier, int account, TmsIMAPClient& client)
{
    // An empty folder counts as INBOX, so both spellings share one remembered state.
    const TSeenAccount key{client.Host(), static_cast<std::uint16_t>(client.Port()), client.UserName(),
                           client.Folder().empty() ? std::string("INBOX") : client.Folder()};
    std::optional<std::uint32_t> first;
    TMailNotifier::TFinding found =
        notifier.FindImap(account, key, client.MessageCount(), {client.UidValidity(), client.UidNext()}, first);
    // Without a first UID there is nothing to fetch, yet the finding is still kept below.
    if (first) {
        std::vector<TImapHeader> headers;
        try {
            client.ReadNewHeaders(*first, TNewMail::MostShown, found.NewMail.Count, headers);
        } catch (const EWaitCancelled&) {
            throw;
        } catch (const std::exception& error) {
            // Unlike a failed POP header, a failure here discards the whole finding: the function
            // returns before Keep.
            notifier.Drop(account);
            notifier.SetReadFailure(account, FailureText(error));
            return false;
        }
        for (const TImapHeader& header : headers)
            found.Headers.push_back(DecodeMailHeader(header.Header));
    }
    notifier.SetReadFailure(account, QString());
    notifier.Keep(account, std::move(found));
    return true;
}
