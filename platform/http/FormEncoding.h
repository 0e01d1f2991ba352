// Percent-encoding for form bodies and request paths.
#pragma once

#include <string>
#include <string_view>

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a
// space becomes "+", every other byte "%XX".
void AppendFormEncoded(std::string& out, std::string_view text);

// A path for the request line: bytes that could end the line or change the
// target (controls, space, "#", bytes above 127) become "%XX"; the rest,
// "%" included, stays as given.
std::string EncodeRequestPath(std::string_view path);
