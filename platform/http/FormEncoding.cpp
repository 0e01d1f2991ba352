/*
 * Percent-encodes text byte by byte, for form fields and for request paths.
 */
#include "platform/http/FormEncoding.h"

#include "platform/crt/HexText.h"

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
    out += '%';
    AppendHexByte(out, byte, HexCase::Upper);
}

bool IsAlphanumeric(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

}  // namespace

// Turns "a b&c" into "a+b%26c". UTF-8 characters are escaped one byte at a time.
void AppendFormEncoded(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsAlphanumeric(byte) || byte == '*' || byte == '-' || byte == '.' || byte == '_')
            out += c;
        else if (byte == ' ')
            out += '+';
        else
            AppendEscaped(out, byte);
    }
}

std::string EncodeRequestPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Leaves '%' alone, so existing escapes are not doubled, and '?' too, so a query survives.
        // A space becomes %20, and '#' is escaped because it would start a fragment.
        if (byte <= ' ' || byte >= 0x7F || byte == '#')
            AppendEscaped(out, byte);
        else
            out += c;
    }
    return out;
}
