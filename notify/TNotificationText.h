#pragma once

#include "TMailHeader.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct TNotificationText {
    QString Summary;
    QStringList Lines;
    bool operator==(const TNotificationText&) const = default;
};

// The notification of `count` new messages of an account: summary "<account>: N new message(s)", and a body of one
// line "From — Subject" for each of the newest TNewMail::MostShown, "and K more" for the new messages without a
// line. `newestFirst` holds the headers read, newest first; the messages after them (a server that refused TOP)
// read as a header without sender and subject. A missing sender reads "Unknown sender", a missing subject
// "(no subject)"; long ones are cut with an ellipsis.
TNotificationText MakeNotificationText(const QString& account, std::int64_t count,
                                       const std::vector<TMailHeader>& newestFirst);
