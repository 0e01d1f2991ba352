/*
 * Finds a display name for an id, preferring the catalogue symbol's own name and otherwise
 * splitting the class name into words. The splitter drops known prefixes, cuts wherever StartsWord
 * reports a boundary, and passes each piece to AppendWord, which adds the space and replaces
 * listed abbreviations.
 */
#include "catalogue/PrimitiveNames.h"

#include <cctype>
#include <string>
#include <string_view>

#include "catalogue/CreationTable.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "catalogue/PrimitiveSymbol.h"

namespace {

// The cast matters because a negative char passed to the ctype functions is undefined behaviour.
bool IsUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool IsLower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A word starts at an upper-case letter after a lower-case one or a digit,
// at the last capital of an acronym ("ASIOPanel"), and where digits begin.
bool StartsWord(std::string_view text, size_t at) {
    if (at == 0)
        return false;
    const char before = text[at - 1];
    const char here = text[at];
    if (IsUpper(here))
        return IsLower(before) || IsDigit(before) || (at + 1 < text.size() && IsLower(text[at + 1]) && IsUpper(before));
    // Only the first digit of a run starts a word, so "Add32" becomes "Add 32".
    return IsDigit(here) && !IsDigit(before);
}

// Class names abbreviate; a person searches for the whole word.
struct Spelling {
    std::string_view word;
    std::string_view spelt;
};
constexpr Spelling kSpellings[] = {{"Osc", "Oscillator"}, {"Midi", "MIDI"}};

void AppendWord(std::string& words, std::string_view word) {
    if (!words.empty())
        words += ' ';
    for (const Spelling& spelling : kSpellings) {
        // Only a whole word in this exact case is replaced; "Oscillator" stays as it is.
        if (word == spelling.word) {
            words += spelling.spelt;
            return;
        }
    }
    words += word;
}

}  // namespace

CString NameFromClassName(const char* className) {
    if (className == nullptr)
        return {};
    std::string_view text(className);
    if (text.starts_with("CInst"))
        text.remove_prefix(5);
    // "All" stays when a lower-case letter follows, as in "Allpass".
    if (text.starts_with("All") && text.size() > 3 && IsUpper(text[3]))
        text.remove_prefix(3);
    std::string words;
    size_t start = 0;
    for (size_t at = 1; at <= text.size(); ++at) {
        // The end is tested first because StartsWord reads text[at]; reaching it flushes the last
        // word.
        if (at == text.size() || StartsWord(text, at)) {
            AppendWord(words, text.substr(start, at - start));
            start = at;
        }
    }
    return CString(words.c_str());
}

CString GetPrimitiveName(int id) {
    if (const CPrimitiveSymbol* symbol = GetPrimitiveSymbol(id); symbol && !symbol->GetName().IsEmpty())
        return symbol->GetName();
    return NameFromClassName(GetCreationClassName(id));
}
