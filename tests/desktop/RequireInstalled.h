#pragma once

#include "DovecotFixture.h"

#include <QString>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

// One thing a test needs and may not find, in the words of the Missing() or unavailableReason() that tells it:
// empty when it is there.
struct TMissing {
    TMissing(const QString& reason) : Text(reason.toStdString()) {}
    TMissing(std::string reason) : Text(std::move(reason)) {}
    TMissing(const char* reason) : Text(reason) {}
    std::string Text;
};

// Of the reasons given, those that are not empty, joined with "; ".
inline std::string MissingOf(std::initializer_list<TMissing> reasons)
{
    std::string missing;
    for (const TMissing& reason : reasons) {
        if (!reason.Text.empty())
            missing += (missing.empty() ? "" : "; ") + reason.Text;
    }
    return missing;
}

// First statement of a SetUp() or test body that needs the programs and servers the reasons speak of: skips when
// one is missing, fails instead in CI, where a desktop test that cannot run must never pass unnoticed.
#define REQUIRE_INSTALLED(...)                                                                                         \
    do {                                                                                                               \
        if (const std::string missing = MissingOf({__VA_ARGS__}); !missing.empty()) {                                  \
            if (::testsupport::DovecotFixture::requiredByCi())                                                         \
                FAIL() << missing << " (required because CI is set)";                                                  \
            else                                                                                                       \
                GTEST_SKIP() << missing;                                                                               \
        }                                                                                                              \
    } while (false)
