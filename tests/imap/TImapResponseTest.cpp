/*
 * Checks the two steps that turn received bytes into IMAP values. TakeImapResponse cuts one whole
 * response off the front of a buffer, splitting it into text pieces and the literals between them,
 * and TImapParser then reads atoms, numbers, strings and lists from that result. The first step
 * also limits how much a server can make the client collect; the second reports bad grammar as an
 * EmsServerError.
 */
#include "TImapResponse.h"

#include "MsErrors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// An incomplete response must leave the buffer untouched, so that the caller can append more bytes
// and try again. Each literal ends one piece, so a response taken has one piece more than it has
// literals; the announcement such as {4} stays in the piece before. Line breaks inside a literal
// do not end the response: {4} covers "a", CR, LF and "b".
TEST(TakeImapResponse, TakesWholeResponsesOnly)
{
    const struct {
        const char* name;
        std::string bytes;
        bool taken;
        Texts pieces;
        Texts literals;
        std::string left;
    } cases[] = {
        {"nothing yet", "* 3 EXI", false, {}, {}, "* 3 EXI"},
        {"one line", "* 3 EXISTS\r\n* 1 RE", true, {"* 3 EXISTS"}, {}, "* 1 RE"},
        {"bare line feed", "+ idling\n", true, {"+ idling"}, {}, ""},
        {"literal on its way", "* 1 FETCH (BODY[] {5}\r\nab", false, {}, {}, "* 1 FETCH (BODY[] {5}\r\nab"},
        {"literal and the rest",
         "* 1 FETCH (BODY[] {4}\r\na\r\nb)\r\nX",
         true,
         {"* 1 FETCH (BODY[] {4}", ")"},
         {"a\r\nb"},
         "X"},
        {"two literals",
         "* STATUS {1}\r\nx (A {2}\r\nyz)\r\n",
         true,
         {"* STATUS {1}", " (A {2}", ")"},
         {"x", "yz"},
         ""},
        {"braces that announce nothing", "* OK {x}\r\n", true, {"* OK {x}"}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes;
        TImapResponse response;
        ASSERT_EQ(TakeImapResponse(bytes, response), c.taken);
        EXPECT_EQ(bytes, c.left);
        if (c.taken) {
            EXPECT_EQ(response.Pieces, c.pieces);
            EXPECT_EQ(response.Literals, c.literals);
        }
    }
}

// The limits must strike before the data is there: in the two cases with large literals only the
// announcement has arrived. The 23-digit size does not fit in 64 bits, yet the error must show it
// unchanged. Seventeen literals are one more than allowed, and 70000 characters without a line end
// are more than 65536.
TEST(TakeImapResponse, RefusesWhatWouldKeepGrowing)
{
    const struct {
        const char* name;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"line without end", std::string(70000, 'x'), "The server sent a line of more than 64 KiB"},
        {"literal of 2^31", "* 1 FETCH (BODY[] {2147483648}\r\n",
         "The server announced a literal of 2147483648 octets, more than 65536 octets"},
        {"literal of many digits", "* 1 FETCH (BODY[] {99999999999999999999999}\r\n",
         "The server announced a literal of 99999999999999999999999 octets, more than 65536 octets"},
        {"many literals",
         [] {
             std::string text = "* 1 FETCH (";
             for (int n = 0; n < 17; ++n)
                 text += "{1}\r\na ";
             return text;
         }(),
         "The server sent more than 16 literals in one response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes;
        TImapResponse response;
        try {
            TakeImapResponse(bytes, response);
            ADD_FAILURE() << "taken";
        } catch (const EmsServerError& error) {
            EXPECT_EQ(error.Message(), c.error);
        }
    }
}

// Works on a copy because TakeImapResponse removes what it takes. The check is an EXPECT since the
// fatal ASSERT macros cannot be used in a function that returns a value.
TImapResponse One(const std::string& bytes)
{
    std::string rest = bytes;
    TImapResponse response;
    EXPECT_TRUE(TakeImapResponse(rest, response));
    return response;
}

// Reads one response from left to right, as each parser call moves on past what it has read. The
// list holds nine items: a section in brackets stays one atom despite its blanks and parentheses,
// while a literal and a quoted string both become a String.
TEST(TImapParser, ReadsValuesAsTheGrammarSays)
{
    const TImapResponse response = One("* 5 FETCH (UID 12 FLAGS (\\Seen $Junk) BODY[HEADER.FIELDS (FROM DATE)] "
                                       "{3}\r\nabc X \"a \\\"q\\\" \\\\\" NIL)\r\n");
    TImapParser parser(response);
    EXPECT_EQ(parser.Atom(), "*");
    ASSERT_TRUE(parser.Space());
    EXPECT_EQ(parser.Number(), 5U);
    ASSERT_TRUE(parser.Space());
    EXPECT_EQ(parser.Atom(), "FETCH");
    ASSERT_TRUE(parser.Space());
    const TImapValue list = parser.Value();
    ASSERT_EQ(list.Kind, TImapValue::TKind::List);
    ASSERT_EQ(list.Items.size(), 9U);
    // The response says UID; the comparison ignores case.
    EXPECT_TRUE(list.Items[0].IsAtom("uid"));
    EXPECT_EQ(list.Items[3].Items.size(), 2U);
    EXPECT_EQ(list.Items[3].Items[0].Text, "\\Seen");
    EXPECT_EQ(list.Items[4].Text, "BODY[HEADER.FIELDS (FROM DATE)]");
    EXPECT_EQ(list.Items[5].Kind, TImapValue::TKind::String);
    EXPECT_EQ(list.Items[5].Text, "abc");
    EXPECT_EQ(list.Items[7].Text, "a \"q\" \\");
    EXPECT_EQ(list.Items[8].Kind, TImapValue::TKind::Nil);
    EXPECT_TRUE(parser.AtEnd());
}

// Unclosed lists, strings and sections, a double blank and a stray parenthesis must all end in an
// error.
TEST(TImapParser, RefusesMalformedValues)
{
    for (const std::string& text : {std::string("(a b"), std::string("\"open"), std::string("BODY[HEADER"),
                                    std::string("(a  b)"), std::string(")"), std::string(40, '(') + "x"}) {
        SCOPED_TRACE(text);
        // These texts still pass as whole responses, since cutting looks only for line ends and
        // literals. The error comes from Value alone.
        const TImapResponse response = One(text + "\r\n");
        TImapParser parser(response);
        EXPECT_THROW(parser.Value(), EmsServerError);
    }
}

// The code in brackets is optional, hence the optional result. Its four values start with the name
// CAPABILITY itself, and Rest begins after the blank that follows the bracket.
TEST(TImapParser, ReadsResponseCodes)
{
    const TImapResponse response = One("* OK [CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN] Dovecot ready.\r\n");
    TImapParser parser(response);
    parser.Atom();
    parser.Space();
    EXPECT_EQ(parser.Atom(), "OK");
    parser.Space();
    const std::optional<std::vector<TImapValue>> code = parser.ResponseCode();
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(code->size(), 4U);
    EXPECT_EQ((*code)[3].Text, "AUTH=PLAIN");
    EXPECT_EQ(parser.Rest(), "Dovecot ready.");
}

} // namespace
