#pragma once

// The start-up forms against one real Dovecot started for the whole test suite. TTest names the test class, which
// gives the server's users (and certificate) as `static DovecotFixture::Options ServerOptions()`.

#include "MainFormFixture.h"

#include "DovecotFixture.h"
#include "RequireDovecot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

template <class TTest> class TDovecotFormFixture : public TMainFormFixture {
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::DovecotFixture::available())
            return;
        try {
            FServer = std::make_unique<testsupport::DovecotFixture>(TTest::ServerOptions());
        } catch (const std::exception& error) {
            FStartError = error.what();
        }
    }
    static void TearDownTestSuite() { FServer.reset(); }

    void SetUp() override
    {
        REQUIRE_DOVECOT();
        ASSERT_NE(FServer, nullptr) << FStartError;
        TMainFormFixture::SetUp();
    }

    static inline std::unique_ptr<testsupport::DovecotFixture> FServer;
    static inline std::string FStartError;
};
