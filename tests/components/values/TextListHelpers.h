// Text lists as std::string lists, so that tests compare and print them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/mfc/String.h"

using Strings = std::vector<std::string>;

inline std::vector<CString> ToTexts(const Strings& strings) {
    std::vector<CString> texts;
    for (const std::string& s : strings)
        texts.emplace_back(std::string_view(s));
    return texts;
}

inline Strings ToStrings(const std::vector<CString>& texts) {
    Strings strings;
    for (const CString& text : texts)
        strings.push_back(text.Bytes());
    return strings;
}

// None when there is no list.
inline std::optional<Strings> ToStrings(const std::vector<CString>* texts) {
    if (!texts)
        return std::nullopt;
    return ToStrings(*texts);
}
