#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One response of an IMAP server as it arrived (untrusted data): its text pieces and the literals between them.
// A piece that announced a literal ends in "{n}"; the literal's n octets follow it, then the next piece. So
// Pieces.size() == Literals.size() + 1.
struct TImapResponse {
    std::vector<std::string> Pieces;
    std::vector<std::string> Literals;

    // The first piece, the line a user may be shown.
    const std::string& FirstLine() const { return Pieces.front(); }
};

// One value of a response (RFC 3501 section 9): an atom (numbers and section names such as BODY[HEADER] included),
// a string (quoted or literal), NIL, or a parenthesised list.
struct TImapValue {
    enum class TKind { Atom, String, Nil, List };
    TKind Kind = TKind::Atom;
    std::string Text;
    std::vector<TImapValue> Items;

    bool IsAtom(const char* word) const;
};

// Reads a response from its start: the tag, words, values, a response code and the human text. Every reader that
// finds something else throws EmsServerError "The server sent a malformed response: " and the first line (cut to
// 200 characters), so nothing the server sends is read beyond what the grammar allows.
class TImapParser {
public:
    explicit TImapParser(const TImapResponse& response) : FResponse(response) {}

    // Lists nested deeper than this are refused: a server cannot make the parser recurse without end.
    static constexpr int MostDepth = 32;

    bool AtEnd() const;
    // Skips one blank; false when there is none.
    bool Space();
    // Characters up to the next blank, "(", ")" or the end (a "[...]" section inside is part of the atom).
    std::string Atom();
    // A number of up to 20 digits that fits in 64 bits; throws otherwise.
    std::uint64_t Number();
    TImapValue Value();
    // A "[...]" response code, when one comes next: its words and values, the brackets dropped.
    std::optional<std::vector<TImapValue>> ResponseCode();
    // What is left of the current piece (the human text of a status response).
    std::string Rest();

    [[noreturn]] void Malformed() const;

private:
    TImapValue ValueAt(int depth);
    char Peek() const;
    const std::string& Piece() const { return FResponse.Pieces[FPiece]; }
    // At the "{n}" that announces the piece's literal.
    bool AtLiteral() const;

    const TImapResponse& FResponse;
    std::size_t FPiece = 0;
    std::size_t FPos = 0;
};

// Takes the first whole response off the front of bytes received (lines ended by LF, a CR before it dropped; a line
// that ends in "{n}" followed by n octets and the rest of the response). Returns false, taking nothing, while the
// response is still incomplete. Throws EmsServerError for a line longer than mostLine (also one not yet ended), a
// literal larger than mostLiteral, or more than mostLiterals literals, so a peer cannot make it keep more.
bool TakeImapResponse(std::string& bytes, TImapResponse& response, std::size_t mostLine = 64 * 1024,
                      std::size_t mostLiteral = 64 * 1024, std::size_t mostLiterals = 16);

// The words of a status response's human text, cut to a line a user may be shown.
std::string ShownText(const std::string& text);
