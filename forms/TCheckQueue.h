#pragma once

#include <deque>
#include <functional>
#include <vector>

// Runs the checks one at a time. A check asked for while another one waits on the network is queued, at most once
// per account, and runs when the running one has ended, in the order asked; so no check ever runs inside the wait
// of another, where its own waits would stall the other's reading.
//
// A check asked for while none runs is run at once, before the call returns, followed by everything queued
// meanwhile. An error a check lets through is reported through the application's central handler and the next
// queued check runs; when the check belonged to a round (Check now, the start-up check), the round's accounts not
// yet checked are dropped first. A close of the program (EWaitCancelled) drops everything.
class TCheckQueue {
public:
    using TCheck = std::function<void(int account)>;
    using TPredicate = std::function<bool(int account)>;

    // `check` runs one account's check; `stillWanted` says whether a queued check is still to run when its turn
    // comes (its account may have been made inactive meanwhile).
    TCheckQueue(TCheck check, TPredicate stillWanted);

    // One check of the account: nothing when it is running or queued already.
    void Request(int account);
    // The accounts in this order, as one round.
    void RequestRound(const std::vector<int>& accounts);
    // Drops every queued check; the running one ends on its own.
    void Clear();

    // The account being checked, 0 for none.
    int Running() const { return FRunning; }
    // The accounts waiting for their turn, in order.
    std::vector<int> Queued() const;

private:
    struct TEntry {
        int Account;
        int Round;   // 0: asked for alone
        bool Waited; // queued behind a running check, or part of a round
    };

    void Add(int account, int round);
    void Drain();

    TCheck FCheck;
    TPredicate FStillWanted;
    std::deque<TEntry> FQueue;
    int FRunning = 0;
    int FLastRound = 0;
};
