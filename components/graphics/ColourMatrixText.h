// The text form of a colour matrix: 25 numbers, each followed by a comma
// (the last comma may be left out), white space and line breaks around them.
#pragma once

#include <array>
#include <string_view>

struct ColourMatrixParse {
    // The numbers in text order, row by row; `count` of them were read.
    std::array<float, 25> values{};
    int count = 0;
    // The whole text was exactly 25 items.
    bool valid = false;
};

// Each call parses into its own result, so parses on several threads never
// share numbers. The grammar is built once per process.
ColourMatrixParse ParseColourMatrixText(std::string_view text);
