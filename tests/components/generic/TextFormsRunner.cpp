// Answers text-form requests for tests/oracles/textforms.py. One request per
// line on standard input: <form> <text in hexadecimal, "-" for empty>; one
// answer per line: numbers in decimal, floats as the hexadecimal of their
// bits, texts in hexadecimal, "none" for no array.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "components/generic/ValueTextForms.h"
#include "components/values/StringFormatWords.h"
#include "tests/support/HexText.h"

namespace {

std::string FloatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char text[9];
    std::snprintf(text, sizeof text, "%08X", bits);
    return text;
}

template <typename Array, typename Write>
void WriteArray(std::ostream& out, const Array& array, Write write) {
    if (!array) {
        out << "none";
        return;
    }
    out << array->size();
    for (const auto& element : *array)
        out << ' ' << write(element);
}

void Answer(const std::string& form, const CString& text, std::ostream& out) {
    if (form == "colour") {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", ParseColourText(text));
        out << digits;
    } else if (form == "area") {
        const Gdiplus::RectF area = ParseAreaText(text);
        out << FloatBits(area.X) << ' ' << FloatBits(area.Y) << ' ' << FloatBits(area.Width) << ' '
            << FloatBits(area.Height);
    } else if (form == "floats") {
        WriteArray(out, ParseFloatArrayText(text), FloatBits);
    } else if (form == "ints") {
        WriteArray(out, ParseIntArrayText(text), [](int32_t value) { return value; });
    } else if (form == "strings") {
        WriteArray(out, ParseStringArrayText(text), [](const CString& value) { return ToHex(value.View()); });
    } else if (form == "words") {
        out << ReadStringFormatFlags(text) << ' ' << ReadStringFormatAlignment(text) << ' '
            << ReadStringFormatLineAlignment(text);
    } else if (form == "format") {
        const auto format = ParseStringFormatText(text);
        out << format->GetFormatFlags() << ' ' << format->GetAlignment() << ' ' << format->GetLineAlignment();
    } else {
        out << '?';
    }
}

}  // namespace

int main() {
    std::string line;
    std::ostringstream out;
    while (std::getline(std::cin, line)) {
        std::istringstream fields(line);
        std::string form;
        std::string hex;
        fields >> form >> hex;
        Answer(form, CString(FromHex(hex)), out);
        out << '\n';
    }
    std::cout << out.str();
    return 0;
}
