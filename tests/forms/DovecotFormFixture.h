#pragma once

// The start-up forms against one real Dovecot started for the whole test suite. TTest names the test class, which
// gives the server's users (and certificate) as `static DovecotFixture::Options ServerOptions()`.

#include "MainFormFixture.h"

#include "DovecotFixture.h"
#include "DovecotSuite.h"

template <class TTest> class TDovecotFormFixture : public testsupport::TDovecotSuite<TMainFormFixture> {
protected:
    static void SetUpTestSuite() { StartServer(TTest::ServerOptions); }
};
