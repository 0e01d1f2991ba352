// The image on the X CLIPBOARD selection, read over a connection of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Asks the selection's owner for "image/png", else "image/bmp", and collects
// the bytes, also when the owner sends them in increments. False when no
// display opens, nobody owns the selection, it offers neither type, or the
// owner does not answer within a few seconds.
bool ReadX11ClipboardImage(std::vector<uint8_t>& bytes);

// The text on the X CLIPBOARD selection as UTF-8 ("UTF8_STRING", else
// Latin-1 "STRING"); false as for images.
bool ReadX11ClipboardText(std::string& utf8);
