/*
 * Turns registry-export text into sections of typed values, answers lookups and edits on them, and
 * writes the text out again. Parse takes the joined lines from LogicalLines, reads headers and
 * values, and leaves what it cannot read as raw text for Serialize. Texts sit in memory as
 * UTF-16LE with a terminator but in the file as UTF-8, so ParseValueData and PlainTextOf convert
 * in opposite directions and must stay exact inverses. Lookups scan m_sections from the front and
 * hand out pointers into its vectors, which an edit that adds or removes entries can invalidate.
 */
#include "platform/win/RegistryFile.h"

#include "platform/crt/HexText.h"
#include "platform/crt/Parse.h"

#include <algorithm>
#include <cstdio>

namespace {

// Serialize writes this only when there is no prologue. A header line that was read stands in the
// prologue, so it is written back from there and not doubled.
constexpr std::string_view kFileHeader = "Windows Registry Editor Version 5.00";

// Folds A to Z and nothing else, whatever the locale. The bytes of a multi-byte UTF-8 character
// are all 0x80 or above and pass through unchanged.
char AsciiLower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Folding ASCII letters never changes the length, so texts of different size can be rejected
// before any byte is compared.
bool EqualNoCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (AsciiLower(left[i]) != AsciiLower(right[i]))
            return false;
    }
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Drops a carriage return as well, which TrimLeft does not. Neither removes a line feed, because
// joined hex values carry theirs inside the text.
std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// Expects a valid code point: the callers rule out surrogates beforehand. For example 0x20AC takes
// the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// One code point from UTF-8; nullopt for a malformed, overlong or surrogate sequence.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& pos) {
    // The caller must ensure that pos lies inside the text. On failure pos stays where it was,
    // since it moves only once a code point has been accepted.
    const auto lead = static_cast<unsigned char>(text[pos]);
    int extra = 0;
    char32_t code = 0;
    // The smallest code that needs this many bytes. C0 80 decodes to 0, which is below 0x80, so it
    // is refused as overlong.
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, code = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // The last byte of the sequence sits at pos + extra, so that index must lie inside the text
    // before the loop reads it.
    if (pos + extra >= text.size())
        return std::nullopt;
    for (int i = 1; i <= extra; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    pos += extra + 1;
    return code;
}

void AppendUtf16(std::vector<std::uint8_t>& out, char16_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// Eight hex digits fill 32 bits exactly, so the length limit is what keeps the multiplication
// below from overflowing. Empty text is an error, not zero.
std::optional<std::uint32_t> ParseHexNumber(std::string_view text) {
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char ch : text) {
        const int digit = CrtHexDigitValue(ch);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// "aa,bb,\ cc" (continuations already joined): bytes of one or two hex digits.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
    // Empty text gives an empty vector, which is a valid value of no bytes. An empty item between
    // commas fails in ParseHexNumber.
    std::vector<std::uint8_t> bytes;
    text = TrimLeft(TrimRight(text));
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view item = TrimLeft(TrimRight(text.substr(0, comma)));
        const auto value = ParseHexNumber(item);
        if (!value || item.size() > 2)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*value));
        if (comma == std::string_view::npos)
            break;
        // A comma promises another byte, so "aa," is rejected rather than read as one byte.
        text = TrimLeft(text.substr(comma + 1));
        if (text.empty())
            return std::nullopt;
    }
    return bytes;
}

// A quoted text with the format's two escapes (\\ and \"), from just after the
// opening quote; pos ends after the closing quote.
std::optional<std::string> ParseQuoted(std::string_view line, std::size_t& pos) {
    std::string text;
    while (pos < line.size()) {
        const char ch = line[pos++];
        if (ch == '"')
            return text;
        if (ch == '\\') {
            // A backslash before any other character fails the whole text. A line with an
            // unescaped path such as "C:\temp" is therefore kept raw instead of being read with a
            // changed meaning.
            if (pos >= line.size() || (line[pos] != '\\' && line[pos] != '"'))
                return std::nullopt;
            text += line[pos++];
            continue;
        }
        text += ch;
    }
    return std::nullopt;
}

// The inverse of ParseQuoted: C:\a becomes "C:\\a". Line breaks are not escaped, so PlainTextOf
// has to turn such texts away first.
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char ch : text) {
        if (ch == '\\' || ch == '"')
            out += '\\';
        out += ch;
    }
    out += '"';
}

// The form of the text decides the type: quotes mean a string, and the other forms name theirs in
// a prefix. Anything else gives nullopt, and the caller then keeps the line as it was read.
std::optional<RegistryValue> ParseValueData(std::string_view data) {
    RegistryValue value;
    if (!data.empty() && data.front() == '"') {
        std::size_t pos = 1;
        const auto text = ParseQuoted(data, pos);
        // Nothing but blanks may follow the closing quote. Trailing text would be lost when the
        // value is written again, so it makes the line unparsed.
        if (!text || !TrimLeft(data.substr(pos)).empty())
            return std::nullopt;
        auto units = Utf8ToUtf16Bytes(*text);
        if (!units)
            return std::nullopt;
        // The terminator is not in the file but belongs to the stored bytes, so "A" becomes 41 00
        // 00 00. PlainTextOf takes it off again.
        units->push_back(0);
        units->push_back(0);
        value.type = kRegistryTypeString;
        value.data = std::move(*units);
        return value;
    }
    if (StartsWithNoCase(data, "dword:")) {
        const auto number = ParseHexNumber(TrimRight(data.substr(6)));
        if (!number)
            return std::nullopt;
        // The lowest byte goes first, so dword:00000102 is stored as 02 01 00 00. FormatValueLine
        // puts the number together in the same order.
        value.type = kRegistryTypeDword;
        for (int shift = 0; shift < 32; shift += 8)
            value.data.push_back(static_cast<std::uint8_t>(*number >> shift));
        return value;
    }
    if (StartsWithNoCase(data, "hex:")) {
        auto bytes = ParseHexBytes(data.substr(4));
        if (!bytes)
            return std::nullopt;
        value.type = kRegistryTypeBinary;
        value.data = std::move(*bytes);
        return value;
    }
    if (StartsWithNoCase(data, "hex(")) {
        const std::size_t close = data.find("):");
        if (close == std::string_view::npos)
            return std::nullopt;
        // For "hex(2):" the close is at index 5, so one character, "2", is read as the type. The
        // type is a hex number and is stored as given, known or not.
        const auto type = ParseHexNumber(data.substr(4, close - 4));
        auto bytes = ParseHexBytes(data.substr(close + 2));
        if (!type || !bytes)
            return std::nullopt;
        value.type = *type;
        value.data = std::move(*bytes);
        return value;
    }
    return std::nullopt;
}

std::optional<RegistryValue> ParseValueLine(std::string_view line) {
    std::string name;
    std::size_t pos = 0;
    if (line.starts_with('@')) {
        pos = 1;
    } else if (line.starts_with('"')) {
        pos = 1;
        auto quoted = ParseQuoted(line, pos);
        // The default value is written as @, and an empty name stands for it in memory. A quoted
        // empty name is refused so that the two do not merge.
        if (!quoted || quoted->empty())
            return std::nullopt;
        name = std::move(*quoted);
        // The converted bytes are thrown away; the call only checks that the name is valid UTF-8.
        // The name itself stays in UTF-8.
        if (!Utf8ToUtf16Bytes(name))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    std::string_view rest = TrimLeft(line.substr(pos));
    if (!rest.starts_with('='))
        return std::nullopt;
    auto value = ParseValueData(TrimLeft(rest.substr(1)));
    if (value)
        value->name = std::move(name);
    return value;
}

// A text value written as "..." must read back as the same bytes: valid
// UTF-16 with one terminator at the end and no line breaks.
std::optional<std::string> PlainTextOf(const RegistryValue& value) {
    const auto& data = value.data;
    if (value.type != kRegistryTypeString || data.size() < 2 || data.size() % 2 != 0)
        return std::nullopt;
    if (data[data.size() - 1] != 0 || data[data.size() - 2] != 0)
        return std::nullopt;
    // The terminator is left out of the conversion. A second zero unit before it would turn up in
    // the text as a control character and fail the check below.
    auto text = Utf16BytesToUtf8(data.data(), data.size() - 2);
    if (!text)
        return std::nullopt;
    for (char ch : *text) {
        if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t')
            return std::nullopt;
    }
    return text;
}

void AppendHexBytes(std::string& out, const std::vector<std::uint8_t>& data) {
    out += BytesToHexText(data, HexCase::Lower, ",");
}

// Picks the most readable form that reads back to the same type and bytes. A dword value that is
// not four bytes long, or a string that PlainTextOf refuses, falls through to the hex form with
// its type number: the string bytes 41 00 00 00 00 00 become hex(1):41,00,00,00,00,00.
std::string FormatValueLine(const RegistryValue& value) {
    std::string line;
    if (value.name.empty())
        line += '@';
    else
        AppendQuoted(line, value.name);
    line += '=';
    // The longest text put here is 14 characters, as in dword:ffffffff or hex(ffffffff):, plus the
    // terminator.
    char buffer[32];
    if (auto text = PlainTextOf(value)) {
        AppendQuoted(line, *text);
    } else if (value.type == kRegistryTypeDword && value.data.size() == 4) {
        const std::uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (static_cast<std::uint32_t>(value.data[3]) << 24);
        std::snprintf(buffer, sizeof buffer, "dword:%08x", number);
        line += buffer;
    } else {
        if (value.type == kRegistryTypeBinary) {
            line += "hex:";
        } else {
            std::snprintf(buffer, sizeof buffer, "hex(%x):", value.type);
            line += buffer;
        }
        AppendHexBytes(line, value.data);
    }
    return line;
}

// A hex value whose last line ends with a backslash goes on in the next line.
bool LooksContinued(std::string_view logicalLine) {
    const std::size_t lastBreak = logicalLine.rfind('\n');
    const std::string_view lastLine =
        lastBreak == std::string_view::npos ? logicalLine : logicalLine.substr(lastBreak + 1);
    // The "=hex" stands in the first physical line of a value, so the whole text is searched for
    // it, while only the last line decides whether more follows.
    return logicalLine.find("=hex") != std::string_view::npos && TrimRight(lastLine).ends_with('\\');
}

// Splits into lines and joins the continuations of long hex values
// ("...,\" followed by an indented line).
std::vector<std::string> LogicalLines(std::string_view text) {
    // Joined lines keep a line feed between their parts. A value that fails to parse can then be
    // written back with the breaks it was read with.
    std::vector<std::string> lines;
    std::string pending;
    bool continuing = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (line.ends_with('\r'))
            line.remove_suffix(1);
        // A blank line ends a continued value instead of joining it.
        if (continuing && TrimRight(line).empty()) {
            lines.push_back(std::move(pending));
            continuing = false;
        }
        if (continuing) {
            pending += '\n';
            pending += line;
        } else {
            pending = line;
        }
        // The check runs on everything gathered so far, so a value can go on over any number of
        // lines. Text that ends in the middle of one still yields what was gathered, after the
        // loop.
        continuing = LooksContinued(pending);
        if (!continuing)
            lines.push_back(std::move(pending));
    }
    if (continuing)
        lines.push_back(std::move(pending));
    return lines;
}

// The joined form that the value parser reads: continuation marks removed.
std::string WithoutContinuations(std::string_view line) {
    std::string joined;
    while (true) {
        std::size_t end = line.find('\n');
        std::string_view part = line.substr(0, end);
        if (end == std::string_view::npos) {
            joined += part;
            return joined;
        }
        part = TrimRight(part);
        // LogicalLines appends a further line only after LooksContinued found a trailing
        // backslash, so each part before a line feed has one to remove. A backslash at the very
        // end stays, and makes the hex parser refuse the value.
        part.remove_suffix(1);  // the backslash
        joined += part;
        line = TrimLeft(line.substr(end + 1));
    }
}

std::string ParentPath(std::string_view path) {
    const std::size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Utf8ToUtf16Bytes(std::string_view text) {
    std::vector<std::uint8_t> out;
    // Two bytes for each input byte is the upper bound: one to three UTF-8 bytes give one unit,
    // and four give two.
    out.reserve(text.size() * 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto code = NextUtf8(text, pos);
        if (!code)
            return std::nullopt;
        if (*code >= 0x10000) {
            // Codes above 0xFFFF become a surrogate pair. For 0x1F600 the offset is 0xF600, which
            // gives D83D and then DE00.
            const char32_t offset = *code - 0x10000;
            AppendUtf16(out, static_cast<char16_t>(0xD800 + (offset >> 10)));
            AppendUtf16(out, static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            AppendUtf16(out, static_cast<char16_t>(*code));
        }
    }
    return out;
}

// Refuses an odd size and unpaired surrogates instead of replacing them, so a successful result
// converts back to the same bytes. The size must leave out a terminator that should not appear in
// the text.
std::optional<std::string> Utf16BytesToUtf8(const std::uint8_t* data, std::size_t size) {
    if (size % 2 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < size; i += 2) {
        char32_t unit = data[i] | (data[i + 1] << 8);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= size)
                return std::nullopt;
            const char32_t low = data[i + 2] | (data[i + 3] << 8);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // Undoes the split in Utf8ToUtf16Bytes: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of two then skips the low half.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, unit);
    }
    return out;
}

RegistryFile RegistryFile::Parse(std::string_view text) {
    RegistryFile file;
    // Points into m_sections and stays null until the first header, which sends earlier lines to
    // the prologue. Adding a section may move the others, so it is set anew straight after each
    // addition.
    Section* current = nullptr;
    bool first = true;
    for (std::string& line : LogicalLines(text)) {
        while (first && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);  // byte-order marks before the first line
        std::string_view trimmed = TrimRight(line);
        // Blank lines are not stored; Serialize puts its own in front of each section.
        if (trimmed.empty())
            continue;
        first = false;
        const bool joined = line.find('\n') != std::string::npos;
        if (!joined && trimmed.starts_with('[') && trimmed.ends_with(']')) {
            std::string_view path = trimmed.substr(1, trimmed.size() - 2);
            // A header such as "[-...]" gets a section without a path. Lookups pass over it, and
            // the lines below it stay raw.
            const bool usable = !path.empty() && !path.starts_with('-') && !path.ends_with('\\');
            // A repeated key continues the first section of that key.
            current = usable ? file.FindSection(path) : nullptr;
            if (current == nullptr) {
                Section& section = file.m_sections.emplace_back();
                section.header = std::string(trimmed);
                if (usable)
                    section.path = std::string(path);
                current = &section;
            }
            continue;
        }
        if (current == nullptr) {
            file.m_prologue.push_back(std::move(line));
            continue;
        }
        Line entry;
        if (!current->path.empty())
            entry.value = ParseValueLine(WithoutContinuations(line));
        if (!entry.value)
            entry.raw = std::move(line);
        current->lines.push_back(std::move(entry));
    }
    return file;
}

std::string RegistryFile::Serialize() const {
    std::string out;
    if (m_prologue.empty()) {
        out += kFileHeader;
        out += '\n';
    }
    // A kept line that looks continued but was not gets a blank line after
    // it, so that it does not swallow the next line when read again.
    auto appendRaw = [&out](const std::string& line) {
        out += line;
        out += LooksContinued(line) ? "\n\n" : "\n";
    };
    for (const std::string& line : m_prologue)
        appendRaw(line);
    for (const Section& section : m_sections) {
        // The blank line also ends a raw line above that still looks continued, so the header is
        // not joined to it.
        out += '\n';
        out += section.header;
        out += '\n';
        for (const Line& line : section.lines) {
            if (line.value) {
                out += FormatValueLine(*line.value);
                out += '\n';
            } else {
                appendRaw(line.raw);
            }
        }
    }
    return out;
}

RegistryFile::Section* RegistryFile::FindSection(std::string_view keyPath) {
    for (Section& section : m_sections) {
        if (!section.path.empty() && EqualNoCase(section.path, keyPath))
            return &section;
    }
    return nullptr;
}

const RegistryFile::Section* RegistryFile::FindSection(std::string_view keyPath) const {
    return const_cast<RegistryFile*>(this)->FindSection(keyPath);
}

bool RegistryFile::HasKey(std::string_view keyPath) const {
    if (FindSection(keyPath) != nullptr)
        return true;
    // A key below it implies the key, as an import would create it.
    for (const Section& section : m_sections) {
        // The length test guards the index, and the backslash test keeps "Root\Abc" from counting
        // as a key below "Root\A".
        if (section.path.size() > keyPath.size() && section.path[keyPath.size()] == '\\' && StartsWithNoCase(section.path, keyPath))
            return true;
    }
    return false;
}

bool RegistryFile::CreateKey(std::string_view keyPath) {
    // The test is for a section, not for HasKey, so a key that is so far only implied by one below
    // it still gets its own section here.
    if (keyPath.empty() || FindSection(keyPath) != nullptr)
        return false;
    // Keys below a root get a section each; the root itself needs none.
    const std::string parent = ParentPath(keyPath);
    // Parents are added first, so they stand above their children in the file. For "Root\A\B" the
    // parent "Root\A" is created, and there the recursion stops because "Root" has no backslash.
    if (parent.find('\\') != std::string::npos)
        CreateKey(parent);
    Section& section = m_sections.emplace_back();
    section.path = std::string(keyPath);
    section.header = "[" + section.path + "]";
    return true;
}

const RegistryValue* RegistryFile::FindValue(std::string_view keyPath, std::string_view name) const {
    const Section* section = FindSection(keyPath);
    if (section == nullptr)
        return nullptr;
    const RegistryValue* found = nullptr;
    for (const Line& line : section->lines) {
        if (line.value && EqualNoCase(line.value->name, name))
            found = &*line.value;  // the last one wins, as in an import
    }
    return found;
}

bool RegistryFile::SetValue(std::string_view keyPath, RegistryValue value) {
    Section* section = FindSection(keyPath);
    // A key implied by a deeper one has no section yet, so it is created and looked up again. The
    // path must not be empty, since CreateKey refuses that.
    if (section == nullptr) {
        CreateKey(keyPath);
        section = FindSection(keyPath);
    }
    auto& lines = section->lines;
    auto first = std::find_if(lines.begin(), lines.end(), [&](const Line& line) {
        return line.value && EqualNoCase(line.value->name, value.name);
    });
    if (first == lines.end()) {
        lines.push_back(Line{{}, std::move(value)});
        return true;
    }
    // FindValue gives the last duplicate while first is the earliest. The value counts as
    // unchanged only when both are the same line, so a file with duplicates is always reported as
    // changed. The comparison has to come before the erase, which may remove what current points
    // to.
    const RegistryValue* current = FindValue(keyPath, value.name);
    const bool unchanged = current == &*first->value && current->type == value.type && current->data == value.data;
    // Later duplicates would shadow the new value: drop them.
    lines.erase(std::remove_if(first + 1, lines.end(), [&](const Line& line) {
                    return line.value && EqualNoCase(line.value->name, value.name);
                }),
                lines.end());
    if (unchanged)
        return false;
    value.name = first->value->name;  // keep the spelling already in the file
    first->value = std::move(value);
    return true;
}

std::vector<std::string> RegistryFile::SubKeyNames(std::string_view keyPath) const {
    std::vector<std::string> names;
    for (const Section& section : m_sections) {
        // A sub-key needs a separator and at least one more character, so a path merely one longer
        // than keyPath is skipped.
        if (section.path.size() <= keyPath.size() + 1 || section.path[keyPath.size()] != '\\' || !StartsWithNoCase(section.path, keyPath))
            continue;
        std::string_view rest = std::string_view(section.path).substr(keyPath.size() + 1);
        // Only the next path component is taken: below "Root", the section "Root\A\B" yields "A"
        // even if "Root\A" has no section. The spelling met first is the one returned.
        std::string name(rest.substr(0, rest.find('\\')));
        const bool known = std::any_of(names.begin(), names.end(),
                                       [&](const std::string& other) { return EqualNoCase(other, name); });
        if (!known)
            names.push_back(std::move(name));
    }
    return names;
}
