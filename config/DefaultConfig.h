#pragma once

#include <string>
#include <vector>

// The 56 lines of a new kestrune.ini: every account idle, user "postuser", no password.
std::vector<std::string> CorvantaDefaultConfig();
