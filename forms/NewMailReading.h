#pragma once

class TMailNotifier;
class TmsIMAPClient;
class TmsPOPClient;

// The part of a check that reads what is new, after a successful status exchange of the client: UIDL, then TOP for
// the newest new messages (at most TNewMail::MostShown; the first refusal ends the asking). What it finds waits in
// the notifier for its Announce.
// Throws what the client's ReadUniqueIds and ReadMessageHeader throw; then the notifier keeps nothing.
void ReadNewMail(TMailNotifier& notifier, int account, TmsPOPClient& client);
// The same after an IMAP client's STATUS: the unseen messages from the last check's UIDNEXT on are new, and the
// headers of the newest of them are read (EXAMINE, UID FETCH with BODY.PEEK). The folder's first check, or one
// after its UIDVALIDITY changed, records where it stands and finds nothing new.
// Throws what the client's ReadNewHeaders throws; then the notifier keeps nothing.
void ReadNewMail(TMailNotifier& notifier, int account, TmsIMAPClient& client);
