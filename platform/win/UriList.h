// A dropped "text/uri-list" turned into local file paths. The list comes
// from another program, so it is read with bounds: at most kMaxUriListBytes
// of text and kMaxUriListEntries entries; an entry that is not a local
// file URI, names another host, holds a malformed escape or a zero byte is
// skipped, and what remains is delivered.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kMaxUriListBytes = size_t{1} << 20;
constexpr size_t kMaxUriListEntries = 65536;

struct UriListParse {
    std::vector<std::string> paths;
    // How many entries each reason skipped, and whether a bound cut the list.
    size_t notFile = 0;
    size_t remoteHost = 0;
    size_t badEscape = 0;
    size_t zeroByte = 0;
    bool truncated = false;
};

UriListParse ParseUriList(std::string_view text);

// One debug-log line per reason that skipped entries (or cut the list).
void LogUriListSkips(const UriListParse& parse);

// The paths of a dropped list, each skip reason logged once for the drop.
std::vector<std::string> ReadDraggedUriList(std::string_view text);
