#pragma once

namespace testsupport {

/// Number of file descriptors this process has open (entries of /proc/self/fd), for leak tests: compare the
/// count before and after the code under test. Returns -1 when /proc/self/fd cannot be read.
int FdCount();

} // namespace testsupport
