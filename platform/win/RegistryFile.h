// The text form of the settings store behind the registry: the registry-export
// format, one key a section and one value a line, in UTF-8. Lines that do not
// parse are kept where they stood and otherwise ignored, so a hand-edited file
// loses nothing when we rewrite it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Value types as the registry numbers them.
constexpr std::uint32_t kRegistryTypeNone = 0;
constexpr std::uint32_t kRegistryTypeString = 1;
constexpr std::uint32_t kRegistryTypeExpandString = 2;
constexpr std::uint32_t kRegistryTypeBinary = 3;
constexpr std::uint32_t kRegistryTypeDword = 4;
constexpr std::uint32_t kRegistryTypeMultiString = 7;

struct RegistryValue {
    std::string name;  // UTF-8; empty for the default value "@"
    std::uint32_t type = kRegistryTypeNone;
    std::vector<std::uint8_t> data;  // as the registry holds it: texts in UTF-16LE with their terminator
};

class RegistryFile {
public:
    static RegistryFile Parse(std::string_view text);
    std::string Serialize() const;

    // Key paths are full paths from the root name ("HKEY_CURRENT_USER\Software");
    // keys and value names compare ASCII-case-insensitively.
    bool HasKey(std::string_view keyPath) const;
    // Adds the key and every missing key above it; false when nothing was added.
    bool CreateKey(std::string_view keyPath);
    const RegistryValue* FindValue(std::string_view keyPath, std::string_view name) const;
    // The key must exist; false when the value was already stored as given.
    bool SetValue(std::string_view keyPath, RegistryValue value);
    // Names of the keys directly below, in file order.
    std::vector<std::string> SubKeyNames(std::string_view keyPath) const;

private:
    struct Line {
        std::string raw;  // kept as read when the line did not parse
        std::optional<RegistryValue> value;
    };
    struct Section {
        std::string header;  // the line as read, e.g. "[HKEY_CURRENT_USER\Software]"
        std::string path;    // empty for a section we keep but never match ("[-...]")
        std::vector<Line> lines;
    };

    Section* FindSection(std::string_view keyPath);
    const Section* FindSection(std::string_view keyPath) const;

    std::vector<std::string> m_prologue;
    std::vector<Section> m_sections;
};

// UTF-8 <-> UTF-16LE bytes, as the file and the stored texts need them.
// Invalid input gives nullopt.
std::optional<std::vector<std::uint8_t>> Utf8ToUtf16Bytes(std::string_view text);
std::optional<std::string> Utf16BytesToUtf8(const std::uint8_t* data, std::size_t size);
