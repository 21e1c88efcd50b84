#pragma once

#include "DovecotFixture.h"
#include "RequireInstalled.h"
#include "XvfbDesktop.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

// A fixture whose tests share one desktop (Xvfb with trayer) and, when the suite asks for one, one Dovecot, started
// once for the suite by its SetUpTestSuite through StartSuite(). Base is ::testing::Test, or TestWithParam for a
// table of cases.
template <class Base = ::testing::Test> class TDesktopSuite : public Base {
protected:
    // Unless `missing` (MissingOf's answer) names something, starts Dovecot with what `dovecot` gives (when given),
    // the desktop, and then `then` (when given). What fails is kept: every test of the suite then fails with it.
    static void StartSuite(const std::string& missing,
                           const std::function<testsupport::DovecotFixture::Options()>& dovecot = {},
                           const std::function<void()>& then = {})
    {
        Missing = missing;
        WithDovecot = static_cast<bool>(dovecot);
        if (!missing.empty())
            return;
        try {
            if (dovecot)
                Dovecot = std::make_unique<testsupport::DovecotFixture>(dovecot());
            Desktop = std::make_unique<TXvfbDesktop>();
            if (then)
                then();
        } catch (const std::exception& error) {
            SetUpError = error.what();
        }
    }

    static void TearDownTestSuite()
    {
        Desktop.reset();
        Dovecot.reset();
        SetUpError.clear();
    }

    void SetUp() override
    {
        REQUIRE_INSTALLED(Missing);
        ASSERT_TRUE(SetUpError.empty()) << SetUpError;
        ASSERT_TRUE(Desktop && (Dovecot || !WithDovecot));
    }

    static inline std::unique_ptr<testsupport::DovecotFixture> Dovecot;
    static inline std::unique_ptr<TXvfbDesktop> Desktop;
    static inline std::string SetUpError;

private:
    static inline std::string Missing;
    static inline bool WithDovecot = false;
};
