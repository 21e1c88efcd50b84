// The INI reader on any file: a read gives a value or refuses the file with EIniFileException, and a key just
// written reads back as written, whatever the rest of the file holds.
#include "Exceptions.h"
#include "IniFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

const std::string& FuzzFile()
{
    // In memory where there is a tmpfs: every write of the file ends in an fsync.
    static const std::string file = [] {
        std::string folder =
            std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/corvanta-fuzz-ini-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr)
            std::abort();
        return folder + "/kestrune.ini";
    }();
    static const bool cleanUp = [] {
        return std::atexit([] {
                   ::unlink(file.c_str());
                   ::rmdir(file.substr(0, file.rfind('/')).c_str());
               }) == 0;
    }();
    (void)cleanUp;
    return file;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            std::abort();
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

// A name for a read taken from the input's first bytes, as a caller might pass one.
std::string NameFrom(const std::uint8_t* data, std::size_t size)
{
    std::string name;
    for (std::size_t i = 0; i < size && i < 16 && data[i] != '\n' && data[i] != '\r' && data[i] != 0; ++i)
        name += static_cast<char>(data[i]);
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = FuzzFile();
    WriteFile(path, data, size);
    TIniFile file(path);
    try {
        file.ReadString("settings", "Svr01", "none");
        file.ReadInteger("settings", "TimeOut", 60);
        file.ReadString(NameFrom(data, size), "Alias01", "");
        file.WriteString("settings", "FuzzKey", "written value");
        if (file.ReadString("settings", "FuzzKey", "") != "written value") {
            std::fprintf(stderr, "a key just written does not read back\n");
            std::abort();
        }
    } catch (const EIniFileException&) {
        // A refused file (UTF-16 text, too large): refusing is the answer.
    }
    return 0;
}
