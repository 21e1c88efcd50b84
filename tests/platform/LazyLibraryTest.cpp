/*
 * Checks a wrapper that opens a shared library by soname when it is first needed. The
 * parameterized test takes one library object through construction, loading, symbol lookup and a
 * second load, for a present entry, a missing entry and a missing library. A separate test calls a
 * function it has looked up, to show that the pointer works.
 */
#include "LazyLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct LazyCase {
    const char* Name;
    const char* Soname;
    const char* Symbol;
    bool Loads;
    bool Found;
};

void PrintTo(const LazyCase& c, std::ostream* os)
{
    *os << c.Name;
}

class LazyLibraryTest : public ::testing::TestWithParam<LazyCase> {};

TEST_P(LazyLibraryTest, OpensOnFirstUseAndFindsWhatItHas)
{
    const LazyCase& c = GetParam();
    TLazyLibrary library(c.Soname);
    EXPECT_TRUE(library.Error().empty()) << "nothing is opened before it is asked for";
    EXPECT_EQ(library.Load(), c.Loads);
    EXPECT_EQ(library.Error().empty(), c.Loads);
    // Also runs after a failed load: in the MissingLibrary case the lookup has to answer null.
    EXPECT_EQ(library.Entry<void (*)()>(c.Symbol) != nullptr, c.Found);
    // Asked again, the answer stands.
    EXPECT_EQ(library.Load(), c.Loads);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LazyLibraryTest,
    ::testing::Values(LazyCase{"PresentEntry", "libc.so.6", "strlen", true, true},
                      LazyCase{"MissingEntry", "libc.so.6", "corvanta_no_such_function", true, false},
                      LazyCase{"MissingLibrary", "libcorvanta-no-such-library.so.0", "strlen", false, false}),
    [](const ::testing::TestParamInfo<LazyCase>& info) { return std::string(info.param.Name); });

TEST(LazyLibrary, AnEntryIsTheLibrarysOwnFunction)
{
    // Load is not called first, so Entry has to open the library itself.
    TLazyLibrary library("libc.so.6");
    const auto length = library.Entry<std::size_t (*)(const char*)>("strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("corvanta"), 8u);
}

} // namespace
