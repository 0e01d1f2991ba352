#include "components/x86only/zigbee/ZigBeeAddress.h"

namespace {

constexpr size_t kDigits = 16;

bool IsSeparator(char c) { return c == ' ' || c == ':' || c == '-'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> NormaliseZigBeeAddress(std::string_view text) {
    constexpr char kUpper[] = "0123456789ABCDEF";
    std::string digits;
    size_t at = 0;
    while (digits.size() < kDigits) {
        // A separator only after a complete pair.
        if (!digits.empty() && digits.size() % 2 == 0 && at < text.size() && IsSeparator(text[at]))
            ++at;
        if (at >= text.size())
            return std::nullopt;
        const int value = HexValue(text[at++]);
        if (value < 0)
            return std::nullopt;
        digits += kUpper[value];
    }
    if (at != text.size())
        return std::nullopt;
    return digits;
}
