/*
 * Splits the text of a dropped list into lines and turns each entry into a decoded path or a count
 * of why it was refused. ParseUriList applies the bounds and hands the entries to ParseEntry,
 * which either appends one path or raises one counter. ReadDraggedUriList adds the logging and
 * returns the paths alone, so a caller that needs the counts uses ParseUriList.
 */
#include "platform/win/UriList.h"

#include <cctype>
#include <string>
#include <utility>

#include "platform/crt/HexText.h"
#include "platform/win/Diagnostics.h"

namespace {

// Only text is lowercased, so prefix must be given in lowercase.
bool StartsWithLowercasePrefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// One entry; appends its path or counts why it was skipped.
void ParseEntry(std::string_view uri, UriListParse& parse) {
    if (uri.find('\0') != std::string_view::npos) {
        ++parse.zeroByte;
        return;
    }
    constexpr std::string_view kScheme = "file:";
    if (!StartsWithLowercasePrefix(uri, kScheme)) {
        ++parse.notFile;
        return;
    }
    std::string_view rest = uri.substr(kScheme.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        // The length check keeps out a longer name such as localhost.example, which the prefix
        // test alone would accept.
        const bool local = host.empty() || (host.size() == 9 && StartsWithLowercasePrefix(host, "localhost"));
        if (!local) {
            ++parse.remoteHost;
            return;
        }
        if (slash == std::string_view::npos) {
            ++parse.notFile;
            return;
        }
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') {
        ++parse.notFile;
        return;
    }
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        // Only a literal ? or # ends the path; %23 is decoded below and stays in the name as #.
        if (rest[i] == '?' || rest[i] == '#')
            break;
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // A % at the very end gives an empty piece here, since substr accepts a start equal to the
        // size.
        const std::optional<uint8_t> escaped = HexPairValue(rest.substr(i + 1, 2), HexPairRead::Digits);
        if (!escaped) {
            ++parse.badEscape;
            return;
        }
        const char decoded = static_cast<char>(*escaped);
        if (decoded == '\0') {
            ++parse.zeroByte;
            return;
        }
        path += decoded;
        // With the loop's own step this passes all three characters of an escape such as %20.
        i += 2;
    }
    parse.paths.push_back(std::move(path));
}

}  // namespace

UriListParse ParseUriList(std::string_view text) {
    UriListParse parse;
    if (text.size() > kMaxUriListBytes) {
        text = text.substr(0, kMaxUriListBytes);
        // A last line cut by the bound is not an entry.
        const size_t end = text.find_last_of("\r\n");
        text = end == std::string_view::npos ? std::string_view() : text.substr(0, end);
        parse.truncated = true;
    }
    size_t entries = 0;
    while (!text.empty()) {
        // A CRLF pair ends the line at CR and leaves an empty line before LF, which is skipped
        // below.
        const size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        // Tested before counting, so a list of exactly 65536 entries is not marked as cut.
        // Comments and blank lines do not use up the bound.
        if (entries == kMaxUriListEntries) {
            parse.truncated = true;
            break;
        }
        ++entries;
        ParseEntry(line, parse);
    }
    return parse;
}

void LogUriListSkips(const UriListParse& parse) {
    const struct {
        size_t count;
        const char* reason;
    } skips[] = {{parse.notFile, "not a local file URI"},
                 {parse.remoteHost, "on another host"},
                 {parse.badEscape, "with a malformed escape"},
                 {parse.zeroByte, "with a zero byte"}};
    for (const auto& skip : skips)
        if (skip.count > 0)
            OutputDebugStringA(("file drop: skipped " + std::to_string(skip.count) + " entries " + skip.reason + "\n")
                                   .c_str());
    if (parse.truncated)
        OutputDebugStringA("file drop: the list was cut at its bound\n");
}

std::vector<std::string> ReadDraggedUriList(std::string_view text) {
    UriListParse parse = ParseUriList(text);
    LogUriListSkips(parse);
    return std::move(parse.paths);
}
