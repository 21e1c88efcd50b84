/*
 * Turns a socket error identifier into its fixed English text by looking it up in a constant map.
 * The map is private to this source file, so LoadStr is the one way to reach it. Nothing changes
 * the map once it is built, and a failed lookup gives an empty string rather than an exception,
 * which leaves the fallback wording to the caller.
 */
#include "WinsockErrorTexts.h"

#include <map>

namespace {

// Holding the map inside a function means it is built on the first lookup, so a call made during
// another file's static initialisation still finds it complete. The language makes that first
// construction thread-safe, and later reads need no lock.
const std::map<int, const char*>& StringTable()
{
    // Keys must stay unique: a repeated one still compiles, but the map keeps a single entry for
    // it. The number in brackets is the key minus 40000, except under 50000, which shows [0].
    static const std::map<int, const char*> table = {
        {50000, "[0] No Error"},
        {50004, "[10004] Interrupted function call"},
        {50009, "[10009] Bad file number"},
        {50013, "[10013] Permission denied."},
        {50014, "[10014] Bad address"},
        {50022, "[10022] Invalid argument"},
        {50024, "[10024] Too many open files"},
        {50035, "[10035] Resource temporarily not available"},
        {50036, "[10036] Operation now in progress"},
        {50037, "[10037] Operation already in progress"},
        {50038, "[10038] Socket operation on non-socket"},
        {50039, "[10039] Destination address required"},
        {50040, "[10040] Message too long"},
        {50041, "[10041] Protocol wrong type for socket"},
        {50042, "[10042] Bad protocol option"},
        {50043, "[10043] Protocol not supported"},
        {50044, "[10044] Socket type not supported"},
        {50045, "[10045] Operation not supported"},
        {50046, "[10046] Protocol family not supported"},
        {50047, "[10047] Address family not supported by protocol family"},
        {50048, "[10048] Address already in use"},
        {50049, "[10049] Cannot assign requested address"},
        {50050, "[10050] Network is down"},
        {50051, "[10051] Network is unreachable"},
        {50052, "[10052] Network dropped connection or reset"},
        {50053, "[10053] Software caused connection abort"},
        {50054, "[10054] Connection reset by peer"},
        {50055, "[10055] No buffer space available"},
        {50056, "[10056] Socket is already connected"},
        {50057, "[10057] Socket is not connected"},
        {50058, "[10058] Can't send after socket shutdown"},
        {50059, "[10059] Too many references, can't splice"},
        {50060, "[10060] Connection timed out"},
        {50061, "[10061] Connection refused"},
        {50062, "[10062] Too many levels of symbolic links"},
        {50063, "[10063] File name too long"},
        {50064, "[10064] Host is down"},
        {50065, "[10065] No Route to Host"},
        {50066, "[10066] Directory not empty"},
        {50067, "[10067] Too many processes"},
        {50068, "[10068] Too many users"},
        {50069, "[10069] Disc Quota Exceeded"},
        {50070, "[10070] Stale NFS file handle"},
        {50071, "[10071] Too many levels of remote in path"},
        {50091, "[10091] Network subsystem is unavailable"},
        {50092, "[10092] WINSOCK DLL Version out of range"},
        {50093, "[10093] Successful WSAStartup() not yet performed"},
        {50094, "[10094] Graceful shutdown in progress"},
        {51001, "[11001] Host not found"},
        {51002, "[11002] Non-Authoritative Host not found"},
        {51003, "[11003] Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
        {51004, "[11004] Valid name, no data record of requested type"},
    };
    return table;
}

} // namespace

// For example, error 10061 is asked for as 50061 and gives "[10061] Connection refused".
std::string LoadStr(int identifier)
{
    // The map is const, so operator[] is not available, and at() would throw for an unknown
    // identifier; find lets a miss such as 50001 become "".
    const auto it = StringTable().find(identifier);
    return it == StringTable().end() ? std::string() : std::string(it->second);
}
