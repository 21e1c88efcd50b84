#pragma once

// What one check costs, measured three ways for the program's client and for its baseline: wall time and processor
// time per check in this process, and system calls per check counted by strace in a run of this program of its own.

#include "BenchClock.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

// Processor time of the calling thread, to the nanosecond (getrusage counts in scheduler ticks on many kernels).
inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct CheckTimes {
    std::vector<double> Wall;
    std::vector<double> Cpu;

    void Add(const std::function<void()>& check)
    {
        const double cpu = ThreadCpuSeconds();
        const double wall = WallSeconds();
        check();
        Wall.push_back(WallSeconds() - wall);
        Cpu.push_back(ThreadCpuSeconds() - cpu);
    }
};

// The argument that makes a benchmark program run only checks, for the system call count: argv[1].
inline const char* const CountingArgument = "--count-syscalls";

// System calls per check, in all and by name.
struct SyscallCount {
    double Total = 0;
    std::map<std::string, double> ByName;
};

// This program run again under `strace -f -c` with `arguments` and a number of checks appended, once with `fewer`
// and once with `more`; the difference per check leaves out what the run costs around its checks (start, warm-up).
// Empty when strace is not installed or a run failed.
inline std::optional<SyscallCount> SyscallsPerCheck(const std::vector<std::string>& arguments, int fewer = 4,
                                                    int more = 24)
{
    if (::access("/usr/bin/strace", X_OK) != 0)
        return std::nullopt;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return std::nullopt;
    self[length] = '\0';
    using TCounts = std::map<std::string, long>;
    const auto count = [&](int checks) -> std::optional<TCounts> {
        char output[] = "/tmp/corvanta-bench-strace-XXXXXX";
        const int fd = ::mkstemp(output);
        if (fd < 0)
            return std::nullopt;
        ::close(fd);
        std::string command = "/usr/bin/strace -f -c -o " + std::string(output) + " '" + self + "' " + CountingArgument;
        for (const std::string& argument : arguments)
            command += " '" + argument + "'";
        command += " " + std::to_string(checks) + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        TCounts counts;
        std::ifstream summary(output);
        for (std::string line; std::getline(summary, line);) {
            // "  1.30    0.012475          15       801       151 recvfrom": calls is the fourth column.
            std::istringstream words(line);
            std::vector<std::string> fields;
            for (std::string word; words >> word;)
                fields.push_back(word);
            if (fields.size() >= 5 && std::isdigit(static_cast<unsigned char>(fields[0][0])) != 0)
                counts[fields.back()] = std::strtol(fields[3].c_str(), nullptr, 10);
        }
        ::unlink(output);
        if (status != 0 || counts.count("total") == 0)
            return std::nullopt;
        return counts;
    };
    const std::optional<TCounts> few = count(fewer);
    const std::optional<TCounts> many = count(more);
    if (!few || !many)
        return std::nullopt;
    SyscallCount result;
    for (const auto& [name, calls] : *many) {
        const auto before = few->find(name);
        const double perCheck = static_cast<double>(calls - (before == few->end() ? 0 : before->second)) /
                                static_cast<double>(more - fewer);
        if (name == "total")
            result.Total = perCheck;
        else if (perCheck >= 0.5)
            result.ByName[name] = perCheck;
    }
    return result;
}

// One line of a benchmark's table: the figure, both values, their ratio and the target it is held to.
inline void PrintFigure(const char* figure, double ours, double baseline, const char* unit, double target)
{
    const double ratio = baseline > 0 ? ours / baseline : 0.0;
    // Judged as printed: a ratio that prints as the target meets it.
    const bool met = std::round(ratio * 1000) <= std::round(target * 1000);
    std::printf("  %-44s %10.3f %-3s %10.3f %-3s  ratio %6.3f  (target <= %.2f%s)\n", figure, ours, unit, baseline,
                unit, ratio, target, met ? "" : ", missed");
}

inline void PrintTimes(const char* what, const CheckTimes& ours, const CheckTimes& raw, double wallTarget,
                       double cpuTarget)
{
    const std::string wall = std::string(what) + ", wall (median)";
    const std::string cpu = std::string(what) + ", processor time (median)";
    PrintFigure(wall.c_str(), Summarise(ours.Wall).median * 1e3, Summarise(raw.Wall).median * 1e3, "ms", wallTarget);
    PrintFigure(cpu.c_str(), Summarise(ours.Cpu).median * 1e3, Summarise(raw.Cpu).median * 1e3, "ms", cpuTarget);
}

inline void PrintSyscalls(const char* what, const std::optional<SyscallCount>& ours,
                          const std::optional<SyscallCount>& raw, double target)
{
    const std::string figure = std::string(what) + ", system calls per check";
    if (!ours || !raw) {
        std::printf("  %-44s not counted (strace missing or a counting run failed)\n", figure.c_str());
        return;
    }
    PrintFigure(figure.c_str(), ours->Total, raw->Total, "", target);
    // Where they go, so that a missed target shows what stands in its way.
    const auto list = [](const char* who, const SyscallCount& count) {
        std::vector<std::pair<double, std::string>> names;
        for (const auto& [name, calls] : count.ByName)
            names.emplace_back(calls, name);
        std::sort(names.rbegin(), names.rend());
        std::printf("    %-10s", who);
        for (const auto& [calls, name] : names)
            std::printf(" %s %.1f", name.c_str(), calls);
        std::printf("\n");
    };
    list("ours:", *ours);
    list("raw:", *raw);
}
