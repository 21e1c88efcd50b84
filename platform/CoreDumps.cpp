#include "CoreDumps.h"

#include <cerrno>
#include <cstring>

#include <sys/prctl.h>
#include <sys/resource.h>

std::string DisableCoreDumps()
{
    std::string failed;
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        failed = std::string("cannot make the process non-dumpable: ") + std::strerror(errno);
    // Either alone can fall short: with fs.suid_dumpable = 2 the kernel still dumps a non-dumpable process, and a
    // pipe in core_pattern is not bound by the limit (systemd-coredump honours it). The hard limit goes too, so
    // that nothing in the process can raise it again.
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        if (!failed.empty())
            failed += "; ";
        failed += std::string("cannot set the core size limit to 0: ") + std::strerror(errno);
    }
    return failed;
}
