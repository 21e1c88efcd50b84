#pragma once

#include <functional>
#include <string>

#include <sys/types.h>

namespace testsupport {

/// A second local user for tests of files and sockets that another user must not be able to use against the
/// program: a user and group id that no account of this machine has. Acting as it needs root.
class OtherUser {
public:
    /// Why no test can act as another user here (not root); empty when it can.
    static std::string Problem();
    /// CI=true: a test that needs another user and cannot have one fails instead of being skipped.
    static bool RequiredByCi();
    /// The first id from 64000 on that names neither a user nor a group.
    static uid_t Id();

    /// Runs `action` in a child process that has become that user (group too, no supplementary groups) and waits
    /// for it; true when it returned true. The child runs right after fork(), so `action` may only make system
    /// calls on data prepared before: no allocation, no locks.
    static bool Run(const std::function<bool()>& action);
    /// Turns the calling process (the child of a QProcess, say) into that user; false when that failed.
    static bool Become();
};

} // namespace testsupport
