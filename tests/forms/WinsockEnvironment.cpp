// The socket binding exists for the whole test program, as it does for the whole of Corvanta's run.
#include "TmsWinsock.h"

#include <gtest/gtest.h>

namespace {

class TWinsockEnvironment : public ::testing::Environment {
public:
    void SetUp() override { WinsockObj = std::make_unique<TmsWinsock>(0x0101); }
    void TearDown() override { WinsockObj.reset(); }
};

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new TWinsockEnvironment);

} // namespace
