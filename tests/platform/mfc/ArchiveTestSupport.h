// Small helpers shared by the archive tests: archives over memory, and bytes
// written as hex.
#pragma once

#include "platform/mfc/Archive.h"

#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<BYTE>;

inline Bytes Stored(const std::function<void(CArchive&)>& write) {
    CMemFile file;
    CArchive archive(&file, CArchive::store);
    write(archive);
    archive.Close();
    auto length = static_cast<size_t>(file.GetLength());
    BYTE* data = file.Detach();
    Bytes result(data, data + length);
    std::free(data);
    return result;
}

// Loads from a copy of the bytes; the reader runs inside the archive's life.
inline void Loaded(const Bytes& bytes, const std::function<void(CArchive&)>& read) {
    Bytes copy(bytes);
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    CArchive archive(&file, CArchive::load);
    read(archive);
}

inline Bytes Hex(const std::string& text) {
    Bytes result;
    std::string digits;
    for (char ch : text) {
        if (ch != ' ')
            digits += ch;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        result.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return result;
}
