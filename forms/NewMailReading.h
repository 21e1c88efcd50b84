#pragma once

class TMailNotifier;
class TmsIMAPClient;
class TmsPOPClient;

// The part of a check that reads what is new, after a successful status exchange of the client: UIDL, then TOP for
// the newest new messages (at most TNewMail::MostShown; the first refusal ends the asking). What it finds waits in
// the notifier for its Announce. A failure of either ends the session (the client's reading does) without touching
// what the status said: a failed listing leaves the store as the last check left it, a failed header leaves the
// messages found new with what was read of their headers, so that they are announced and count as seen. The
// failure goes to the notifier's ReadFailure of the account, which a successful reading clears.
// Returns whether the session still stands (for the check's QUIT). Throws only EWaitCancelled.
bool ReadNewMail(TMailNotifier& notifier, int account, TmsPOPClient& client);
// The same after an IMAP client's STATUS: the unseen messages from the last check's UIDNEXT on are new, and the
// headers of the newest of them are read (EXAMINE, UID FETCH with BODY.PEEK). The folder's first check, or one
// after its UIDVALIDITY changed, records where it stands and finds nothing new. A failure of the reading ends the
// session and is kept as ReadFailure; the notifier then keeps nothing. Returns whether the session still stands.
// Throws only EWaitCancelled.
bool ReadNewMail(TMailNotifier& notifier, int account, TmsIMAPClient& client);
