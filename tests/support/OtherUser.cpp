/*
 * Finds a numeric id without an account and runs a function in a forked child that has given up
 * root for it. The child's exit status carries the result back.
 */
#include "OtherUser.h"

#include <cerrno>
#include <cstdlib>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

std::string OtherUser::Problem()
{
    if (::geteuid() != 0)
        return "acting as another local user needs root";
    return std::string();
}

bool OtherUser::RequiredByCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

uid_t OtherUser::Id()
{
    static const uid_t id = [] {
        uid_t candidate = 64000;
        while (candidate < 65000 && (::getpwuid(candidate) != nullptr || ::getgrgid(candidate) != nullptr))
            ++candidate;
        return candidate;
    }();
    return id;
}

bool OtherUser::Become()
{
    const uid_t id = Id();
    // The order matters: changing groups needs the privilege that setresuid() gives up. Setting
    // real, effective and saved ids leaves none to return to root with.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 && ::setresuid(id, id, id) == 0;
}

bool OtherUser::Run(const std::function<bool()>& action)
{
    Id(); // looked up before the fork
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
        ::_exit(Become() && action() ? 0 : 1);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // A child ended by a signal counts as false too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace testsupport
