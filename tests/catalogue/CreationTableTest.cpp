/*
 * Checks the table that maps primitive ids to class names, and the registration that attaches
 * creator functions to those classes. Registering a class name fills the factory entry of each id
 * listed for it, and creation by id then calls that entry. Registration is state of the whole
 * process, so the order in which these tests run matters. The remaining tests compare the table
 * with the catalogue rows, with a separately written file and with the shortcut letters, so a
 * change to an id usually needs matching changes in several places.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "catalogue/CatalogueRows.h"
#include "catalogue/CreationRows.h"
#include "catalogue/CreationTable.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "catalogue/ShortcutLetters.h"

namespace {

// Retired ids are those listed under one placeholder class. The names are compared by content
// because equal literals need not share an address.
std::set<int> RetiredIds() {
    std::set<int> ids;
    for (const CreationRow& row : CreationRows()) {
        if (std::strcmp(row.className, "CInstDeprecated") == 0) {
            for (const CreationId& id : row.ids)
                ids.insert(id.id);
        }
    }
    return ids;
}

TEST(CreationTable, ShapeOfTheTable) {
    std::set<std::string> classes;
    std::set<int> ids;
    int starred = 0;
    for (const CreationRow& row : CreationRows()) {
        // insert reports false in second when the value is already there, which is how duplicates
        // show up.
        EXPECT_TRUE(classes.insert(row.className).second) << row.className << " listed twice";
        for (const CreationId& id : row.ids) {
            EXPECT_TRUE(ids.insert(id.id).second) << id.id << " listed twice";
            EXPECT_GE(id.id, 1);
            EXPECT_LT(id.id, kPrimitiveIdLimit);
            // Counts the ids flagged as having no catalogue entry, called starred here.
            starred += id.catalogued ? 0 : 1;
        }
    }
    EXPECT_EQ(classes.size(), 502u);
    EXPECT_EQ(ids.size(), 758u);
    EXPECT_EQ(RetiredIds().size(), 74u);
    EXPECT_EQ(starred, 128);
}

TEST(CreationTable, ClassNames) {
    struct Case {
        int id;
        const char* className;
    } cases[] = {
        {1, "CInstCustom"},
        {542, "CInstCustom"},
        {7, "CInstDeprecated"},
        {1190, "CInstDeprecated"},
        {2, "CInstAllIn"},
        {138, "CInstAllIn"},
        {15, "CInstStreamMath"},
        {20, "CInstStreamMath"},
        {1191, "CInstModuleGui"},
        {648, "CInstWebCam"},
        {1199, "CInstAllHypot"},
        {459, "CInstTicker25"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetCreationClassName(c.id), c.className) << c.id;
    // 0, -1 and 1200 are outside the id range, 1200 being one past the last id; the others are
    // unused ids within it.
    for (int id : {0, -1, 1200, 14, 429, 663, 999, 1094, 1108})
        EXPECT_EQ(GetCreationClassName(id), nullptr) << id;
}

TEST(CreationTable, EmptyEntriesGiveNothing) {
    // Nothing is registered in this process: every entry is empty.
    for (int id : {0, -1, 1200, 14, 429, 1, 138})
        EXPECT_EQ(GetFactoryEntry(id), nullptr) << id;
    EXPECT_FALSE(IsCreatorRegistered("CInstCustom"));
}

struct CreateCall {
    int16_t id;
    CSynth* engine;
    CInstCustom* parent;
    int16_t x, y;
};
// A creator is a plain function and carries no state, so its arguments are left in a global for
// the test to read.
CreateCall g_lastCall;

// Returns null so that no real component is needed; the recorded call proves that it ran.
CInst* RecordCreate(int16_t id, CSynth* engine, CInstCustom* parent, int16_t x, int16_t y) {
    g_lastCall = {id, engine, parent, x, y};
    return nullptr;
}

CInst* OtherCreate(int16_t, CSynth*, CInstCustom*, int16_t, int16_t) { return nullptr; }

TEST(CreationTable, RegistrationFillsEveryIdOfTheClass) {
    RegisterCreator("CInstStreamMath", RecordCreate);
    // One registration by class name serves all sixteen ids of the class.
    for (int id : {15, 20, 38, 78, 85, 86, 294, 295, 296, 297, 298, 307, 308, 1133, 1135, 1137})
        EXPECT_EQ(GetFactoryEntry(id), &RecordCreate) << id;
    EXPECT_EQ(GetFactoryEntry(1132), nullptr) << "another class";
    EXPECT_TRUE(IsCreatorRegistered("CInstStreamMath"));

    // Made-up addresses: they are passed on and compared, never dereferenced.
    auto* engine = reinterpret_cast<CSynth*>(0x1000);
    auto* parent = reinterpret_cast<CInstCustom*>(0x2000);
    // The null comes from RecordCreate itself, so the result alone proves nothing; the recorded
    // arguments do.
    EXPECT_EQ(CreateInstById(20, engine, parent, 3, -4), nullptr);
    EXPECT_EQ(g_lastCall.id, 20);
    EXPECT_EQ(g_lastCall.engine, engine);
    EXPECT_EQ(g_lastCall.parent, parent);
    EXPECT_EQ(g_lastCall.x, 3);
    EXPECT_EQ(g_lastCall.y, -4);

    // Clears the id 20 of the call above; otherwise the final check could not show that no creator
    // ran.
    g_lastCall = {};
    for (int id : {0, -1, 1200, 14, 429, 1132})
        EXPECT_EQ(CreateInstById(id, engine, parent, 0, 0), nullptr) << id;
    EXPECT_EQ(g_lastCall.id, 0) << "no creator ran";
}

TEST(CreationTable, RegistrationErrors) {
    RegisterCreator("CInstCustom", OtherCreate);
    // A second registration is refused even with the same function, and the first creator stays in
    // place.
    EXPECT_THROW(RegisterCreator("CInstCustom", OtherCreate), CreatorRegistrationError);
    EXPECT_THROW(RegisterCreator("CInstCustom", RecordCreate), CreatorRegistrationError);
    EXPECT_EQ(GetFactoryEntry(1), &OtherCreate);
    EXPECT_THROW(RegisterCreator("CInstNoSuchClass", OtherCreate), CreatorRegistrationError);
    EXPECT_THROW(RegisterCreator(nullptr, OtherCreate), CreatorRegistrationError);
    // Class names are matched with case.
    EXPECT_THROW(RegisterCreator("cinstcustom", OtherCreate), CreatorRegistrationError);
    RegisterAllCreators();
    RegisterAllCreators();  // later calls do nothing
}

// The catalogue tables and the creation table were written separately.
TEST(CatalogueAgainstCreationTable, SameClassForEveryEntry) {
    const std::set<int> retired = RetiredIds();
    std::set<int> withoutCreator;
    for (auto rows : {CatalogueRows1To295(), CatalogueRows303To662(), CatalogueRows1000To1199()}) {
        for (const CatalogueRow& row : rows) {
            const char* created = GetCreationClassName(row.id);
            // A catalogue row may have no class. The creation table must then have none for that
            // id either, and the id is collected for the exact list at the end.
            if (!row.className) {
                EXPECT_EQ(created, nullptr) << row.id;
                withoutCreator.insert(row.id);
                continue;
            }
            ASSERT_NE(created, nullptr) << row.id;
            EXPECT_STREQ(created, row.className) << row.id;
            EXPECT_EQ(retired.count(row.id), 0u) << row.id;
        }
    }
    EXPECT_EQ(withoutCreator, (std::set<int>{429, 430, 462, 463, 594, 611, 651, 652, 654, 655, 656, 658, 1018}));
}

TEST(CatalogueAgainstCreationTable, StarredIdsHaveNoEntry) {
    const std::set<int> retired = RetiredIds();
    for (const CreationRow& row : CreationRows()) {
        for (const CreationId& id : row.ids) {
            const bool hasEntry = GetPrimitiveSymbol(id.id) != nullptr;
            // Retired ids are sorted out before the flag is looked at, because they have no entry
            // and yet are not starred. The counts bear this out: 758 ids less 74 retired and 128
            // starred leave 556, and with the 13 classless rows above that makes the 569 catalogue
            // entries.
            if (retired.count(id.id))
                EXPECT_FALSE(hasEntry) << "retired " << id.id;
            else
                EXPECT_EQ(hasEntry, id.catalogued) << row.className << " " << id.id;
        }
    }
}

// Double entry of the id-to-class table against its separate transcription.
TEST(CreationTable, MatchesIndependentTranscription) {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    if (!source)
        source = TESSARK_SOURCE_DIR_FALLBACK;
    std::ifstream file(std::filesystem::path(source) / "tests/data/creation_table.tsv");
    ASSERT_TRUE(file) << "tests/data/creation_table.tsv";
    std::map<int, std::string> expected;
    std::string line;
    // The first line is the header and must not be read as an entry.
    std::getline(file, line);
    EXPECT_EQ(line, "id\tclass");
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        int id = 0;
        std::string className, starred;
        // The third column is optional. Without it the extraction fails, starred stays empty and
        // no star is appended.
        fields >> id >> className >> starred;
        expected[id] = className + (starred.empty() ? "" : "*");
    }
    std::map<int, std::string> actual;
    for (const CreationRow& row : CreationRows()) {
        for (const CreationId& id : row.ids)
            actual[id.id] = std::string(row.className) + (id.catalogued ? "" : "*");
    }
    // This direction finds missing and differing ids, the loop below finds surplus ones. count is
    // asked first because operator[] would add an empty entry.
    for (const auto& [id, className] : expected)
        EXPECT_EQ(actual.count(id) ? actual[id] : "(none)", className) << id;
    for (const auto& [id, className] : actual)
        EXPECT_EQ(expected.count(id), 1u) << id << " " << className << " only in the code";
}

TEST(ShortcutLetters, EachLetterNamesOnePrimitive) {
    EXPECT_EQ(PrimitiveIdToLetter(1), 'M');
    EXPECT_EQ(PrimitiveIdToLetter(2), 0);
    EXPECT_EQ(PrimitiveIdToLetter(-1), 0);
    std::map<char, int> byLetter;
    for (int id = 0; id < 1200; ++id) {
        const char letter = PrimitiveIdToLetter(id);
        if (letter == 0)
            continue;
        EXPECT_EQ(byLetter.count(letter), 0u) << letter << " twice";
        byLetter[letter] = id;
        EXPECT_NE(GetCreationClassName(id), nullptr) << id;
        EXPECT_NE(GetPrimitiveSymbol(id), nullptr) << id;
    }
    // The map is ordered by letter, so the collected string comes out alphabetical whatever the
    // ids are.
    std::string letters;
    for (const auto& [letter, id] : byLetter)
        letters += letter;
    EXPECT_EQ(letters, "ABCDEFGIMOPQRSTZ");
    EXPECT_EQ(byLetter['E'], 1110);
    EXPECT_EQ(byLetter['G'], 1191);
}

}  // namespace
