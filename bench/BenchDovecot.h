#pragma once

// The benchmarks' Dovecot, started from tests/support.

#include "DovecotFixture.h"

#include <cstdio>
#include <optional>
#include <string>

// What a benchmark that needs Dovecot (with its IMAP server, when `imap`) ends with when Dovecot is not installed: it
// says so, and fails only in CI, where a benchmark must not pass without running. Nothing when Dovecot is there.
inline std::optional<int> SkippedWithoutDovecot(bool imap = false)
{
    using testsupport::DovecotFixture;
    const std::string reason = imap ? DovecotFixture::imapUnavailableReason() : DovecotFixture::unavailableReason();
    if (reason.empty())
        return std::nullopt;
    std::printf("skipped: %s\n", reason.c_str());
    return DovecotFixture::requiredByCi() ? 1 : 0;
}
