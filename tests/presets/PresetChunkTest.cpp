// The bank chunk: what GetChunk writes, what SetChunk takes and refuses, and
// that a refused chunk leaves every component as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "editor/SchematicWnd.h"
#include "presets/PresetChunk.h"
#include "presets/PresetGraph.h"
#include "presets/PresetKindDoubles.h"
#include "base/StringHelpers.h"
#include "base/RunMode.h"
#include "support/ProcessState.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

// Chunk bytes written by hand.
class Bytes {
public:
    // Appends the characters without their terminating zero, so tags such as TkCa take exactly
    // their own length in the chunk.
    Bytes& Raw(const char* text) {
        data.insert(data.end(), text, text + std::strlen(text));
        return *this;
    }
    Bytes& I32(int32_t value) { return Put(value); }
    Bytes& F32(float value) { return Put(value); }
    // A string is one length byte followed by its characters. The cast keeps the low eight bits,
    // so a text of 256 characters would be written with length 0; keep test texts shorter.
    Bytes& Str(const char* text) {
        data.push_back(static_cast<uint8_t>(std::strlen(text)));
        return Raw(text);
    }
    // Takes seven bytes, three for the tag and four for the stamp, so in a chunk with a header the
    // bank tag starts at offset 7.
    Bytes& Header(int32_t stamp) { return Raw("/C/").I32(stamp); }
    // Tag, format, programs and (format 2) index.
    Bytes& Bank(int32_t format, int32_t programs, int32_t index = 0) {
        Raw("TkCa").I32(format).I32(programs);
        // An index passed along with any other format is dropped, because only format 2 has room
        // for it in the chunk.
        return format == 2 ? I32(index) : *this;
    }
    // A record is kind, value count, then the values, four bytes each: three floats make 4 + 4 +
    // 12 = 20 bytes. The count comes from the list, so the two agree here.
    Bytes& FloatRecord(std::vector<float> values) {
        I32(kPresetKindFloat).I32(static_cast<int32_t>(values.size()));
        for (float value : values)
            F32(value);
        return *this;
    }

    std::vector<uint8_t> data;

private:
    // Copies the value's bytes as they lie in memory, so T must be trivially copyable and the byte
    // order is that of the machine running the test.
    template <typename T>
    Bytes& Put(T value) {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        data.insert(data.end(), bytes, bytes + sizeof(T));
        return *this;
    }
};

// Every value a chunk can reach, compared field by field.
struct Snapshot {
    std::vector<std::vector<float>> floatPrograms;
    std::vector<float> floatValues;
    // One entry per component, in the order Take appends them: the floats first, then the array
    // and the string if the layout has them.
    std::vector<int32_t> currentPrograms;
    std::vector<std::vector<float>> arrayPrograms;
    std::vector<float> arrayLive;
    std::vector<CString> strings;
    CString stringLive;
    std::vector<CString> names;
    int32_t managerProgram = 0;
    int32_t loadedVersion = 0;

    // The defaulted comparison covers each member, so a field added here is compared at once,
    // provided Take also fills it. Floats compare exactly, with no tolerance, and a NaN would make
    // a snapshot unequal to itself.
    bool operator==(const Snapshot&) const = default;
};

class PresetChunkTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessState(); }
    void TearDown() override { ResetProcessState(); }

    // Three floats (keys 0, 3, 4), a float array of two (key 1) and a
    // string (key 2), in three programs.
    void BuildMixedLayout() {
        // The floats vector follows key order among floats only. Records follow the keys of all
        // components, so floats[1], with key 3, belongs to the fourth record, after the array and
        // the string.
        floats.push_back(graph.AddFloat(0.0f));
        array = graph.AddPreset(new ArrayPresetDouble(&graph.Module(), 2, -1.0f));
        array->SetOrderKey(1.0f);
        text = graph.AddPreset(new StringPresetDouble(&graph.Module(), "dflt"));
        text->SetOrderKey(2.0f);
        floats.push_back(graph.AddFloat(3.0f));
        floats.push_back(graph.AddFloat(4.0f));
        for (CInstPresetFloat* component : floats)
            defaults.push_back(graph.Feed(component, 7, ConnectorType::Float));
        // The count has to be set before the fill, which loops over the manager's program count
        // and indexes the doubles' program vectors directly.
        graph.SetProgramCount(3);
        FillPrograms();
    }

    // Gives each program of each component a value of its own, so that a mixed-up program or
    // record shows in a snapshot. For program 1 and i = 2 the float is 0.1 * 2 + 0.25 * 2 = 0.7.
    void FillPrograms() {
        CInstPresetManager& manager = *graph.manager;
        for (int program = 0; program < manager.GetProgramCount(); ++program) {
            // SetParameter below is given no program number, so the program to fill has to be the
            // selected one first.
            manager.SetCurrentProgram(program, false, false);
            for (size_t i = 0; i < floats.size(); ++i)
                floats[i]->SetParameter(0, 0.1f * static_cast<float>(program + 1) + 0.25f * static_cast<float>(i));
            // The array and the string are created together in BuildMixedLayout, so a non-null
            // array stands for both. Layouts made only of floats skip this part.
            if (array) {
                array->programs[static_cast<size_t>(program)] = {float(program), float(program) + 0.5f};
                text->programs[static_cast<size_t>(program)] = FormatText("text %d", program);
            }
            manager.SetProgramName(program, FormatText("P%d", program));
        }
        // Leaves the middle program selected, so a load that falls back to the first or the last
        // program can be told from one that restores the selection.
        manager.SetCurrentProgram(1, false, false);
    }

    // Reads through the getters and the doubles' public fields and selects nothing, so it can be
    // called before and after a load without disturbing what is compared.
    Snapshot Take() {
        Snapshot s;
        for (CInstPresetFloat* component : floats) {
            s.floatPrograms.push_back(component->GetProgramValues());
            s.floatValues.push_back(component->GetValue());
            s.currentPrograms.push_back(component->GetCurrentProgram());
        }
        if (array) {
            s.arrayPrograms = array->programs;
            s.arrayLive = array->live;
            s.strings = text->programs;
            s.stringLive = text->live;
            s.currentPrograms.push_back(array->GetCurrentProgram());
            s.currentPrograms.push_back(text->GetCurrentProgram());
        }
        for (int i = 0; i < graph.manager->GetProgramCount(); ++i)
            s.names.push_back(graph.manager->GetProgramName(i));
        s.managerProgram = graph.manager->GetCurrentProgram();
        s.loadedVersion = graph.manager->GetLoadedChunkVersion();
        return s;
    }

    // Copies the bytes out of the pointer the manager hands back, so a chunk kept by a test does
    // not depend on later GetChunk calls.
    std::vector<uint8_t> GetChunk(bool isPreset) {
        void* data = nullptr;
        const int32_t size = graph.manager->GetChunk(&data, isPreset);
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    }

    bool SetChunk(const std::vector<uint8_t>& bytes, bool isPreset) {
        return graph.manager->SetChunk(bytes.data(), static_cast<int32_t>(bytes.size()), isPreset);
    }

    // Moves the state away from what FillPrograms left, so that a following load has something to
    // restore. Input 10 is triggered with an id well past the engine's current one.
    void ResetEverything() {
        graph.manager->SetCurrentProgram(0, false, false);
        graph.manager->L2R_TriggerId(graph.synth.m_triggerId + 100, 10);
    }

    PresetGraph graph;
    std::vector<CInstPresetFloat*> floats;
    // Parallel to floats: defaults[i] is linked to input 7 of floats[i], and a test changes that
    // component's default by writing to the source's value.
    std::vector<ValueSource*> defaults;
    ArrayPresetDouble* array = nullptr;
    StringPresetDouble* text = nullptr;
};

TEST_F(PresetChunkTest, BankAndProgramRoundTrip) {
    BuildMixedLayout();
    const Snapshot before = Take();
    const std::vector<uint8_t> bank = GetChunk(false);
    ResetEverything();
    // Guards the round trip: if the reset had changed nothing, the comparison after the load would
    // pass even for a SetChunk that did nothing.
    ASSERT_NE(Take(), before);
    ASSERT_TRUE(SetChunk(bank, false));
    EXPECT_EQ(Take(), before);

    graph.manager->SetCurrentProgram(2, false, false);
    const std::vector<uint8_t> program = GetChunk(true);
    const Snapshot second = Take();
    // The chunk was taken from program 2 and is loaded with program 0 selected, which shows that
    // the destination is the current program and not the one the chunk came from.
    graph.manager->SetCurrentProgram(0, false, false);
    ASSERT_TRUE(SetChunk(program, true));
    // The one program lands in the current program, renamed.
    EXPECT_EQ(graph.manager->GetCurrentProgram(), 0);
    EXPECT_EQ(graph.manager->GetProgramName(0), CString("P2"));
    for (size_t i = 0; i < floats.size(); ++i)
        EXPECT_EQ(floats[i]->GetValue(), second.floatValues[i]);
    EXPECT_EQ(array->live, second.arrayLive);
    EXPECT_EQ(text->live, second.stringLive);
}

TEST_F(PresetChunkTest, GetChunkKeepsOneBuffer) {
    BuildMixedLayout();
    void* first = nullptr;
    void* second = nullptr;
    const int32_t firstSize = graph.manager->GetChunk(&first, false);
    // The content is copied before the second call. Afterwards the first pointer is only compared,
    // not read, so the test does not rely on the old buffer still being there.
    const std::vector<uint8_t> copy(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + firstSize);
    const int32_t secondSize = graph.manager->GetChunk(&second, false);
    EXPECT_NE(first, second);
    ASSERT_EQ(firstSize, secondSize);
    EXPECT_EQ(std::memcmp(copy.data(), second, static_cast<size_t>(secondSize)), 0);
    EXPECT_EQ(std::memcmp(second, "/C/", 3), 0);
}

TEST_F(PresetChunkTest, VersionStamps) {
    struct Case {
        bool header;
        int32_t stamp;
        int32_t lowest;
        // Says whether input 8 is linked at all. Unlinked, there is no upper limit: stamp 7 is
        // taken although highest holds 0 in that case.
        bool highestLinked;
        int32_t highest;
        int32_t vendor;
        bool taken;
        int32_t loaded;
    };
    // A chunk without a header passes any limits and reports version 0. Otherwise the stamp must
    // lie within the limits or equal the vendor version: 3 is refused with lowest 5 but taken with
    // vendor 3, and 9 passes a highest of 2 with vendor 9. A negative lowest does not let in a
    // negative stamp, as -1 with -4 shows.
    const Case cases[] = {
        {false, 0, 5, false, 0, 0, true, 0},
        {true, 3, 5, false, 0, 0, false, 0},
        {true, 3, 5, false, 0, 3, true, 3},
        {true, 7, 5, false, 0, 0, true, 7},
        {true, 9, 5, true, 8, 0, false, 0},
        {true, 9, 5, true, 2, 9, true, 9},
        {true, 5, -4, true, 2, 0, false, 0},
        {true, 5, -4, true, 6, 0, true, 5},
        {true, -1, -4, false, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        // A new graph for each case, so the loaded version and the float both start at zero and a
        // refusal can be checked against those values.
        PresetGraph fresh;
        RunMode = 2;
        fresh.synth.m_vendorVersion = c.vendor;
        CInstPresetFloat* component = fresh.AddFloat();
        fresh.Feed(fresh.manager, 7, ConnectorType::Int)->intValue = c.lowest;
        if (c.highestLinked)
            fresh.Feed(fresh.manager, 8, ConnectorType::Int)->intValue = c.highest;
        Bytes bytes;
        if (c.header)
            bytes.Header(c.stamp);
        // The smallest complete bank: one program named x, a record count of 1 and one float
        // record with one value. Only the stamp can make the cases differ.
        bytes.Bank(2, 1).Str("x").I32(1).FloatRecord({0.5f});
        EXPECT_EQ(fresh.manager->SetChunk(bytes.data.data(), static_cast<int32_t>(bytes.data.size()), false),
                  c.taken)
            << c.stamp;
        EXPECT_EQ(fresh.manager->GetLoadedChunkVersion(), c.loaded) << c.stamp;
        EXPECT_EQ(fresh.manager->R2L_GetInt(0, 8), c.loaded);
        EXPECT_EQ(component->GetValue(), c.taken ? 0.5f : 0.0f);
        // Set back inside the loop so the next case again builds its graph in mode 0, as the first
        // one did.
        RunMode = 0;
    }
}

TEST_F(PresetChunkTest, OwnStampOnlyInThePlugIn) {
    graph.AddFloat();
    graph.synth.m_vendorVersion = 12;
    std::vector<uint8_t> chunk = GetChunk(false);
    int32_t stamp = -1;
    // The stamp sits right after the three tag bytes. It is copied with memcpy because offset 3 is
    // not aligned for an int32_t.
    std::memcpy(&stamp, chunk.data() + 3, 4);
    EXPECT_EQ(stamp, 0);
    RunMode = 2;
    chunk = GetChunk(false);
    std::memcpy(&stamp, chunk.data() + 3, 4);
    EXPECT_EQ(stamp, 12);
}

// Refusals of the structure, each leaving everything as it was.
TEST_F(PresetChunkTest, StructureRefusals) {
    BuildMixedLayout();
    const Snapshot before = Take();
    const std::vector<uint8_t> bank = GetChunk(false);
    const std::vector<uint8_t> program = GetChunk(true);
    // Takes the bytes by value, so each case damages its own copy. With the seven header bytes and
    // the four-byte tag in front, the format is at offset 11 and the program count at 15, in bank
    // and program chunks alike.
    auto with = [](std::vector<uint8_t> bytes, size_t offset, int32_t value) {
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool isPreset;
    };
    const Case cases[] = {
        {"program chunk as bank", program, false},
        {"bank chunk as program", bank, true},
        {"format 3", with(bank, 11, 3), false},
        {"format 0", with(bank, 11, 0), false},
        {"four programs for three", with(bank, 15, 4), false},
        {"no programs", with(bank, 15, 0), false},
        {"two programs in a program chunk", with(program, 15, 2), true},
        {"cut short", std::vector<uint8_t>(bank.begin(), bank.end() - 1), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(SetChunk(c.bytes, c.isPreset)) << c.what;
        EXPECT_EQ(Take(), before) << c.what;
    }
}

TEST_F(PresetChunkTest, RefusalReselectsAndFiresOutput7) {
    BuildMixedLayout();
    // The probe reports by position in this list, not by output number: position 0 is output 3, 1
    // is output 6, 2 is output 7 and 3 is output 8.
    TriggerProbe* probe = graph.Watch(graph.manager, {3, 6, 7, 8});
    // The last record belongs to a float with three programs and so takes 20 bytes. Counting 20
    // back from the end reaches the first byte of its kind.
    std::vector<uint8_t> bank = GetChunk(false);
    // A kind mismatch in the last record: every earlier record is valid.
    bank[bank.size() - 20] = 2;
    // Changed after the chunk was taken: the bank holds 0.2 here and the component 42, so an early
    // record applied before the refusal would show in the snapshot.
    floats[0]->SetParameter(0, 42.0f);
    const Snapshot before = Take();
    EXPECT_FALSE(SetChunk(bank, false));
    EXPECT_EQ(Take(), before);
    // The refusal fires output 3 and output 7 once each and leaves outputs 6 and 8 silent.
    EXPECT_EQ(probe->counts, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(graph.manager->GetCurrentProgram(), 1);

    EXPECT_TRUE(SetChunk(GetChunk(false), false));
    // The order list still holds the refused load: 0, 2 are outputs 3 and 7 from before. The load
    // that succeeds adds 0, 3, 1, which is output 3, then 8, then 6.
    EXPECT_EQ(probe->order, (std::vector<int>{0, 2, 0, 3, 1}));
}

TEST_F(PresetChunkTest, ProgramSelection) {
    BuildMixedLayout();
    graph.manager->SetCurrentProgram(2, false, false);
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t selected;
    };
    std::vector<Case> cases;
    // The record count of 0 keeps these chunks short: the names and the selection come from the
    // chunk and the components get their defaults.
    cases.push_back({"stored index", Bytes().Bank(2, 3, 1).Str("a").Str("b").Str("c").I32(0), 1});
    // Index 50 with three programs ends at 2, which is the last program and also the one selected
    // before the load.
    cases.push_back({"index beyond the programs", Bytes().Bank(2, 3, 50).Str("a").Str("b").Str("c").I32(0), 2});
    // Format 1 has no index: the first component's current program.
    cases.push_back({"format 1", Bytes().Bank(1, 3).Str("a").Str("b").Str("c").I32(0), 0});
    for (Case& c : cases) {
        graph.manager->SetCurrentProgram(2, false, false);
        // Moves only the first component to program 0 while the manager stays at 2. Without this
        // split the format 1 case could not tell the component's program from the manager's.
        floats[0]->L2R_SetCurrentProg(0, 0, true);
        ASSERT_TRUE(SetChunk(c.bytes.data, false)) << c.what;
        EXPECT_EQ(graph.manager->GetCurrentProgram(), c.selected) << c.what;
        EXPECT_EQ(floats[1]->GetCurrentProgram(), c.selected) << c.what;
        EXPECT_EQ(graph.manager->GetProgramName(1), CString("b"));
    }
    // A negative stored index is the reader's refusal.
    graph.manager->SetCurrentProgram(2, false, false);
    EXPECT_FALSE(SetChunk(Bytes().Bank(2, 3, -2).Str("a").Str("b").Str("c").I32(0).data, false));
    EXPECT_EQ(graph.manager->GetCurrentProgram(), 2);
}

// Fewer programs or records than the components hold: defaults for the rest.
TEST_F(PresetChunkTest, FewerProgramsAndRecords) {
    BuildMixedLayout();
    for (ValueSource* source : defaults)
        source->floatValue = 0.5f;
    Bytes bytes;
    // Two programs for three and one record for five components, so both kinds of shortage are met
    // in one load.
    bytes.Bank(2, 2).Str("a").Str("b").I32(1).FloatRecord({0.75f, 0.875f});
    ASSERT_TRUE(SetChunk(bytes.data, false));
    // The record fills programs 0 and 1, and program 2 takes the 0.5 now supplied by the linked
    // default. The components without a record get defaults in all three programs.
    EXPECT_EQ(floats[0]->GetProgramValues(), (std::vector<float>{0.75f, 0.875f, 0.5f}));
    EXPECT_EQ(array->programs[0], (std::vector<float>{-1.0f, -1.0f}));
    EXPECT_EQ(text->programs, (std::vector<CString>{"dflt", "dflt", "dflt"}));
    EXPECT_EQ(floats[2]->GetProgramValues(), (std::vector<float>{0.5f, 0.5f, 0.5f}));
    // The chunk brings names only for programs 0 and 1, so the third keeps the name it had.
    EXPECT_EQ(graph.manager->GetProgramName(2), CString("P2"));
}

// Extra records are not read; a surplus inside a record is skipped by its count.
TEST_F(PresetChunkTest, SurplusValuesAndRecords) {
    floats.push_back(graph.AddFloat(0.0f));
    floats.push_back(graph.AddFloat(1.0f));
    graph.SetProgramCount(3);
    Bytes bytes;
    bytes.Bank(2, 3).Str("a").Str("b").Str("c").I32(3);
    // The first record has five values for three programs. Unless 4 and 5 were passed over, the
    // second record would be read from the wrong place. The third record has kind 2 and count -1
    // but no component to receive it, so its content does not matter.
    bytes.FloatRecord({0.125f, 0.25f, 0.375f, 4, 5}).FloatRecord({0.625f, 0.75f, 0.875f}).I32(2).I32(-1);
    ASSERT_TRUE(SetChunk(bytes.data, false));
    EXPECT_EQ(floats[0]->GetProgramValues(), (std::vector<float>{0.125f, 0.25f, 0.375f}));
    EXPECT_EQ(floats[1]->GetProgramValues(), (std::vector<float>{0.625f, 0.75f, 0.875f}));
}

TEST_F(PresetChunkTest, ReorderedComponentsNoLongerMatch) {
    BuildMixedLayout();
    const std::vector<uint8_t> bank = GetChunk(false);
    const Snapshot before = Take();
    // Key 1.5 puts this float behind the array with key 1. The bank's first record is a float
    // record and now meets the array, so the kinds disagree.
    floats[0]->SetOrderKey(1.5f);
    EXPECT_FALSE(SetChunk(bank, false));
    EXPECT_EQ(Take(), before);
}

// A component whose current program is gone cannot take a single program.
TEST_F(PresetChunkTest, ProgramChunkWithoutCurrentProgram) {
    BuildMixedLayout();
    graph.manager->SetCurrentProgram(2, false, false);
    const std::vector<uint8_t> program = GetChunk(true);
    // Leaves this one component with programs 0 and 1 while program 2 is the selected one. The
    // other components could still take the chunk, yet it is refused as a whole.
    floats[2]->L2R_SetNProgs(2, 0, false);
    const Snapshot before = Take();
    EXPECT_FALSE(SetChunk(program, true));
    EXPECT_EQ(Take(), before);
}

TEST_F(PresetChunkTest, NamesWritten) {
    graph.AddFloat();
    graph.SetProgramCount(8);
    graph.manager->SetCurrentProgram(5, false, false);
    graph.manager->L2R_SetNProgs(8, 0, false);
    struct Case {
        // The name list goes in as given and is expected back as written, which is why the loop
        // passes a copy of it.
        std::vector<CString> names;
        bool isPreset;
        std::vector<CString> written;
    };
    // Program 5 is current, so a program chunk takes the sixth name, f. A list too short to reach
    // it still gives its single name, and an empty list gives plain Program. A bank is filled up
    // to eight names, numbered from one: index 1 becomes Program 2.
    const Case cases[] = {
        {{"Lead"}, true, {"Lead"}},
        {{}, true, {"Program"}},
        {{"a", "b", "c", "d", "e", "f"}, true, {"f"}},
        {{"Lead"}, false, {"Lead", "Program 2", "Program 3", "Program 4", "Program 5", "Program 6", "Program 7", "Program 8"}},
    };
    for (const Case& c : cases) {
        CMemFile file;
        CArchive archive(&file, CArchive::store);
        std::vector<CString> names = c.names;
        const int32_t programs = graph.manager->WriteBankChunk(archive, names, c.isPreset, true);
        EXPECT_EQ(names, c.written);
        EXPECT_EQ(programs, c.isPreset ? 1 : 8);
    }
}

TEST_F(PresetChunkTest, HeaderReader) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool found;
        int32_t stamp;
        uint8_t next;
    };
    // With a header the reader uses up seven bytes and the next one is T. Without one, even when
    // the data ends inside the tag, the position goes back to the start and the stamp is not
    // touched.
    const Case cases[] = {
        {{'/', 'C', '/', 9, 0, 0, 0, 'T'}, true, 9, 'T'},
        {{'/', 'C', 'x', 9, 0, 0, 0}, false, -5, '/'},
        {{'/', 'C'}, false, -5, '/'},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive archive(&file, CArchive::load);
        // A value that appears in no header, so an untouched stamp can be told from one that was
        // read.
        int32_t stamp = -5;
        EXPECT_EQ(ReadChunkHeader(archive, stamp), c.found);
        EXPECT_EQ(stamp, c.stamp);
        uint8_t next = 0;
        archive >> next;
        EXPECT_EQ(next, c.next);
    }
}

// Every prefix and many single-byte corruptions: taken, or refused with
// every value exactly as before.
TEST_F(PresetChunkTest, FaultLoop) {
    BuildMixedLayout();
    const std::vector<uint8_t> bank = GetChunk(false);
    // Either outcome is accepted, since a changed name letter or float still makes a valid bank.
    // After such a load the original bank is put back, so each round starts from the same values
    // and no NaN from a corrupted float gets into the next snapshot.
    auto check = [&](const std::vector<uint8_t>& bytes, const char* what, size_t at) {
        const Snapshot before = Take();
        if (!SetChunk(bytes, false)) {
            EXPECT_EQ(Take(), before) << what << " " << at;
            return;
        }
        // Put the original values back for the next round.
        ASSERT_TRUE(SetChunk(bank, false));
    };
    // Starts with the empty chunk and stops one byte short of the whole bank.
    for (size_t length = 0; length < bank.size(); ++length)
        check(std::vector<uint8_t>(bank.begin(), bank.begin() + static_cast<long>(length)), "prefix", length);
    // The fixed seed makes each run damage the same bytes, so the offset in a failure message can
    // be reproduced.
    std::mt19937 random(20261214);
    for (int round = 0; round < 10000; ++round) {
        std::vector<uint8_t> bytes = bank;
        const size_t at = random() % bytes.size();
        // The new byte may happen to equal the old one, which leaves the bank intact; the check
        // allows for that.
        bytes[at] = static_cast<uint8_t>(random());
        check(bytes, "corruption", at);
    }
}

// Records what the engine asks its schematic window to repaint.
class RecordingWindow : public CSchematicWnd {
public:
    void Repaint() override { ++wholeRepaints; }
    int wholeRepaints = 0;
};

// Records, when output 5 fires, whether a rebuild asked there would run.
class RebuildProbe : public CInst {
public:
    RebuildProbe(CSynth& engine, CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0), m_engine(engine) {
        // The probe needs one trigger input, at index 0, for the link from the manager's output to
        // arrive at.
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(ConnectorType::Trigger);
    }
    // Adds one entry per firing, so the length of held counts the firings and each value tells
    // whether rebuilding was suspended at that moment.
    void L2R_TriggerId(uint32_t, int) override { held.push_back(m_engine.m_rebuildSuspended != 0); }
    std::vector<bool> held;

private:
    CSynth& m_engine;
};

// What a chunk from the host leaves behind: the schematic redrawn whole, and
// output 5 fired with the bracket's rebuild hold released.
class AfterAChunk : public PresetChunkTest {
protected:
    void SetUp() override {
        PresetChunkTest::SetUp();
        // The backend has to be in place before the windows are created and, in TearDown, until
        // the window has been destroyed.
        SetWindowBackend(&m_backend);
        const NativeWindowId host = m_backend.CreateChild(0, WindowBounds{0, 0, 200, 100}, true, 0);
        ASSERT_TRUE(m_window.CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 200, 100, host));
        m_window.BindEngine(&graph.synth);
        graph.synth.m_schematicWindow = &m_window;
    }
    void TearDown() override {
        // The graph belongs to the base class and outlives m_window, so the engine must drop its
        // pointer here or it would be left pointing at a destroyed window.
        graph.synth.m_schematicWindow = nullptr;
        m_window.DestroyWindow();
        m_window.BindEngine(nullptr);
        SetWindowBackend(nullptr);
        PresetChunkTest::TearDown();
    }
    // Repaints of the whole view, asked at once or queued for the GUI drain.
    int WholeRepaints() {
        // Advancing by one drain period lets queued repaints run before the count is read. The
        // count is a running total, so callers compare two readings.
        m_manual.Advance(CSynth::kGuiDrainPeriod);
        return m_window.wholeRepaints;
    }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    RecordingWindow m_window;
};

TEST_F(AfterAChunk, TheViewIsRedrawnAndOutputFiveMayRebuild) {
    BuildMixedLayout();
    auto* probe = new RebuildProbe(graph.synth, &graph.Module());
    graph.Module().GetContents().AddInst(probe);
    // Links the manager's output 5 to the probe's input 0.
    graph.Module().LinkInsts(graph.manager, probe, 5, 0);
    struct Case {
        const char* what;
        bool isPreset;
        bool damaged;
    };
    // The refused bank is included because a refusal also redraws the view and fires output 5.
    for (const Case& c : {Case{"bank", false, false}, Case{"program", true, false}, Case{"refused", false, true}}) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> chunk = GetChunk(c.isPreset);
        if (c.damaged)
            chunk.resize(chunk.size() / 2);
        // Reading the count here also drains repaints still queued from earlier steps, so they are
        // not credited to the load that follows.
        const int before = WholeRepaints();
        probe->held.clear();
        EXPECT_EQ(SetChunk(chunk, c.isPreset), !c.damaged);
        EXPECT_GT(WholeRepaints(), before);
        // One element that is false means output 5 fired exactly once and rebuilding was not
        // suspended at that time.
        EXPECT_EQ(probe->held, std::vector<bool>{false});
        EXPECT_EQ(graph.synth.m_initDepth, 0);
    }
    // A program change and the reset of the current program likewise.
    probe->held.clear();
    graph.manager->SetCurrentProgram(0, true, true);
    graph.manager->L2R_TriggerId(graph.synth.m_triggerId + 100, 9);
    // Two entries, one for the program change and one for the trigger on input 9, both with the
    // hold released.
    EXPECT_EQ(probe->held, (std::vector<bool>{false, false}));
}

}  // namespace
