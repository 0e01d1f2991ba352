// The MIDI device layer on the fake backend and the components that bind
// devices through the engine's tables: lists, selects and selectors.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "components/midi/InstMidiDevices.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/mfc/Exceptions.h"
#include "platform/midi/FakeMidiBackend.h"
#include "platform/midi/MidiByteAssembler.h"
#include "platform/midi/MidiDevices.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/midi/MidiTestMessages.h"

namespace {

using miditest::Sysex;
using miditest::Wire;

// Exercises the MIDI device layer, the assembler that turns driver bytes into messages, and the
// components that bind devices, all against a fake backend. The fixture installs the fake before
// an engine exists; Bench then makes an engine, sets the run mode and builds the device tables,
// and components made on that bench bind by table index. Input is injected through the fake and
// read from receivers or recorders, while output is read back from the fake's list of sent
// messages. Because the tables depend on both backend and run mode, the order of backend, mode,
// tables and components has to be kept, and a bench goes before its backend does.
constexpr int kInDevices = 514;
constexpr int kOutDevices = 515;
constexpr int kInSelect = 512;
constexpr int kOutSelect = 513;
constexpr int kInputSelector = 144;
constexpr int kOutputSelector = 330;

// Fills the body with values counting from 0 to 0x7F and wrapping, then overwrites both ends with
// the F0 and F7 markers. The length must be at least 2: with 1 the F7 would replace the F0, and an
// empty vector has no front.
std::vector<uint8_t> SysexBytes(size_t length) {
    std::vector<uint8_t> bytes(length);
    // The modulus keeps body bytes below 0x80. A larger one would be a status byte and would end
    // or interrupt the message in the assembler.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i % 0x80);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// Notes the device index and packed word of each delivery, in order. The vector has no lock, so it
// suits tests that inject and read on the same thread.
class Receiver : public IMIDIInReceiver {
public:
    void OnMidiIn(int32_t device, const MidiDeviceMessage& message) override {
        received.push_back({device, message.packed});
    }
    std::vector<std::pair<int, uint32_t>> received;
};

// The fake backend is installed before the engine reads its tables.
class MidiDevices : public ::testing::Test {
protected:
    // Two inputs and two outputs are enough to tell a bound device from its neighbour. Tests that
    // need other names change the fake before they call Bench.
    void SetUp() override {
        m_backend = std::make_shared<FakeMidiBackend>();
        m_backend->inNames = {"In A", "In B"};
        m_backend->outNames = {"Out A", "Out B"};
        SetMidiBackend(m_backend);
        // These lists are static and outlive an engine, so names read by an earlier test would
        // still be there and would hide this test's backend.
        CInstMidiInDevices::SharedNames().clear();
        CInstMidiOutDevices::SharedNames().clear();
    }
    void TearDown() override {
        // The bench is destroyed while the fake is still installed, so components that hold
        // devices can let go of them through it.
        m_bench.reset();
        SetMidiBackend(nullptr);
    }
    // Makes a new engine for the given run mode. A test that calls this more than once resets
    // m_bench first, because make_unique builds the new bench before the assignment drops the old
    // one, and two would be alive together.
    ComponentBench& Bench(int runMode = 0) {
        m_bench = std::make_unique<ComponentBench>();
        // The mode has to be set before the tables are built, since it decides whether a table
        // gets an extra entry ahead of the backend's devices.
        RunMode = runMode;
        m_bench->Engine().BuildMidiTables();
        return *m_bench;
    }

    // The test keeps its own share of the fake, so it can inject input, read what was sent and
    // install the same fake again.
    std::shared_ptr<FakeMidiBackend> m_backend;
    std::unique_ptr<ComponentBench> m_bench;
};

// ---------------------------------------------------------------------------
// The device layer

TEST_F(MidiDevices, LayerRefusesIndexesOutsideItsTables) {
    // One name more than the layer's 100 entries. Index 100 therefore exists in the backend, and
    // its refusal comes from the table's limit, not from a missing device; 99 is the last index
    // that still gives a name.
    m_backend->inNames.assign(101, "In");
    m_backend->outNames.assign(101, "Out");
    Receiver receiver;
    for (int device : {100, -1}) {
        SCOPED_TRACE(device);
        EXPECT_FALSE(OpenMidiInDevice(device, &receiver));
        EXPECT_FALSE(OpenMidiOutDevice(device));
        EXPECT_EQ(GetMidiInDeviceName(device), "");
        EXPECT_EQ(GetMidiOutDeviceName(device), "");
    }
    EXPECT_EQ(GetMidiInDeviceName(99), "In");
    EXPECT_TRUE(m_backend->OpenInputs().empty());
    // The receiver is a local object, so it is detached before it goes out of scope even though no
    // open succeeded.
    DetachMidiInReceiver(&receiver);
}

// The same message is sent before the open, while open and after the close. One recorded copy at
// the end shows that the two refused sends left nothing behind.
TEST_F(MidiDevices, NothingGoesToAClosedOutput) {
    const MidiMessage sysex = Sysex({0xF0, 0x43, 0xF7});
    MidiDeviceMessage message;
    // The device message borrows this pointer and the MidiMessage keeps ownership, so sysex has to
    // outlive the sends.
    message.sysex = sysex.sysexData.get();
    message.sysexLength = sysex.sysexLength;
    EXPECT_FALSE(SendToMidiOutDevice(0, message));
    ASSERT_TRUE(OpenMidiOutDevice(0));
    EXPECT_TRUE(SendToMidiOutDevice(0, message));
    CloseMidiOutDevice(0);
    EXPECT_FALSE(SendToMidiOutDevice(0, message));
    ASSERT_EQ(m_backend->SentMessages().size(), 1u);
    EXPECT_EQ(m_backend->SentMessages()[0].sysex, (std::vector<uint8_t>{0xF0, 0x43, 0xF7}));
}

TEST_F(MidiDevices, AfterADetachInputIsDroppedAndANewReceiverReopens) {
    Receiver first;
    Receiver second;
    ASSERT_TRUE(OpenMidiInDevice(1, &first));
    // Packed words hold the status in the lowest byte: 0x403C90 is 90 3C 40. The three injected
    // words differ in the note byte, 3C, 3D and 3E, which shows who received which.
    m_backend->Inject(1, 0x403C90);
    DetachMidiInReceiver(&first);
    m_backend->Inject(1, 0x403D90);
    EXPECT_TRUE(m_backend->OpenInputs().empty());
    ASSERT_TRUE(OpenMidiInDevice(1, &second));
    m_backend->Inject(1, 0x403E90);
    EXPECT_EQ(first.received, (std::vector<std::pair<int, uint32_t>>{{1, 0x403C90}}));
    EXPECT_EQ(second.received, (std::vector<std::pair<int, uint32_t>>{{1, 0x403E90}}));
    // Two opens, because the detach closed the input and the second receiver could not simply take
    // over an open one.
    EXPECT_EQ(m_backend->InOpenCalls(), 2);
    DetachMidiInReceiver(&second);
}

// ---------------------------------------------------------------------------
// Bytes from a driver into device messages

struct Piece {
    // Zero for a system exclusive piece, whose bytes travel by pointer; a short message has its
    // bytes here and a sysexLength of 0.
    uint32_t packed;
    size_t sysexLength;
    bool operator==(const Piece&) const = default;
};

// Each call uses a new assembler, so neither running status nor an unfinished system exclusive
// message carries over from one case to the next.
std::vector<Piece> Assemble(const std::vector<uint8_t>& bytes) {
    MidiByteAssembler assembler;
    std::vector<Piece> pieces;
    assembler.Feed(bytes.data(), bytes.size(), [&](const MidiDeviceMessage& message) {
        pieces.push_back({message.packed, message.sysex != nullptr ? message.sysexLength : 0});
    });
    return pieces;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(MidiByteAssembler, ReadsMessagesAndCutsSystemExclusiveIntoPieces) {
    // An F0 with 2499 data bytes and no F7. The 0x90 that follows in its case flushes the
    // remainder, so the pieces are 1000, 1000 and 500 bytes, and the note-on comes after them.
    std::vector<uint8_t> unterminated(2500, 0x11);
    unterminated[0] = 0xF0;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<Piece> expected;
    };
    // Expected words are packed lowest byte first: B0 07 64 becomes 0x6407B0, and the pair 8, 50
    // reuses the B0 to become 0x3208B0. The clock is listed ahead of the message it interrupts
    // because it is passed on at once, while F0 01 02 F7 is handed over as 4 bytes when the F7
    // arrives.
    const Case cases[] = {
        {"note on with velocity 0 stays a note on", {0x90, 0x3C, 0x00}, {{0x3C90, 0}}},
        {"running status", {0xB0, 7, 100, 8, 50}, {{0x6407B0, 0}, {0x3208B0, 0}}},
        {"program change has one data byte", {0xC3, 5, 6}, {{0x05C3, 0}, {0x06C3, 0}}},
        {"pitch bend", {0xE1, 0x00, 0x40}, {{0x4000E1, 0}}},
        {"stray data bytes are dropped", {0x12, 0x13, 0xF6}, {{0xF6, 0}}},
        {"3000 bytes arrive as three pieces", SysexBytes(3000), {{0, 1000}, {0, 1000}, {0, 1000}}},
        {"1001 bytes leave the F7 alone", SysexBytes(1001), {{0, 1000}, {0, 1}}},
        {"a clock inside system exclusive", {0xF0, 1, 0xF8, 2, 0xF7}, {{0xF8, 0}, {0, 4}}},
        {"a status ends an unfinished piece", Concat({unterminated, {0x90, 1, 2}}), {{0, 1000}, {0, 1000}, {0, 500}, {0x020190, 0}}},
        {"a stray F7 is nothing", {0xF7, 0xF2, 1, 2}, {{0x0201F2, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Assemble(c.bytes), c.expected) << c.name;
}

// ---------------------------------------------------------------------------
// Lists

TEST_F(MidiDevices, ListsCountTheirTablesAndMarkFreeEntries) {
    struct Case {
        int runMode;
        int id;
        int count;
        std::vector<int32_t> freeAfterTakingEntry1;
    };
    // The backend has two devices each way, so a count of 3 means an extra entry at the front: for
    // inputs in mode 0, for outputs in mode 3. In the flags 1 means free and 0 taken, so taking
    // entry 1 turns the middle of three flags, or the last of two, to 0.
    const Case cases[] = {
        {0, kInDevices, 3, {1, 0, 1}},
        {2, kInDevices, 2, {1, 0}},
        {0, kOutDevices, 2, {1, 0}},
        {3, kOutDevices, 3, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SCOPED_TRACE(c.runMode);
        // The previous round removed the backend, and the shared names it filled belong to another
        // run mode. Running SetUp again installs a new fake and empties them.
        SetUp();
        ComponentBench& bench = Bench(c.runMode);
        CInst* list = bench.CreateAsLoaded(c.id);
        // Watching starts before the pending inits run, otherwise the triggers fired by the init
        // would be missed.
        TriggerRecorder* fired = bench.Watch(list, {0, 1, 2});
        bench.RunPendingInits();
        EXPECT_EQ(fired->Pins(), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(bench.PullInt(list, 0), c.count);
        ASSERT_NE(bench.PullStringArray(list, 1), nullptr);
        EXPECT_EQ(bench.PullStringArray(list, 1)->size(), static_cast<size_t>(c.count));
        fired->Clear();
        CInst* select = bench.Create(c.id == kInDevices ? kInSelect : kOutSelect);
        if (c.id == kInDevices)
            static_cast<CInstMidiInSelect*>(select)->SelectDevice(1);
        else
            static_cast<CInstMidiOutSelect*>(select)->SelectDevice(1);
        ASSERT_NE(bench.PullIntArray(list, 2), nullptr);
        EXPECT_EQ(*bench.PullIntArray(list, 2), c.freeAfterTakingEntry1);
        // Taking a device changes the free flags alone, so output 2 fires while the count and the
        // names stay quiet.
        EXPECT_EQ(fired->Pins(), std::vector<int>{2});
        m_bench.reset();
        SetMidiBackend(nullptr);
    }
}

// Filled by the first list with an engine and never again.
TEST_F(MidiDevices, TheNameListsAreReadOnce) {
    ComponentBench& bench = Bench(2);
    CInst* first = bench.Create(kInDevices);
    m_backend->inNames = {"Changed"};
    // The tables are rebuilt after the rename, so the second list could have picked up the new
    // name if it read the names again.
    bench.Engine().BuildMidiTables();
    CInst* second = bench.Create(kInDevices);
    // This compares pointers, not contents: both lists hand out the same shared array.
    EXPECT_EQ(bench.PullStringArray(first, 1), bench.PullStringArray(second, 1));
    EXPECT_EQ(*bench.PullStringArray(second, 1), (std::vector<CString>{"In A", "In B"}));
}

// ---------------------------------------------------------------------------
// Selects

struct SelectPins {
    int id;
    int indexInput;
    int boundOutput;
    int failOutput;
};
// The in select reads its index at input 0 and reports on outputs 1 and 2. The out select takes
// MIDI at input 0, so its index is at input 1 and its reports are on outputs 0 and 1.
const SelectPins kSelects[] = {{kInSelect, 0, 1, 2}, {kOutSelect, 1, 0, 1}};

TEST_F(MidiDevices, SelectsBindWhatTheirIndexAsks) {
    struct Case {
        int runMode;
        bool linked;
        int32_t index;
        int32_t bound;
        bool fails;
    };
    // An unlinked index binds nothing even though 0 would be a valid entry. Indexes outside the
    // table, 7 and -3, also give -1, and they do so without the fail trigger, which reports a
    // device that is already taken.
    const Case cases[] = {
        {0, false, 0, -1, false},
        {0, true, 7, -1, false},
        {0, true, -3, -1, false},
        {2, true, 1, 1, false},
    };
    for (const SelectPins& pins : kSelects) {
        for (const Case& c : cases) {
            SCOPED_TRACE(pins.id);
            SCOPED_TRACE(c.index);
            ComponentBench& bench = Bench(c.runMode);
            CInst* select = bench.CreateAsLoaded(pins.id);
            if (c.linked) bench.Feed(select, pins.indexInput, ConnectorType::Int)->intValue = c.index;
            TriggerRecorder* fired = bench.Watch(select, {pins.boundOutput, pins.failOutput});
            bench.RunPendingInits();
            EXPECT_EQ(bench.PullInt(select, pins.boundOutput), c.bound);
            // CountAt takes the position in the watched list, not the output number, so 0 is the
            // bound output and 1 the fail output for both kinds of select.
            EXPECT_EQ(fired->CountAt(0), 1);
            EXPECT_EQ(fired->CountAt(1), c.fails ? 1 : 0);
            m_bench.reset();
        }
    }
}

// Entry 0 outside the plug-in is the computer keyboard: bound, nothing opened.
TEST_F(MidiDevices, IndexZeroBindsThePseudoDeviceOutsideThePlugin) {
    struct Case {
        int runMode;
        std::set<int> opened;
    };
    // In mode 2 the table has no entry ahead of the devices, so index 0 is the backend's first
    // input and is really opened.
    const Case cases[] = {{0, {}}, {1, {}}, {2, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runMode);
        ComponentBench& bench = Bench(c.runMode);
        auto* select = bench.Create<CInstMidiInSelect>(kInSelect);
        bench.Feed(select, 0, ConnectorType::Int)->intValue = 0;
        // The source got its value after it was linked, so a trigger on the index input makes the
        // select read it.
        select->L2R_TriggerId(bench.NewTriggerId(), 0);
        EXPECT_EQ(select->GetBoundIndex(), 0);
        EXPECT_EQ(m_backend->OpenInputs(), c.opened);
        m_bench.reset();
    }
}

TEST_F(MidiDevices, ASecondSelectOfOneDeviceFails) {
    for (const SelectPins& pins : kSelects) {
        SCOPED_TRACE(pins.id);
        ComponentBench& bench = Bench(2);
        CInst* first = bench.Create(pins.id);
        CInst* second = bench.Create(pins.id);
        TriggerRecorder* fired = bench.Watch(second, {pins.boundOutput, pins.failOutput});
        // Order decides the winner: the first select takes device 1, and the second finds it
        // taken, reports -1 and fires its fail output after its bound output.
        for (CInst* select : {first, second}) {
            bench.Feed(select, pins.indexInput, ConnectorType::Int)->intValue = 1;
            select->L2R_TriggerId(bench.NewTriggerId(), pins.indexInput);
        }
        EXPECT_EQ(bench.PullInt(first, pins.boundOutput), 1);
        EXPECT_EQ(bench.PullInt(second, pins.boundOutput), -1);
        ASSERT_EQ(fired->arrivals.size(), 2u);
        EXPECT_EQ(fired->Pins(), (std::vector<int>{0, 1}));
        EXPECT_EQ(fired->arrivals[0].id, fired->arrivals[1].id) << "one id serves both triggers";
        m_bench.reset();
    }
}

TEST_F(MidiDevices, StoredSelectDataSkipsTwelveBytesOnlyFromVersion13To146) {
    struct Case {
        short version;
        size_t stored;
        bool loads;
        uint64_t left;
    };
    // Inside the version range 12 bytes are consumed, so 14 stored bytes leave 2. Versions 12 and
    // 147 lie just outside it and leave their data untouched. With 11 bytes or none the skip runs
    // past the end and the load throws.
    const Case cases[] = {
        {100, 12, true, 0},
        {13, 14, true, 2},
        {146, 12, true, 0},
        {147, 12, true, 12},
        {12, 4, true, 4},
        {100, 11, false, 0},
        {100, 0, false, 0},
    };
    for (int id : {kInSelect, kOutSelect}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(id);
            SCOPED_TRACE(c.version);
            SCOPED_TRACE(c.stored);
            ComponentBench& bench = Bench(2);
            const std::vector<uint8_t> bytes(c.stored, 0x5A);
            // A start value that no case expects, so a load that failed to report the remainder
            // would show up.
            uint64_t left = 99;
            CInst* loaded = nullptr;
            bool threw = false;
            try {
                loaded = bench.LoadData(id, bytes, c.version, &left);
            } catch (const CException&) {
                threw = true;
            }
            EXPECT_EQ(threw, !c.loads);
            EXPECT_EQ(loaded != nullptr, c.loads);
            if (c.loads) {
                EXPECT_EQ(left, c.left);
            }
            if (loaded != nullptr) {
                // Whatever was skipped on loading is not written back; a select saves no data of
                // its own.
                EXPECT_TRUE(bench.SaveData(loaded).empty());
            }
            m_bench.reset();
        }
    }
}

TEST_F(MidiDevices, InputArrivesAsTimedEventsWithSysexInPieces) {
    ComponentBench& bench = Bench(2);
    auto* select = bench.Create<CInstMidiInSelect>(kInSelect);
    MidiRecorder* out = bench.WatchMidi(select);
    select->SelectDevice(1);
    m_backend->InjectBytes(1, {0x90, 0x3C, 0x00, 0xB0, 0x07, 0x64});
    m_backend->InjectBytes(1, SysexBytes(3000));
    // The select holds device 1, so bytes on device 0 must not reach it. The expected total is 5:
    // two short messages and three pieces of 1000 bytes.
    m_backend->InjectBytes(0, {0x90, 1, 1});
    // Input is queued as timed events, so the recorder is read after the clock has moved.
    bench.Advance(10);
    ASSERT_EQ(out->arrivals.size(), 5u);
    EXPECT_EQ(out->Texts()[0], "90 3C 00");
    EXPECT_EQ(out->Texts()[1], "B0 07 64");
    for (size_t i = 2; i < 5; ++i) EXPECT_EQ(out->arrivals[i].message.sysexLength, 1000u);
    // The F0 at the start of the first piece and the F7 at the end of the last show that the
    // pieces arrive in order.
    EXPECT_EQ(out->arrivals[2].message.sysexData[0], 0xF0);
    EXPECT_EQ(out->arrivals[4].message.sysexData[999], 0xF7);
}

// ---------------------------------------------------------------------------
// Selectors

TEST_F(MidiDevices, SelectorsShowNoDevicesAndRefuseTakenOnes) {
    for (int id : {kInputSelector, kOutputSelector}) {
        SCOPED_TRACE(id);
        // A backend without devices comes first; the fixture's own is put back further down, after
        // the bench that used the empty one is gone.
        SetMidiBackend(std::make_shared<FakeMidiBackend>());
        ComponentBench& empty = Bench(2);
        auto* none = empty.Create<CInstOptionSelector>(id);
        EXPECT_EQ(none->GetOptionCount(), 0);
        EXPECT_EQ(none->GetEmptyListText(), "<no devices>");
        m_bench.reset();

        SetMidiBackend(m_backend);
        ComponentBench& bench = Bench(2);
        auto* selector = bench.Create<CInstOptionSelector>(id);
        EXPECT_EQ(selector->GetOptions(), (std::vector<CString>{id == kInputSelector ? "In A" : "Out A",
                                                                id == kInputSelector ? "In B" : "Out B"}));
        if (id == kInputSelector)
            bench.Create<CInstMidiInSelect>(kInSelect)->SelectDevice(1);
        else
            bench.Create<CInstMidiOutSelect>(kOutSelect)->SelectDevice(1);
        // Device 1 belongs to the select made just above, so the toggle is refused. Device 0 is
        // free and can be switched on and off again.
        selector->ToggleOption(1);
        EXPECT_FALSE(selector->IsOptionSelected(1));
        selector->ToggleOption(0);
        EXPECT_TRUE(selector->IsOptionSelected(0));
        selector->ToggleOption(0);
        EXPECT_FALSE(selector->IsOptionSelected(0));
        // Each of these two checks matters for one kind of selector; the id comparison makes it
        // pass for the other. Together they show that deselecting gives the device back.
        EXPECT_TRUE(bench.Engine().IsMidiInputFree(0) || id == kOutputSelector);
        EXPECT_TRUE(bench.Engine().IsMidiOutputFree(0) || id == kInputSelector);
        m_bench.reset();
    }
}

TEST_F(MidiDevices, AnOutputSelectorSendsToEverySelectedDevice) {
    ComponentBench& bench = Bench(0);
    auto* selector = bench.Create<CInstMidiOutputSelector>(kOutputSelector);
    BenchSource* midi = bench.Feed(selector, 0, ConnectorType::Midi);
    selector->ToggleOption(1);
    selector->ToggleOption(0);
    midi->SendMidiNow(Wire(0x91, 60, 100));
    midi->SendMidiNow(Sysex({0xF0, 0x01, 0xF7}));
    const std::vector<FakeMidiBackend::Sent> sent = m_backend->SentMessages();
    ASSERT_EQ(sent.size(), 4u);
    // Device 1 was chosen first, yet sends go out by device index, and one message reaches both
    // devices before the next is sent.
    const int devices[] = {0, 1, 0, 1};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sent[i].device, devices[i]);
    EXPECT_EQ(sent[1].packed, 0x643C91u);
    EXPECT_EQ(sent[3].sysex, (std::vector<uint8_t>{0xF0, 0x01, 0xF7}));
}

TEST_F(MidiDevices, AnOutSelectSendsToItsDeviceOnly) {
    ComponentBench& bench = Bench(0);
    auto* select = bench.Create<CInstMidiOutSelect>(kOutSelect);
    BenchSource* midi = bench.Feed(select, 0, ConnectorType::Midi);
    // No device is bound yet, so this message is dropped. The next one has other data bytes, which
    // shows which of the two was sent.
    midi->SendMidiNow(Wire(0x90, 1, 1));
    select->SelectDevice(1);
    midi->SendMidiNow(Wire(0x90, 2, 2));
    const std::vector<FakeMidiBackend::Sent> sent = m_backend->SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].device, 1);
    EXPECT_EQ(sent[0].packed, 0x020290u);
}

// ---------------------------------------------------------------------------
// A component deleted while its device delivers

// Its own part is destroyed first: a call that outlived the wait for it
// would write into the freed record.
class SlowSelect : public CInstMidiInSelect {
public:
    SlowSelect(short id, CSynth* synth, CInstCustom* parent, short x, short y)
        : CInstMidiInSelect(id, synth, parent, x, y) {
        received.reserve(1024);
    }
    void OnMidiInput(const MidiMessage& message) override {
        // Raised before the sleep, so the test can start the deletion while this call is still
        // inside its 30 ms wait.
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        CInstMidiInSelect::OnMidiInput(message);
        received.push_back(message.GetPacked());
    }
    // Static, so the test can poll it without touching the component. It keeps its value between
    // runs, which is why the test lowers it before the driver starts.
    static inline std::atomic<bool> entered{false};
    std::vector<uint32_t> received;
};

TEST_F(MidiDevices, DeletingAComponentWaitsForItsDeliveryUnderWay) {
    ComponentBench& bench = Bench(2);
    auto* select = new SlowSelect(kInSelect, &bench.Engine(), &bench.Root(), 0, 0);
    bench.Root().GetContents().AddInst(select);
    select->SelectDevice(0);
    ASSERT_EQ(select->GetBoundIndex(), 0);
    SlowSelect::entered = false;
    std::atomic<bool> stop{false};
    std::thread driver([&] {
        while (!stop) m_backend->Inject(0, 0x403C90);
    });
    while (!SlowSelect::entered) std::this_thread::yield();
    // The driver keeps injecting during and after the deletion, because stop is set later. Delete
    // has to wait for a call already inside OnMidiInput, and later input must find no receiver.
    bench.Delete(select);
    stop = true;
    driver.join();
    // The deleted select has also given its device back to the engine.
    EXPECT_TRUE(bench.Engine().IsMidiInputFree(0));
}

}  // namespace
