// The IEEE address a device component reads from its input: text from the
// schematic, checked before it reaches the library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Sixteen hexadecimal digits, with one space, ':' or '-' allowed between
// pairs ("00:12:4B:00:01:02:03:04"), give the sixteen digits in upper case;
// any other text gives nothing.
std::optional<std::string> NormaliseZigBeeAddress(std::string_view text);
