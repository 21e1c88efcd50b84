/*
 * Translates POSIX errno values and getaddrinfo results into Winsock numbers and keeps the last
 * error of each thread. The two translators only return a number; storing it is a separate step,
 * which the socket entry points take when they fail. Both map 0 to 0, so a result can still be
 * tested for success after translation.
 */
#include "WinsockErrno.h"

#include "Winsock.h"

#include <cerrno>
#include <netdb.h>

namespace {

// Winsock 2 calls this "system call failure"; it has no text of its own, so the user sees the number.
constexpr int WSASYSCALLFAILURE = 10107;

// Per thread, so a failure on one thread never overwrites the number another is about to read.
thread_local int LastError = 0;

} // namespace

namespace WinsockErrno {

int FromErrno(int error) noexcept
{
    switch (error) {
    // TWinsockSocket::Writable relies on this: a finished connect with SO_ERROR 0 posts FD_CONNECT
    // with error 0.
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two values are equal, a second label would be a duplicate case and would not
    // compile.
    case EWOULDBLOCK:
#endif
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        // Numbers written out in this switch have no constant in Winsock.h.
        return 10039;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
    case EOPNOTSUPP:
        return 10045;
    case EPFNOSUPPORT:
        return 10046;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: // the peer went away while we were sending
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETOOMANYREFS:
        return 10059;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ELOOP:
        return 10062;
    case ENAMETOOLONG:
        return 10063;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    case ENOTEMPTY:
        return 10066;
    case EUSERS:
        return 10068;
    case EDQUOT:
        return 10069;
    case ESTALE:
        return 10070;
    case EREMOTE:
        return 10071;
    default:
        return WSASYSCALLFAILURE;
    }
}

int FromLookup(int eaiError) noexcept
{
    switch (eaiError) {
    case 0:
        return 0;
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
    case EAI_MEMORY:
        return WSAENOBUFS;
    case EAI_SYSTEM:
        // The resolver left the cause in errno, so this must run straight after getaddrinfo,
        // before another call can change it.
        return FromErrno(errno);
    case EAI_FAIL:
    default:
        return WSANO_RECOVERY;
    }
}

void SetLast(int error) noexcept
{
    LastError = error;
}

int Last() noexcept
{
    // Reading does not clear the value; it stays until the next SetLast on this thread.
    return LastError;
}

} // namespace WinsockErrno
