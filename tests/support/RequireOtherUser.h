#pragma once

#include "OtherUser.h"

#include <gtest/gtest.h>

/// First statement of a test body or SetUp() that acts as another local user: skips when no test can here (not
/// root), fails instead when running in CI (CI=true), where such a test must never pass unnoticed.
#define REQUIRE_OTHER_USER()                                                                                           \
    do {                                                                                                               \
        if (const std::string problem = ::testsupport::OtherUser::Problem(); !problem.empty()) {                       \
            if (::testsupport::OtherUser::RequiredByCi())                                                              \
                FAIL() << problem << " (required because CI is set)";                                                  \
            else                                                                                                       \
                GTEST_SKIP() << problem;                                                                               \
        }                                                                                                              \
    } while (false)
