#pragma once

#include "XvfbDesktop.h"

#include <QString>

#include <string>

// Pictures of the desktop tests, kept in the build folder for people to look at: <test name>-<step>.png.
QString Artifact(const std::string& step);
// A screenshot of the whole desktop as Artifact(step); a failed one fails the test.
void Shot(const TXvfbDesktop& desktop, const std::string& step);
