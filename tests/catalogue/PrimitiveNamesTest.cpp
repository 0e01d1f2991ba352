// The names the toolbox shows for primitives: words of the class name, or the
// catalogue's literal title.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/CreationTable.h"
#include "catalogue/PrimitiveNames.h"

namespace {

// The leading "CInst" goes, and so does an "All" that starts its own word: "CInstAllAdd" gives
// "Add", while "CInstAllocator" keeps its letters because a small letter follows. A run of
// capitals such as "ASIO" stays one word, and null gives an empty name.
TEST(PrimitiveNames, ClassNamesBecomeWords) {
    struct Case {
        const char* className;
        const char* name;
    };
    const Case cases[] = {
        {"CInstStreamOscSine", "Stream Oscillator Sine"},
        {"CInstAllAdd", "Add"},
        {"CInstAllocator", "Allocator"},
        {"CInstASIOPanel", "ASIO Panel"},
        {"CInstMidiToVoices", "MIDI To Voices"},
        {"CInstTicker10", "Ticker 10"},
        {"CInstHttpPost", "Http Post"},
        {"CInst", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(NameFromClassName(c.className).GetString()), c.name) << (c.className ? c.className : "null");
}

TEST(PrimitiveNames, LiteralTitlesComeFirstAndEveryCreatedIdHasAName) {
    // Fills the creation table that the loop below reads through GetCreationClassName.
    RegisterAllCreators();
    EXPECT_EQ(std::string(GetPrimitiveName(11).GetString()), "Float");
    EXPECT_EQ(std::string(GetPrimitiveName(33).GetString()), "Stream Oscillator Sine");
    EXPECT_EQ(std::string(GetPrimitiveName(0).GetString()), "");
    for (int id = 1; id < 1200; ++id) {
        // Ids without a creator are gaps in the numbering and need no name.
        if (GetCreationClassName(id) != nullptr) {
            EXPECT_FALSE(GetPrimitiveName(id).IsEmpty()) << id;
        }
    }
}

}  // namespace
