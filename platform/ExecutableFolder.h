#pragma once

#include <string>

// The folder of the running executable, ending in '/': where the program keeps its configuration file.
std::string ExecutableFolder();

// Makes ExecutableFolder() answer `folder` instead (tests point the program at a temporary folder); an empty text
// restores the real one.
void SetExecutableFolder(std::string folder);
