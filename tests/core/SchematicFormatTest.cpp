// The binary schematic format: module records, contents, versions, the
// mended failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <memory>

#include "SchematicBytes.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "core/AutoPanels.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "core/Link.h"
#include "core/ModulePorts.h"
#include "core/SchematicDump.h"
#include "core/SchematicIO.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "support/ProcessState.h"

namespace {

// Each test gets a fresh engine over reset process-wide state. A test either builds bytes by hand,
// loads them and inspects the modules, or builds modules, saves them and inspects the bytes.
// Modules take the engine as a raw pointer, so those made in a test body must be gone before
// TearDown destroys it.
class SchematicFormat : public ::testing::Test {
protected:
    // The reset comes first, so the creators and the engine are set up on top of the cleared state
    // and not wiped by it.
    void SetUp() override {
        ResetProcessState();
        RegisterAllCreators();
        synth = std::make_unique<CSynth>();
    }
    void TearDown() override { synth.reset(); }

    // Wraps a bare module record into a whole schematic of the given version and loads it. The
    // caller owns the result and must drop it before the engine goes.
    std::unique_ptr<CInstCustom> Load(short version, const StreamBytes& record) {
        return LoadRootModuleFromBytes(Schematic(version, record), synth.get());
    }

    // Turns the outcome of a load into text that can be searched. Only SchematicLoadError is
    // caught, so an exception of another type escapes and fails the test.
    std::string LoadError(short version, const StreamBytes& record) {
        try {
            Load(version, record);
        } catch (const SchematicLoadError& error) {
            return error.what();
        }
        // A load that wrongly succeeds gives this marker, which contains none of the expected
        // error texts and shows up plainly in the failure message.
        return "(loaded)";
    }

    std::unique_ptr<CInstCustom> NewRoot() {
        return std::make_unique<CInstCustom>(0, synth.get(), synth->GetTopModule(), 10, 10);
    }

    std::unique_ptr<CSynth> synth;
};

std::vector<StreamBytes> WirelessIns(short version, int count) {
    return std::vector<StreamBytes>(static_cast<size_t>(count), WirelessInEntry(version));
}

// Builds the panel data alone, without id, positions or label. Box sizes are floats followed by
// one byte from version 155, and whole numbers before it, so a fraction is cut off there.
StreamBytes PanelRecord(short version, float boxWidth, float boxHeight, int snap, float innerHeight = 1.0f) {
    StreamBytes bytes;
    bytes.F32(0.0f).F32(0.0f);
    if (version >= 155)
        bytes.F32(boxWidth).F32(boxHeight).U8(0);
    else
        bytes.I32(static_cast<int>(boxWidth)).I32(static_cast<int>(boxHeight));
    bytes.U8(snap);
    // The four extra floats are present only when the low four bits of snap are not all set. With
    // snap 15 the record at version 156 is 8 + 9 + 1 + 1 = 19 bytes.
    if ((snap & 15) != 15)
        bytes.F32(1.0f).F32(1.0f).F32(2.0f).F32(innerHeight);
    return bytes.U8(1);
}

// A complete component entry around PanelRecord. Id 1191 gets a 6 by 3 box, other ids 20 by 8.
StreamBytes PanelEntry(short version, int id) {
    StreamBytes bytes;
    bytes.I16(id).Position(1, version).Position(1, version).Text("");
    return bytes.Append(PanelRecord(version, id == 1191 ? 6.0f : 20.0f, id == 1191 ? 3.0f : 8.0f, 15));
}

// The automatic front panel record: panel data, order key, wireless output data.
StreamBytes AutoFrontRecord(short version, int key) {
    StreamBytes bytes = PanelRecord(version, 6.0f, 3.0f, 15);
    // Of the versions the tests pass in, 60 ends after the panel data, 100 adds the two-byte key,
    // and 156 adds nine more bytes.
    if (version > 60)
        bytes.I16(key);
    if (version > 100)
        bytes.I32(7).U8(0).I32(0);
    return bytes;
}

// Offset of the contents section in a module record with a short label.
size_t ContentsOffset(const CString& label) {
    // The terms are the int16 id, three floats, the label's length byte, the label and two int16
    // fields. For the label "m" that is 2 + 12 + 1 + 1 + 4 = 20, where the component count byte
    // stands. It holds only while the label's length fits in that single byte.
    return 2 + 12 + 1 + static_cast<size_t>(label.GetLength()) + 4;
}

}  // namespace

TEST_F(SchematicFormat, ComponentCountByVersion) {
    // 255 in the count byte is 255 entries before version 107; from 107 it
    // announces an int16 count.
    struct Case {
        short version;
        int entries;
    };
    // 255 is tried on both sides of the change, 300 does not fit in a byte at all, and 254 is the
    // largest count that the byte holds without a double meaning.
    for (const Case& c : {Case{106, 255}, Case{107, 255}, Case{107, 300}, Case{60, 254}}) {
        auto root = Load(c.version, ModuleRecord(c.version, Contents(c.version, WirelessIns(c.version, c.entries))));
        ASSERT_TRUE(root) << c.version;
        EXPECT_EQ(root->GetContents().m_insts.size(), static_cast<size_t>(c.entries)) << c.version;
    }
}

// The writing side of the count rule: 254 must stay a single byte, while 255 and 300 need the
// marker and an int16.
TEST_F(SchematicFormat, WriterEscapesCountsFrom255) {
    for (int count : {254, 255, 300}) {
        auto root = NewRoot();
        for (int i = 0; i < count; ++i)
            root->GetContents().AddInst(CreateInstById(402, synth.get(), root.get(), 0, 0));
        // A module record saved alone lacks the two bytes that lead a whole schematic, so
        // ContentsOffset applies to it directly.
        const std::vector<uint8_t> bytes = SaveModuleRecord(*root);
        const size_t at = ContentsOffset(root->GetLabel());
        if (count < 255) {
            EXPECT_EQ(bytes[at], count);
        } else {
            EXPECT_EQ(bytes[at], 255);
            // The int16 is stored low byte first. A count of 300 is written as 255, 0x2C, 0x01,
            // and 0x2C | (0x01 << 8) gives 300 again.
            EXPECT_EQ(bytes[at + 1] | (bytes[at + 2] << 8), count);
        }
    }
}

TEST_F(SchematicFormat, EmptySlotsAndUnresolvedLinks) {
    const short v = 156;
    // All slots empty: an empty module, every link dropped.
    auto empty = Load(v, ModuleRecord(v, Contents(v, {EmptySlot(), EmptySlot()}, {LinkRecord(v, 0, 0, 1, 0)})));
    EXPECT_TRUE(empty->GetContents().m_insts.empty());
    EXPECT_TRUE(empty->GetContents().m_links.empty());

    // [input, -1, output]: indexes 0 and 1; links to the empty slot and past
    // the count are dropped and the records after them still read.
    auto root = Load(v, ModuleRecord(v, Contents(v, {WirelessInEntry(v), EmptySlot(), WirelessOutEntry(v)},
                                                 {LinkRecord(v, 0, 0, 1, 0), LinkRecord(v, 0, 0, 9, 0),
                                                  LinkRecord(v, 0, 0, 2, 0)})));
    // Links name slots as stored, while the loaded list has closed the gap. The link to slot 2
    // must therefore arrive at the component whose index is now 1.
    const auto& insts = root->GetContents().m_insts;
    ASSERT_EQ(insts.size(), 2u);
    EXPECT_EQ(insts[0]->GetIndex(), 0);
    EXPECT_EQ(insts[1]->GetIndex(), 1);
    EXPECT_EQ(insts[1]->GetPrimitiveId(), 401);
    ASSERT_EQ(root->GetContents().m_links.size(), 1u);
    EXPECT_EQ(root->GetContents().m_links[0]->m_target->GetOwner(), insts[1]);
}

TEST_F(SchematicFormat, PositionsFoldAndVersion120ReadsBytes) {
    struct Case {
        short version;
        int stored;
        short expected;
    };
    // The expected values agree with a remainder by 1020 of the unsigned 16-bit value, with 1020
    // itself left as it is: 1021 gives 1, 2041 gives 1, and -1 is 65535, which leaves 255 after 64
    // * 1020. At version 120 the stored 200 must not turn negative as a signed byte would, and at
    // 121 the value 1000 needs two bytes.
    const Case cases[] = {{156, 1021, 1}, {156, 2041, 1}, {156, 1020, 1020}, {156, -1, 255}, {120, 200, 200}, {121, 1000, 1000}};
    for (const Case& c : cases) {
        auto root = Load(c.version, ModuleRecord(c.version, Contents(c.version, {WirelessInEntry(c.version, 7, 5, "w",
                                                                                                 c.stored, 3)})));
        const CInst* component = root->GetContents().m_insts.at(0);
        EXPECT_EQ(component->m_x, c.expected) << c.version << " " << c.stored;
        // y follows x in the record, so a wrong width for x would show up here too.
        EXPECT_EQ(component->m_y, 3);
    }
}

TEST_F(SchematicFormat, GuiModesAndShiftBytes) {
    const short v = 156;
    struct Case {
        int mode;
        bool shift;
        const char* expected;
    };
    // The two cases with shift bytes must bring back 4 and 5, the other two must leave the shifts
    // at 0. Mode 0 must report no panel although both panel components are in the contents.
    const Case cases[] = {{254, false, "front"}, {3, true, "properties+front"}, {1, true, "properties"}, {0, false, "none"}};
    for (const Case& c : cases) {
        ModuleTail tail;
        tail.guiMode = c.mode;
        tail.panelFlags = 1;
        if (c.shift) {
            tail.shiftX = 4;
            tail.shiftY = 5;
            tail.needsInit = 1;
        }
        std::vector<StreamBytes> panels = {PanelEntry(v, 1192)};
        // Mode 1 stands for properties alone, so its contents hold just the 1192 panel. The other
        // modes get the 1191 panel in front of it.
        if (c.mode != 1)
            panels.insert(panels.begin(), PanelEntry(v, 1191));
        auto root = Load(v, ModuleRecord(v, Contents(v, panels), tail));
        EXPECT_EQ(root->m_shiftX, c.shift ? 4 : 0) << c.mode;
        EXPECT_EQ(root->m_shiftY, c.shift ? 5 : 0) << c.mode;
        EXPECT_TRUE(root->m_pinned);
        const std::string dump = DumpModuleTree(*root);
        // The space after the expected text matters: without it "gui=properties" would also match
        // "gui=properties+front".
        EXPECT_NE(dump.find(std::string("gui=") + c.expected + " "), std::string::npos) << dump;
        // Saved again, the mode byte and the shift bytes come back.
        const std::vector<uint8_t> again = SaveSchematicBytes(*root);
        // Comparing whole files also covers fields that have no expectation of their own here,
        // such as needsInit.
        EXPECT_EQ(again, Schematic(v, ModuleRecord(v, Contents(v, panels), tail))) << c.mode;
    }
}

TEST_F(SchematicFormat, ExportStripWritesEmptySlotWithoutItsLinks) {
    auto root = NewRoot();
    // Id 1 makes a module, which is what the cast relies on.
    auto* excluded = static_cast<CInstCustom*>(CreateInstById(1, synth.get(), root.get(), 1, 1));
    root->GetContents().AddInst(excluded);
    auto* port = CreateInstById(139, synth.get(), excluded, 5, 5);
    excluded->GetContents().AddInst(port);
    // The port inside the module has to become an output connector on its outside before LinkInsts
    // can use output 0 below.
    excluded->ArrangePorts();
    auto* in = CreateInstById(402, synth.get(), root.get(), 0, 0);
    auto* out = CreateInstById(401, synth.get(), root.get(), 0, 0);
    root->GetContents().AddInst(in);
    root->GetContents().AddInst(out);
    root->LinkInsts(excluded, out, 0, 0);
    root->LinkInsts(in, out, 0, 0);
    excluded->m_excludedFromExport = true;

    // The flag is set around the save alone, so the reload and the checks after it run with the
    // engine in its normal state.
    synth->m_exportStrip = 1;
    const std::vector<uint8_t> stripped = SaveSchematicBytes(*root);
    synth->m_exportStrip = 0;
    auto reloaded = LoadRootModuleFromBytes(stripped, synth.get());
    // Three components went in and two come back. The link from the excluded module goes with it,
    // and the link between the two wireless components survives although its slot numbers are 1
    // and 2.
    ASSERT_EQ(reloaded->GetContents().m_insts.size(), 2u);
    EXPECT_EQ(reloaded->GetContents().m_insts[0]->GetPrimitiveId(), 402);
    ASSERT_EQ(reloaded->GetContents().m_links.size(), 1u);
    const size_t at = ContentsOffset(root->GetLabel());
    // The extra 2 skips the bytes ahead of the module record. The count is still 3, because the
    // excluded module keeps its place as an id of -1, stored as two 0xFF bytes. That keeps the
    // slot numbers in the links valid.
    EXPECT_EQ(stripped[2 + at], 3);
    EXPECT_EQ(stripped[2 + at + 1], 0xFF);
    EXPECT_EQ(stripped[2 + at + 2], 0xFF);
}

TEST_F(SchematicFormat, PortRecordsOfOldVersions) {
    // Version 100, input port 138: type byte, flags byte, text; text and label swap.
    {
        const short v = 100;
        StreamBytes entry;
        // Type byte 2 and flags byte 1 are checked below as Float and 1. The two texts differ so
        // that the swap can be seen.
        entry.I16(138).Position(2, v).Position(2, v).Text("label").U8(2).U8(1).Text("text");
        auto root = Load(v, ModuleRecord(v, Contents(v, {entry})));
        auto* port = dynamic_cast<CInstAllIn*>(root->GetContents().m_insts.at(0));
        ASSERT_TRUE(port);
        EXPECT_STREQ(port->GetLabel().GetString(), "text");
        EXPECT_STREQ(port->m_text.GetString(), "label");
        EXPECT_EQ(port->GetPinType(), ConnectorType::Float);
        EXPECT_EQ(port->m_flags, 1);
    }
    // Version 5: only the type byte (26 read as Poly).
    {
        const short v = 5;
        StreamBytes entry;
        entry.I16(138).Position(2, v).Position(2, v).Text("p").U8(26);
        auto root = Load(v, ModuleRecord(v, Contents(v, {entry})));
        auto* port = dynamic_cast<CInstAllIn*>(root->GetContents().m_insts.at(0));
        ASSERT_TRUE(port);
        EXPECT_EQ(port->GetPinType(), ConnectorType::Poly);
        // This version stores no flags byte, so the flags stay 0 and nothing may be read for them.
        EXPECT_EQ(port->m_flags, 0);
    }
    // The output port's label splits at "{$ss$}".
    for (const char* label : {"name{$ss$}rest", "plain"}) {
        const short v = 156;
        StreamBytes entry;
        // At this version the type is a full int32, followed by the flags byte and the text.
        entry.I16(139).Position(2, v).Position(2, v).Text(label).I32(20).U8(0).Text("kept");
        auto root = Load(v, ModuleRecord(v, Contents(v, {entry})));
        auto* port = dynamic_cast<CInstAllOut*>(root->GetContents().m_insts.at(0));
        ASSERT_TRUE(port);
        const bool split = std::string(label) != "plain";
        EXPECT_STREQ(port->GetLabel().GetString(), split ? "name" : "plain");
        // With the marker, the part after it replaces the stored text, so "kept" is lost. Without
        // the marker the stored text stays.
        EXPECT_STREQ(port->m_text.GetString(), split ? "rest" : "kept");
    }
    // Id 75 from version 100 reads no data, keeps Mono, and is saved as 138.
    {
        const short v = 100;
        StreamBytes entry;
        entry.I16(75).Position(2, v).Position(2, v).Text("old");
        auto root = Load(v, ModuleRecord(v, Contents(v, {entry})));
        auto* port = dynamic_cast<CInstAllIn*>(root->GetContents().m_insts.at(0));
        ASSERT_TRUE(port);
        EXPECT_EQ(port->GetPinType(), ConnectorType::Mono);
        const std::vector<uint8_t> saved = SaveModuleRecord(*root);
        StreamBytes expected;
        // The old entry ended after its label, so the type, the flags value 1 and the empty text
        // in the saved form come from the created port and not from the file.
        expected.I16(138).I16(2).I16(2).Text("old").I32(ConnectorType::Mono).U8(1).Text("");
        const auto& e = expected.Get();
        // One more byte skips the component count and lands on the first entry.
        const size_t at = ContentsOffset(root->GetLabel()) + 1;
        // Stops the test before the iterators below could run past the end of a record that is too
        // short.
        ASSERT_GE(saved.size(), at + e.size());
        EXPECT_EQ(std::vector<uint8_t>(saved.begin() + static_cast<long>(at), saved.begin() + static_cast<long>(at + e.size())), e);
    }
}

// ---------------------------------------------------------------------------
// Crafted input: one typed error, nothing left behind (ASan checks leaks).

TEST_F(SchematicFormat, CraftedInputGivesOneLoadError) {
    const short v = 156;
    struct Case {
        const char* name;
        StreamBytes record;
        const char* text;
    };
    // The malformed headers are written by hand, since their counts contradict the data. This one
    // announces 30000 components and then ends.
    StreamBytes count30000;
    count30000.I16(1).F32(8).F32(0).F32(0).Text("m").I16(0).I16(0).U8(255).I16(30000);
    StreamBytes negativeCount;
    negativeCount.I16(1).F32(8).F32(0).F32(0).Text("m").I16(0).I16(0).U8(255).I16(-2);
    StreamBytes negativeLinks;
    // Zero components come first, so the reader gets as far as the link count of -1.
    negativeLinks.I16(1).F32(8).F32(0).F32(0).Text("m").I16(0).I16(0).U8(0).I16(-1);
    StreamBytes hugeText;
    // The length climbs through each wider form: 0xFF, then 0xFFFF, then 0xFFFFFFFF, then a 64-bit
    // value with low half 0 and high half 0x100, which is 0x100 * 2^32 = 2^40.
    hugeText.I16(1).F32(8).F32(0).F32(0).U8(0xFF).I16(0xFFFF).I32(0xFFFFFFFF).I32(0).I32(0x100);
    StreamBytes unknownType = ModuleRecord(v, Contents(v, {StreamBytes().I16(5000)}));
    // An id the table names whose class has no creator: every class has one,
    // so one is taken away for this test and given back at its end.
    struct CreatorTakenAway {
        // Member initialisers run before the constructor body, so the creator is fetched before it
        // is unregistered. The destructor puts it back even when an ASSERT leaves the test early.
        InstCreator creator = GetFactoryEntry(526);
        CreatorTakenAway() { UnregisterCreatorForTests("CInstQVFP"); }
        ~CreatorTakenAway() { RegisterCreator("CInstQVFP", creator); }
    } takenAway;
    ASSERT_NE(takenAway.creator, nullptr);
    const int16_t idWithoutCreator = 526;
    // The case table keeps only a pointer to this text, so the string must outlive the loop.
    const std::string noCreatorText = "Schematic Load: Type (" + std::to_string(idWithoutCreator) + ") not found";
    StreamBytes noCreator = ModuleRecord(v, Contents(v, {StreamBytes().I16(idWithoutCreator)}));
    StreamBytes nanPanel;
    {
        StreamBytes entry;
        // NaN compares false with everything, so a check for sizes below zero alone would let it
        // through.
        entry.I16(1191).I16(1).I16(1).Text("").F32(0).F32(0).F32(std::numeric_limits<float>::quiet_NaN()).F32(3);
        entry.U8(0).U8(15).U8(1);
        nanPanel = ModuleRecord(v, Contents(v, {entry}));
    }
    StreamBytes negativePanel;
    {
        StreamBytes entry;
        entry.I16(1191).I16(1).I16(1).Text("").F32(0).F32(0).F32(-6).F32(3).U8(0).U8(15).U8(1);
        negativePanel = ModuleRecord(v, Contents(v, {entry}));
    }
    StreamBytes wirelessCount;
    {
        StreamBytes entry;
        // A count of 0x40000000 with no data behind it. Multiplied by four bytes per entry it is
        // 2^32, which wraps to 0 in 32-bit arithmetic.
        entry.I16(401).I16(0).I16(0).Text("w").I32(7).U8(0).I32(0x40000000);
        wirelessCount = ModuleRecord(v, Contents(v, {entry}));
    }
    StreamBytes wirelessPath;
    {
        StreamBytes entry;
        // Here the count of one path is plausible, and it is the path's own length that is far
        // beyond the data.
        entry.I16(401).I16(0).I16(0).Text("w").I32(7).U8(0).I32(1).I32(0x7FFFFFFF);
        wirelessPath = ModuleRecord(v, Contents(v, {entry}));
    }
    // A component whose own read fails after it was created, with others before it.
    StreamBytes truncated = ModuleRecord(v, Contents(v, {WirelessInEntry(v), WirelessOutEntry(v)}));
    std::vector<uint8_t> cut = truncated.Get();
    // Keeps the header, the count byte, the whole first entry and six bytes of the second: enough
    // for an id and two int16 positions, but not for the label.
    cut.resize(ContentsOffset("m") + 1 + WirelessInEntry(v).Size() + 6);
    StreamBytes truncatedRecord;
    for (uint8_t byte : cut)
        truncatedRecord.U8(byte);

    const Case cases[] = {
        {"count 30000 in a few bytes", count30000, "component count"},
        {"negative escaped count", negativeCount, "negative component count"},
        {"negative link count", negativeLinks, "negative link count"},
        {"text of 2^40 characters", hugeText, "Schematic Load"},
        {"id above the table", unknownType, "Schematic Load: Type (5000) not found"},
        {"id without a creator", noCreator, noCreatorText.c_str()},
        {"NaN panel size", nanPanel, "panel size"},
        {"negative panel size", negativePanel, "panel size"},
        {"wireless target count", wirelessCount, "wireless target count"},
        {"wireless path length", wirelessPath, "wireless target path"},
        {"component read cut short", truncatedRecord, "Schematic Load"},
    };
    for (const Case& c : cases) {
        // The queue is compared with its size before the load. A failed load must leave no entry
        // behind, as it would point at a destroyed component. The collecting flag and the list of
        // wireless outputs must be clean for the same reason.
        const size_t queued = synth->m_initAfterLoad.size();
        const std::string error = LoadError(v, c.record);
        EXPECT_NE(error.find(c.text), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(synth->m_initAfterLoad.size(), queued) << c.name;
        EXPECT_EQ(synth->m_collectInitList, 0) << c.name;
        EXPECT_TRUE(synth->m_wirelessOutputs.empty()) << c.name;
    }
}

TEST_F(SchematicFormat, NestingIsBounded) {
    const short v = 156;
    // 10,000 nested module records, each the only entry of the one above.
    StreamBytes record;
    const int depth = 10000;
    // Each pass appends a header and a count of 1, so the next header is the single child. The
    // data ends after the last count.
    for (int i = 0; i < depth; ++i)
        record.I16(1).F32(8).F32(0).F32(0).Text("").I16(0).I16(0).U8(1);
    std::vector<uint8_t> bytes = record.Get();
    bytes.erase(bytes.begin(), bytes.begin() + 2);  // the root's id is read by the caller
    StreamBytes root;
    root.I16(1);
    for (uint8_t byte : bytes)
        root.U8(byte);
    const std::string error = LoadError(v, root);
    // The text tells the depth limit apart from an error for running out of data, which this input
    // would also give in the end.
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;

    // 200 levels are fine.
    StreamBytes inner = ModuleRecord(v, Contents(v, {}));
    // Built from the inside out: each pass wraps the previous record, which gives 201 module
    // records in all.
    for (int i = 0; i < 200; ++i)
        inner = ModuleRecord(v, Contents(v, {inner}));
    auto loaded = Load(v, inner);
    EXPECT_TRUE(loaded);
}

TEST_F(SchematicFormat, AutomaticPanelBesideOwnPanelIsReadAndDiscarded) {
    // The discarded record has a different length at each of these versions, so skipping it by a
    // fixed size would fail.
    for (short v : {short(156), short(100), short(60)}) {
        ModuleTail tail;
        tail.guiMode = 254;
        tail.autoFront = AutoFrontRecord(v, 9);
        // Bit 2 of the flags comes back as m_excludedFromExport. It and the width lie after the
        // automatic panel's record and so show whether that was read to its exact end.
        tail.panelFlags = 2;
        tail.width = 11;
        const StreamBytes record =
            ModuleRecord(v, Contents(v, {PanelEntry(v, 1191), WirelessInEntry(v, 7, 4, "after")}), tail);
        auto root = Load(v, record);
        EXPECT_FALSE(root->IsAutoMGUIOn()) << v;
        EXPECT_EQ(root->m_guis.size(), 1u) << v;
        // The fields after the discarded record were read in place.
        EXPECT_TRUE(root->m_excludedFromExport) << v;
        EXPECT_EQ(root->m_panelWidth, 11) << v;
        EXPECT_EQ(root->GetContents().m_insts.size(), 2u) << v;
    }
    // Without a panel of its own the record is the module's automatic panel.
    const short v = 156;
    ModuleTail tail;
    tail.guiMode = 254;
    tail.autoFront = AutoFrontRecord(v, 9);
    auto root = Load(v, ModuleRecord(v, Contents(v, {}), tail));
    ASSERT_TRUE(root->IsAutoMGUIOn());
    // The key 9 from the record must reach the wireless input that belongs to the automatic panel.
    EXPECT_EQ(root->GetAutoMGUI()->m_wirelessIn->m_orderKey, 9);
}

TEST_F(SchematicFormat, SaveRefusesCountsBeyondInt16) {
    auto root = NewRoot();
    // 32768 is one more than an int16 can hold. Removing one component gives 32767, the largest
    // count that can be saved.
    for (int i = 0; i < 32768; ++i)
        root->GetContents().AddInst(CreateInstById(402, nullptr, root.get(), 0, 0));
    EXPECT_THROW(SaveModuleRecord(*root), SchematicSaveError);
    // The list holds plain pointers, so popping alone would leak the component. It is deleted
    // first, while back() still reaches it.
    delete root->GetContents().m_insts.back();
    root->GetContents().m_insts.pop_back();
    EXPECT_NO_THROW(SaveModuleRecord(*root));
}

TEST_F(SchematicFormat, LoadingFlagRestoredWhenResourceLoadFails) {
    // A resource cut short throws; the engine's loading flag comes back.
    static const std::vector<uint8_t> broken = [] {
        StreamBytes bytes;
        // The length field promises 10 bytes after the version, but only the id and one float
        // follow, which is 6.
        bytes.I32(10).I16(156).I16(1).F32(8);
        return bytes.Get();
    }();
    RegisterModuleResource(64000, broken.data(), broken.size());
    // Both starting values are tried, since code that simply cleared the flag on failure would
    // pass with 0 alone.
    for (uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
        synth->m_collectInitList = flag;
        CInstCustom module(1, synth.get(), nullptr, 0, 0);
        EXPECT_THROW(module.LoadFromResource(64000), SchematicLoadError);
        EXPECT_EQ(synth->m_collectInitList, flag);
        // This test registers nothing under 64001, so a missing resource is covered as well as a
        // damaged one.
        EXPECT_THROW(module.LoadFromResource(64001), SchematicLoadError);
        EXPECT_EQ(synth->m_collectInitList, flag);
    }
    synth->m_collectInitList = 0;
}

TEST_F(SchematicFormat, WirelessRecordsKeepStoredPaths) {
    const short v = 156;
    StreamBytes out;
    // Type 26, a byte of 1, then three paths: the first has length 2 with the elements 4 and 1,
    // the second length 0, the third length -3 with no elements. The negative length is accepted
    // and must be kept as stored.
    out.I16(401).I16(0).I16(0).Text("w").I32(26).U8(1).I32(3).I32(2).I32(4).I32(1).I32(0).I32(-3);
    StreamBytes in;
    in.I16(402).I16(0).I16(0).Text("w").U8(10).U8(1).I16(42);
    StreamBytes legacy;
    // Id 187 has no data after its label, so its View type comes from the id itself.
    legacy.I16(187).I16(0).I16(0).Text("view");
    const StreamBytes record = ModuleRecord(v, Contents(v, {out, in, legacy}));
    auto root = Load(v, record);
    auto* output = dynamic_cast<CInstWirelessOut*>(root->GetContents().m_insts.at(0));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->GetPinType(), ConnectorType::Poly);
    ASSERT_TRUE(output->m_storedPaths);
    EXPECT_EQ(output->m_storedPaths->size(), 3u);
    auto* input = dynamic_cast<CInstWirelessIn*>(root->GetContents().m_insts.at(1));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->GetPinType(), ConnectorType::FloatArray);
    EXPECT_EQ(input->m_orderKey, 42);
    auto* old = dynamic_cast<CInstWirelessOut*>(root->GetContents().m_insts.at(2));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->GetPinType(), ConnectorType::View);
    EXPECT_EQ(old->GetPrimitiveId(), 401);
    // Saved again: the paths unchanged, the old form as a full 401 record.
    StreamBytes expected;
    // The paths come back number for number, but the old type numbers do not: 26 is saved as 5,
    // and 10 in the next record as 23.
    expected.I16(401).I16(0).I16(0).Text("w").I32(5).U8(1).I32(3).I32(2).I32(4).I32(1).I32(0).I32(-3);
    expected.I16(402).I16(0).I16(0).Text("w").U8(23).U8(1).I16(42);
    expected.I16(401).I16(0).I16(0).Text("view").I32(7).U8(0).I32(0);
    const std::vector<uint8_t> saved = SaveModuleRecord(*root);
    const auto& e = expected.Get();
    const size_t at = ContentsOffset(root->GetLabel()) + 1;
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + static_cast<long>(at), saved.begin() + static_cast<long>(at + e.size())), e);
}

TEST_F(SchematicFormat, BuiltInDummyModule) {
    const std::span<const uint8_t> resource = FindModuleResource(4500);
    // More than six bytes are needed before the length bytes are read and the record is cut out
    // below.
    ASSERT_GT(resource.size(), 6u);
    CInstCustom module(1, synth.get(), synth->GetTopModule(), 0, 0);
    // A value other than 0 is set beforehand, so the 0 expected after loading proves that the load
    // replaced it.
    module.m_syncId = 9;
    module.LoadFromResource(4500);
    EXPECT_STREQ(module.GetLabel().GetString(), "Dummy");
    EXPECT_EQ(module.GetSyncId(), 0);
    ASSERT_EQ(module.GetInputCount(), 1);
    ASSERT_EQ(module.GetOutputCount(), 1);
    EXPECT_EQ(module.m_inputs[0]->GetType(), ConnectorType::Template);
    EXPECT_EQ(module.m_outputs[0]->GetType(), ConnectorType::Template);
    EXPECT_EQ(module.m_inputPorts.at(0)->GetPinType(), ConnectorType::Template);
    EXPECT_EQ(module.m_outputPorts.at(0)->GetPinType(), ConnectorType::Template);
    // The length is stored low byte first. The top byte is widened to unsigned before the shift,
    // because a value of 128 or more shifted by 24 would not fit in an int.
    const uint32_t length = resource[0] | (resource[1] << 8) | (resource[2] << 16) | (uint32_t(resource[3]) << 24);
    // The length leaves out its own four bytes and the two-byte version, which is also why the
    // record starts at offset 6.
    EXPECT_EQ(length, resource.size() - 6);
    const std::vector<uint8_t> record(resource.begin() + 6, resource.end());
    EXPECT_EQ(SaveModuleRecord(module), record);
}

TEST_F(SchematicFormat, HostHearsOfEveryModuleLoaded) {
    struct Case {
        int runMode;
        bool withContext;
        int expectedCalls;
    };
    // Being static, the counter can be used inside the lambda without a capture, so the lambda
    // still converts to a plain function pointer.
    static int calls = 0;
    const auto callback = [](void*, int code, intptr_t argument) -> intptr_t {
        if (code == 10 && argument == 0)
            ++calls;
        return 0;
    };
    const short v = 156;
    // One module inside another, so a load that reports both makes two calls.
    const StreamBytes record = ModuleRecord(v, Contents(v, {ModuleRecord(v, Contents(v, {}))}));
    int context = 0;
    // Modes 1 and 3 report both modules, with or without a context. Modes 4 and 0 stay silent, and
    // for 0 a context is set to show that it makes no difference.
    for (const Case& c : {Case{1, false, 2}, Case{3, true, 2}, Case{4, false, 0}, Case{0, true, 0}}) {
        RunMode = c.runMode;
        calls = 0;
        synth->m_hostCallback = callback;
        synth->m_hostContext = c.withContext ? &context : nullptr;
        Load(v, record);
        EXPECT_EQ(calls, c.expectedCalls) << c.runMode;
    }
    // The run mode is global and would carry over into later code, and the context points at a
    // local variable of this test.
    RunMode = 0;
    synth->m_hostCallback = nullptr;
    synth->m_hostContext = nullptr;
}

// Components whose class has no catalogue entry (the host's audio input and
// output among them) once saved without their type id, so that a resaved
// file misread every field after them.
TEST_F(SchematicFormat, ComponentsWithoutCatalogueEntryKeepTheirIdThroughResave) {
    const short v = 156;
    // An entry that ends after its label. Position 3, 4 sets these components apart from the
    // wireless ones, whose y is 0.
    const auto bare = [v](int id, const std::string& label) {
        return StreamBytes().I16(id).Position(3, v).Position(4, v).Text(label);
    };
    const StreamBytes record =
        ModuleRecord(v, Contents(v, {WirelessInEntry(v, 7, 5, "before"), bare(207, "host in"), bare(332, "host out"), WirelessOutEntry(v, 7, "after")},
                                 {LinkRecord(v, 0, 0, 3, 0)}));
    auto root = Load(v, record);
    // Confirms that the component really lacks a catalogue entry; otherwise the test would pass
    // without touching the case it is about.
    EXPECT_EQ(root->GetContents().m_insts.at(1)->GetSymbol(), nullptr);
    const std::vector<uint8_t> saved = SaveSchematicBytes(*root);
    auto again = LoadRootModuleFromBytes(saved, synth.get());
    const auto& insts = again->GetContents().m_insts;
    struct Expected {
        const char* className;
        const char* label;
    };
    const Expected expected[] = {{"CInstWirelessIn", "before"},
                                 {"CInstStreamVstInput", "host in"},
                                 {"CInstStreamVstOutput", "host out"},
                                 {"CInstWirelessOut", "after"}};
    ASSERT_EQ(insts.size(), std::size(expected));
    for (size_t i = 0; i < insts.size(); ++i) {
        EXPECT_EQ(insts[i]->GetRuntimeClassName(), expected[i].className) << i;
        EXPECT_STREQ(insts[i]->GetLabel().GetString(), expected[i].label) << i;
        EXPECT_EQ(insts[i]->m_y, i == 0 || i == 3 ? 0 : 4) << i;
    }
    ASSERT_EQ(again->GetContents().m_links.size(), 1u);
    // The link points at the last slot, so it resolves properly only if both bare entries before
    // it kept their full length.
    EXPECT_EQ(again->GetContents().m_links[0]->m_target->GetOwner(), insts[3]);
    // The first save need not equal the hand-built input, but saving the reloaded module must give
    // the same bytes again.
    EXPECT_EQ(SaveSchematicBytes(*again), saved);
}

// A class of the creation table that no Part gives behaviour (526) still
// loads, so the schematic holding it is not refused whole, and saves again
// byte for byte.
using SchematicBoundaries = SchematicFormat;

TEST_F(SchematicBoundaries, ComponentWithoutBehaviourLoadsAndSavesByteExact) {
    // The stored bytes use the current version, so the save can be compared with them directly.
    const short v = kSchematicVersion;
    const auto bare = [v](int id, const std::string& label) {
        return StreamBytes().I16(id).Position(3, v).Position(4, v).Text(label);
    };
    const std::vector<uint8_t> stored =
        Schematic(v, ModuleRecord(v, Contents(v, {WirelessInEntry(v, 7, 5, "before"), bare(526, "kept"), WirelessOutEntry(v, 7, "after")},
                                              {LinkRecord(v, 0, 0, 2, 0)})));
    auto root = LoadRootModuleFromBytes(stored, synth.get());
    ASSERT_NE(root, nullptr);
    const auto& insts = root->GetContents().m_insts;
    ASSERT_EQ(insts.size(), 3u);
    EXPECT_EQ(insts[1]->GetRuntimeClassName(), "CInstQVFP");
    EXPECT_STREQ(insts[1]->GetLabel().GetString(), "kept");
    // The stored entry holds no pins, so this input comes from creating the component and not from
    // the file.
    EXPECT_EQ(insts[1]->GetInputCount(), 1);
    EXPECT_EQ(SaveSchematicBytes(*root), stored);
}

// Every class the table makes saves an id that makes that class again
// (modules, retired components among them, save a module record).
TEST_F(SchematicFormat, EveryComponentSavesAnIdThatRecreatesItsClass) {
    // Starts at 2 because id 1 is the module, which saves a nested record. Ids that create nothing
    // are skipped below.
    for (int id = 2; id < kPrimitiveIdLimit; ++id) {
        std::unique_ptr<CInst> component(CreateInstById(id, synth.get(), synth->GetTopModule(), 0, 0));
        if (!component || component->IsModule())
            continue;
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            component->SaveBin(ar);
            // The archive buffers its output, so it must be closed before the length and the bytes
            // of the file are read.
            ar.Close();
        }
        ASSERT_GE(file.GetLength(), 2u) << id;
        const BYTE* bytes = file.GetBufferPtr();
        const short stored = static_cast<short>(bytes[0] | (bytes[1] << 8));
        // Classes are compared and not ids, because an old id may be saved as its successor: 75 is
        // saved as 138 and 187 as 401 in the tests above.
        const char* storedClass = GetCreationClassName(stored);
        ASSERT_NE(storedClass, nullptr) << id << " saves " << stored;
        EXPECT_EQ(component->GetRuntimeClassName(), storedClass) << id << " saves " << stored;
    }
}
