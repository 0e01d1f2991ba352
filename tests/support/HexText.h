// Texts as the line runners of the Python oracles pass them: each byte as two
// hexadecimal digits, "-" for an empty text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// A lone trailing digit is dropped.
inline std::string FromHex(const std::string& text) {
    std::string bytes;
    if (text == "-")
        return bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

// Upper-case digits.
inline std::string ToHex(std::string_view bytes) {
    if (bytes.empty())
        return "-";
    std::string text;
    char digits[3];
    for (const char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(static_cast<uint8_t>(byte)));
        text += digits;
    }
    return text;
}
