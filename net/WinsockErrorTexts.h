#pragma once

#include <string>

// The program's string table of socket error texts: identifier = Winsock error number + 40000.
// Returns "" for an identifier without a text.
std::string LoadStr(int identifier);
