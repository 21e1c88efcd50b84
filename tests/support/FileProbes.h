#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

namespace testsupport {

/// The bytes of a file; empty when it cannot be read.
inline std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// lstat() of a path (a link itself, not what it names); st_mode 0 when there is nothing.
inline struct stat LStat(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        info.st_mode = 0;
    return info;
}

} // namespace testsupport
