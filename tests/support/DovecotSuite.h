#pragma once

#include "DovecotFixture.h"
#include "RequireDovecot.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace testsupport {

/// A fixture whose tests share one real Dovecot, started once for the suite by its SetUpTestSuite through
/// StartServer(). Base is ::testing::Test or a fixture of the tests' own, whose SetUp() runs once Dovecot is there.
template <class Base = ::testing::Test> class TDovecotSuite : public Base {
protected:
    /// Unless Dovecot (with its IMAP server, when `imap`) is not installed, starts it with what `options` gives and
    /// then runs `then` (when given). What fails is kept: every test of the suite then fails with it.
    static void StartServer(const std::function<DovecotFixture::Options()>& options, bool imap = false,
                            const std::function<void()>& then = {})
    {
        FImap = imap;
        if (!(imap ? DovecotFixture::imapAvailable() : DovecotFixture::available()))
            return;
        try {
            FServer = std::make_unique<DovecotFixture>(options());
            if (then)
                then();
        } catch (const std::exception& error) {
            FStartError = error.what();
        }
    }

    static void TearDownTestSuite()
    {
        FServer.reset();
        FStartError.clear();
    }

    void SetUp() override
    {
        if (FImap)
            REQUIRE_DOVECOT_IMAP();
        else
            REQUIRE_DOVECOT();
        ASSERT_NE(FServer, nullptr) << FStartError;
        Base::SetUp();
    }

    static inline std::unique_ptr<DovecotFixture> FServer;
    static inline std::string FStartError;

private:
    static inline bool FImap = false;
};

} // namespace testsupport
