// Header decoding on any bytes, as a server's TOP reply may send them: it never throws, and what it gives is one
// line of visible text that the cleaning leaves as it is.
#include "TMailHeader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void CheckShown(const QString& text, const char* what)
{
    if (CleanHeaderText(text) != text) {
        std::fprintf(stderr, "%s is not clean: %s\n", what, text.toStdString().c_str());
        std::abort();
    }
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() == 0x2028 || c.unicode() == 0x2029) {
            std::fprintf(stderr, "%s holds U+%04X\n", what, c.unicode());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TMailHeader header = DecodeMailHeader(std::string(reinterpret_cast<const char*>(data), size));
    CheckShown(header.From, "From");
    CheckShown(header.Subject, "Subject");
    return 0;
}
