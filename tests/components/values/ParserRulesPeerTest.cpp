// The rule components against Spirit itself: eight grammars written directly
// in Spirit and drawn from components parse the same generated texts, with
// the same outcome and the same captures in the same order.
//
// With TESSARK_WRITE_RULE_SEEDS set to a folder, the test also writes seeds of
// the rule_parse fuzz target there (a grammar byte, then the text).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/components/bench/RuleGrammars.h"

namespace {

constexpr int kInputs = 5000;
constexpr int kSeedsPerGrammar = 12;

void WriteSeed(const std::filesystem::path& folder, int grammar, int index, const std::string& text) {
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / ("peer_" + std::to_string(grammar) + "_" + std::to_string(index)), std::ios::binary);
    file.put(static_cast<char>(grammar));
    file << text;
}

TEST(ParserRulesPeer, ComponentsParseAsSpiritDoes) {
    const char* seedFolder = std::getenv("TESSARK_WRITE_RULE_SEEDS");
    ComponentGrammars components;
    std::mt19937 random(214);
    int matched[kPeerGrammarCount] = {};
    int mismatches = 0;
    for (int i = 0; i < kInputs; ++i) {
        const int grammar = i % kPeerGrammarCount;
        const std::string text = GeneratePeerInput(grammar, random);
        const ParseOutcome ours = components.Parse(grammar, text);
        const ParseOutcome peer = ParseWithSpirit(grammar, text);
        matched[grammar] += peer.matched ? 1 : 0;
        if (ours != peer && ++mismatches <= 10)
            ADD_FAILURE() << PeerGrammarName(grammar) << " on '" << text << "': components " << Describe(ours)
                          << ", Spirit " << Describe(peer);
        if (seedFolder && i / kPeerGrammarCount < kSeedsPerGrammar)
            WriteSeed(seedFolder, grammar, i / kPeerGrammarCount, text);
    }
    EXPECT_EQ(mismatches, 0);
    // The generated texts must exercise both outcomes of every grammar.
    for (int grammar = 0; grammar < kPeerGrammarCount; ++grammar) {
        EXPECT_GT(matched[grammar], kInputs / kPeerGrammarCount / 10) << PeerGrammarName(grammar);
        EXPECT_LT(matched[grammar], kInputs / kPeerGrammarCount * 9 / 10) << PeerGrammarName(grammar);
    }
}

}  // namespace
