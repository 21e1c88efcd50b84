#pragma once

#include <cstdint>

namespace testsupport {

/// A TCP port on 127.0.0.1 on which nothing listens right now: the kernel picks a free one for a socket that is
/// closed again at once. A connect to it is refused ("connection refused" tests); servers started on it may in
/// rare cases lose a race against another program. Throws std::system_error when no socket can be bound.
std::uint16_t FreePort();

} // namespace testsupport
