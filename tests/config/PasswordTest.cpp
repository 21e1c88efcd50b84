/*
 * Pins down the text form of a password that EncodePassword writes and DecodePassword reads: three
 * decimal digits per byte, last byte first. Two tables fix known pairs and what the decoder
 * tolerates, a third fixes the error for a group that is no number, and two round trips cover
 * random bytes and each of the 256 codes. The tests share no state, and the random one uses fixed
 * seeds, so a failure can be repeated.
 */
#include "Password.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(PasswordTest, EncodingTable)
{
    const struct {
        std::string Password;
        std::string Digits;
    } cases[] = {
        {"", ""},
        {"abc", "099098097"},
        {"A", "065"},
        {" a ", "032097032"}, // blanks are part of the password
        {"\xff\x80\x01", "001128255"},
        {std::string("x\0y", 3), "121000120"},
        {"caf\xe9", "233102097099"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Digits);
        EXPECT_EQ(EncodePassword(c.Password), c.Digits);
        EXPECT_EQ(DecodePassword(c.Digits), c.Password);
    }
}

TEST(PasswordTest, DecodingTable)
{
    // Groups are cut from the left, so the tenth digit of 0990980971 is dropped; 321 becomes 321 -
    // 256 = 65, the code of A.
    const struct {
        const char* Name;
        std::string Digits;
        std::string Password;
    } cases[] = {
        {"one digit left over", "0990980971", "abc"},
        {"two digits left over", "09909809712", "abc"},
        {"only leftovers", "12", ""},
        {"a group above 255 keeps its low eight bits", "321", "A"},
        {"the class library's integer text: a sign", "+65", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DecodePassword(c.Digits), c.Password);
    }
}

TEST(PasswordTest, BadGroupRaisesTheConversionError)
{
    // The message quotes the failing group alone, not the whole text: 0990a1097 splits into 099,
    // 0a1 and 097.
    const struct {
        std::string Digits;
        std::string Message;
    } cases[] = {
        {"0a1", "'0a1' is not a valid integer value"},
        {"0990a1097", "'0a1' is not a valid integer value"},
        {"099 1 097", "' 1 ' is not a valid integer value"},
        {"abcdef", "'abc' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Digits);
        try {
            DecodePassword(c.Digits);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(), c.Message);
        }
    }
}

TEST(PasswordTest, RoundTripOfEveryLengthAndCode)
{
    for (const unsigned seed : {1u, 7u, 2024u}) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> code(0, 255);
        for (std::size_t length = 1; length <= 255; ++length) {
            std::string password;
            for (std::size_t i = 0; i < length; ++i)
                password += static_cast<char>(code(random));
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", length " << length);
            const std::string digits = EncodePassword(password);
            // A small code must keep its leading zeros (0 is 000), or the groups after it would
            // shift.
            ASSERT_EQ(digits.size(), 3 * length);
            ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
            ASSERT_EQ(DecodePassword(digits), password);
        }
    }
}

TEST(PasswordTest, EveryCodeRoundTrips)
{
    std::string all;
    for (int c = 0; c <= 255; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(DecodePassword(EncodePassword(all)), all);
    // The last byte leads: 255, 254 and 253 open the text.
    EXPECT_EQ(EncodePassword(all).substr(0, 9), "255254253");
}

} // namespace
