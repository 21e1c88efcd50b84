#pragma once

#include "MsEvents.h"
#include "TmsSocketBase.h"
#include "TmsTlsSession.h"
#include "TmsTranscript.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The message through which the socket library reports socket events to the notification window.
constexpr UINT WM_SOCKETNOTIFY = WM_USER + 1122;
// FD_READ, FD_WRITE, FD_OOB, FD_CONNECT and FD_CLOSE.
constexpr long SocketNotifications = FD_READ | FD_WRITE | FD_OOB | FD_CONNECT | FD_CLOSE;

// A line-oriented TCP socket: connection events, the reaction to socket notifications, sending a buffer or a line,
// reading one line, closing. Every wait dispatches the program's events on each pass, so other handlers (timers,
// menus, the windows) run inside it; the caller makes sure the same socket is not entered again. Once the program
// has begun to close, every wait throws EWaitCancelled at its next pass, and sending and connecting at once.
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

    // Where the lines sent and received go as well (a protocol log, an account test); none by default. Not owned:
    // it must outlive the socket's use of it.
    TmsTranscript* Transcript() const { return FTranscript; }
    void SetTranscript(TmsTranscript* value) { FTranscript = value; }

    // Sends every byte (through TLS once it is started). Throws EWinsockError, EmsTimedOutError "Operation timed
    // out", EOutOfResources; over TLS also EmsTlsError.
    void SendBuffer(const char* buffer, int count);
    // Sends the text and CR LF. Throws EmsInvalidTextError "Command contains a line break" (or "... a NUL
    // character") before anything is sent, as such a text would smuggle in further commands; else as SendBuffer.
    void SendLine(const std::string& text);
    // Reads one line (up to LF) into text, without the LF and without its first CR; the text ends at a NUL byte.
    // A line longer than 2047 characters is cut there and the rest of it read and dropped; one of more than 64 KiB
    // ends the read with EmsServerError "The server sent a line of more than 64 KiB". A connection closed by the
    // server ends the line without an error (possibly empty) and sets ClosedFlag; over TLS only a close with
    // close_notify does, an end without it is an EmsTlsError. The socket is read in blocks of what has arrived, and
    // a line that is already here is returned without a wait; text's storage is reused, so a caller that reads many
    // lines into one string allocates once. After an exception text holds no line.
    // Throws EWinsockError, EmsTimedOutError, EmsServerError, EOutOfResources; over TLS also EmsTlsError.
    void ReadLine(std::string& text);
    // The most bytes a line may have before ReadLine raises (its first 2047 characters are kept and the rest
    // dropped either way): 64 KiB, unless a reply that may hold longer lines sets more for its reading. The error
    // then names the new limit.
    std::size_t LongestLine() const { return FLongestLine; }
    void SetLongestLine(std::size_t bytes) { FLongestLine = bytes; }
    // No POP3 line comes near this (RFC 2449 allows 512 octets); a peer that sends more without a line end is no
    // mail server, and reading on would keep the check running for as long as it keeps sending.
    static constexpr std::size_t DefaultLongestLine = 64 * 1024;
    // The length of the line that ReadLine read last, with the bytes it dropped and without its line end.
    std::size_t LastLineLength() const { return FLastLineLength; }
    // Reads exactly count bytes (a protocol's counted data, such as an IMAP literal), appending them to text as they
    // are, NUL and line ends included; what arrived after them stays for the next read. A connection closed by the
    // server before the last byte ends the read early and sets ClosedFlag. Each stretch without progress is bounded
    // by the time-out as in ReadLine. Throws as ReadLine.
    void ReadBytes(std::string& text, std::size_t count);
    // Ends TLS with close_notify when it runs (without waiting), closes the socket and fires OnDisconnected; nothing
    // happens without a socket. Throws EWinsockError only when the library is missing.
    void Disconnect();

protected:
    void WndProc(TMessage& message) override;
    // Clears the connection flags and the notification error and reloads the time counter.
    virtual void ResetState();
    // Throws EWinsockError.
    void SelectNotifications();
    // The one place where received bytes come from: one recv call. Returns its result.
    int ReceiveBuffer(char* buffer, int count);
    // Closes an open handle quietly (no event, no TLS close). Throws EWinsockError only when the library is missing.
    void CloseSocketHandle();
    // Runs the TLS handshake over the connected socket inside the usual wait; from then on every line goes through
    // TLS. See TmsTlsSession for peerName, pinned and offered.
    // Throws EmsTlsError, EWinsockError, EmsTimedOutError "Operation timed out", EOutOfResources.
    void StartTls(const std::string& peerName, bool peerIsAddress, std::optional<TSha256Fingerprint> pinned,
                  const TmsTlsSavedSession& offered = {});
    // Drops whatever has already been received and not read (the bytes kept after the last line and those still in
    // the socket), without waiting (in non-blocking mode). Sets ClosedFlag when the server has closed.
    // Throws EWinsockError.
    void DiscardReceived();
    void DoConnected();
    void DoDisconnected();

    TNotifyEvent FOnDisconnected;
    TNotifyEvent FOnConnected;
    TmsProgressEvent FOnTransferProgress;
    int FSocketType = SOCK_STREAM;
    int FProtocol = 0;
    bool ConnectedFlag = false;
    bool ClosedFlag = false;
    // The TLS connection over SocketHandle, from StartTls until the handle is closed.
    std::unique_ptr<TmsTlsSession> FTls;
    TmsTranscript* FTranscript = nullptr;

private:
    void SendSecured(const char* buffer, int count);
    // Throws EWinsockError (10038) when the TLS session is gone.
    void RequireTls();
    // One TLS read of up to count bytes: their number or 0 (close_notify) as recv answers, SOCKET_ERROR when nothing
    // came yet; moved tells whether bytes went over the socket. An error is raised unless the time-out already ran out.
    int ReceiveSecured(char* buffer, int count, bool& moved);
    // One read of what has arrived (up to the receive buffer) into the empty receive buffer, through TLS once it
    // runs. Answers as ReceiveSecured and recv do.
    int ReceiveBlock(bool& moved);
    // One step of a read's wait: a pass of the event loop when nothing can come without a notification, else one
    // ReceiveBlock. The bytes now in the receive buffer; 0 when the server closed (ClosedFlag set); SOCKET_ERROR
    // when nothing came (an error is raised as in a read).
    int ReceiveStep();
    // Moves the current line's bytes that the receive buffer holds into text (the first 2047 of the line are kept)
    // and tells whether its LF was among them. Throws EmsServerError once the line passes 64 KiB.
    bool TakeLineBytes(std::string& text, std::size_t& lineLength);
    // Whether received bytes wait in the receive buffer or (over TLS) inside the TLS session.
    bool HoldsReceived() const;
    // Forgets the received bytes kept; with release the buffer's memory goes too.
    void DropReceived(bool release);
    // The server's close, told while received bytes were still kept, takes effect once they have been read.
    void TakeDeferredClose();
    // After a failed call: nothing for a would-block in non-blocking mode; otherwise raises, unless the time-out
    // already ran out (the time-out wins).
    void CheckTransferError();

    // What one read takes at most: a long listing costs a system call per 64 KiB, a status reply one.
    static constexpr std::size_t ReceiveBufferSize = 64 * 1024;
    // What recv returned and no line has taken yet: bytes FReceivedBegin to FReceivedEnd of FReceived. The buffer
    // is made by the first read of a connection and released with its close.
    std::size_t FLongestLine = DefaultLongestLine;
    std::size_t FLastLineLength = 0;
    std::unique_ptr<char[]> FReceived;
    std::size_t FReceivedBegin = 0;
    std::size_t FReceivedEnd = 0;
    // The close notification came while bytes before the close were still kept; a reader learns of the close once it
    // has read them, as it would have had they stayed in the socket.
    bool FCloseDeferred = false;
    // Whether a read can bring something without a wait: the library told of data or of the close (FD_READ,
    // FD_CLOSE) since the last read, or TLS holds bytes of its own. A non-blocking reader waits for the notification
    // instead of asking the socket first, which would mostly answer that nothing came yet.
    bool ReadMayProgress() const;
    // The notifications since the last read or TLS handshake step: FD_READ or FD_CLOSE, and FD_WRITE.
    bool FReadSignalled = false;
    bool FWriteSignalled = false;
    // The last TLS step (a read that returned bytes, the handshake) left records in the session: the next read may
    // need no socket notification.
    bool FTlsReadOn = false;
};
