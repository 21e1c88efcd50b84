#pragma once

#include "MsEvents.h"
#include "TmsSocketBase.h"

#include <cstdint>
#include <string>

// The message through which the socket library reports socket events to the notification window.
constexpr UINT WM_SOCKETNOTIFY = WM_USER + 1122;
// FD_READ, FD_WRITE, FD_OOB, FD_CONNECT and FD_CLOSE.
constexpr long SocketNotifications = FD_READ | FD_WRITE | FD_OOB | FD_CONNECT | FD_CLOSE;

// A line-oriented TCP socket: connection events, the reaction to socket notifications, sending a buffer or a line,
// reading one line, closing. Every wait dispatches the program's events on each pass, so other handlers (timers,
// menus, other accounts' checks) run inside it; the caller makes sure the same socket is not entered again.
class TmsSocket : public TmsSocketBase {
    Q_OBJECT
public:
    explicit TmsSocket(QObject* owner = nullptr);

    // Seconds without network progress that a wait allows; also the time counter's, from its next reload.
    std::int32_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(std::int32_t value);

    const TNotifyEvent& OnConnected() const { return FOnConnected; }
    void SetOnConnected(TNotifyEvent value) { FOnConnected = std::move(value); }
    const TNotifyEvent& OnDisconnected() const { return FOnDisconnected; }
    void SetOnDisconnected(TNotifyEvent value) { FOnDisconnected = std::move(value); }

    // Sends every byte. Throws EWinsockError, EmsTimedOutError "Operation timed out", EOutOfResources.
    void SendBuffer(const char* buffer, int count);
    // Sends the text and CR LF. Throws EmsInvalidTextError "Command contains a line break" (or "... a NUL
    // character") before anything is sent, as such a text would smuggle in further commands; else as SendBuffer.
    void SendLine(const std::string& text);
    // Reads one line (up to LF) and returns it without the LF and without its first CR; the text ends at a NUL
    // byte. A line longer than 2047 characters is cut there and the rest of it read and dropped. A connection closed
    // by the server ends the line without an error (possibly empty) and sets ClosedFlag.
    // Throws EWinsockError, EmsTimedOutError, EOutOfResources.
    void ReadLine(std::string& text);
    // Closes the socket and fires OnDisconnected; nothing happens without a socket. Throws EWinsockError only when
    // the library is missing.
    void Disconnect();

protected:
    void WndProc(TMessage& message) override;
    // Clears the connection flags and the notification error and reloads the time counter.
    virtual void ResetState();
    // Throws EWinsockError.
    void SelectNotifications();
    // The one place where received bytes come from: one recv call. Returns its result.
    int ReceiveBuffer(char* buffer, int count);
    // Closes an open handle quietly (no event). Throws EWinsockError only when the library is missing.
    void CloseSocketHandle();
    void DoConnected();
    void DoDisconnected();

    TNotifyEvent FOnDisconnected;
    TNotifyEvent FOnConnected;
    TmsProgressEvent FOnTransferProgress;
    int FSocketType = SOCK_STREAM;
    int FProtocol = 0;
    bool ConnectedFlag = false;
    bool ClosedFlag = false;

private:
    // After a failed call: nothing for a would-block in non-blocking mode; otherwise raises, unless the time-out
    // already ran out (the time-out wins).
    void CheckTransferError();
};
