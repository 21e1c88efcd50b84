#pragma once

#include "AccountArray.h"
#include "TStatusTable.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

// What the tray says about the accounts, without any widget: the messages announced since the user last looked
// (the badge), whether an active account's last check failed (the error mark), and one tooltip line per active
// account. The status table is the only store of the checks' results: an account is active when its "Status"
// cell says "Active", and its last check failed when "Last Login" holds an error instead of the time the check
// began.
class TTrayAccounts {
public:
    // Text for an account's second tooltip line (empty: none), asked whenever the lines are made.
    using TExtraText = std::function<QString(int account)>;

    explicit TTrayAccounts(const TStatusTable* table = nullptr) : FTable(table) {}

    void SetTable(const TStatusTable* table) { FTable = table; }
    const TStatusTable* Table() const { return FTable; }

    QString Name(int account) const { return FNames[account]; }
    void SetName(int account, const QString& name) { FNames[account] = name; }

    // Adds what a notification announced for the account; counts of 0 or less change nothing.
    void AddAnnounced(int account, int count);
    // The user looked: nothing is new any more.
    void Looked();
    int Announced(int account) const { return FAnnounced[account]; }
    // All accounts' announced messages together.
    int Badge() const;

    bool Active(int account) const;
    bool Failed(int account) const;
    // Some active account's last check failed.
    bool AnyFailed() const;

    // One line per active account: "name: N new, M in all" or "name: " and the error; then the extra text, if
    // any, as "name: " and the text. Each line is made safe and short by Line().
    // With no active account: EmptyText alone, when set (shown whole).
    QStringList Lines() const;
    TExtraText ExtraText;
    // A word added to an account's "N new, M in all" (how its mail arrives: "push" or "polled"); empty: none.
    TExtraText DeliveryText;
    // What a failed account's line says in place of its "Last Login" cell, when it gives a text.
    TExtraText ProblemText;
    QString EmptyText;

    // Whether a "Last Login" cell holds an error: anything but "-" (never checked) and the start time
    // "mm/dd/yyyy hh:nn:ss".
    static bool IsError(const std::string& lastLogin);
    // "name: text" on one line: control and direction-changing characters become blanks, runs of blanks one,
    // and a line longer than the tray's hint ends in an ellipsis at that length.
    static QString Line(const QString& name, const QString& text);

private:
    QPointer<const TStatusTable> FTable;
    TAccountArray<QString> FNames;
    TAccountArray<int> FAnnounced{};
};
