/*
 * Checks the text dump of the primitive catalogue, from single numbers through single lines to the
 * whole output. The last test writes the dump into a stream and walks it side by side with a
 * stored table, reporting each differing entry by itself. Tables are built locally for a fixed run
 * mode, so the results do not depend on the shared catalogue.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/CatalogueDump.h"
#include "catalogue/PrimitiveCatalogue.h"

namespace {

// Drops a carriage return at the line end, so a file with CRLF endings compares equal to the dump.
std::vector<std::string> Lines(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(CatalogueDump, NumberForm) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {{11, "11"}, {5.5f, "5.5"}, {-1, "-1"}, {0, "0"}, {0.1f, "0.1"}, {1.375f, "1.375"}, {59, "59"}};
    for (const Case& c : cases)
        EXPECT_EQ(FormatCatalogueNumber(c.value), c.text);
}

TEST(CatalogueDump, LineForm) {
    PrimitiveSymbolTable table;
    BuildPrimitiveSymbols(table, 2);
    // Tab-separated fields: id, title, bounds, inputs, outputs, tags, areas. A pin is written as
    // type@y, so 6@1,1@3 means type 6 at y 1 and type 1 at y 3.
    EXPECT_EQ(CatalogueDumpLine(*table.Get(8)), "8\t\"poly\"\t-1,0,6,4\t5@1\t6@1,1@3\trel,low,#19106\t");
    EXPECT_EQ(CatalogueDumpLine(*table.Get(15)), "15\t\"\"\t-1,0,6,4\t39@1,39@3\t39@2\trel,#19105\t");
    EXPECT_EQ(CatalogueDumpLine(*table.Get(1110)), "1110\t25091\t-1,0,22,18\t1@1\t1@1\trel,#19101\teditArea=2;2;32;38");
}

// Double entry: the dump against the tables transcribed separately.
TEST(CatalogueDump, MatchesIndependentTranscription) {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    if (!source)
        source = TESSARK_SOURCE_DIR_FALLBACK;
    const std::filesystem::path path = std::filesystem::path(source) / "tests/data/catalogue.tsv";
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing";

    std::ifstream file(path);
    const std::vector<std::string> expected = Lines(file);
    PrimitiveSymbolTable table;
    BuildPrimitiveSymbols(table, 2);
    std::stringstream dump;
    WriteCatalogueDump(dump, table);
    const std::vector<std::string> actual = Lines(dump);

    size_t e = 0, a = 0;
    int differences = 0;
    auto idOf = [](const std::string& line) { return std::atoi(line.c_str()); };
    // A merge by id, which needs both sides in ascending id order. A line found on one side
    // advances that side alone, so one missing entry does not make the following ones differ.
    while (e < expected.size() || a < actual.size()) {
        if (e < expected.size() && a < actual.size() && expected[e] == actual[a]) {
            ++e, ++a;
            continue;
        }
        ++differences;
        // The size test comes first because it guards the read of actual[a].
        if (a >= actual.size() || (e < expected.size() && idOf(expected[e]) < idOf(actual[a]))) {
            ADD_FAILURE() << "only in catalogue.tsv: " << expected[e++];
        } else if (e >= expected.size() || idOf(actual[a]) < idOf(expected[e])) {
            ADD_FAILURE() << "only in the dump: " << actual[a++];
        } else {
            // Same id but different text: both sides advance and it counts as one difference.
            ADD_FAILURE() << "catalogue.tsv: " << expected[e++] << "\ndump:          " << actual[a++];
        }
    }
    EXPECT_EQ(differences, 0);
}

}  // namespace
