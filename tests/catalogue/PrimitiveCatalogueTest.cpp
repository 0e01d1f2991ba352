/*
 * Checks the primitive catalogue from its public lookup down to the functions that build it.
 * Definition rows are turned into symbols with bounds, pins, tags and named areas, held in a table
 * indexed by id. Lookups share one table that is built on first use, while the build tests fill
 * tables of their own so that they can pick a run mode or provoke errors. Expected positions
 * follow a grid: a pin on a given row has y = 2 * row + 1. The final tests cover two threads
 * making the first lookup and a build that fails and is tried again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "catalogue/CatalogueRows.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/InOutSymbol.h"
#include "catalogue/OnceBuilt.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "catalogue/SymbolTemplates.h"

namespace {

namespace CT = ConnectorType;

// Gives the type ids in pin order, so comparing the result checks the order of the pins as well as
// their types.
std::vector<int> Types(const std::vector<PrimitivePin>& pins) {
    std::vector<int> types;
    for (const PrimitivePin& pin : pins)
        types.push_back(pin.type->GetId());
    return types;
}

std::vector<float> Ys(const std::vector<PrimitivePin>& pins) {
    std::vector<float> ys;
    for (const PrimitivePin& pin : pins)
        ys.push_back(pin.y);
    return ys;
}

// Throws instead of returning null, so a missing entry fails the test with its id rather than
// crashing it at the first use.
const CPrimitiveSymbol& Entry(int id) {
    const CPrimitiveSymbol* symbol = GetPrimitiveSymbol(id);
    if (!symbol)
        throw std::runtime_error("no entry " + std::to_string(id));
    return *symbol;
}

TEST(PrimitiveCatalogue, LookupBounds) {
    for (int id : {0, 1200, -1, -32768, 65536})
        EXPECT_EQ(GetPrimitiveSymbol(id), nullptr) << id;
    ASSERT_NE(GetPrimitiveSymbol(1199), nullptr);
    EXPECT_EQ(GetPrimitiveSymbol(1199)->GetId(), 1199);
    EXPECT_EQ(GetPrimitiveSymbol(1), GetPrimitiveSymbol(1)) << "built once";
}

TEST(PrimitiveCatalogue, HoldsEveryDefinition) {
    int count = 0;
    for (int id = 1; id < kPrimitiveIdLimit; ++id) {
        if (const CPrimitiveSymbol* symbol = GetPrimitiveSymbol(id)) {
            ++count;
            EXPECT_EQ(symbol->GetId(), id);
        }
    }
    // 166 + 227 + 176 = 569: each row yields an entry under an id of its own, and no row replaces
    // another's.
    EXPECT_EQ(count, 569);
    EXPECT_EQ(CatalogueRows1To295().size(), 166u);
    EXPECT_EQ(CatalogueRows303To662().size(), 227u);
    EXPECT_EQ(CatalogueRows1000To1199().size(), 176u);
}

TEST(PrimitiveCatalogue, IdsWithoutEntry) {
    // Written out by hand. These are 74 ids, the same number the creation table tests expect for
    // the retired class.
    const int retired[] = {7, 13, 26, 28, 31, 34, 45, 46, 47, 48, 49, 50, 51, 52, 68,
                           71, 79, 120, 121, 124, 146, 156, 159, 163, 175, 176, 177, 178, 179, 183,
                           184, 185, 186, 191, 192, 201, 204, 217, 260, 279, 284, 341, 342, 349, 363,
                           368, 377, 379, 442, 452, 461, 471, 479, 480, 482, 491, 503, 504, 519, 527,
                           528, 540, 560, 581, 582, 591, 601, 608, 621, 640, 644, 657, 660, 1190};
    for (int id : retired)
        EXPECT_EQ(GetPrimitiveSymbol(id), nullptr) << id;
    // Having no entry here does not mean the id is unknown: 2 and 542, for example, have a class
    // in the creation table, while 14 has none.
    for (int id : {1007, 1008, 1009, 1010, 1011, 1012, 1016, 1017, 39, 646, 647, 542, 543, 2, 14})
        EXPECT_EQ(GetPrimitiveSymbol(id), nullptr) << id;
    for (int id = 1094; id <= 1108; ++id)
        EXPECT_EQ(GetPrimitiveSymbol(id), nullptr) << id;
    // The gap between the first two groups of rows. 296 to 298 still have a class in the creation
    // table.
    for (int id = 296; id <= 302; ++id)
        EXPECT_EQ(GetPrimitiveSymbol(id), nullptr) << id;
    for (int id = 663; id <= 999; ++id)
        EXPECT_EQ(GetPrimitiveSymbol(id), nullptr) << id;
}

TEST(PrimitiveCatalogue, TagsAndCategory) {
    // The last tag is the most recently added one, so the order in which a definition adds its
    // tags decides the result.
    EXPECT_EQ(Entry(38).GetLastTag(), "low") << "category added first";
    EXPECT_TRUE(Entry(38).HasTag("rel"));
    EXPECT_FALSE(Entry(38).HasTag("Rel"));
    EXPECT_EQ(Entry(12).GetLastTag(), "") << "category by string id loads empty";
    EXPECT_EQ(Entry(167).GetLastTag(), "Other");
    EXPECT_TRUE(Entry(1).HasTag("high"));
    EXPECT_TRUE(Entry(16).HasTag("sup"));
    EXPECT_EQ(Entry(1117).GetTagList(), std::vector<CString>{"rel"});
    // GetTags returns the toolbox tags, a list apart from the one that GetTagList and HasTag read.
    EXPECT_TRUE(Entry(12).GetTags().empty()) << "no definition fills the toolbox tags";
}

TEST(PrimitiveCatalogue, PinlessAndOneSided) {
    EXPECT_TRUE(Entry(1).GetInputs().empty());
    EXPECT_TRUE(Entry(1).GetOutputs().empty());
    for (int id : {17, 36, 144, 158, 160, 167, 180, 181, 249, 258})
        EXPECT_TRUE(Entry(id).GetInputs().empty()) << id;
    for (int id : {126, 158, 170})
        EXPECT_TRUE(Entry(id).GetOutputs().empty()) << id;
    EXPECT_TRUE(Entry(405).GetInputs().empty() && Entry(405).GetOutputs().empty());
}

TEST(PrimitiveCatalogueBuild, PluginEntriesKeepProvisionalFrame) {
    // The exported application and the plug-in lay nothing out: a standard
    // entry keeps 11 x 11, its outputs x = 9, and it has nothing to draw.
    for (int runMode : {1, 2}) {
        PrimitiveSymbolTable table;
        BuildPrimitiveSymbols(table, runMode);
        for (const CatalogueRow& row : CatalogueRows1To295()) {
            // Other forms set bounds of their own, so the provisional frame can be expected of
            // standard rows alone.
            if (row.form != EntryForm::Standard)
                continue;
            const CPrimitiveSymbol& symbol = *table.Get(row.id);
            EXPECT_EQ(symbol.GetBounds(), (Gdiplus::RectF{-1, 0, 11, 11})) << row.id;
            EXPECT_EQ(symbol.GetShapeCount(), 0u) << row.id;
            for (const PrimitivePin& pin : symbol.GetOutputs())
                EXPECT_EQ(pin.x, 9.0f) << row.id;
            for (const PrimitivePin& pin : symbol.GetInputs())
                EXPECT_EQ(pin.x, 0.0f) << row.id;
        }
    }
}

TEST(PrimitiveCatalogue, TemplateAndFixedEntries) {
    const CPrimitiveSymbol& polyToMono = Entry(8);
    EXPECT_EQ(polyToMono.GetBounds(), (Gdiplus::RectF{-1, 0, 6, 4}));
    EXPECT_EQ(Types(polyToMono.GetOutputs()), (std::vector<int>{CT::Mono, CT::String}));
    // Rows 0 and 1 of the grid: 2 * 0 + 1 = 1 and 2 * 1 + 1 = 3.
    EXPECT_EQ(Ys(polyToMono.GetOutputs()), (std::vector<float>{1, 3}));

    const CPrimitiveSymbol& floatBox = Entry(11);
    EXPECT_EQ(floatBox.GetName(), "Float");
    EXPECT_EQ(floatBox.GetBounds(), (Gdiplus::RectF{-1, -1, 14, 4}));
    ASSERT_NE(floatBox.FindArea("editArea"), nullptr);
    EXPECT_EQ(*floatBox.FindArea("editArea"), (Gdiplus::RectF{1, 0, 10, 2}));
    // Outputs sit at the frame width less 2: the frame starts at -1 and is 14 wide, so its right
    // edge is 13 and the pins are one unit inside it.
    EXPECT_EQ(floatBox.GetOutputs().at(0).x, 12.0f);
    // Area names are matched with case.
    EXPECT_EQ(floatBox.FindArea("EditArea"), nullptr);

    EXPECT_EQ(Entry(15).GetName(), "") << "operators have no title";
    EXPECT_EQ(Ys(Entry(15).GetInputs()), (std::vector<float>{1, 3}));
    // The single output lies midway between the inputs at 1 and 3, off the usual rows of the grid.
    EXPECT_EQ(Ys(Entry(15).GetOutputs()), (std::vector<float>{2}));

    const CPrimitiveSymbol& ruby = Entry(1110);
    ASSERT_NE(ruby.FindArea("editArea"), nullptr);
    EXPECT_EQ(*ruby.FindArea("editArea"), (Gdiplus::RectF{2, 2, 32, 38}));
    EXPECT_EQ(ruby.GetBounds(), (Gdiplus::RectF{-1, 0, 22, 18}));

    // Has the layout of entry 8, with Mono4 in place of Mono as its first output type.
    const CPrimitiveSymbol& polyToMono4 = Entry(1173);
    EXPECT_EQ(polyToMono4.GetHeight(), 4.0f);
    EXPECT_EQ(Ys(polyToMono4.GetOutputs()), (std::vector<float>{1, 3}));
    EXPECT_EQ(Types(polyToMono4.GetOutputs()), (std::vector<int>{CT::Mono4, CT::String}));

    EXPECT_EQ(Entry(1165).GetOutputs().at(0).type->GetId(), CT::Mono);
    EXPECT_EQ(Entry(1176).GetOutputs().at(0).type->GetId(), CT::Mono4);
    EXPECT_EQ(Entry(1165).GetName(), "Hop");
    EXPECT_EQ(Entry(1112).GetOutputs().at(0).type->GetId(), CT::Mono);
    EXPECT_EQ(Entry(1174).GetOutputs().at(0).type->GetId(), CT::Mono4);

    const CPrimitiveSymbol& modMatrix = Entry(541);
    EXPECT_EQ(modMatrix.GetBounds(), (Gdiplus::RectF{-1, 0, 8, 7}));
    // The same rule with a narrower frame: width 8 less 2 gives 6.
    EXPECT_EQ(modMatrix.GetOutputs().at(0).x, 6.0f);
    // Rows 1 and 2; row 0 has no input.
    EXPECT_EQ(Ys(modMatrix.GetInputs()), (std::vector<float>{3, 5}));

    for (int id : {22, 154}) {
        EXPECT_TRUE(Entry(id).GetInputs().empty());
        EXPECT_EQ(Types(Entry(id).GetOutputs()), std::vector<int>{CT::String});
        EXPECT_EQ(Entry(id).GetOutputs()[0].name, "");
        EXPECT_NE(Entry(id).FindArea("editArea"), nullptr);
    }
}

TEST(PrimitiveCatalogue, EntriesOtherPartsRelyOn) {
    // The pin lists from here on are compared in order, so swapping two pins of different types
    // fails even though the set of types stays the same.
    EXPECT_EQ(Types(Entry(401).GetInputs()), std::vector<int>{CT::Template});
    EXPECT_TRUE(Entry(401).GetOutputs().empty());
    EXPECT_EQ(Entry(401).GetName(), "Link");
    EXPECT_EQ(Types(Entry(419).GetInputs()), std::vector<int>{CT::Template});
    EXPECT_EQ(Entry(419).GetName(), "Out");
    EXPECT_EQ(Types(Entry(402).GetOutputs()), std::vector<int>{CT::Template});
    EXPECT_TRUE(Entry(402).GetInputs().empty());
    EXPECT_EQ(Types(Entry(1191).GetInputs()), (std::vector<int>{CT::View, CT::Boolean, CT::Boolean}));
    EXPECT_EQ(Types(Entry(1191).GetOutputs()), std::vector<int>{CT::View});
    EXPECT_EQ(Types(Entry(1192).GetInputs()), (std::vector<int>{CT::View, CT::Boolean}));
    EXPECT_EQ(Types(Entry(400).GetInputs()), (std::vector<int>{CT::View, CT::Float, CT::Float, CT::Boolean}));
    EXPECT_EQ(Types(Entry(400).GetOutputs()), (std::vector<int>{CT::View, CT::Float, CT::Float}));
    EXPECT_TRUE(Entry(400).HasTag("sup"));
    EXPECT_TRUE(Entry(1025).HasPinOfType(CT::GreyBoolean));
    EXPECT_FALSE(Entry(1025).HasPinOfType(CT::Midi));
    // Index and row differ in this entry: its inputs are on rows 1 to 3, 5 to 6 and 13 to 29, so
    // index 5 is the pin on row 13, at y 27.
    EXPECT_EQ(Entry(1025).GetInputs().at(5).type->GetId(), CT::GreyBoolean);
    EXPECT_TRUE(Entry(1025).HasPinOfType(CT::Int));
    EXPECT_EQ(Entry(1073).GetOutputs().size(), 17u);
}

TEST(PrimitiveCatalogue, RenumberedPinsSitOnTheirRows) {
    // Rows may be skipped on either side. A pin's place therefore can't be derived from its index,
    // and closing a gap would move the pins below it.
    struct Case {
        int id;
        std::vector<float> inputs;
        std::vector<float> outputs;
    };
    auto rowsToY = [](std::vector<int> rows) {
        std::vector<float> ys;
        for (int row : rows)
            ys.push_back(2.0f * row + 1);
        return ys;
    };
    // Expands ranges with both ends included. {1, 1} and {3, 18} give row 1 and rows 3 to 18, 17
    // in all, which matches the number of outputs expected of entry 1073 above.
    auto span = [](std::initializer_list<std::pair<int, int>> ranges) {
        std::vector<int> rows;
        for (auto [first, last] : ranges)
            for (int row = first; row <= last; ++row)
                rows.push_back(row);
        return rows;
    };
    const Case cases[] = {
        {544, rowsToY({3}), rowsToY({1, 2, 3})},
        {564, rowsToY(span({{1, 18}})), rowsToY(span({{1, 1}, {3, 18}}))},
        {645, rowsToY(span({{1, 2}, {10, 17}})), rowsToY(span({{1, 17}}))},
        {1013, rowsToY(span({{1, 9}, {11, 28}})), rowsToY(span({{1, 2}, {9, 28}}))},
        {1014, rowsToY(span({{1, 9}, {11, 32}})), rowsToY(span({{1, 2}, {13, 32}}))},
        {1025, rowsToY(span({{1, 3}, {5, 6}, {13, 29}})), rowsToY(span({{1, 1}, {5, 29}}))},
        {1026, rowsToY(span({{1, 2}, {4, 5}})), rowsToY(span({{1, 5}}))},
        {1028, rowsToY(span({{1, 10}})), rowsToY(span({{1, 1}, {3, 5}, {7, 9}}))},
        {1030, rowsToY(span({{1, 11}})), rowsToY({1, 4, 6, 8, 10})},
        {1031, rowsToY(span({{1, 3}, {11, 19}})), rowsToY(span({{1, 1}, {3, 19}}))},
        {1032, rowsToY({1, 2, 5}), rowsToY(span({{1, 5}}))},
        {1073, rowsToY(span({{1, 3}, {11, 18}})), rowsToY(span({{1, 1}, {3, 18}}))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ys(Entry(c.id).GetInputs()), c.inputs) << c.id;
        EXPECT_EQ(Ys(Entry(c.id).GetOutputs()), c.outputs) << c.id;
    }
}

TEST(PrimitiveCatalogue, PinNamesOfUnlabelledEntriesAreEmpty) {
    for (const PrimitivePin& pin : Entry(326).GetInputs())
        EXPECT_EQ(pin.name, "");
    // Pins without a name still have their places: inputs on rows 1 and 2, the output on row 1.
    EXPECT_EQ(Ys(Entry(326).GetInputs()), (std::vector<float>{3, 5}));
    EXPECT_EQ(Ys(Entry(326).GetOutputs()), (std::vector<float>{3}));
}

// Run-mode dependent entries, built into a table of the test's own.
TEST(PrimitiveCatalogueBuild, HostedAuthoringAddsFloatOutputs) {
    for (int runMode : {0, 1, 2, 3, 4}) {
        PrimitiveSymbolTable table;
        BuildPrimitiveSymbols(table, runMode);
        // Run modes 3 and 4 add a second output to these two entries; the other three modes leave
        // them with one.
        const bool hosted = runMode == 3 || runMode == 4;
        for (int id : {467, 1153}) {
            const auto& outputs = table.Get(id)->GetOutputs();
            // Has to stop the test on failure, because outputs[1] is read below.
            ASSERT_EQ(outputs.size(), hosted ? 2u : 1u) << id << " in run mode " << runMode;
            if (hosted) {
                EXPECT_EQ(outputs[1].type->GetId(), CT::Float);
                EXPECT_EQ(outputs[1].y, 5.0f);
            }
        }
    }
}

TEST(PrimitiveCatalogueBuild, DefineReplacesAndChecksIds) {
    PrimitiveSymbolTable table;
    CPrimitiveSymbol& first = DefinePrimitiveSymbol(table, 5);
    first.AddTag("old");
    // Defining an id again replaces its symbol, so the reference called first is dangling from
    // here on and must not be used.
    CPrimitiveSymbol& second = DefinePrimitiveSymbol(table, 5);  // the first is freed (ASan checks)
    EXPECT_EQ(table.Get(5), &second);
    EXPECT_FALSE(second.HasTag("old"));
    // Id 0 is refused like the negative ones; valid ids run from 1 to 1199. The message is the
    // same for ids that are too low.
    for (int id : {0, -1, -100000, 1200, 70000}) {
        try {
            DefinePrimitiveSymbol(table, id);
            ADD_FAILURE() << id;
        } catch (const CatalogueError& error) {
            EXPECT_STREQ(error.what(), "Symbols array is too small");
        }
    }
    // What counts is that the highest valid id does not throw.
    EXPECT_NE(&DefinePrimitiveSymbol(table, 1199), nullptr);
    EXPECT_EQ(table.Get(1200), nullptr);
    EXPECT_EQ(table.Get(0), nullptr);
}

TEST(PrimitiveCatalogueBuild, UnknownPinTypeIsReported) {
    struct Case {
        int type;
        bool output;
        const char* message;
    } cases[] = {
        {10, false, "Symbol 7: input symbol 10 not found"},
        {52, true, "Symbol 7: output symbol 52 not found"},
        {-1, false, "Symbol 7: input symbol -1 not found"},
    };
    for (const Case& c : cases) {
        // A new symbol for each case, so the check for empty pin lists speaks for this one failed
        // call.
        CPrimitiveSymbol symbol(7);
        try {
            if (c.output)
                symbol.AddOutput(1, c.type, "x");
            else
                symbol.AddInput(1, c.type, "x");
            // Reached when no exception came, which is the failure being looked for.
            ADD_FAILURE() << c.type;
        } catch (const CatalogueError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // The type is looked up before the pin is stored, so a failed call leaves no half-made pin
        // behind.
        EXPECT_TRUE(symbol.GetInputs().empty() && symbol.GetOutputs().empty());
    }
}

TEST(PrimitiveCatalogueBuild, FailingRowLeavesEarlierEntries) {
    // The second input of row 4 has type 26, a gap in the connector table, so the build throws
    // after the first input has been added.
    static constexpr CatalogueRow rows[] = {
        {.id = 3, .className = nullptr, .form = EntryForm::Standard, .title = 1, .inputs = {{CT::Float, 1}}},
        {.id = 4, .className = nullptr, .form = EntryForm::Standard, .title = 1, .inputs = {{CT::Float, 1}, {26, 2}}},
    };
    PrimitiveSymbolTable table;
    // Nothing is rolled back: row 3 stays complete and row 4 stays with one pin. A caller that
    // catches the error must not take the table as complete.
    EXPECT_THROW(DefineFromRows(table, rows, nullptr, 2), CatalogueError);
    ASSERT_NE(table.Get(3), nullptr);
    ASSERT_NE(table.Get(4), nullptr);
    EXPECT_EQ(table.Get(4)->GetInputs().size(), 1u) << "the definition stays as far as it got";
}

TEST(PrimitiveSymbol, LabelledPinNames) {
    struct Case {
        const char* first;
        const char* second;
        // The second text wins when it is not empty; otherwise the first one serves as the name.
        const char* name;
    } cases[] = {{"Label", "Name", "Name"}, {"Only", "", "Only"}, {"", "", ""}, {"", "Name", "Name"}};
    for (const Case& c : cases) {
        CPrimitiveSymbol symbol(9);
        symbol.BeginStandardSymbol("Title", 1);
        symbol.AddLabelledInput(2, CT::Float, c.first, c.second, 0);
        symbol.AddLabelledOutput(1, CT::Int, c.first, c.second, 0);
        EXPECT_EQ(symbol.GetInputs().at(0).name, c.name);
        // Row 2 of the grid: 2 * 2 + 1 = 5.
        EXPECT_EQ(symbol.GetInputs()[0].y, 5.0f);
        EXPECT_EQ(symbol.GetOutputs().at(0).name, c.name);
        // The provisional frame is 11 wide, and 11 - 2 = 9.
        EXPECT_EQ(symbol.GetOutputs()[0].x, 9.0f);
        EXPECT_EQ(symbol.GetShapeCount(), 0u);
    }
}

TEST(PrimitiveSymbol, Queries) {
    CPrimitiveSymbol symbol(3);
    EXPECT_EQ(symbol.GetLastTag(), "");
    symbol.AddTag("rel");
    symbol.AddTag("Other");
    EXPECT_TRUE(symbol.HasTag("rel"));
    EXPECT_FALSE(symbol.HasTag("Rel"));
    EXPECT_EQ(symbol.GetLastTag(), "Other");
    symbol.SetArea({1, 2, 3, 4}, "a");
    // Setting an area under an existing name replaces its rectangle.
    symbol.SetArea({5, 6, 7, 8}, "a");
    EXPECT_EQ(*symbol.FindArea("a"), (Gdiplus::RectF{5, 6, 7, 8}));
    symbol.SetTags({"x"});
    EXPECT_TRUE(symbol.HasToolboxTag("x"));
    // "rel" was added with AddTag, which does not reach the toolbox tags.
    EXPECT_FALSE(symbol.HasToolboxTag("rel"));
    // Added as an output on purpose: the query looks at more than the inputs.
    symbol.AddOutput(1, CT::Value, "v");
    EXPECT_TRUE(symbol.HasPinOfType(CT::Value));
    EXPECT_FALSE(symbol.HasPinOfType(CT::Float));
}

TEST(SymbolTemplates, OperatorAndTags) {
    CPrimitiveSymbol op(20);
    DefineOperator(op, CT::Stream, CT::Int, CT::Trigger, 0xffffffff, 0xff0000ff, "Mult");
    // The text passed to the template does not become the symbol's name.
    EXPECT_EQ(op.GetName(), "");
    EXPECT_EQ(Types(op.GetInputs()), (std::vector<int>{CT::Stream, CT::Int}));
    EXPECT_EQ(op.GetOutputs().at(0).x, 4.0f);

    CPrimitiveSymbol box(406);
    DefineValueBox(box, CT::Boolean, CT::Boolean, 0xff006000, "Boolean", 10);
    // The edit area is 4 narrower than the width passed in, so 10 gives 6, just as the 14 wide
    // entry 11 has an edit area of 10.
    EXPECT_EQ(*box.FindArea("editArea"), (Gdiplus::RectF{1, 0, 6, 2}));
    EXPECT_EQ(box.GetInputs().size(), 1u);
    EXPECT_EQ(box.GetShapeCount(), 0u);

    CPrimitiveSymbol text(1112);
    DefineTextConverter(text, CT::Poly, CT::Mono, "m");
    // The template adds the String output by itself; the call names just the Poly and Mono types.
    EXPECT_EQ(Types(text.GetOutputs()), (std::vector<int>{CT::Mono, CT::String}));

    struct Case {
        int type;
        Gdiplus::ARGB colour;
    } cases[] = {{1, 0xff006000}, {9, 0xff006000}, {5, 0xff606060}, {16, 0xff606000}, {4, 0xff600000}, {6, 0xff404080}, {20, 0xff404040}, {21, 0xff404040}, {15, 0xff000000}, {51, 0xff000000}};
    for (const Case& c : cases)
        EXPECT_EQ(TagColourForType(c.type), c.colour) << c.type;
    SetStdPrimitiveBackgroundColour(0xff123456);
    // The Poly colour follows the shared background colour, so it must not be cached. The default
    // is restored below for later tests.
    EXPECT_EQ(TagColourForType(CT::Poly), 0xff123456u) << "read at the time of the call";
    SetStdPrimitiveBackgroundColour(0xff606060);
}

// The first lookup from two threads at once.
TEST(PrimitiveCatalogueOnce, ConcurrentFirstLookup) {
    // Holds both threads back until both exist, so that their lookups start as close together as
    // possible. It is a first lookup only if nothing in the process has used the tables before.
    std::atomic<bool> go{false};
    const CPrimitiveSymbol* seen[2] = {};
    const CInOutSymbol* types[2] = {};
    auto lookup = [&](int slot) {
        while (!go.load())
            std::this_thread::yield();
        // Each thread writes its own slot, and the slots are read after both joins, so the results
        // need no lock.
        seen[slot] = GetPrimitiveSymbol(1110);
        types[slot] = GetConnectorTypeSymbol(CT::Float);
    };
    std::thread a(lookup, 0);
    std::thread b(lookup, 1);
    go = true;
    a.join();
    b.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(&GetPrimitiveSymbolTable(), &GetPrimitiveSymbolTable());
    EXPECT_NE(types[0], nullptr);
    EXPECT_EQ(types[0], types[1]);
}

TEST(PrimitiveCatalogueOnce, FailedBuildIsRetried) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's pthread_once stays taken after an exception; the retry would block";
#endif
    // A local instance, so the forced failure does not touch the shared catalogue.
    OnceBuilt<PrimitiveSymbolTable> once;
    int attempts = 0;
    auto build = [&] {
        // Counts the calls of the builder: the first throws, the second succeeds, and a later Get
        // must not call it again.
        ++attempts;
        auto table = std::make_unique<PrimitiveSymbolTable>();
        DefinePrimitiveSymbol(*table, 5).AddTag("half built");
        if (attempts == 1)
            DefinePrimitiveSymbol(*table, 1200);  // throws; the half-built table is freed
        return table;
    };
    EXPECT_THROW(once.Get(build), CatalogueError);
    // The failed attempt must not count as built, or this call would have no table to return.
    PrimitiveSymbolTable& table = once.Get(build);
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(table.Get(5)->HasTag("half built"));
    // The same address and an unchanged count show that the stored table is reused.
    EXPECT_EQ(&once.Get(build), &table);
    EXPECT_EQ(attempts, 2);
}

}  // namespace
