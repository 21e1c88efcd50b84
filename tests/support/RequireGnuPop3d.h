#pragma once

#include "GnuPop3dFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

/// First statement of a test body or SetUp() that needs GNU Mailutils' pop3d: skips when it is not installed, fails
/// instead when CI is set at all, where a missing server must never pass unnoticed.
#define REQUIRE_GNU_POP3D()                                                                                            \
    do {                                                                                                               \
        if (!::testsupport::GnuPop3dFixture::available()) {                                                            \
            if (std::getenv("CI") != nullptr)                                                                          \
                FAIL() << ::testsupport::GnuPop3dFixture::unavailableReason() << " (required because CI is set)";      \
            else                                                                                                       \
                GTEST_SKIP() << ::testsupport::GnuPop3dFixture::unavailableReason();                                   \
        }                                                                                                              \
    } while (false)
