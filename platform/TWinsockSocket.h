#pragma once

#include "Winsock.h"

#include <QObject>

#include <memory>

class QSocketNotifier;

// One socket of the built-in socket library (private to it): its connection state and the notifications that
// WSAAsyncSelect asked for. Notifications follow Winsock's re-enabling rules, so a descriptor that stays readable or
// writable never makes a notifier fire over and over: FD_READ waits for the next recv, FD_WRITE for a send that
// would block, FD_CONNECT and FD_CLOSE come once. FD_OOB is never posted: nothing here sends urgent data.
class TWinsockSocket : public QObject {
public:
    explicit TWinsockSocket(SOCKET handle);
    // Removes the notifiers; the descriptor is closed by the caller afterwards.
    ~TWinsockSocket() override;

    SOCKET Handle() const { return FHandle; }
    // Switches O_NONBLOCK, with a system call only when it changes. False when that call fails (errno set).
    bool SetNonBlocking(bool on);
    bool NonBlocking() const { return FNonBlocking; }
    bool Selecting() const { return FEvents != 0; }

    // Returns 0 or a Winsock error number. events = 0 cancels every notification.
    int Select(HWND window, UINT message, long events);

    // A non-blocking connect is on its way; a blocking one has succeeded.
    void ConnectStarted();
    void ConnectDone();

    // recv was called: FD_READ may come again. Returns the error that a notification took from the descriptor
    // (a reset seen while telling data from end of stream), once; 0 when none.
    int RecvCalled();
    // send would have blocked: FD_WRITE comes when there is room again.
    void SendWouldBlock();

private:
    void Readable();
    // The error the descriptor holds (taking it); a reset when it holds none.
    int PendingSocketError() const;
    enum { EndNone, EndClosed, EndError };
    // For a readable descriptor with nothing waiting: whether the peer closed, or the connection failed.
    int EndOfStream() const;
    void Writable();
    void Post(long event, int error);
    void Update();

    SOCKET FHandle;
    HWND FWindow = 0;
    UINT FMessage = 0;
    long FEvents = 0;

    bool FConnecting = false;
    bool FConnected = false;
    bool FReadReported = false; // data was seen; nothing more until the next recv
    bool FReadQuiet = false;    // and it was seen again before that recv: the read notifier is off until then
    bool FNonBlocking = false;  // the descriptor's O_NONBLOCK, kept here so that setting it again costs no call
    bool FEndReported = false;  // end of stream or reset was seen; it is final
    bool FWriteArmed = false;   // FD_WRITE is owed as soon as the socket is writable
    int FPendingError = 0;

    QSocketNotifier* FReadNotifier = nullptr; // children of this object
    QSocketNotifier* FWriteNotifier = nullptr;
};
