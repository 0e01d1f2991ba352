// The racing-simulator telemetry: the row reader and the text on bytes made
// here, and the component against a Python publisher in shared memory.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/system/InstRacing.h"
#include "components/system/Telemetry.h"
#include "support/SocketPeer.h"
#include "support/TelemetryProducer.h"
#include "support/TemporaryFolder.h"

using socket_test::WaitFor;
using telemetry_test::TelemetryProducer;
using telemetry_test::UniqueObjectName;

namespace {

// Tests telemetry at three levels. Mapping builds published bytes in memory, and TextOf sends them
// through ReadTelemetryLayout and BuildTelemetryText, so layouts and damage can be checked without
// a publisher. TelemetryAccess is then run on such bytes with a wait function that only counts.
// Last, the component's worker reads a shared memory object written by TelemetryProducer; its
// results arrive through the event queue, so these tests must keep advancing the bench, and a
// producer runs its setup before the switch goes on.
struct Variable {
    int32_t type;
    int32_t offset;
    int32_t count;
    std::string name;
};

// Published bytes laid out as the simulator lays them out: the header, the
// variable headers at 144, then the row slots' rows.
struct Mapping {
    static constexpr int32_t kVariablesAt = 144;

    // Two variables and a row length of 8 give variable headers at 144 and 288, slot rows at 432,
    // 440 and 448, and 456 bytes in all. Each slot has a 16-byte record from position 48, its tick
    // count first and its row's position 4 bytes on. Three records end at 48 + 3 * 16 = 96; more
    // than six would run into the variable headers.
    Mapping(const std::vector<Variable>& variables, int32_t rowLength, int32_t slots = 3) {
        const int32_t rowsAt = kVariablesAt + 144 * static_cast<int32_t>(variables.size());
        bytes.assign(static_cast<size_t>(rowsAt + slots * rowLength), 0);
        Put(4, 1);
        Put(24, static_cast<int32_t>(variables.size()));
        Put(28, kVariablesAt);
        Put(32, slots);
        Put(36, rowLength);
        for (int32_t i = 0; i < slots; ++i)
            Put(48 + 16 * i + 4, rowsAt + i * rowLength);
        for (size_t i = 0; i < variables.size(); ++i) {
            const size_t at = kVariablesAt + 144 * i;
            Put(at, variables[i].type);
            Put(at + 4, variables[i].offset);
            Put(at + 8, variables[i].count);
            // The name goes in without its zero byte; the zero fill supplies it as long as the
            // name is shorter than its field of 128 bytes.
            std::memcpy(bytes.data() + at + 16, variables[i].name.data(), variables[i].name.size());
        }
    }

    template <typename T>
    void Put(size_t at, T value) {
        // Copying bytes works at any position, aligned or not. The size comes from T, so positions
        // and counts need an int32_t argument.
        std::memcpy(bytes.data() + at, &value, sizeof(value));
    }
    int32_t RowAt(int slot) const {
        int32_t at;
        std::memcpy(&at, bytes.data() + 48 + 16 * slot + 4, sizeof(at));
        return at;
    }
    void SetTick(int slot, int32_t tick) { Put(48 + 16 * slot, tick); }

    std::vector<uint8_t> bytes;
};

std::string TextOf(const std::vector<uint8_t>& bytes, std::span<const uint8_t> row) {
    TelemetryBytes source(bytes);
    const std::optional<TelemetryLayout> layout = ReadTelemetryLayout(source);
    return BuildTelemetryText(layout ? &*layout : nullptr, row);
}

// The rows hold little-endian values: 0xFE 0xFF 0xFF 0xFF is -2, 0xC1200000 is -10.0 as a float,
// and 0x408F400000000000 is 1000.0 as a double. The bool case starts at byte 1, so the 9 before it
// must not show. For a text the count sets no limit: with count 1 at offset 2 the answer is still
// "pa", and with count 8 in a row of 6 bytes it stops at the zero. A count of 0 leaves the value
// empty but keeps the name.
TEST(TelemetryText, ValuesByType) {
    struct Case {
        TelemetryVariable variable;
        std::vector<uint8_t> row;
        const char* value;
    } cases[] = {
        {{kTelemetryInt, 0, 1, "a"}, {7, 0, 0, 0}, "7"},
        {{kTelemetryInt, 0, 3, "a"}, {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}, "[1, -2, 3]"},
        {{kTelemetryBitField, 0, 1, "a"}, {255, 0, 0, 0}, "0x000000ff"},
        {{kTelemetryBool, 1, 2, "a"}, {9, 1, 0}, "[1, 0]"},
        {{kTelemetryFloat, 0, 1, "a"}, {0, 0, 0x20, 0xC1}, "-10.00"},
        {{kTelemetryDouble, 0, 1, "a"}, {0, 0, 0, 0, 0, 0x40, 0x8F, 0x40}, "1000.00"},
        // A text ends at its zero byte, or at the row's end without one.
        {{kTelemetryText, 1, 8, "a"}, {'x', 'S', 'p', 'a', 0, 'z'}, "Spa"},
        {{kTelemetryText, 2, 1, "a"}, {'x', 'S', 'p', 'a'}, "pa"},
        {{kTelemetryInt, 0, 0, "a"}, {1, 0, 0, 0}, ""},
    };
    for (const Case& c : cases) {
        TelemetryLayout layout;
        layout.variables = {c.variable};
        EXPECT_EQ(BuildTelemetryText(&layout, c.row), std::string("{\r\n\"a\"=>") + c.value + "\r\n}\r\n")
            << c.value;
    }
}

TEST(TelemetryText, NoHeaderOrData) {
    TelemetryLayout layout;
    EXPECT_EQ(BuildTelemetryText(nullptr, std::vector<uint8_t>(4)), "No header or data");
    EXPECT_EQ(BuildTelemetryText(&layout, {}), "No header or data");
    EXPECT_EQ(BuildTelemetryText(&layout, std::vector<uint8_t>(4)), "{\r\n\r\n}\r\n");
}

// Counts, positions and lengths from the publisher that do not fit leave
// out what they name, and never read outside the bytes.
TEST(TelemetryTextMends, HostileLayouts) {
    const std::vector<Variable> variables = {{kTelemetryInt, 0, 1, "first"}, {kTelemetryInt, 4, 1, "second"}};
    const std::string both = "{\r\n\"first\"=>1,\r\n\"second\"=>2\r\n}\r\n";
    // Position 24 holds the variable count, 28 the start of the variable headers and 36 the row
    // length; 144 and 288 start the two headers, with type, offset and count at 0, 4 and 8. The
    // count 0x40000001 times 4 bytes is 0x100000004, which would wrap to 4 in 32 bits and seem to
    // fit. With the huge variable count, a third header would start at 432, where only 24 of the
    // 456 bytes remain, so two variables are read.
    struct Case {
        const char* what;
        std::function<void(Mapping&)> damage;
        std::string text;
    } cases[] = {
        {"intact", [](Mapping&) {}, both},
        {"a variable count far beyond the size", [](Mapping& m) { m.Put(24, 0x7FFFFFFF); }, both},
        {"a negative variable count", [](Mapping& m) { m.Put(24, -5); }, "{\r\n\r\n}\r\n"},
        {"a value past the row", [](Mapping& m) { m.Put(144 + 4, 8); }, "{\r\n\"second\"=>2\r\n}\r\n"},
        {"a negative value position", [](Mapping& m) { m.Put(144 + 4, -4); }, "{\r\n\"second\"=>2\r\n}\r\n"},
        {"an element count beyond the row",
         [](Mapping& m) { m.Put(144 + 144 + 8, 0x40000001); },
         "{\r\n\"first\"=>1\r\n}\r\n"},
        {"an unknown type", [](Mapping& m) { m.Put(144, 9); }, "{\r\n\"second\"=>2\r\n}\r\n"},
        {"a name without a zero byte",
         [](Mapping& m) { std::memset(m.bytes.data() + 144 + 16, 'n', 128); },
         "{\r\n\"" + std::string(128, 'n') + "\"=>1,\r\n\"second\"=>2\r\n}\r\n"},
        {"variable headers past the end", [](Mapping& m) { m.Put(28, 0x7FFFFF00); }, "No header or data"},
        {"variable headers inside the fixed header", [](Mapping& m) { m.Put(28, 8); }, "No header or data"},
        {"a row length beyond the size", [](Mapping& m) { m.Put(36, 0x7FFFFFFF); }, "No header or data"},
        {"a row length of 0", [](Mapping& m) { m.Put(36, 0); }, "No header or data"},
        {"a mapping shorter than the header", [](Mapping& m) { m.bytes.resize(40); }, "No header or data"},
    };
    for (const Case& c : cases) {
        Mapping mapping(variables, 8);
        mapping.Put(mapping.RowAt(0), int32_t{1});
        mapping.Put(mapping.RowAt(0) + 4, int32_t{2});
        // The row is copied before the damage, so only the layout is spoiled and the expected
        // values stay 1 and 2. It also keeps the iterators valid when a case shortens the bytes.
        const std::vector<uint8_t> row(mapping.bytes.begin() + mapping.RowAt(0),
                                       mapping.bytes.begin() + mapping.RowAt(0) + 8);
        c.damage(mapping);
        EXPECT_EQ(TextOf(mapping.bytes, row), c.text) << c.what;
    }
}

class TelemetryAccessTest : public ::testing::Test {
protected:
    TelemetryAccessTest() : m_mapping({{kTelemetryInt, 0, 1, "a"}}, 4) {}

    // Both functions hold this, so the access object must not outlive the fixture. The wait only
    // counts its calls, so no test sleeps, and the bytes can be changed between two looks.
    TelemetryAccess MakeAccess() {
        return TelemetryAccess([this] { return std::make_unique<TelemetryBytes>(m_mapping.bytes); },
                               [this](int) { ++m_waits; });
    }

    Mapping m_mapping;
    int m_waits = 0;
};

TEST_F(TelemetryAccessTest, NewerRowsAreReadOnce) {
    TelemetryAccess access = MakeAccess();
    std::vector<uint8_t> buffer(4);
    m_mapping.SetTick(0, 5);
    // The first look only learns the newest tick count.
    EXPECT_FALSE(access.WaitForNewData(16, &buffer).newData);
    EXPECT_EQ(m_waits, 1);
    EXPECT_TRUE(access.IsConnected());
    m_mapping.SetTick(1, 6);
    m_mapping.Put(m_mapping.RowAt(1), int32_t{42});
    // 6 is above the mark of 5, so slot 1's row is copied; the next look finds 6 already read.
    const TelemetryAccess::Wait wait = access.WaitForNewData(16, &buffer);
    EXPECT_TRUE(wait.newData);
    EXPECT_TRUE(wait.copied);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{42, 0, 0, 0}));
    EXPECT_FALSE(access.WaitForNewData(16, &buffer).newData);
    // A buffer of another length is not filled, but the row counts as new.
    m_mapping.SetTick(2, 7);
    // Two bytes cannot take a row of 4. The returned rowLength tells the caller which size the
    // buffer needs.
    std::vector<uint8_t> small(2);
    const TelemetryAccess::Wait other = access.WaitForNewData(16, &small);
    EXPECT_TRUE(other.newData);
    EXPECT_FALSE(other.copied);
    EXPECT_EQ(other.rowLength, 4);
}

TEST_F(TelemetryAccessTest, StatusAndStaleRows) {
    TelemetryAccess access = MakeAccess();
    std::vector<uint8_t> buffer(4);
    m_mapping.SetTick(0, 100);
    access.WaitForNewData(16, &buffer);
    // The publisher started again with lower counts: they become the mark.
    m_mapping.SetTick(0, 3);
    EXPECT_FALSE(access.WaitForNewData(16, &buffer).newData);
    // 4 is new only because 3 became the mark; measured against 100 it would still be old.
    m_mapping.SetTick(1, 4);
    EXPECT_TRUE(access.WaitForNewData(16, &buffer).newData);
    // Clearing the status field at 4 outweighs the newer tick count 5: no data is reported and the
    // connection counts as lost.
    m_mapping.Put(4, int32_t{0});
    m_mapping.SetTick(2, 5);
    EXPECT_FALSE(access.WaitForNewData(16, &buffer).newData);
    EXPECT_FALSE(access.IsConnected());
}

TEST_F(TelemetryAccessTest, RowsOutsideTheBytesAreNotRead) {
    TelemetryAccess access = MakeAccess();
    std::vector<uint8_t> buffer(4);
    access.WaitForNewData(16, &buffer);
    m_mapping.SetTick(1, 9);
    // 48 + 16 + 4 is where slot 1 keeps its row position. Its tick count 9 is the newest, so this
    // slot is the one to be read; one position lies far beyond the bytes and the next before them.
    m_mapping.Put(48 + 16 + 4, int32_t{0x7FFFFFF0});
    EXPECT_FALSE(access.WaitForNewData(16, &buffer).newData);
    m_mapping.Put(48 + 16 + 4, int32_t{-8});
    EXPECT_FALSE(access.WaitForNewData(16, &buffer).newData);
}

TEST(TelemetryAccessOpen, NothingToOpenWaitsAndReportsNoData) {
    int waits = 0;
    // The opener finds nothing, so the whole 16 milliseconds go to the wait function, and the null
    // buffer is not needed.
    TelemetryAccess access([] { return nullptr; }, [&](int milliseconds) { waits += milliseconds; });
    EXPECT_FALSE(access.WaitForNewData(16, nullptr).newData);
    EXPECT_EQ(waits, 16);
    EXPECT_FALSE(access.IsConnected());
}

// The row every component test publishes: each type, counts 1 to 3, a text.
const char* kSetup =
    R"(setup {"rowLength": 64, "vars": [)"
    R"({"name": "SessionTime", "type": 5, "count": 1, "offset": 0},)"
    R"({"name": "Speed", "type": 4, "count": 1, "offset": 8},)"
    R"({"name": "RPM", "type": 4, "count": 2, "offset": 12},)"
    R"({"name": "Gear", "type": 2, "count": 1, "offset": 20},)"
    R"({"name": "CarIdxLap", "type": 2, "count": 3, "offset": 24},)"
    R"({"name": "EngineWarnings", "type": 3, "count": 1, "offset": 36},)"
    R"({"name": "IsOnTrack", "type": 1, "count": 1, "offset": 40},)"
    R"({"name": "Flags", "type": 1, "count": 2, "offset": 41},)"
    R"({"name": "WeekendName", "type": 0, "count": 16, "offset": 44}]})";
const char* kRow =
    R"(row {"SessionTime": [1234.5678], "Speed": [12.5], "RPM": [5000.25, -1.5], "Gear": [3],)"
    R"( "CarIdxLap": [1, 2, 3], "EngineWarnings": [255], "IsOnTrack": [1], "Flags": [1, 0],)"
    R"( "WeekendName": "Spa"})";

class TelemetryComponentTest : public ::testing::Test {
protected:
    TelemetryComponentTest() {
        m_name = UniqueObjectName(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_component = m_bench.Create<CInstRacing>(CInstRacing::kPrimitiveId);
        // Set before the switch goes on, since the worker opens the object by this name. The
        // producer gets the name without the Local prefix, and both must still meet in one object.
        m_component->SetMappingName("Local\\" + m_name);
        m_switch = m_bench.Feed(m_component, 0, ConnectorType::Boolean);
        m_fired = m_bench.Watch(m_component, {0, 1});
    }

    void Switch(bool on) {
        m_switch->boolValue = on;
        m_switch->Fire();
    }
    // The worker posts its results to the event queue, and they reach the outputs when the bench
    // advances, so a wait without advancing could not see an output fire.
    bool Drain(const std::function<bool()>& condition, int timeoutMs = 10000) {
        return WaitFor(condition, timeoutMs, [&] { m_bench.Advance(10); });
    }
    // Publishes rows until the text output fired that often: the worker may
    // open the object after the first row and take it as already read.
    bool PublishUntilTexts(TelemetryProducer& producer, int texts, const char* row = kRow) {
        for (int tries = 0; tries < 100; ++tries) {
            producer.Run(row);
            if (Drain([&] { return m_fired->CountAt(1) >= texts; }, 200))
                return true;
        }
        return false;
    }
    // One published row and the text it makes.
    bool PublishOne(TelemetryProducer& producer, const char* row = kRow) {
        // Counting from the state before the row keeps earlier texts from satisfying the wait.
        const int before = m_fired->CountAt(1);
        producer.Run(row);
        return Drain([&] { return m_fired->CountAt(1) > before; });
    }
    std::string Text() { return m_bench.PullString(m_component, 1).Bytes(); }
    bool Connected() { return m_bench.PullBoolean(m_component, 0); }

    ComponentBench m_bench;
    std::string m_name;
    CInstRacing* m_component;
    BenchSource* m_switch;
    TriggerRecorder* m_fired;
};

TEST_F(TelemetryComponentTest, WithoutAPublisherNothingFires) {
    Switch(true);
    // Without an object to open the worker ends by itself; advancing afterwards delivers anything
    // it might have posted.
    ASSERT_TRUE(Drain([&] { return !m_component->IsWorkerRunning(); }));
    m_bench.Advance(50);
    EXPECT_TRUE(m_fired->arrivals.empty());
    EXPECT_FALSE(Connected());
}

TEST_F(TelemetryComponentTest, TheFirstEventIsEmptyAndTheNextHoldsTheRow) {
    TelemetryProducer producer(m_name, 65536);
    producer.Run(kSetup);
    Switch(true);
    ASSERT_TRUE(PublishUntilTexts(producer, 1));
    EXPECT_TRUE(Connected());
    EXPECT_EQ(Text(), "");
    // The connection output fires before the text output, so a listener on the text already finds
    // the component connected.
    EXPECT_EQ(m_fired->Pins(), (std::vector<int>{0, 1}));
    ASSERT_TRUE(PublishOne(producer));
    const Bytes golden = ReadFileBytes(SourcePath("tests/data/telemetry/row.txt"));
    EXPECT_EQ(Text(), std::string(golden.begin(), golden.end()));
    EXPECT_EQ(m_fired->CountAt(0), 1);
}

TEST_F(TelemetryComponentTest, ANumericRowReadsAsARubyHash) {
    TelemetryProducer producer(m_name, 65536);
    // A text variable would not do here: its value is written without quotes, as =>Spa, which Ruby
    // would read as a constant.
    producer.Run(R"(setup {"rowLength": 24, "vars": [)"
                 R"({"name": "Speed", "type": 4, "count": 1, "offset": 0},)"
                 R"({"name": "CarIdxLap", "type": 2, "count": 3, "offset": 4},)"
                 R"({"name": "EngineWarnings", "type": 3, "count": 1, "offset": 16},)"
                 R"({"name": "Flags", "type": 1, "count": 2, "offset": 20}]})");
    const char* row = R"(row {"Speed": [-3.25], "CarIdxLap": [4, 5, 6], "EngineWarnings": [255], "Flags": [0, 1]})";
    Switch(true);
    ASSERT_TRUE(PublishUntilTexts(producer, 1, row));
    ASSERT_TRUE(PublishOne(producer, row));
    TemporaryFolder folder;
    const std::string text = Text();
    WriteFileBytes(folder.Path("row.txt"), Bytes(text.begin(), text.end()));
    std::string printed;
    // p prints the class and the hash on separate lines. Reading the text back shows that the
    // formats are Ruby literals: 0x000000ff comes back as 255 and -3.25 as a float.
    ASSERT_EQ(CaptureCommand("ruby3.1 -e 'h = eval(File.read(ARGV[0])); p h.class, h' " +
                                 folder.Path("row.txt").string(),
                             printed),
              0);
    EXPECT_EQ(printed, "Hash\n{\"Speed\"=>-3.25, \"CarIdxLap\"=>[4, 5, 6], \"EngineWarnings\"=>255, \"Flags\"=>[0, 1]}\n");
}

TEST_F(TelemetryComponentTest, ANewRowLengthSkipsOneRow) {
    TelemetryProducer producer(m_name, 65536);
    producer.Run(kSetup);
    Switch(true);
    ASSERT_TRUE(PublishUntilTexts(producer, 1));
    ASSERT_TRUE(PublishOne(producer));
    const std::string full = Text();
    producer.Run(R"(setup {"rowLength": 8, "vars": [{"name": "Gear", "type": 2, "count": 2, "offset": 0}]})");
    // The text output fires for the skipped row too, which is why this wait succeeds while the
    // text stays the old one.
    ASSERT_TRUE(PublishOne(producer, R"(row {"Gear": [4, 5]})"));
    EXPECT_EQ(Text(), full) << "the row that changed the length is skipped";
    ASSERT_TRUE(PublishOne(producer, R"(row {"Gear": [6, 7]})"));
    EXPECT_EQ(Text(), "{\r\n\"Gear\"=>[6, 7]\r\n}\r\n");
}

TEST_F(TelemetryComponentTest, SwitchingOffStopsAndFiresFalse) {
    TelemetryProducer producer(m_name, 65536);
    producer.Run(kSetup);
    Switch(true);
    ASSERT_TRUE(PublishUntilTexts(producer, 1));
    // A text the worker posted but the drain has not delivered yet.
    producer.Run(kRow);
    // This wait must not advance the bench: the event has to stay in the queue until the switch is
    // off.
    ASSERT_TRUE(WaitFor([] { return SyncEventQueue::Instance().Size() > 0; }));
    m_fired->Clear();
    Switch(false);
    // Checked without any wait: switching off returns only after the worker has ended.
    EXPECT_FALSE(m_component->IsWorkerRunning());
    EXPECT_FALSE(Connected());
    EXPECT_EQ(m_fired->Pins(), (std::vector<int>{0}));
    // Delivered after the stop, it neither connects nor changes the text.
    m_bench.Advance(100);
    EXPECT_EQ(SyncEventQueue::Instance().Size(), 0u);
    EXPECT_FALSE(Connected());
    EXPECT_EQ(m_fired->Pins(), (std::vector<int>{0}));
    EXPECT_EQ(Text(), "");
}

TEST_F(TelemetryComponentTest, DestructionJoinsTheWorkerQuietly) {
    TelemetryProducer producer(m_name, 65536);
    producer.Run(kSetup);
    Switch(true);
    ASSERT_TRUE(PublishUntilTexts(producer, 1));
    producer.Run(kRow);
    m_fired->Clear();
    // The row published just before may still have an event in the queue; advancing afterwards
    // must not make it fire an output. m_component dangles from here on.
    m_bench.Delete(m_component);
    m_bench.Advance(100);
    EXPECT_TRUE(m_fired->arrivals.empty());
}

// Gone: the status bit cleared or the header unreadable. An object cut
// short behind its header only brings no rows: the silence limit ends those.
TEST_F(TelemetryComponentTest, PublisherGoneDisconnects) {
    struct Case {
        const char* what;
        const char* command;
        bool connected;
    } cases[] = {
        {"status bit cleared", "status 0", false},
        {"object shrunk to nothing", "shrink 0", false},
        {"object shrunk into the header", "shrink 40", false},
        {"object shrunk into the variable headers", "shrink 200", true},
        {"object shrunk into the rows", "shrink 1600", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TelemetryProducer producer(m_name, 65536);
        producer.Run(kSetup);
        // Starts the counts again, so that the 2 firings of output 0 expected below are this
        // pass's connect and disconnect.
        m_fired->Clear();
        Switch(true);
        ASSERT_TRUE(PublishUntilTexts(producer, 1));
        ASSERT_TRUE(PublishOne(producer));
        const std::string text = Text();
        producer.Run(c.command);
        if (c.connected) {
            // The condition is never met, so this simply drains for 200 ms and gives a wrong
            // disconnect time to show.
            WaitFor([] { return false; }, 200, [&] { m_bench.Advance(10); });
            EXPECT_TRUE(Connected());
            EXPECT_TRUE(m_component->IsWorkerRunning());
            EXPECT_EQ(Text(), text);
            // This worker is still running and must stop before the next pass switches on again
            // with a new producer of the same name.
            Switch(false);
            continue;
        }
        ASSERT_TRUE(Drain([&] { return !Connected(); }));
        EXPECT_EQ(m_fired->CountAt(0), 2);
        EXPECT_FALSE(m_component->IsWorkerRunning());
    }
}

TEST_F(TelemetryComponentTest, HostileHeadersKeepTheWorkerSafe) {
    // WeekendName starts at 44 in a row of 64 bytes, so these 20 characters fill it exactly and
    // leave no zero byte. They also exceed the variable's count of 16, which does not cut a text.
    const std::string longText = R"(row {"WeekendName": "SpaSpaSpaSpaSpaSpaSp"})";
    struct Case {
        const char* what;
        const char* command;
        std::string row;
        std::function<void(const std::string& intact, const std::string& text)> check;
    } cases[] = {
        {"a variable count far beyond the size", "poke 24 2000000000", kRow,
         [](const std::string& intact, const std::string& text) {
             // The last 5 characters are CR LF, the brace and CR LF. They are left out of the
             // comparison because the raised count may add further entries, which would put a
             // comma there.
             EXPECT_EQ(text.substr(0, intact.size() - 5), intact.substr(0, intact.size() - 5));
         }},
        {"variable headers past the end", "poke 28 2000000000", kRow,
         [](const std::string&, const std::string& text) { EXPECT_EQ(text, "No header or data"); }},
        // No row can be read: nothing new comes, and nothing is read outside.
        {"a row length beyond the size", "poke 36 2000000000", kRow,
         [](const std::string& intact, const std::string& text) { EXPECT_EQ(text, intact); }},
        // The text fills the row to its end: its scan stops there.
        {"a text without a zero byte", "status 1", longText,
         [](const std::string&, const std::string& text) {
             EXPECT_TRUE(text.ends_with("\"WeekendName\"=>SpaSpaSpaSpaSpaSpaSp\r\n}\r\n")) << text;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TelemetryProducer producer(m_name, 65536);
        producer.Run(kSetup);
        m_fired->Clear();
        Switch(true);
        ASSERT_TRUE(PublishUntilTexts(producer, 1));
        ASSERT_TRUE(PublishOne(producer));
        const std::string intact = Text();
        producer.Run(c.command);
        // A header that no longer holds together brings no new rows.
        producer.Run(c.row);
        m_bench.Advance(100);
        WaitFor([&] { return false; }, 100, [&] { m_bench.Advance(10); });
        c.check(intact, Text());
        // Stops the worker while the producer still exists; it is destroyed at the end of this
        // pass.
        Switch(false);
    }
}

}  // namespace
