#pragma once

#include <string>

// Keeps the process's memory, which holds every account's password in the clear, out of core dumps and away from
// other processes of the same user: the process is made non-dumpable (which also refuses ptrace attaching and makes
// its /proc files root's) and its core size limit, soft and hard, becomes 0. Called first thing at start, as
// password managers do. Returns what failed; empty when both took effect.
std::string DisableCoreDumps();
