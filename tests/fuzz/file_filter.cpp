// Filter texts and file names from untrusted schematics and users: the filter
// form, its default extension, the pairs the file dialog lists, the file
// names that match them, and a typed name made into a path. The form must be
// whole pairs each ending in "|" with patterns that start with "*.", and the
// default extension must come out of the form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "components/graphics/InstChoiceDialogs.h"
#include "platform/win/DialogWindows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // A NUL splits the filter text from a file name to match and type.
    const size_t split = input.find('\0');
    const std::string text = input.substr(0, split);
    const std::string name = split == std::string::npos ? std::string("filename.wav") : input.substr(split + 1);

    const CString form = FileFilterForm(CString(std::string_view(text)));
    const std::string& bytes = form.Bytes();
    if (!bytes.empty() && bytes.back() != '|')
        __builtin_trap();
    size_t bars = 0;
    for (const char c : bytes)
        bars += c == '|' ? 1 : 0;
    if (bars % 2 != 0)
        __builtin_trap();
    const auto pairs = FilterPairs(bytes);
    if (pairs.size() * 2 != bars)
        __builtin_trap();
    for (const auto& [description, pattern] : pairs) {
        if (pattern.rfind("*.", 0) != 0)
            __builtin_trap();
        MatchesPatternList(name, pattern);
    }

    const CString extension = DefaultExtensionOfFilter(form);
    if (!extension.IsEmpty() && bytes.find(extension.Bytes()) == std::string::npos)
        __builtin_trap();
    const CString stripped = WithoutExtensionLead(CString(std::string_view(text)));
    if (!stripped.IsEmpty() && std::string("|.*?").find(stripped.Bytes().front()) != std::string::npos)
        __builtin_trap();

    const std::string path = CombineChosenName("/f", CString(std::string_view(name)), extension, true);
    if (!name.empty() && path.empty())
        __builtin_trap();
    return 0;
}
