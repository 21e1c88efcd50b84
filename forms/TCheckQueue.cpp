#include "TCheckQueue.h"

#include "Exceptions.h"
#include "TApplication.h"

#include <algorithm>
#include <exception>

TCheckQueue::TCheckQueue(TCheck check, TPredicate stillWanted)
    : FCheck(std::move(check)), FStillWanted(std::move(stillWanted))
{
}

void TCheckQueue::Request(int account)
{
    Add(account, 0);
    Drain();
}

void TCheckQueue::RequestRound(const std::vector<int>& accounts)
{
    if (accounts.empty())
        return;
    const int round = ++FLastRound;
    for (int account : accounts)
        Add(account, round);
    Drain();
}

void TCheckQueue::Clear()
{
    FQueue.clear();
}

std::vector<int> TCheckQueue::Queued() const
{
    std::vector<int> accounts;
    for (const TEntry& entry : FQueue)
        accounts.push_back(entry.Account);
    return accounts;
}

void TCheckQueue::Add(int account, int round)
{
    if (account == FRunning)
        return;
    if (std::any_of(FQueue.begin(), FQueue.end(), [account](const TEntry& entry) { return entry.Account == account; }))
        return;
    // A round asks again whether each account is still active when its turn comes, as a check asked for alone
    // does once it had to wait.
    FQueue.push_back({account, round, FRunning != 0 || round != 0});
}

void TCheckQueue::Drain()
{
    // Whoever finds no check running runs the queue; a request made inside a check's wait only adds to it. While
    // an error box of the previous check is open no check runs, so a request made there runs the queue itself.
    while (FRunning == 0 && !FQueue.empty()) {
        const TEntry entry = FQueue.front();
        FQueue.pop_front();
        if (entry.Waited && FStillWanted && !FStillWanted(entry.Account))
            continue;
        std::exception_ptr error;
        FRunning = entry.Account;
        try {
            FCheck(entry.Account);
        } catch (const EWaitCancelled&) {
            FRunning = 0;
            FQueue.clear();
            return;
        } catch (...) {
            error = std::current_exception();
        }
        FRunning = 0;
        if (!error)
            continue;
        if (entry.Round != 0) {
            FQueue.erase(std::remove_if(FQueue.begin(), FQueue.end(),
                                        [&entry](const TEntry& other) { return other.Round == entry.Round; }),
                         FQueue.end());
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& reported) {
            TApplication::HandleException(reported);
        } catch (...) {
            TApplication::HandleUnknownException();
        }
    }
}
