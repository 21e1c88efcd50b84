#pragma once

#include "DovecotFixture.h"

#include <gtest/gtest.h>

/// First statement of a test body or SetUp() that needs Dovecot: skips when it is not
/// installed, fails instead when running in CI (CI=true), where a missing server must never pass unnoticed.
#define REQUIRE_DOVECOT()                                                                                              \
    do {                                                                                                               \
        if (!::testsupport::DovecotFixture::available()) {                                                             \
            if (::testsupport::DovecotFixture::requiredByCi())                                                         \
                FAIL() << ::testsupport::DovecotFixture::unavailableReason() << " (required because CI is set)";       \
            else                                                                                                       \
                GTEST_SKIP() << ::testsupport::DovecotFixture::unavailableReason();                                    \
        }                                                                                                              \
    } while (false)

/// As REQUIRE_DOVECOT, for Dovecot's IMAP server.
#define REQUIRE_DOVECOT_IMAP()                                                                                         \
    do {                                                                                                               \
        if (!::testsupport::DovecotFixture::imapAvailable()) {                                                         \
            if (::testsupport::DovecotFixture::requiredByCi())                                                         \
                FAIL() << ::testsupport::DovecotFixture::imapUnavailableReason() << " (required because CI is set)";   \
            else                                                                                                       \
                GTEST_SKIP() << ::testsupport::DovecotFixture::imapUnavailableReason();                                \
        }                                                                                                              \
    } while (false)
