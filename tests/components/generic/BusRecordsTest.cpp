// Stored records of the buses, the multiplexer and the array pair, written by
// tests/data/buses/make_fixtures.py from the stored layouts: each loads to its
// pins, types and flags and saves as the current record (compared with cmp).
// Then the mended bounds: stored pin counts no link could reach end the load
// before any pin is made, and more than 255 bus members cannot be saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/InstAllArrayBuilder.h"
#include "components/generic/InstBusEnd.h"
#include "components/generic/InstBusGroup.h"
#include "components/generic/InstMultiplexer.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace CT = ConnectorType;

// The environment variable lets the tests run from any folder; without it the working directory
// must be the source root.
std::filesystem::path BusFixtureFolder() {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "tests/data/buses";
}

// One line of the index: the record's file name without extension, the component id and version to
// load it with, and the name of the record it must save as. An old record therefore names a
// different, current one.
struct IndexEntry {
    std::string name;
    int id;
    short version;
    std::string saved;
};

// Fields are separated by white space. Reading stops at the first line that does not parse, and a
// missing file gives an empty list, so the caller has to check the number of entries.
std::vector<IndexEntry> ReadBusIndex() {
    std::ifstream in(BusFixtureFolder() / "index.txt");
    std::vector<IndexEntry> entries;
    IndexEntry entry;
    while (in >> entry.name >> entry.id >> entry.version >> entry.saved)
        entries.push_back(entry);
    return entries;
}

// Works for inputs and outputs alike, since it needs no more than a range of pointers to pins. The
// order of the pins is kept, so a comparison also checks their positions.
std::vector<int> Types(const auto& pins) {
    std::vector<int> types;
    for (const auto& pin : pins)
        types.push_back(pin->GetType());
    return types;
}

// What each record loads to.
struct Expected {
    // Pin types in pin order, including the names or index input that comes first and any spare
    // pin at the end.
    std::vector<int> inputs;
    std::vector<int> outputs;
    float width = 0.0f;  // buses only
    bool fixed = false;  // the array pair only
};

// Keyed by the record name from the index. The table is built on the first call and kept, so the
// returned reference stays valid. A multiplexer shows one output more than its stored count:
// mux_count3 has three Float outputs and a spare Template one.
const std::map<std::string, Expected>& ExpectedPins() {
    const int S = CT::String, F = CT::Float, I = CT::Int, T = CT::Template, B = CT::Bus;
    static const std::map<std::string, Expected> expected = {
        {"group_v090", {{S, T, T, T}, {B}, 6.0f}},
        {"group_v091", {{S, T, T, T}, {B}, 6.0f}},
        {"group_v156", {{S, T, T, T}, {B}, 6.0f}},
        {"group_wide_v156", {{S, T, T}, {B}, 10.5f}},
        {"end_v090", {{S, B}, {T, T}, 6.0f}},
        {"end_v156", {{S, B}, {T, T}, 6.0f}},
        {"mux_count0", {{I, T}, {T}}},
        {"mux_count3", {{I, F}, {F, F, F, T}}},
        {"builder_v120", {{F, F, F, F}, {CT::FloatArray}, 0.0f, true}},
        {"builder_v130", {{F, F, F, F}, {CT::FloatArray}, 0.0f, true}},
        {"builder_v156", {{F, F, F, F}, {CT::FloatArray}, 0.0f, true}},
        {"splitter_v120", {{CT::IntArray}, {I, I, I}, 0.0f, false}},
        {"splitter_v130", {{CT::IntArray}, {I, I, I}, 0.0f, false}},
        {"splitter_v156", {{CT::IntArray}, {I, I, I}, 0.0f, false}},
    };
    return expected;
}

// Each test gets a new bench and a new folder, so components and saved files from one test cannot
// reach another.
class BusRecords : public ::testing::Test {
protected:
    ComponentBench bench;
    TemporaryFolder folder;
};

TEST_F(BusRecords, LoadToTheirPinsAndSaveAsTheCurrentRecord) {
    const std::vector<IndexEntry> entries = ReadBusIndex();
    // A shortened index would otherwise pass with records left untested. A new record needs a line
    // in the index and an entry in ExpectedPins.
    ASSERT_EQ(entries.size(), ExpectedPins().size());
    for (const IndexEntry& entry : entries) {
        SCOPED_TRACE(entry.name);
        const Bytes record = ReadFileBytes(BusFixtureFolder() / (entry.name + ".rec"));
        // Starts at 1 so that a load which never reports the remaining bytes fails the check
        // below; 0 means the record was read to its end.
        uint64_t left = 1;
        CInst* component = bench.LoadData(entry.id, record, entry.version, &left);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(left, 0u);
        // A name without an entry makes at() throw, which fails the test instead of comparing with
        // empty pin lists.
        const Expected& expected = ExpectedPins().at(entry.name);
        EXPECT_EQ(Types(component->m_inputs), expected.inputs);
        EXPECT_EQ(Types(component->m_outputs), expected.outputs);
        // The casts pick the checks that suit the component. A multiplexer matches none of them
        // and is judged by its pins and its saved bytes.
        if (auto* group = dynamic_cast<CInstBusGroup*>(component)) {
            EXPECT_FLOAT_EQ(group->GetWidth(), expected.width);
        }
        if (auto* end = dynamic_cast<CInstBusEnd*>(component)) {
            EXPECT_FLOAT_EQ(end->GetWidth(), expected.width);
        }
        if (auto* builder = dynamic_cast<CInstAllArrayBuilder*>(component)) {
            EXPECT_EQ(builder->IsFixed(), expected.fixed);
        }
        if (auto* splitter = dynamic_cast<CInstAllArraySplit*>(component)) {
            EXPECT_EQ(splitter->IsFixed(), expected.fixed);
        }

        const std::filesystem::path resaved = folder.Path(entry.name + ".saved");
        const Bytes bytes = bench.SaveData(component);
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before cmp reads it.
        std::ofstream(resaved, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // With -s cmp prints nothing and answers by its exit status, 0 for identical files. The
        // quotes keep paths with blanks in one piece.
        const std::string command =
            "cmp -s '" + resaved.string() + "' '" + (BusFixtureFolder() / (entry.saved + ".rec")).string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
}

// The limit is 6: a stored 3.0 or a NaN loads as 6.0, while 10.0 and 11.5 are kept. Outputs stand
// at the width cut to a whole number, so 11.5 puts them at 11.
TEST_F(BusRecords, TheBusWidthIsReadFromVersion91AndNeverBelowTheSymbol) {
    struct Case {
        int id;
        short version;
        Bytes record;
        float width;
        short outputX;
    };
    // The first byte is the member count, and the next four are the width as a little-endian
    // float: 00 00 20 41 is 0x41200000, or 10.0. The record of version 90 ends after the count and
    // so gets the least width.
    const Case cases[] = {
        {134, 90, {1}, 6.0f, 6},
        {134, 156, {1, 0, 0, 0x20, 0x41}, 10.0f, 10},
        {134, 156, {1, 0, 0, 0x40, 0x40}, 6.0f, 6},
        {134, 156, {1, 0, 0, 0xC0, 0x7F}, 6.0f, 6},
        {200, 156, {2, 0, 0, 0x38, 0x41}, 11.5f, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.record.size()));
        CInst* component = bench.LoadData(c.id, c.record, c.version);
        ASSERT_NE(component, nullptr);
        // The static casts rely on the table holding no ids but 134 and 200; another component
        // needs a branch of its own.
        const float width = c.id == 134 ? static_cast<CInstBusGroup*>(component)->GetWidth()
                                        : static_cast<CInstBusEnd*>(component)->GetWidth();
        EXPECT_FLOAT_EQ(width, c.width);
        for (const auto& output : component->m_outputs)
            EXPECT_EQ(output->m_x, c.outputX);
    }
}

// A loaded link joins a multiplexer output beyond the stored count: the
// multiplexer grows to it. The bus end outside the module gets the group's
// bus through the module's port.
TEST_F(BusRecords, LoadedLinksGrowTheMultiplexerAndReachTheBus) {
    const Bytes bytes = ReadFileBytes(BusFixtureFolder() / "buses.tks");
    std::unique_ptr<CInstCustom> root = LoadRootModuleFromBytes(bytes, &bench.Engine());
    ASSERT_NE(root, nullptr);
    const std::vector<CInst*>& contents = root->GetContents().m_insts;
    // The components are picked by position below, so the count is checked before any index is
    // used.
    ASSERT_EQ(contents.size(), 6u);
    auto* mux = dynamic_cast<CInstMultiplexer*>(contents[3]);
    ASSERT_NE(mux, nullptr);
    // The link sits on output 200, which takes 201 outputs, and one spare Template output follows
    // at index 201.
    ASSERT_EQ(mux->GetOutputCount(), 202);
    EXPECT_EQ(mux->m_outputs[200]->GetLinkCount(), 1);
    EXPECT_EQ(mux->m_outputs[201]->GetType(), CT::Template);
    auto* end = dynamic_cast<CInstBusEnd*>(contents[2]);
    ASSERT_NE(end, nullptr);
    // One link on the bus input and one on the first output show that the loaded links were
    // attached on both sides of the bus end.
    EXPECT_EQ(end->m_inputs[1]->GetLinkCount(), 1);
    EXPECT_EQ(end->m_outputs[0]->GetLinkCount(), 1);
    std::vector<CString> names;
    end->m_inputs[1]->R2L_BusGetNames(bench.NewTriggerId(), names);
    EXPECT_TRUE(names.empty()) << "the group's names port is unlinked";
}

// ---------------------------------------------------------------------------
// Mends.

class BusRecordsMends : public BusRecords {
protected:
    // Loads the record into a component made here, so that what a failed load
    // made can be counted.
    bool LoadFails(CInst& component, const Bytes& record, short version) {
        // CMemFile wants a writable buffer, hence the copy. The added byte keeps the buffer from
        // being empty, and the file is still given the record's own length, so the load cannot
        // read that byte.
        Bytes copy = record;
        copy.push_back(0);
        CMemFile file(copy.data(), static_cast<UINT>(record.size()));
        CArchive ar(&file, CArchive::load);
        // Only SchematicLoadError counts as a refused record. Any other exception leaves this
        // function and fails the test.
        try {
            component.LoadBinData(ar, version);
        } catch (const SchematicLoadError&) {
            return true;
        }
        return false;
    }
};

// Writes each value least significant byte first, as the records store it: 255 becomes FF 00 00
// 00. The cast to unsigned comes before the shift so that -1 gives four FF bytes.
Bytes BusInt32s(std::initializer_list<int32_t> values) {
    Bytes bytes;
    for (int32_t value : values) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
    }
    return bytes;
}

// The pairs of cases sit on both sides of the limit, which is 256 variable pins. The stored count
// stands for fewer pins than that, and by how many depends on component and version: 254 at
// version 120 and 255 at version 156 both give a builder 256 inputs.
TEST_F(BusRecordsMends, PinCountsNoLinkCouldReachEndTheLoadBeforeAnyPinIsMade) {
    struct Case {
        const char* what;
        int id;
        short version;
        Bytes record;
        bool fails;
        int variablePins;  // after a load that succeeds
    };
    // The current builder record starts with a single byte and then has the type before the count,
    // whereas the record of version 120 begins with the count. That byte is why this record cannot
    // come from BusInt32s alone.
    Bytes builderCurrent255{0};
    for (uint8_t byte : BusInt32s({CT::Float, 255}))
        builderCurrent255.push_back(byte);
    const Case cases[] = {
        {"multiplexer, 2^31 - 1", 149, 156, BusInt32s({0x7FFFFFFF, CT::Float}), true, 0},
        {"multiplexer, 256", 149, 156, BusInt32s({256, CT::Float}), true, 0},
        {"multiplexer, -1", 149, 156, BusInt32s({-1, CT::Float}), true, 0},
        {"multiplexer, 255", 149, 156, BusInt32s({255, CT::Float}), false, 256},
        {"builder, 2^31 - 1 at 120", 1059, 120, BusInt32s({0x7FFFFFFF, 0, CT::Float}), true, 0},
        {"builder, 255 at 120", 1059, 120, BusInt32s({255, 0, CT::Float}), true, 0},
        {"builder, 254 at 120", 1059, 120, BusInt32s({254, 0, CT::Float}), false, 256},
        {"builder, 255 at 156", 1059, 156, builderCurrent255, false, 256},
        {"splitter, -1 at 120", 1063, 120, BusInt32s({-1, CT::Int}), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInst* component = bench.Create(c.id);
        ASSERT_NE(component, nullptr);
        // Counted before the load, since a new component already has pins; a refused record must
        // leave exactly these.
        const int inputs = component->GetInputCount();
        const int outputs = component->GetOutputCount();
        EXPECT_EQ(LoadFails(*component, c.record, c.version), c.fails);
        if (c.fails) {
            EXPECT_EQ(component->GetInputCount(), inputs);
            EXPECT_EQ(component->GetOutputCount(), outputs);
            // The pin number in a failing case is only a filler, so the check after this block
            // must not run for it.
            continue;
        }
        // A builder grows on its input side, the multiplexer on its output side.
        EXPECT_EQ(c.id == 1059 ? component->GetInputCount() : component->GetOutputCount(), c.variablePins);
    }
}

// More members than one byte counts: the save refuses before writing
// anything, naming the component.
TEST_F(BusRecordsMends, MoreThan255BusMembersAreNeverStoredWrapped) {
    // The names are "0" to "255", 256 in all, the first number that a single byte would wrap to 0.
    std::string names;
    for (int i = 0; i < 256; ++i)
        names += (i ? "," : "") + std::to_string(i);
    for (const int id : {134, 200}) {
        SCOPED_TRACE(id);
        CInst* component = bench.Create(id);
        // The error text is expected to contain the label in quotes and the id, as in "wide"
        // (134).
        component->SetLabel("wide");
        BenchSource* text = bench.Feed(component, 0, CT::String);
        text->stringValue = names.c_str();
        text->Fire();
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        try {
            component->SaveBinData(ar);
            // Reached only if the save returns normally, which is the failure this test looks for.
            ADD_FAILURE() << "saved";
        } catch (const SchematicSaveError& error) {
            EXPECT_NE(std::string(error.what()).find("\"wide\" (" + std::to_string(id) + ")"), std::string::npos)
                << error.what();
        }
        // Closing flushes whatever the archive still buffers, so a length of 0 proves that nothing
        // was written, not merely that it had not arrived yet.
        ar.Close();
        EXPECT_EQ(file.GetLength(), 0u);
    }
}

TEST_F(BusRecordsMends, TwoHundredFiftyFiveMembersSaveAndLoadWithEveryLink) {
    // The largest count that fits: 255 members, followed by the width 6.0. With the names input
    // that makes 256 inputs, numbered 0 to 255.
    auto* group = bench.LoadData<CInstBusGroup>(134, Bytes{255, 0, 0, 0xC0, 0x40}, 156);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetInputCount(), 256);
    CInst* source = bench.Create(20);
    ASSERT_NE(source, nullptr);
    // One output feeds every member. Input 0 is left out because it takes the names.
    for (int k = 1; k < 256; ++k)
        ASSERT_NE(bench.Join(source, 0, group, k), nullptr);
    const std::vector<uint8_t> saved = SaveSchematicBytes(bench.Root());
    std::unique_ptr<CInstCustom> loaded = LoadRootModuleFromBytes(saved, &bench.Engine());
    CInstBusGroup* again = nullptr;
    // The loaded module holds the source as well, so the group is found by its type, not by its
    // position. The pointer is borrowed from the loaded module, which has to outlive it.
    for (CInst* component : loaded->GetContents().m_insts) {
        if (auto* found = dynamic_cast<CInstBusGroup*>(component))
            again = found;
    }
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->GetInputCount(), 256);
    // Checked pin by pin up to index 255, so a link that moved to another input would show as a 0
    // on one pin and a 2 on another.
    for (int k = 1; k < 256; ++k)
        ASSERT_EQ(again->m_inputs[k]->GetLinkCount(), 1) << k;
}

}  // namespace
