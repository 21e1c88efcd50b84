#pragma once

class TMailNotifier;
class TmsPOPClient;

// The part of a check that reads what is new, after a successful status exchange of the client: UIDL, then TOP for
// the newest new messages (at most TNewMail::MostShown; the first refusal ends the asking). What it finds waits in
// the notifier for its Announce.
// Throws what the client's ReadUniqueIds and ReadMessageHeader throw; then the notifier keeps nothing.
void ReadNewMail(TMailNotifier& notifier, int account, TmsPOPClient& client);
