/*
 * Makes and deletes a named network namespace by running the ip command, and runs functions on a
 * thread that has switched into it. The constructor adds the namespace before it configures the
 * loopback, and Inside() enters it through the path derived from its name.
 */
#include "NetworkNamespace.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// Runs the command (no shell) and gives its exit status; -1 when it could not be run.
int Run(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal has no exit status and gives -1, which callers comparing with 0
    // take as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string NewName()
{
    static std::atomic<int> counter{0};
    // Process 4711 gets "corvanta-4711-0", then "corvanta-4711-1", so test processes running side
    // by side do not collide.
    return "corvanta-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

} // namespace

std::string NetworkNamespace::Problem()
{
    if (::geteuid() != 0)
        return "a network namespace of the test's own needs root";
    try {
        // Makes a real namespace, removed again at the end of the block, so the answer covers
        // whatever can fail there.
        NetworkNamespace probe;
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::string();
}

NetworkNamespace::NetworkNamespace(const std::string& address, int prefixLength) : name_(NewName()), address_(address)
{
    if (Run({"ip", "netns", "add", name_}) != 0)
        throw std::runtime_error("ip netns add " + name_ + " failed (iproute2 missing, or not root)");
    if (Run({"ip", "-n", name_, "link", "set", "lo", "up"}) != 0 ||
        Run({"ip", "-n", name_, "address", "add", address + "/" + std::to_string(prefixLength), "dev", "lo"}) != 0) {
        // No destructor runs for an object whose constructor throws, so the namespace added above
        // is deleted here.
        Run({"ip", "netns", "delete", name_});
        throw std::runtime_error("cannot set up the network namespace " + name_);
    }
}

NetworkNamespace::~NetworkNamespace()
{
    Run({"ip", "netns", "delete", name_});
}

void NetworkNamespace::Inside(const std::function<void()>& action) const
{
    std::exception_ptr failure;
    // setns() moves only the calling thread, so the caller stays in its own namespace. An
    // exception leaving a thread's function would end the program; it is carried out in `failure`
    // and rethrown after the join.
    std::thread inside([&] {
        try {
            const int fd = ::open(Path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
                // Read before close(), which may change errno.
                const std::string reason = std::strerror(errno);
                if (fd >= 0)
                    ::close(fd);
                throw std::runtime_error("cannot enter " + Path() + ": " + reason);
            }
            ::close(fd);
            action();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    inside.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace testsupport
