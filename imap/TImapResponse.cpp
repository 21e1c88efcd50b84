/*
 * Cuts whole responses off a buffer of received bytes and reads them with a cursor made of a piece
 * index and a position inside that piece. TakeImapResponse yields one more piece than literals,
 * and the parser depends on that: taking a literal moves the cursor to the start of the piece
 * after it. Value() recurses through ValueAt for nested lists, whose plain words come from Atom.
 * Text that does not fit ends in Malformed(), which throws and leaves the cursor where it stopped.
 */
#include "TImapResponse.h"

#include "MsErrors.h"

#include <cctype>
#include <cstring>
#include <limits>

bool TImapValue::IsAtom(const char* word) const
{
    if (Kind != TKind::Atom || Text.size() != std::strlen(word))
        return false;
    // The sizes are equal here, so the index stays inside word. The casts are needed because
    // toupper accepts no negative value, which a plain char above 0x7F may be.
    for (std::size_t i = 0; i < Text.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(Text[i])) != std::toupper(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

std::string ShownText(const std::string& text)
{
    constexpr std::size_t MostShown = 200;
    std::string shown;
    for (const char c : text.substr(0, MostShown))
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    return shown;
}

void TImapParser::Malformed() const
{
    throw EmsServerError("The server sent a malformed response: " + ShownText(FResponse.FirstLine()));
}

char TImapParser::Peek() const
{
    return FPos < Piece().size() ? Piece()[FPos] : '\0';
}

// A "{" that is not such an announcement falls through ValueAt to Atom, which stops on it at once
// and throws.
bool TImapParser::AtLiteral() const
{
    // The announcement is the piece's end, and a literal follows it.
    return FPiece < FResponse.Literals.size() && Peek() == '{' && Piece().rfind('{') == FPos;
}

bool TImapParser::AtEnd() const
{
    // The end of an earlier piece does not count, because a literal and another piece still follow
    // it.
    return FPiece + 1 == FResponse.Pieces.size() && FPos >= Piece().size();
}

bool TImapParser::Space()
{
    if (Peek() != ' ')
        return false;
    ++FPos;
    return true;
}

std::string TImapParser::Atom()
{
    const std::size_t start = FPos;
    const std::string& piece = Piece();
    while (FPos < piece.size()) {
        const char c = piece[FPos];
        if (c == ' ' || c == '(' || c == ')' || c == '"' || c == '{' || c == '}' || c == ']' ||
            static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            break;
        // The search starts at the bracket, so the blanks and parentheses up to "]" are skipped
        // without ending the atom.
        if (c == '[') {
            // A section ("BODY[HEADER.FIELDS (FROM)]") is one word with its blanks and parentheses.
            const std::size_t close = piece.find(']', FPos);
            if (close == std::string::npos)
                Malformed();
            FPos = close + 1;
            continue;
        }
        ++FPos;
    }
    if (FPos == start)
        Malformed();
    return piece.substr(start, FPos - start);
}

std::uint64_t TImapParser::Number()
{
    const std::string text = Atom();
    if (text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        Malformed();
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the value cannot wrap. After 1844674407370955161 a digit 5
        // still fits and gives the 64-bit maximum, while a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            Malformed();
        value = value * 10 + digit;
    }
    return value;
}

TImapValue TImapParser::Value()
{
    return ValueAt(0);
}

TImapValue TImapParser::ValueAt(int depth)
{
    TImapValue value;
    const char c = Peek();
    if (AtLiteral()) {
        value.Kind = TImapValue::TKind::String;
        value.Text = FResponse.Literals[FPiece];
        ++FPiece;
        FPos = 0;
        return value;
    }
    if (c == '"') {
        value.Kind = TImapValue::TKind::String;
        const std::string& piece = Piece();
        for (++FPos;; ++FPos) {
            if (FPos >= piece.size())
                Malformed();
            char d = piece[FPos];
            if (d == '"')
                break;
            // A backslash makes the next character literal, so "a\"b" gives a"b and the escaped
            // quote does not end the string.
            if (d == '\\') {
                if (++FPos >= piece.size())
                    Malformed();
                d = piece[FPos];
            }
            value.Text += d;
        }
        ++FPos;
        return value;
    }
    if (c == '(') {
        // The outermost list has depth 0, so 32 lists may be nested and the 33rd "(" is refused.
        if (depth >= MostDepth)
            Malformed();
        value.Kind = TImapValue::TKind::List;
        ++FPos;
        // One blank is required between items and none before the first. In an unclosed list
        // Peek() gives '\0' at the piece's end, so Space() or Atom fails and the loop ends by
        // throwing.
        while (Peek() != ')') {
            if (!value.Items.empty() && !Space())
                Malformed();
            value.Items.push_back(ValueAt(depth + 1));
        }
        ++FPos;
        return value;
    }
    value.Text = Atom();
    if (value.IsAtom("NIL"))
        value.Kind = TImapValue::TKind::Nil;
    return value;
}

std::optional<std::vector<TImapValue>> TImapParser::ResponseCode()
{
    if (Peek() != '[')
        return std::nullopt;
    ++FPos;
    std::vector<TImapValue> words;
    // resp-text-code: an atom and, after a blank, values; some codes carry free text (BADCHARSET, ALERT-like
    // extensions), which is taken word by word up to the bracket.
    const std::string& piece = Piece();
    const std::size_t close = piece.find(']', FPos);
    if (close == std::string::npos)
        Malformed();
    // "[CAPABILITY IMAP4rev1 IDLE] Ready" gives three words and leaves the cursor at "Ready". "[]"
    // gives an empty list, which differs from no code at all.
    while (FPos < close) {
        const std::size_t end = piece.find_first_of(" ]", FPos);
        TImapValue word;
        word.Text = piece.substr(FPos, end - FPos);
        words.push_back(std::move(word));
        FPos = end;
        if (Peek() == ' ')
            ++FPos;
    }
    FPos = close + 1;
    Space();
    return words;
}

std::string TImapParser::Rest()
{
    std::string rest = Piece().substr(FPos);
    FPos = Piece().size();
    return rest;
}

bool TakeImapResponse(std::string& bytes, TImapResponse& response, std::size_t mostLine, std::size_t mostLiteral,
                      std::size_t mostLiterals)
{
    TImapResponse taken;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) {
            if (bytes.size() - at > mostLine)
                throw EmsServerError("The server sent a line of more than " + std::to_string(mostLine / 1024) + " KiB");
            return false;
        }
        std::string line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > mostLine)
            throw EmsServerError("The server sent a line of more than " + std::to_string(mostLine / 1024) + " KiB");
        at = end + 1;
        // "{n}" at the line's end announces n octets (RFC 3501 section 4.3).
        std::size_t literal = 0;
        bool announced = false;
        if (line.size() >= 3 && line.back() == '}') {
            const std::size_t open = line.rfind('{');
            const std::string digits =
                open == std::string::npos ? std::string() : line.substr(open + 1, line.size() - open - 2);
            if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
                announced = true;
                // At most 9 digits keeps stoull in range, and the size is refused before the
                // octets are waited for.
                if (digits.size() > 9 || std::stoull(digits) > mostLiteral)
                    throw EmsServerError("The server announced a literal of " + digits + " octets, more than " +
                                         std::to_string(mostLiteral) + " octets");
                literal = static_cast<std::size_t>(std::stoull(digits));
            }
        }
        taken.Pieces.push_back(std::move(line));
        if (!announced) {
            // Bytes are removed only here, so an incomplete response is scanned again from its
            // start on the next call. With "* 1 FETCH (X {3}", CR LF, "abc)", CR LF, the literal
            // is octets 18 to 20 and 24 bytes are erased.
            bytes.erase(0, at);
            response = std::move(taken);
            return true;
        }
        if (taken.Literals.size() >= mostLiterals)
            throw EmsServerError("The server sent more than " + std::to_string(mostLiterals) +
                                 " literals in one response");
        // at is never past the end of bytes, so the subtraction cannot wrap.
        if (bytes.size() - at < literal)
            return false;
        taken.Literals.push_back(bytes.substr(at, literal));
        at += literal;
    }
}
