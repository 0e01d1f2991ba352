/*
 * Drives a CSynth against a fake MIDI backend and checks which table entry, device and listener a
 * message passes through. The fixture installs the backend, then Start stores the run mode and
 * builds the engine, whose tables depend on both. Listeners attach by table entry, while the
 * backend counts devices: where entry 0 is the PC keyboard or the hosting side, device n sits at
 * entry n + 1. The listeners record what they are told, and the tests compare those records with
 * the backend's open devices and sent messages. The engine has to go before the backend is taken
 * away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "engine/EngineListeners.h"
#include "engine/Synth.h"
#include "platform/midi/FakeMidiBackend.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "support/ProcessState.h"
#include "tests/engine/StreamDoubles.h"

namespace {

using doubles::Log;

// Keeps what the engine tells an input listener, in order of arrival, so that a test can compare
// whole sequences and notice extra calls as well as missing ones.
class InputListener : public IMidiInputListener {
public:
    explicit InputListener(CSynth* engine) : IMidiInputListener(engine) {}
    void OnMidiInput(const MidiMessage& message) override {
        received.push_back(message.GetPacked());
        // Read inside the callback because the raised value holds only during delivery. The field
        // starts at -1, so a listener that was never called cannot be mistaken for one that saw 0.
        navigatorUpdatesSeen = EffectiveNavigatorUpdates();
    }
    void OnDevicesChanged() override { ++devicesChanged; }
    void SelectDevice(int32_t index) override { selected.push_back(index); }
    void ReleaseDevice(int32_t index, intptr_t argument) override {
        released.push_back(index);
        arguments.push_back(argument);
    }

    std::vector<uint32_t> received;
    std::vector<int32_t> selected;
    std::vector<intptr_t> arguments;
    std::vector<int32_t> released;
    int devicesChanged = 0;
    int navigatorUpdatesSeen = -1;
};

class OutputListener : public IMidiOutputListener {
public:
    explicit OutputListener(CSynth* engine) : IMidiOutputListener(engine) {}
    void ReleaseDevice(int32_t index) override { released.push_back(index); }
    std::vector<int32_t> released;
};

// Counts audio resets from the receiving end: the engine calls DeleteSoundProcesses on a
// subscribed start point when it resets.
class ResetCounter : public IPolyStreamStartPoint {
public:
    explicit ResetCounter(CSynth* engine) : IPolyStreamStartPoint(engine) {}
    void DeleteSoundProcesses() override { ++resets; }
    int resets = 0;
};

// The status goes in the lowest byte, then data1, then data2: Packed(0x91, 60, 100) is 0x643C91.
// The bytes are promoted to int before they are shifted, so no bits are lost.
uint32_t Packed(uint8_t status, uint8_t data1, uint8_t data2) { return status | data1 << 8 | data2 << 16; }

class MidiRouting : public ::testing::Test {
protected:
    void SetUp() override {
        doubles::RegisterStreamDoubles();
        Log().clear();
        // The backend has to be in place before Start, because the engine's tables list its
        // devices. The third input has an empty name on purpose, to give the tables an unusable
        // entry.
        m_backend = std::make_shared<FakeMidiBackend>();
        m_backend->inNames = {"In A", "In B", ""};
        m_backend->outNames = {"Out A", "Out B"};
        SetMidiBackend(m_backend);
    }
    void TearDown() override {
        // The engine goes first, while the backend is still installed, because its teardown closes
        // the devices it holds.
        m_engine.reset();
        SetMidiBackend(nullptr);
        ResetProcessState();
    }
    // The run mode is stored before the engine is built, since the tables follow it. The
    // assignment would build a new engine before destroying an old one, so tests that start
    // several reset m_engine in between. The returned reference ends with that reset.
    CSynth& Start(int runMode) {
        RunMode.store(runMode);
        m_engine = std::make_unique<CSynth>();
        return *m_engine;
    }

    ManualMode m_manual;
    std::shared_ptr<FakeMidiBackend> m_backend;
    std::unique_ptr<CSynth> m_engine;
};

TEST_F(MidiRouting, TablesFollowTheRunMode) {
    struct Case {
        int runMode;
        int inCount;
        int outCount;
        const char* inFirst;
        const char* outFirst;
    };
    // The backend has three inputs and two outputs. Run modes 0 and 1 put the keyboard in front of
    // the inputs, giving 3 + 1 = 4; run mode 2 adds nothing; run modes 3 and 4 put the hosting
    // side in front of both tables, giving 4 and 3.
    const Case cases[] = {
        {0, 4, 2, "PC Keyboard", "Out A"},
        {1, 4, 2, "PC Keyboard", "Out A"},
        {2, 3, 2, "In A", "Out A"},
        {3, 4, 3, "FL Studio", "FL Studio"},
        {4, 4, 3, "FL Studio", "FL Studio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runMode);
        CSynth& engine = Start(c.runMode);
        EXPECT_EQ(engine.m_midiInCount, c.inCount);
        EXPECT_EQ(engine.m_midiOutCount, c.outCount);
        CStringArray names;
        engine.GetMidiInDeviceNames(names);
        ASSERT_EQ(names.GetSize(), c.inCount);
        EXPECT_STREQ(names[0], c.inFirst);
        // A device without a name is not usable.
        EXPECT_STREQ(names[c.inCount - 1], "<not available>");
        engine.GetMidiOutDeviceNames(names);
        EXPECT_STREQ(names[0], c.outFirst);
        m_engine.reset();
    }
}

TEST_F(MidiRouting, ManyDevicesKeep101Entries) {
    // With the keyboard in front, 150 devices would need 151 entries. The count has to stop at the
    // table size, and entry 100 must still hold a device's name.
    m_backend->inNames.assign(150, "Device");
    CSynth& engine = Start(0);
    EXPECT_EQ(engine.m_midiInCount, CSynth::kMidiTableSize);
    EXPECT_STREQ(engine.m_midiIn[100].name, "Device");
}

TEST_F(MidiRouting, AllSoundOffResetsOnceUntilAllowed) {
    CSynth& engine = Start(2);
    engine.AddHostAudioOutput(0);
    ResetCounter startPoint(&engine);
    startPoint.Subscribe();
    const MidiMessage allSoundOff(0xB0, 5, 120, 0);
    engine.ReceiveHostMidi(allSoundOff);
    // The first message resets and also shuts the way for further resets, so the repeat below
    // changes nothing until AllowAudioReset is called.
    EXPECT_EQ(startPoint.resets, 1);
    // SetUp cleared the log, so this is the whole of one restart: data is initialised before code.
    EXPECT_EQ(Log(), (std::vector<std::string>{"init data 1", "init code"}));
    engine.ReceiveHostMidi(allSoundOff);
    m_backend->Inject(0, Packed(0xB4, 120, 0));
    EXPECT_EQ(startPoint.resets, 1);
    engine.AllowAudioReset();
    // Whatever its value.
    engine.ReceiveHostMidi(MidiMessage(0xB0, 1, 120, 64));
    EXPECT_EQ(startPoint.resets, 2);
    // The engine lives until TearDown, longer than this local, so the start point is taken off its
    // list here.
    startPoint.Unsubscribe();
}

TEST_F(MidiRouting, KeyboardEntryOpensNoDeviceOutsideRunMode2) {
    {
        CSynth& engine = Start(0);
        InputListener listener(&engine);
        EXPECT_TRUE(engine.AttachMidiInput(0, &listener));
        // In run mode 0 entry 0 is the computer's keyboard: attaching succeeds and notes the
        // listener without opening anything on the backend.
        EXPECT_EQ(m_backend->InOpenCalls(), 0);
        EXPECT_TRUE(engine.HasKeyboardListener());
        m_engine.reset();
    }
    CSynth& engine = Start(2);
    InputListener listener(&engine);
    EXPECT_TRUE(engine.AttachMidiInput(0, &listener));
    // Run mode 2 has no keyboard entry, so entry 0 is device 0 itself and attaching to it opens
    // that device.
    EXPECT_EQ(m_backend->OpenInputs(), std::set<int>{0});
    EXPECT_FALSE(engine.HasKeyboardListener());
}

TEST_F(MidiRouting, ATakenEntryRefusesOthersAndTakesItsListenerAgain) {
    CSynth& engine = Start(0);
    InputListener first(&engine), second(&engine);
    first.Subscribe();
    EXPECT_TRUE(engine.AttachMidiInput(1, &first));
    EXPECT_EQ(first.devicesChanged, 1);
    EXPECT_FALSE(engine.IsMidiInputFree(1));
    EXPECT_FALSE(engine.AttachMidiInput(1, &second));
    // Attaching the holder again succeeds but does not open the device a second time, as the count
    // of one open call shows.
    EXPECT_TRUE(engine.AttachMidiInput(1, &first));
    EXPECT_EQ(m_backend->InOpenCalls(), 1);
    // Outside the table, and the nameless device.
    EXPECT_FALSE(engine.AttachMidiInput(4, &second));
    EXPECT_FALSE(engine.AttachMidiInput(-1, &second));
    EXPECT_FALSE(engine.AttachMidiInput(3, &second));
    // Only the holder can give an entry back; a detach by another listener is refused and leaves
    // the entry taken.
    EXPECT_FALSE(engine.DetachMidiInput(1, &second));
    EXPECT_TRUE(engine.DetachMidiInput(1, &first));
    EXPECT_TRUE(engine.IsMidiInputFree(1));
    EXPECT_TRUE(engine.AttachMidiInput(1, &first));
    EXPECT_TRUE(engine.AttachMidiInput(2, &first));
    // One call frees both entries that the listener holds. The second call returns false because
    // nothing of it is left.
    EXPECT_TRUE(engine.RemoveMidiInputListener(&first));
    EXPECT_FALSE(engine.RemoveMidiInputListener(&first));
    EXPECT_TRUE(engine.IsMidiInputFree(1) && engine.IsMidiInputFree(2));
    first.Unsubscribe();
}

TEST_F(MidiRouting, DeviceMessagesReachTheirEntryWithTheNavigatorHeld) {
    // Set to 0 so that the 2 seen during delivery can only come from the engine's hold and not
    // from the preference.
    GetPreferences().m_navigatorUpdates = 0;
    CSynth& engine = Start(0);
    InputListener listener(&engine);
    ASSERT_TRUE(engine.AttachMidiInput(2, &listener));
    // Device 1 is entry 2, where the listener is. Device 0 is entry 1, which has no listener, so
    // its message must not turn up.
    m_backend->Inject(1, Packed(0x91, 60, 100));
    m_backend->Inject(0, Packed(0x91, 61, 100));
    EXPECT_EQ(listener.received, std::vector<uint32_t>{Packed(0x91, 60, 100)});
    EXPECT_EQ(listener.navigatorUpdatesSeen, 2);
    // The preference itself is never written.
    EXPECT_EQ(GetPreferences().m_navigatorUpdates, 0);
    EXPECT_EQ(EffectiveNavigatorUpdates(), 0);
    EXPECT_EQ(MidiDeliveryFlag.load(), 0);
}

TEST_F(MidiRouting, HoldingAKeyPlaysOneNote) {
    CSynth& engine = Start(0);
    InputListener listener(&engine);
    ASSERT_TRUE(engine.AttachMidiInput(0, &listener));
    const uint8_t channel = GetPreferences().m_keyboardMidiChannel;
    // The first call passes 0 and the others 1 to 4, as a held key does. Only the first may play,
    // or a held key would strike its note again and again.
    for (int repeat = 0; repeat < 5; ++repeat) engine.KeyDown('Q', repeat, 0);
    engine.KeyUp('Q', 1, 0);
    // The key is already up, so a second release sends no further note off.
    engine.KeyUp('Q', 1, 0);
    EXPECT_EQ(listener.received, (std::vector<uint32_t>{MidiMessage(0x90, channel, 60, 127).GetPacked(),
                                                        MidiMessage(0x80, channel, 60, 127).GetPacked()}));
    // The lowest and highest keys of the map, and keys that play nothing.
    listener.received.clear();
    for (int key : {'Z', 'I', '1', 'P', ' '}) {
        engine.KeyDown(key, 0, 0);
        engine.KeyUp(key, 0, 0);
    }
    EXPECT_EQ(listener.received, (std::vector<uint32_t>{
                                     MidiMessage(0x90, channel, 48, 127).GetPacked(),
                                     MidiMessage(0x80, channel, 48, 127).GetPacked(),
                                     MidiMessage(0x90, channel, 72, 127).GetPacked(),
                                     MidiMessage(0x80, channel, 72, 127).GetPacked(),
                                 }));
}

TEST_F(MidiRouting, FailedReopensAreReported) {
    CSynth& engine = Start(0);
    InputListener input(&engine);
    OutputListener output(&engine);
    ASSERT_TRUE(engine.AttachMidiInput(2, &input));
    ASSERT_TRUE(engine.AttachMidiOutput(1, &output));
    // The devices went away and cannot be opened again.
    DetachMidiInReceiver(&engine);
    CloseMidiOutDevice(1);
    // Both sides use device 1: the input is held through entry 2, after the keyboard, and the
    // output through entry 1, since outputs have no extra entry in run mode 0. One failing number
    // therefore fails both reopens, and the listeners are told their table entries.
    m_backend->failingOpens = {1};
    engine.ReattachMidiDevices();
    EXPECT_EQ(input.released, std::vector<int32_t>{2});
    EXPECT_EQ(output.released, std::vector<int32_t>{1});
}

TEST_F(MidiRouting, SendingReportsTheDevicesResult) {
    CSynth& engine = Start(0);
    const MidiMessage note(0x90, 1, 60, 100);
    EXPECT_FALSE(engine.SendMidiOut(-1, note));
    // A device that is not open takes nothing.
    EXPECT_FALSE(engine.SendMidiOut(1, note));
    // Opened directly, with no listener attached: sending needs only an open device. The test
    // therefore also closes it itself.
    ASSERT_TRUE(OpenMidiOutDevice(1));
    EXPECT_TRUE(engine.SendMidiOut(1, note));
    m_backend->failSends = true;
    {
        // The audio thread sends too: a refusal is a log line, never a box.
        DiagnosticsCapture capture;
        EXPECT_FALSE(engine.SendMidiOut(1, note));
        ASSERT_EQ(capture.Records().size(), 1u);
        EXPECT_EQ(capture.Records()[0].kind, DiagnosticsRecord::Kind::DebugOutput);
        EXPECT_NE(capture.Records()[0].text.find("did not take"), std::string::npos);
    }
    // Two sends reached the open device, but only the one it accepted is kept.
    ASSERT_EQ(m_backend->SentMessages().size(), 1u);
    EXPECT_EQ(m_backend->SentMessages()[0].device, 1);
    CloseMidiOutDevice(1);
}

struct HostedCall {
    int code;
    uint32_t packed;
};

// The context is the test's own vector. The argument is read as a message only for code 1, and its
// packed value is copied at once, so no pointer to the message is kept after the call.
intptr_t RecordHostedMidi(void* context, int code, intptr_t argument) {
    auto* calls = static_cast<std::vector<HostedCall>*>(context);
    calls->push_back({code, code == 1 ? reinterpret_cast<const MidiMessage*>(argument)->GetPacked() : 0});
    return 0;
}

TEST_F(MidiRouting, HostedRunModesSendEntry0ToTheHostingSide) {
    for (int runMode : {3, 4}) {
        SCOPED_TRACE(runMode);
        CSynth& engine = Start(runMode);
        const MidiMessage note(0x90, 1, 60, 100);
        // Until a callback is set, entry 0 has nobody to send to and the send fails.
        EXPECT_FALSE(engine.SendMidiOut(0, note));
        std::vector<HostedCall> calls;
        engine.m_hostedCallback = RecordHostedMidi;
        engine.m_hostedContext = &calls;
        // The recorder returns 0 and the send still counts as done, so the callback's result does
        // not decide it.
        EXPECT_TRUE(engine.SendMidiOut(0, note));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].code, 1);
        EXPECT_EQ(calls[0].packed, note.GetPacked());
        // Other entries are the devices, one down.
        ASSERT_TRUE(OpenMidiOutDevice(1));
        EXPECT_TRUE(engine.SendMidiOut(2, note));
        EXPECT_EQ(m_backend->SentMessages().back().device, 1);
        CloseMidiOutDevice(1);
        OutputListener output(&engine);
        EXPECT_TRUE(engine.AttachMidiOutput(0, &output));
        // Attaching a listener to the hosting side's entry succeeds without opening a device.
        EXPECT_TRUE(m_backend->OpenOutputs().empty());
        // The engine holds a pointer to calls, so it goes before that local does and before the
        // next Start.
        m_engine.reset();
    }
}

TEST_F(MidiRouting, TeardownClosesTheDevicesOfItsLastReceiver) {
    CSynth& engine = Start(0);
    auto other = std::make_unique<CSynth>();
    InputListener input(&engine), otherInput(other.get());
    OutputListener output(&engine);
    ASSERT_TRUE(engine.AttachMidiInput(1, &input));
    ASSERT_TRUE(other->AttachMidiInput(1, &otherInput));
    ASSERT_TRUE(engine.AttachMidiOutput(0, &output));
    m_engine.reset();
    // Both engines listen to device 0 through their entry 1, so it stays open for the other one.
    // The output had no other user and is closed.
    EXPECT_EQ(m_backend->OpenInputs(), std::set<int>{0});
    EXPECT_TRUE(m_backend->OpenOutputs().empty());
    other.reset();
    EXPECT_TRUE(m_backend->OpenInputs().empty());
}

// A device thread keeps delivering while the engine goes: detaching waits
// out the callback in flight and none starts afterwards (ASan watches).
TEST_F(MidiRouting, DeviceCallbacksNeverReachADyingEngine) {
    CSynth& engine = Start(0);
    InputListener input(&engine);
    ASSERT_TRUE(engine.AttachMidiInput(1, &input));
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    std::thread device([&] {
        while (!stop.load()) {
            m_backend->Inject(0, Packed(0x90, 60, 1));
            // Counts injections, whether or not anyone received them, so it keeps rising after the
            // engine has gone.
            delivered.fetch_add(1);
        }
    });
    while (delivered.load() < 100) std::this_thread::yield();
    // Runs while the device thread is still injecting, so a callback may be under way at this very
    // moment.
    m_engine.reset();
    const size_t received = input.received.size();
    // Gives the device thread time for more injections; one that still got through would raise the
    // count compared below.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.store(true);
    device.join();
    EXPECT_EQ(input.received.size(), received);
    // Guards against an empty success: with nothing received, the equal counts would prove
    // nothing.
    EXPECT_GT(received, 0u);
}

// An instance in the module tree that is a MIDI input listener as well, carrying the selector's
// primitive id, so that the engine can find it by searching the modules.
class Selector : public CInst, public InputListener {
public:
    Selector(CSynth* engine, CInstCustom* parent)
        : CInst(CSynth::kMidiInputSelectorPrimitiveId, engine, parent, 0, 0), InputListener(engine) {}
};

TEST_F(MidiRouting, TheKeyboardIsOfferedToItsListenerOrTheFirstSelector) {
    CSynth& engine = Start(0);
    CInstCustom* top = engine.GetTopModule();
    auto* inner = new CInstCustom(1, &engine, top, 0, 0);
    top->GetContents().AddInst(inner);
    auto* deep = new Selector(&engine, inner);
    inner->GetContents().AddInst(deep);
    auto* later = new Selector(&engine, top);
    top->GetContents().AddInst(later);
    // Nobody holds entry 0, so the engine searches the modules. The search goes down into inner,
    // which was added first, before it reaches later, so the deeper selector is asked to take
    // entry 0.
    engine.OfferKeyboard(7);
    EXPECT_EQ(deep->selected, std::vector<int32_t>{0});
    EXPECT_TRUE(later->selected.empty());
    InputListener keyboard(&engine);
    ASSERT_TRUE(engine.AttachMidiInput(0, &keyboard));
    engine.OfferKeyboard(7);
    // Once entry 0 has a listener, the offer goes to it as a release that carries the argument,
    // and no selector is asked again.
    EXPECT_EQ(keyboard.arguments, std::vector<intptr_t>{7});
    EXPECT_EQ(deep->selected.size(), 1u);
}

}  // namespace
