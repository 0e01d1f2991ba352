// Texts parsed by grammars drawn from parser-rule components. The first byte
// picks one of the peer grammars, the rest is the text, parsed through the
// parser's ParseWholeText. Where the nesting is modest enough for a plain
// recursive parse, Spirit itself must give the same outcome and captures.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/components/bench/RuleGrammars.h"

namespace {

// Openings and minus signs drive the recursion of the nesting and
// arithmetic grammars; below this the peer parse cannot run out of stack.
constexpr std::ptrdiff_t kPeerNesting = 300;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static ComponentGrammars& grammars = *new ComponentGrammars;
    const int grammar = data[0] % kPeerGrammarCount;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const ParseOutcome ours = grammars.Parse(grammar, text);
    const std::ptrdiff_t nesting = std::count(text.begin(), text.end(), '(') + std::count(text.begin(), text.end(), '-');
    if (nesting < kPeerNesting && ParseWithSpirit(grammar, text) != ours)
        __builtin_trap();
    return 0;
}
