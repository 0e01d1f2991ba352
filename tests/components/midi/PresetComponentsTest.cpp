// The float-array and text preset components: host parameters, triggers,
// programs, chunk records, table rows and stored data.
#include "PresetRig.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/RunMode.h"
#include "core/GraphState.h"
#include "engine/Ticker.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "support/TemporaryFolder.h"

namespace {

using Floats = std::vector<float>;

// Bytes written by the archive helpers, as a stored record holds them.
class RecordWriter {
public:
    // The archive is bound to the address of m_file and buffers 256 bytes, so what is written may
    // still sit in the archive until Bytes() closes it.
    RecordWriter() : m_archive(&m_file, CArchive::store, 256) {}
    // The type of the argument decides how many bytes go out, which is why callers spell
    // int32_t{2}, uint8_t{1} or 1.0f: a plain literal of another width would shift everything
    // behind it.
    template <typename T>
    RecordWriter& operator<<(T value) {
        m_archive << value;
        return *this;
    }
    RecordWriter& Text(const CString& text) {
        ArchiveWriteString(m_archive, text);
        return *this;
    }
    // Writes exactly four raw characters with no length in front, so the tag must be at least four
    // characters long.
    RecordWriter& Tag(const char* tag) {
        m_archive.Write(tag, 4);
        return *this;
    }
    // Closing the archive flushes its buffer into m_file; without that the copy could lack the
    // last bytes. This ends the record: nothing can be streamed into the writer afterwards.
    std::vector<uint8_t> Bytes() {
        m_archive.Close();
        return std::vector<uint8_t>(m_file.GetBufferPtr(), m_file.GetBufferPtr() + m_file.GetLength());
    }

private:
    // Must stay declared before m_archive. Members are built in this order and destroyed in
    // reverse, so the file exists for the whole life of the archive that points at it.
    CMemFile m_file{256};
    CArchive m_archive;
};

class PresetComponentsTest : public ::testing::Test {
protected:
    // RunMode is global to the process, so it is reset on both sides of a test;
    // SizeInputByRunMode, for one, ends with it at 4.
    void SetUp() override { RunMode.store(0); }
    void TearDown() override { RunMode.store(0); }

    // Sets the whole current array through input 10.
    void SetArray(CInstPresetFloatArray* array, const Floats& values) {
        // A reference to the map slot, so the source created on first use is remembered. Later
        // calls for the same array change and fire that source instead of feeding input 10 a
        // second time.
        BenchSource*& source = arrayInputs[array];
        if (source == nullptr)
            source = rig.bench.Feed(array, 10, ConnectorType::FloatArray);
        source->floatArray = values;
        source->Fire();
    }

    // The counterpart of SetArray for text components, through input 1 and with its own map of
    // sources.
    void SetText(CInstPresetString* text, const CString& value) {
        BenchSource*& source = textInputs[text];
        if (source == nullptr)
            source = rig.bench.Feed(text, 1, ConnectorType::String);
        source->stringValue = value;
        source->Fire();
    }

    PresetRig rig;
    std::map<CInst*, BenchSource*> arrayInputs;
    std::map<CInst*, BenchSource*> textInputs;
};

TEST_F(PresetComponentsTest, HostParametersOfTheArray) {
    // The second argument is the order key and the third the default element value, so this array
    // starts as four times 0.25.
    auto* array = rig.AddArray(4, 0.0f, 0.25f);
    rig.bench.Feed(array, 4, ConnectorType::String)->stringValue = "Gain";
    // Host indices 10 to 13 now stand for elements 0 to 3.
    array->SetFirstParamIndex(10);
    struct Case {
        int32_t hostIndex;
        float value;
        Floats expected;
    };
    // The cases build on each other. Index 12 is element 12 - 10 = 2. Index 9 lies below the range
    // and changes nothing. Index 20 lies above it and lands on the last element, 3, while the 0.5
    // from the first case stays.
    const Case cases[] = {
        {12, 0.5f, {0.25f, 0.25f, 0.5f, 0.25f}},
        {9, 0.7f, {0.25f, 0.25f, 0.5f, 0.25f}},
        {20, 0.9f, {0.25f, 0.25f, 0.5f, 0.9f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostIndex);
        array->SetParameter(c.hostIndex, c.value);
        EXPECT_EQ(array->GetValues(), c.expected);
        // The array is not locked, so a host change reaches the stored current program together
        // with the live values.
        EXPECT_EQ(array->GetPrograms()[0], c.expected);
    }
    EXPECT_EQ(array->GetParameter(9), 0.25f) << "the default below the first index";
    EXPECT_EQ(array->GetParameter(13), 0.9f);
    // The suffix counts from one: host index 10 gives 10 - 10 + 1 = 1. An index below the first
    // one gets the bare name.
    EXPECT_EQ(array->GetParamName(10), "Gain-1");
    EXPECT_EQ(array->GetParamName(12), "Gain-3");
    EXPECT_EQ(array->GetParamName(9), "Gain");
}

TEST_F(PresetComponentsTest, HostChangeFiresAroundItAndDefersRedraws) {
    auto* array = rig.AddArray(2, 0.0f);
    array->SetFirstParamIndex(0);
    // The recorder reports positions in this list, not output numbers: position 2 is output 3 and
    // position 3 is output 4.
    TriggerRecorder* out = rig.bench.Watch(array, {0, 1, 3, 4});
    uint8_t deferredWhileSent = 0;
    // Runs while SetParameter is still sending, the one moment at which the redraw flag can be
    // seen raised; it is back at 0 once the call returns.
    out->onArrival = [&](uint32_t, int pin) {
        if (pin == 0)
            deferredWhileSent = g_deferRedraw.load();
    };
    array->SetParameter(1, 0.5f);
    // Translated to outputs this is 3, 0, 1, 4: output 3 comes before the value triggers and
    // output 4 closes the change. The order matters as much as the set.
    EXPECT_EQ(out->Pins(), (std::vector<int>{2, 0, 1, 3}));
    EXPECT_EQ(deferredWhileSent, 1);
    EXPECT_EQ(g_deferRedraw.load(), 0);
    out->Clear();
    array->SetParameter(1, 0.5f);
    EXPECT_TRUE(out->arrivals.empty()) << "the value it holds sends nothing";
}

TEST_F(PresetComponentsTest, FloatPresetDefersRedrawsToo) {
    auto* single = rig.Add<CInstPresetFloat>(189, 0.0f);
    TriggerRecorder* out = rig.bench.Watch(single, {0});
    uint8_t deferred = 0;
    // One output is watched, so the callback need not look at the pin. Starting from 0, the flag
    // also shows that the trigger arrived at all.
    out->onArrival = [&](uint32_t, int) { deferred = g_deferRedraw.load(); };
    single->SetParameter(0, 0.5f);
    EXPECT_EQ(deferred, 1);
    EXPECT_EQ(g_deferRedraw.load(), 0);
}

TEST_F(PresetComponentsTest, EditGestureBlocksHostChanges) {
    auto* array = rig.AddArray(2, 0.0f);
    array->SetFirstParamIndex(0);
    // While input 12 is true, a host change is refused outright. The same 0.5 is sent again after
    // the input has gone false, and then it is taken.
    BenchSource* editing = rig.bench.Feed(array, 12, ConnectorType::Boolean);
    editing->boolValue = true;
    editing->Fire();
    array->SetParameter(0, 0.5f);
    EXPECT_EQ(array->GetValues(), (Floats{0.0f, 0.0f}));
    editing->boolValue = false;
    editing->Fire();
    array->SetParameter(0, 0.5f);
    EXPECT_EQ(array->GetValues(), (Floats{0.5f, 0.0f}));
}

TEST_F(PresetComponentsTest, LockedChangesNeedSaveCurrentProgram) {
    auto* array = rig.AddArray(3, 0.0f);
    BenchSource* select = rig.bench.Feed(array, 2, ConnectorType::Int);
    BenchSource* value = rig.bench.Feed(array, 3, ConnectorType::Float);
    TriggerRecorder* out = rig.bench.Watch(array, {0});
    // Locking separates the live values from the stored programs: edits stay in the live array
    // until L2R_SaveCurrentProg copies them over.
    array->L2R_SetLock(1, 0);
    select->intValue = 1;
    select->Fire();
    value->floatValue = 0.75f;
    value->Fire();
    // Choosing element 1 and then setting its value raise output 0 once between them, not once
    // each.
    EXPECT_EQ(out->CountAt(0), 1);
    EXPECT_EQ(array->GetValues(), (Floats{0.0f, 0.75f, 0.0f}));
    EXPECT_EQ(array->GetPrograms()[0], (Floats{0.0f, 0.0f, 0.0f}));
    // Output 1 gives the selected element from the live values, so it already shows 0.75 while
    // program 0 still holds zeros.
    EXPECT_EQ(rig.bench.PullFloat(array, 1), 0.75f);
    array->L2R_SaveCurrentProg(0);
    EXPECT_EQ(array->GetPrograms()[0], (Floats{0.0f, 0.75f, 0.0f}));
}

TEST_F(PresetComponentsTest, SizeInputByRunMode) {
    struct Case {
        int runMode;
        int32_t expected;
    };
    // Modes 1 and 2 ignore the size input and keep two elements; modes 0, 3 and 4 follow it to
    // five.
    for (const Case c : {Case{0, 5}, Case{1, 2}, Case{2, 2}, Case{3, 5}, Case{4, 5}}) {
        SCOPED_TRACE(c.runMode);
        // Each array is built in mode 0, so that the resize is the one step that runs under the
        // mode of the case.
        RunMode.store(0);
        auto* array = rig.AddArray(2, 0.0f);
        RunMode.store(c.runMode);
        rig.Resize(array, 5);
        EXPECT_EQ(array->GetValueCount(), c.expected);
        // The reported count and the real length are compared separately, since code that loops up
        // to the count would run past a shorter array.
        EXPECT_EQ(array->GetValues().size(), static_cast<size_t>(c.expected));
    }
}

TEST_F(PresetComponentsTest, NegativeSizeAndSelectedIndexClamp) {
    auto* array = rig.AddArray(5, 0.0f, 0.5f);
    rig.SetPrograms(2);
    BenchSource* select = rig.bench.Feed(array, 2, ConnectorType::Int);
    select->intValue = 4;
    select->Fire();
    EXPECT_EQ(array->GetSelectedIndex(), 4);
    // The selection was element 4, which no longer exists among two elements, so it moves to the
    // last valid index, 1. Output 2 must report the same index.
    rig.Resize(array, 2);
    EXPECT_EQ(array->GetSelectedIndex(), 1);
    EXPECT_EQ(rig.bench.PullInt(array, 2), 1);
    // A negative size counts as zero. With no element to select, the index becomes 0 and reading
    // the selected value must give 0.0 instead of touching the empty array.
    rig.Resize(array, -4);
    EXPECT_EQ(array->GetValueCount(), 0);
    EXPECT_TRUE(array->GetValues().empty());
    EXPECT_EQ(array->GetSelectedIndex(), 0);
    EXPECT_EQ(rig.bench.PullFloat(array, 1), 0.0f);
    for (const Floats& program : array->GetPrograms())
        EXPECT_TRUE(program.empty());
    // Growing again from empty fills the new elements with the default 0.5, in program 1 as well,
    // which is not the current one.
    rig.Resize(array, 3);
    EXPECT_EQ(array->GetPrograms()[1], (Floats{0.5f, 0.5f, 0.5f}));
}

TEST_F(PresetComponentsTest, ProgramCounts) {
    auto* array = rig.AddArray(2, 0.0f, 0.5f);
    auto* text = rig.Add<CInstPresetString>(536, 1.0f);
    // The default text is set on the source without firing it, so the component has to fetch it
    // through the link when it needs it.
    rig.bench.Feed(text, 3, ConnectorType::String)->stringValue = "dflt";
    SetArray(array, {1.0f, 2.0f});
    SetText(text, "mine");
    struct Case {
        const char* name;
        int count;
        bool clear;
        std::vector<Floats> arrays;
        std::vector<CString> texts;
    };
    // The rows run in order on the same two components. Growing from one program to three adds
    // defaults, shrinking cuts from the end, and a count of 0 still leaves one program. The clear
    // flag then resets program 0 too, which had survived until there.
    const Case cases[] = {
        {"grow", 3, false, {{1, 2}, {0.5f, 0.5f}, {0.5f, 0.5f}}, {"mine", "dflt", "dflt"}},
        {"shrink", 2, false, {{1, 2}, {0.5f, 0.5f}}, {"mine", "dflt"}},
        {"at least one", 0, false, {{1, 2}}, {"mine"}},
        {"clear", 2, true, {{0.5f, 0.5f}, {0.5f, 0.5f}}, {"dflt", "dflt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        array->L2R_SetNProgs(c.count, 0, c.clear);
        text->L2R_SetNProgs(c.count, 0, c.clear);
        EXPECT_EQ(array->GetPrograms(), c.arrays);
        EXPECT_EQ(text->GetPrograms(), c.texts);
        EXPECT_EQ(array->GetCurrentProgram(), 0);
    }
}

TEST_F(PresetComponentsTest, ArrayTableRows) {
    auto* array = rig.AddArray(5, 0.0f, 9.0f);
    struct Case {
        const char* text;
        Floats expected;
        const char* rest;
    };
    // Each read starts again from the default 9, otherwise the third row would still show 1 to 5
    // from the second. Fewer lines than elements leave the tail at 9, surplus lines are consumed
    // but not stored, and an empty value field keeps the default for its element.
    const Case cases[] = {
        {"(3)\r\n1\t1\r\n2\t2\r\n3\t3\r\nNext\tString\tx", {1, 2, 3, 9, 9}, "\r\nNext\tString\tx"},
        {"(7)\r\n1\t1\r\n2\t2\r\n3\t3\r\n4\t4\r\n5\t5\r\n6\t6\r\n7\t7\r\nNext\tString\tx", {1, 2, 3, 4, 5}, "\r\nNext\tString\tx"},
        {"(0)\r\nNext", {9, 9, 9, 9, 9}, "\r\nNext"},
        {"(2)\r\n1\t\r\n2\t-1.5", {9, -1.5f, 9, 9, 9}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CString text = c.text;
        array->ReadText(text, false, true);
        EXPECT_EQ(array->GetPrograms()[0], c.expected);
        // ReadText takes its part off the front of the string. It stops right behind the last
        // value, so the line break before the next row is still there for the caller.
        EXPECT_EQ(text, c.rest);
    }
    // The head must be a count in brackets: a missing opening bracket, a missing closing one and
    // an empty text each throw.
    for (const char* broken : {"3)\r\n", "(3\r\n", ""}) {
        CString text = broken;
        EXPECT_THROW(array->ReadText(text, false, true), PresetFailure) << broken;
    }
}

TEST_F(PresetComponentsTest, SurplusTableLinesAreDroppedBeforeTheNextRow) {
    auto* array = rig.AddArray(5, 0.0f);
    auto* text = rig.Add<CInstPresetString>(536, 1.0f);
    auto* reader = rig.AddStorage<CInstPresetFromPlainText>(1159);
    BenchSource* input = rig.bench.Feed(reader, 0, ConnectorType::String);
    BenchSource* trigger = rig.bench.Feed(reader, 3, ConnectorType::Trigger);
    TriggerRecorder* out = rig.bench.Watch(reader, {2, 3});
    input->stringValue =
        "Preset Table Format\r\nNumber of programs = 1\r\nNumber of parameters = 2\r\n\r\nParameter\tType\tFirst\r\n"
        "Arr\tFloat Array\t(7)\r\n1\t1\r\n2\t2\r\n3\t3\r\n4\t4\r\n5\t5\r\n6\t6\r\n7\t7\r\n"
        "Str\tString\thello\r\n";
    trigger->Fire();
    // Position 0 is output 2, the success trigger; output 3 stays silent.
    EXPECT_EQ(out->Pins(), std::vector<int>{0});
    EXPECT_EQ(array->GetValues(), (Floats{1, 2, 3, 4, 5}));
    EXPECT_EQ(text->GetText(), "hello");
    EXPECT_EQ(rig.bench.PullString(reader, 1), "First");
}

TEST_F(PresetComponentsTest, SurplusChunkRecordsAreReadPast) {
    auto* array = rig.AddArray(3, 0.0f);
    auto* text = rig.Add<CInstPresetString>(536, 1.0f);
    rig.SetPrograms(3);
    RecordWriter chunk;
    // Behind the tag and a first 2 come the number of programs, 3, and the current program, 1.
    // Then follow the three names and a 2 ahead of the two records.
    chunk.Tag("TkCa") << int32_t{2} << int32_t{3} << int32_t{1};
    chunk.Text("A").Text("B").Text("C") << int32_t{2};
    // Five lists of five floats for three programs of three elements.
    chunk << int32_t{1} << int32_t{5};
    // The value list * 10 + i tells where each float came from: list 1 holds 10 to 14, of which
    // 10, 11, 12 are kept. A reader that stopped after three elements would take the bytes of 13.0
    // for the length of the next list.
    for (int list = 0; list < 5; ++list) {
        chunk << int32_t{5};
        for (int i = 0; i < 5; ++i)
            chunk << static_cast<float>(list * 10 + i);
    }
    // Five texts for three programs.
    chunk << int32_t{2} << int32_t{5};
    for (const char* value : {"t0", "t1", "t2", "t3", "t4"})
        chunk.Text(value);
    const std::vector<uint8_t> bytes = chunk.Bytes();
    ASSERT_TRUE(rig.manager->SetChunk(bytes.data(), static_cast<int32_t>(bytes.size()), false));
    EXPECT_EQ(array->GetPrograms(), (std::vector<Floats>{{0, 1, 2}, {10, 11, 12}, {20, 21, 22}}));
    // The text record lies behind the array record, so correct texts also prove that the two
    // surplus lists and all surplus elements were passed over exactly.
    EXPECT_EQ(text->GetPrograms(), (std::vector<CString>{"t0", "t1", "t2"}));
    EXPECT_EQ(rig.manager->GetCurrentProgram(), 1);
    EXPECT_EQ(array->GetValues(), (Floats{10, 11, 12}));
    EXPECT_EQ(text->GetText(), "t1");
}

TEST_F(PresetComponentsTest, StoredDataOfTheArray) {
    // Version 70: no current values and no order key.
    RecordWriter old;
    // Two programs of three elements, then the six values program by program, then the lock byte.
    old << int32_t{2} << int32_t{3};
    for (float value : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f})
        old << value;
    old << uint8_t{1};
    const std::vector<uint8_t> oldBytes = old.Bytes();
    auto* loaded = rig.bench.LoadData<CInstPresetFloatArray>(409, oldBytes, 70);
    ASSERT_NE(loaded, nullptr);
    // With no current values in the record, program 0 supplies them, and the missing order key
    // becomes FLT_MAX.
    EXPECT_EQ(loaded->GetValues(), (Floats{1, 2, 3}));
    EXPECT_EQ(loaded->GetPrograms(), (std::vector<Floats>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_TRUE(loaded->IsLocked());
    EXPECT_EQ(loaded->GetOrderKey(), FLT_MAX);

    RecordWriter intKey;
    // At version 100 the current values follow the lock byte and the order key is an integer. The
    // values 7 and 8 differ from program 0 on purpose, so a loader that took them from the program
    // would be noticed.
    intKey << int32_t{1} << int32_t{2} << 1.0f << 2.0f << uint8_t{0} << 7.0f << 8.0f << int32_t{4};
    const std::vector<uint8_t> intKeyBytes = intKey.Bytes();
    auto* keyed = rig.bench.LoadData<CInstPresetFloatArray>(409, intKeyBytes, 100);
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(keyed->GetValues(), (Floats{7, 8}));
    EXPECT_EQ(keyed->GetOrderKey(), 4.0f);

    // The key 2.5 has a fraction, so a round trip that stored it as an integer would fail.
    auto* array = rig.AddArray(3, 2.5f, 0.5f);
    rig.SetPrograms(2);
    SetArray(array, {1, 2, 3});
    auto* again = rig.bench.RoundTrip(array, kSchematicVersion);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetPrograms(), array->GetPrograms());
    EXPECT_EQ(again->GetValues(), array->GetValues());
    EXPECT_EQ(again->GetOrderKey(), 2.5f);
}

TEST_F(PresetComponentsTest, StoredDataOfTheText) {
    auto* text = rig.Add<CInstPresetString>(536, 3.0f);
    rig.SetPrograms(2);
    SetText(text, "C:\\temp");
    auto* again = rig.bench.RoundTrip(text, kSchematicVersion);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetPrograms(), (std::vector<CString>{"C:\\temp", ""}));
    EXPECT_EQ(again->GetText(), "C:\\temp");
    EXPECT_EQ(again->GetOrderKey(), 3.0f);

    RecordWriter old;
    // The text record has a program count but no element count. The lock byte, the current text
    // and, at version 146, an integer order key follow the programs.
    old << int32_t{1};
    old.Text("p") << uint8_t{0};
    old.Text("now") << int32_t{6};
    const std::vector<uint8_t> oldBytes = old.Bytes();
    auto* loaded = rig.bench.LoadData<CInstPresetString>(536, oldBytes, 146);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetText(), "now");
    EXPECT_EQ(loaded->GetOrderKey(), 6.0f);
}

// Counts that cannot be there are refused before anything is allocated; this
// program runs with allocations above 64 MiB failing hard.
TEST_F(PresetComponentsTest, StoredCountsAreChecked) {
    struct Case {
        const char* name;
        int id;
        std::vector<int32_t> counts;
    };
    // Each row defeats a simpler check. 65536 x 65536 is 2^32, which is 0 in 32 bits and would
    // pass a test of the wrapped product. With V = 0 the product is 0 as well, so P must be
    // checked by itself. Negative counts need a test of their own, before any conversion to an
    // unsigned size.
    const Case cases[] = {
        {"P = 2^31 - 1", 409, {2147483647, 1}},
        {"P = 2^31 - 1 of empty arrays", 409, {2147483647, 0}},
        {"P x V overflows", 409, {65536, 65536}},
        {"negative P", 409, {-1, 1}},
        {"negative V", 409, {1, -1}},
        {"texts: P = 2^31 - 1", 536, {2147483647}},
        {"texts: negative P", 536, {-5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordWriter record;
        for (int32_t count : c.counts)
            record << count;
        // The tail is 4 + 4 + 1 + 4 = 13 bytes, far fewer than the huge counts claim.
        record << 1.0f << 2.0f << uint8_t{0} << 0.0f;
        const std::vector<uint8_t> bytes = record.Bytes();
        EXPECT_THROW(rig.bench.LoadData(c.id, bytes, kSchematicVersion), CArchiveException);
    }
}

TEST_F(PresetComponentsTest, ChunkRecordsTakeOneProgramOrTheBank) {
    auto* array = rig.AddArray(2, 0.0f, 0.5f);
    auto* text = rig.Add<CInstPresetString>(536, 1.0f);
    rig.SetPrograms(3);
    SetArray(array, {1, 2});
    SetText(text, "zero");
    void* data = nullptr;
    const int32_t size = rig.manager->GetChunk(&data, false);
    // Copied at once, so the test does not depend on how long the manager keeps its buffer. The
    // same holds for the single program below.
    const std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    // The bank was taken before program 2 is edited, so it still holds the defaults there, while
    // the program chunk taken next holds 7, 8 and "two".
    rig.manager->SetCurrentProgram(2, false, false);
    SetArray(array, {7, 8});
    SetText(text, "two");
    const int32_t programSize = rig.manager->GetChunk(&data, true);
    const std::vector<uint8_t> program(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + programSize);

    // Overwrites programs 2 and 0, so the bank has to bring back both {0.5, 0.5} and {1, 2}; a
    // load that did nothing would fail.
    SetArray(array, {0, 0});
    rig.manager->SetCurrentProgram(0, false, false);
    SetArray(array, {0, 0});
    ASSERT_TRUE(rig.manager->SetChunk(bank.data(), static_cast<int32_t>(bank.size()), false));
    EXPECT_EQ(array->GetPrograms(), (std::vector<Floats>{{1, 2}, {0.5f, 0.5f}, {0.5f, 0.5f}}));
    EXPECT_EQ(text->GetPrograms(), (std::vector<CString>{"zero", "", ""}));
    // The single program was saved from program 2 but loads into the one current now, program 1.
    rig.manager->SetCurrentProgram(1, false, false);
    ASSERT_TRUE(rig.manager->SetChunk(program.data(), static_cast<int32_t>(program.size()), true));
    EXPECT_EQ(array->GetPrograms()[1], (Floats{7, 8}));
    EXPECT_EQ(text->GetPrograms()[1], "two");
    EXPECT_EQ(array->GetValues(), (Floats{7, 8}));
}

// Text with TAB, CR, LF, backslash and a Windows path goes through the chunk
// and the table text as the same bytes in every locale.
TEST_F(PresetComponentsTest, TextSurvivesChunkAndTableInEveryLocale) {
    auto* text = rig.Add<CInstPresetString>(536, 0.0f);
    auto* array = rig.AddArray(2, 1.0f);
    rig.bench.Feed(text, 2, ConnectorType::String)->stringValue = "Txt";
    rig.bench.Feed(array, 4, ConnectorType::String)->stringValue = "Arr";
    rig.SetPrograms(2);
    const CString value = "a\tb\r\nc\\d C:\\temp";
    SetText(text, value);
    SetArray(array, {0.125f, -2.5f});
    auto* writer = rig.AddStorage<CInstPresetToPlainText>(1160);
    BenchSource* write = rig.bench.Feed(writer, 2, ConnectorType::Trigger);
    // Takes the chunk and the table from the same state. The trigger has to fire before output 1
    // is pulled, because firing it makes the writer build the table.
    const auto produce = [&](std::vector<uint8_t>& chunk, CString& table) {
        void* data = nullptr;
        const int32_t size = rig.manager->GetChunk(&data, false);
        chunk.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        write->Fire();
        table = rig.bench.PullString(writer, 1);
    };
    std::vector<uint8_t> chunk;
    CString table;
    produce(chunk, table);
    // TAB, CR, LF and backslash appear as two-character escapes, since real tabs and line breaks
    // separate the fields and rows of the table.
    EXPECT_NE(table.Find("a\\tb\\r\\nc\\\\d C:\\\\temp"), -1) << table.GetString();
    // German uses a decimal comma, so a conversion that followed the locale would write 0.125 as
    // 0,125. A null result means the locale is not installed and the current one stays in force.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    std::vector<uint8_t> chunkAgain;
    CString tableAgain;
    produce(chunkAgain, tableAgain);
    EXPECT_EQ(chunkAgain, chunk);
    EXPECT_EQ(tableAgain, table);

    // Another text is put in before each load, so that getting the old value back proves the load
    // did it. Both loads run before the locale is reset, which covers parsing as well as writing.
    SetText(text, "other");
    ASSERT_TRUE(rig.manager->SetChunk(chunk.data(), static_cast<int32_t>(chunk.size()), false));
    EXPECT_EQ(text->GetText(), value);
    SetText(text, "other");
    auto* reader = rig.AddStorage<CInstPresetFromPlainText>(1159);
    rig.bench.Feed(reader, 0, ConnectorType::String)->stringValue = table;
    rig.bench.Feed(reader, 3, ConnectorType::Trigger)->Fire();
    EXPECT_EQ(text->GetText(), value);
    EXPECT_EQ(array->GetValues(), (Floats{0.125f, -2.5f}));
    // The locale belongs to the whole process, so it goes back to "C" before the skip leaves the
    // test. The skip comes last so that the checks still run on machines without the German
    // locale.
    std::setlocale(LC_ALL, "C");
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 is not generated here";
}

}  // namespace

namespace {

// Builds the shell command for an oracle script. Without the environment variable the path is
// relative to the working directory. Callers take an exit status of 0 as agreement.
std::string Oracle(const std::string& script, const std::string& arguments) {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    return "/usr/bin/python3 " + std::string(source ? source : ".") + "/tests/oracles/" + script + " " + arguments;
}

// The oracle's layout with the real components: a float, a float array of
// two elements, a text and another float, three programs, program 1 current.
class PresetOracleRealTest : public PresetComponentsTest {
protected:
    void SetUp() override {
        // The base SetUp puts RunMode back to 0 before any component is created. The order keys 0
        // to 3 given below keep the four components in the order of the layout.
        PresetComponentsTest::SetUp();
        floatA = rig.Add<CInstPresetFloat>(189, 0.0f);
        array = rig.AddArray(2, 1.0f);
        text = rig.Add<CInstPresetString>(536, 2.0f);
        floatB = rig.Add<CInstPresetFloat>(189, 3.0f);
        // Not host parameters, so values outside 0..1 travel unchanged.
        rig.bench.Feed(floatB, 5, ConnectorType::Boolean)->boolValue = false;
        rig.SetPrograms(3);
    }

    // The setters act on the current program, so each program is selected before its values are
    // written; the name is the exception and takes its index. Ends on program 1, as the layout
    // demands.
    void Fill() {
        for (int program = 0; program < 3; ++program) {
            const auto p = static_cast<size_t>(program);
            rig.manager->SetCurrentProgram(program, false, false);
            floatA->SetParameter(0, kFloatA[p]);
            floatB->SetParameter(0, kFloatB[p]);
            SetArray(array, kArray[p]);
            SetText(text, kStrings[p]);
            rig.manager->SetProgramName(program, kNames[p]);
        }
        rig.manager->SetCurrentProgram(1, false, false);
    }

    // These values must agree with the ones the oracle script holds: it checks our chunks against
    // its own data, and its files are compared with these members.
    const std::vector<CString> kNames = {"Lead", "Pad", "Bass"};
    const Floats kFloatA = {0.5f, 0.25f, 1.0f};
    const std::vector<Floats> kArray = {{1, 2}, {3, 4}, {5, 6}};
    const std::vector<CString> kStrings = {"a", "b\tc", "C:\\temp"};
    const Floats kFloatB = {-1.0f, 0.0f, 2.5f};

    CInstPresetFloat* floatA = nullptr;
    CInstPresetFloatArray* array = nullptr;
    CInstPresetString* text = nullptr;
    CInstPresetFloat* floatB = nullptr;
    TemporaryFolder folder;
};

TEST_F(PresetOracleRealTest, OracleParsesOurChunks) {
    Fill();
    // The bank and the single current program, which is program 1 after Fill, are written to
    // separate files and checked in the matching mode.
    for (bool isPreset : {false, true}) {
        void* data = nullptr;
        const int32_t size = rig.manager->GetChunk(&data, isPreset);
        const std::filesystem::path path = folder.Path(isPreset ? "preset.bin" : "bank.bin");
        WriteFileBytes(path, Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size));
        EXPECT_EQ(std::system(Oracle("preset_chunk.py", "check " + path.string() + (isPreset ? " preset" : " bank")).c_str()), 0)
            << (isPreset ? "preset" : "bank");
    }
}

TEST_F(PresetOracleRealTest, WeLoadTheOraclesChunks) {
    // Fill is not called here, so the components hold their defaults and the expected values have
    // to come from the file.
    ASSERT_EQ(std::system(Oracle("preset_chunk.py", "write " + folder.Path().string()).c_str()), 0);
    for (const char* name : {"bank_f2_header.bin", "bank_f2.bin"}) {
        // Leaves the program that the previous file selected, so that ending on program 1 is again
        // the work of the load.
        rig.manager->SetCurrentProgram(0, false, false);
        const Bytes bytes = ReadFileBytes(folder.Path(name));
        ASSERT_TRUE(rig.manager->SetChunk(bytes.data(), static_cast<int32_t>(bytes.size()), false)) << name;
        EXPECT_EQ(floatA->GetProgramValues(), kFloatA);
        EXPECT_EQ(floatB->GetProgramValues(), kFloatB);
        EXPECT_EQ(array->GetPrograms(), kArray);
        EXPECT_EQ(text->GetPrograms(), kStrings);
        EXPECT_EQ(rig.manager->GetCurrentProgram(), 1);
        EXPECT_EQ(array->GetValues(), kArray[1]);
        EXPECT_EQ(text->GetText(), kStrings[1]);
    }
}

// Files the fxp oracle writes with struct load here; its spoilt variants are
// refused with the failure output and no change.
TEST_F(PresetOracleRealTest, FxpOracleFiles) {
    Fill();
    auto* save = rig.AddStorage<CInstPresetSave>(1164);
    BenchSource* savePath = rig.bench.Feed(save, 0, ConnectorType::String);
    BenchSource* saveProgramFile = rig.bench.Feed(save, 2, ConnectorType::Boolean);
    rig.bench.Feed(save, 1, ConnectorType::String)->stringValue = "Lead, Pad, Bass";
    rig.bench.Feed(save, 3, ConnectorType::String)->stringValue = "TkPl";
    rig.bench.Feed(save, 4, ConnectorType::Int)->intValue = 7;
    BenchSource* saveTrigger = rig.bench.Feed(save, 5, ConnectorType::Trigger);
    // Path and kind are set first and the trigger is fired last, because the trigger is what
    // starts the save with the inputs as they then stand.
    for (bool programFile : {false, true}) {
        const std::filesystem::path path = folder.Path(programFile ? "ours.fxp" : "ours.fxb");
        savePath->stringValue = path.c_str();
        saveProgramFile->boolValue = programFile;
        saveTrigger->Fire();
        EXPECT_EQ(std::system(Oracle("fxp.py", "check " + path.string()).c_str()), 0) << path;
    }

    ASSERT_EQ(std::system(Oracle("fxp.py", "write " + folder.Path().string()).c_str()), 0);
    auto* load = rig.AddStorage<CInstPresetLoad>(1163);
    BenchSource* loadPath = rig.bench.Feed(load, 0, ConnectorType::String);
    BenchSource* loadProgramFile = rig.bench.Feed(load, 2, ConnectorType::Boolean);
    rig.bench.Feed(load, 3, ConnectorType::String)->stringValue = "TkPl";
    // With 10 on this input the two files named for version 11 are refused.
    rig.bench.Feed(load, 5, ConnectorType::Int)->intValue = 10;
    BenchSource* loadTrigger = rig.bench.Feed(load, 6, ConnectorType::Trigger);
    // Position 0 is output 2, for a loaded file, and position 1 is output 3, for a refused one.
    TriggerRecorder* out = rig.bench.Watch(load, {2, 3});
    struct Case {
        const char* name;
        bool programFile;
        bool loaded;
    };
    const Case cases[] = {
        {"bank.fxb", false, true},
        {"program.fxp", true, true},
        {"bad_magic.fxb", false, false},
        {"format_2.fxb", false, false},
        {"other_id.fxb", false, false},
        {"version_11.fxb", false, false},
        {"chunk_version_11.fxb", false, false},
        {"short_chunk.fxb", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A loaded bank leaves program 1 current, so every case goes back to program 0 and wipes
        // its array and text. A successful load then has something to change.
        rig.manager->SetCurrentProgram(0, false, false);
        SetArray(array, {0, 0});
        SetText(text, "");
        // The saved form of both components serves as the snapshot, so one comparison covers
        // everything they would store, not just the values of the current program.
        const std::vector<Bytes> before = {rig.bench.SaveData(array), rig.bench.SaveData(text)};
        out->Clear();
        loadPath->stringValue = folder.Path(c.name).c_str();
        loadProgramFile->boolValue = c.programFile;
        loadTrigger->Fire();
        EXPECT_EQ(out->Pins(), std::vector<int>{c.loaded ? 0 : 1});
        if (!c.loaded) {
            EXPECT_EQ((std::vector<Bytes>{rig.bench.SaveData(array), rig.bench.SaveData(text)}), before);
        } else if (c.programFile) {
            // The program file carries the layout's program 1, and it goes into the current
            // program, 0.
            EXPECT_EQ(array->GetPrograms()[0], kArray[1]);
            EXPECT_EQ(text->GetPrograms()[0], kStrings[1]);
        } else {
            EXPECT_EQ(array->GetPrograms(), kArray);
            EXPECT_EQ(text->GetPrograms(), kStrings);
            // A bank also brings its own current program, which replaces the 0 selected at the
            // start of the case.
            EXPECT_EQ(array->GetCurrentProgram(), 1);
        }
    }
}

}  // namespace
