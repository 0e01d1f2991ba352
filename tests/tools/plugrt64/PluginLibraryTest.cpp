/*
 * Exercises the plug-in from two sides: as an object built inside the test, whose block splitting
 * is written to a trace, and as a shared library that is packed, opened with dlopen and driven
 * through its AEffect. Both get a plug-in file from PluginBuilder and PackPlugin, and both are
 * answered by TestHostCallback. That callback reads CurrentTestHost without checking it, so a test
 * sets the pointer before it starts a plug-in and clears it only after the last one is closed.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "engine/MidiMessage.h"
#include "platform/win/RunLoop.h"
#include "plugin/PluginEntry.h"
#include "plugin/VstSynth.h"
#include "support/PluginRuntime.h"
#include "support/ProcessState.h"
#include "tools/plugrt64/PluginFixture.h"

namespace {

// Watches how a block is split and when host MIDI reaches the engine.
class SpySynth : public VstSynth {
public:
    using VstSynth::VstSynth;
    std::string trace;
    // Every block through RenderSpan, the seam watched here.
    const bool watching = (WatchSpans(), true);

protected:
    // The span is written down before the base class renders it, so the trace shows the order of
    // the calls. The last frame is inclusive: first 100 with count 200 gives "r100-299".
    void RenderSpan(float** inputs, float** outputs, int32_t first, int32_t count, bool replacing) override {
        trace += " r" + std::to_string(first) + "-" + std::to_string(first + count - 1);
        VstSynth::RenderSpan(inputs, outputs, first, count, replacing);
    }
    void DeliverHostMidi(const VstMidiEvent& event) override {
        trace += " n" + std::to_string(event.midiData[1]);
        VstSynth::DeliverHostMidi(event);
    }
};

// Event list that the plug-in reads as a VstEvents. The first three members therefore have to keep
// their order and types; the storage behind them is only reached through the pointers. Those
// pointers lead into the object itself, so a copy would still refer to the original's events.
// There is room for eight events, of which one may be system-exclusive, and the list must outlive
// the call it is passed to.
struct EventList {
    int32_t numEvents = 0;
    intptr_t reserved = 0;
    VstEvent* events[8] = {};
    VstMidiEvent midi[8] = {};
    VstMidiSysexEvent sysex{};

    void AddNote(int32_t delta, char note) {
        VstMidiEvent& event = midi[numEvents];
        event = VstMidiEvent{};
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = delta;
        event.midiData[0] = static_cast<char>(0x90);
        event.midiData[1] = note;
        event.midiData[2] = 100;
        events[numEvents] = reinterpret_cast<VstEvent*>(&event);
        ++numEvents;
    }
    void AddSysex(int32_t delta) {
        sysex.type = kVstSysExType;
        sysex.byteSize = sizeof sysex;
        sysex.deltaFrames = delta;
        events[numEvents++] = reinterpret_cast<VstEvent*>(&sysex);
    }
    VstEvents* Get() { return reinterpret_cast<VstEvents*>(this); }
};

class PluginObjectTest : public ::testing::Test {
protected:
    // The order matters: the host has to be in place before the object is made, because its
    // constructor is given the callback, and the packed file has to be named before
    // LoadAppendedArchive reads it. Block size and resume come last, as they need the finished
    // object.
    void SetUp() override {
        CurrentTestHost = &m_host;
        WriteFileBytes(m_folder.Path("runtime.bin"), Bytes{'r', 'u', 'n'});
        const std::string path = PackPlugin(m_folder, m_folder.Path("runtime.bin").string(),
                                            {{"main.tks", PluginBuilder(PluginShape{}).Stream()}});
        SetPluginLibraryPath(path.c_str());
        RunMode.store(2);
        LoadAppendedArchive();
        m_synth = std::make_unique<SpySynth>(&TestHostCallback, 0, 1);
        m_synth->setBlockSize(512);
        m_synth->resume();
        for (auto& channel : m_buffers)
            channel.assign(512, 0.0f);
        // Pointers are taken once the buffers have their full size, since a later resize could
        // move the samples. Entries 0 and 1 serve as the inputs, 2 and 3 as the outputs.
        for (size_t i = 0; i < m_buffers.size(); ++i)
            m_pointers[i] = m_buffers[i].data();
    }
    // The object goes first, while CurrentTestHost is still set, so that a host call made during
    // its destruction finds something to answer it.
    void TearDown() override {
        m_synth.reset();
        ResetPluginStartupForTests();
        CurrentTestHost = nullptr;
        ResetProcessState();
    }
    // Hands over the events, then renders one block. Whatever stands left of the "|" in the
    // returned trace happened inside processEvents, whatever stands right of it during rendering.
    // Frames must not exceed 512, the size of the buffers.
    std::string Block(EventList* events, int32_t frames = 512) {
        m_synth->trace.clear();
        if (events != nullptr)
            m_synth->processEvents(events->Get());
        m_synth->trace += " |";
        m_synth->processReplacing(m_pointers.data(), m_pointers.data() + 2, frames);
        return m_synth->trace;
    }

    ManualMode m_manual;
    TemporaryFolder m_folder;
    TestHost m_host;
    std::unique_ptr<SpySynth> m_synth;
    std::array<std::vector<float>, 4> m_buffers;
    std::array<float*, 4> m_pointers{};
};

TEST_F(PluginObjectTest, BlocksSplitAtTheEventDeltas) {
    EventList two;
    two.AddNote(100, 61);
    two.AddNote(300, 62);
    EXPECT_EQ(Block(&two), " | r0-99 n61 r100-299 n62 r300-511");

    EventList late;
    late.AddNote(600, 63);
    late.AddNote(700, 64);
    EXPECT_EQ(Block(&late), " | r0-511");
    // The events were passed with the block before; 600 and 700 less its 512 frames leave 88 and
    // 188.
    EXPECT_EQ(Block(nullptr), " | r0-87 n63 r88-187 n64 r188-511");

    // Delta 0 or less acts at once; system-exclusive events are ignored.
    EventList now;
    now.AddNote(0, 65);
    now.AddNote(-5, 66);
    now.AddSysex(10);
    // Both notes are delivered in list order before rendering starts, and the system-exclusive
    // event at 10 causes no split.
    EXPECT_EQ(Block(&now), " n65 n66 | r0-511");
}

TEST_F(PluginObjectTest, MidiForTheHostGoesOutAtTheEndOfEachBlock) {
    const MidiMessage noteOn(0x90, 2, 60, 100);
    const MidiMessage control(0xB0, 0, 7, 64);
    // The engine's notification only queues the message; the host sees it when the next block is
    // rendered. Channel 2 comes out as status 0x91, while channel 0 leaves 0xB0 unchanged.
    VstSynth::OnEngineNotify(m_synth.get(), 1, reinterpret_cast<intptr_t>(&noteOn));
    VstSynth::OnEngineNotify(m_synth.get(), 1, reinterpret_cast<intptr_t>(&control));
    EXPECT_TRUE(m_host.midiOut.empty());
    Block(nullptr);
    const std::vector<std::vector<uint8_t>> expected = {{0x91, 60, 100}, {0xB0, 7, 64}};
    EXPECT_EQ(m_host.midiOut, expected);
    // A block without new messages adds nothing, which shows that the first one emptied the queue.
    Block(nullptr);
    EXPECT_EQ(m_host.midiOut.size(), 2u);

    // More than a block holds: the surplus is counted, the rest still goes out.
    for (size_t i = 0; i < VstSynth::kMidiOutCapacity + 3; ++i)
        VstSynth::OnEngineNotify(m_synth.get(), 1, reinterpret_cast<intptr_t>(&noteOn));
    Block(nullptr);
    EXPECT_EQ(m_host.midiOut.size(), 2u + VstSynth::kMidiOutCapacity);
    EXPECT_EQ(m_synth->DroppedMidiOut(), 3u);
}

TEST_F(PluginObjectTest, SetParameterWaitsForTheStreamLock) {
    std::promise<void> locked;
    std::promise<void> release;
    std::thread audio([&] {
        StreamLockGuard lock;
        locked.set_value();
        release.get_future().wait();
    });
    // Without this wait setParameter could run before the other thread holds the lock, and would
    // then return at once.
    locked.get_future().wait();
    auto done = std::async(std::launch::async, [&] { m_synth->setParameter(0, 0.5f); });
    // A timeout here means the call is still blocked. This has to remain an EXPECT: an ASSERT
    // would leave the function while the audio thread is still joinable, and destroying such a
    // thread ends the process.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.set_value();
    done.wait();
    audio.join();
    EXPECT_FLOAT_EQ(m_synth->getParameter(0), 0.5f);
}

// The built library, packed with a schematic, loaded the way a host loads it.
class PluginLibraryTest : public ::testing::Test {
protected:
    // The library itself is never changed: PackPlugin writes a copy with the schematic appended,
    // and that copy is what the tests open.
    const std::string m_runtime = PluginRuntime();
    TemporaryFolder m_folder;
};

TEST_F(PluginLibraryTest, ExportsOnlyTheTwoEntryPoints) {
    const std::string listing = m_folder.Path("symbols.txt").string();
    // The third column of nm's output is the symbol name. The whole listing is compared, so one
    // additional exported symbol is enough to fail.
    ASSERT_EQ(RunCommand("nm -D --defined-only " + m_runtime + " | awk '{print $3}' | sort > " + listing), 0);
    const Bytes bytes = ReadFileBytes(listing);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "VSTPluginMain\nmain\n");
}

TEST_F(PluginLibraryTest, LoadsRendersAndCloses) {
    TestHost host;
    CurrentTestHost = &host;
    PluginShape shape;
    shape.programNames = {"first", "second"};
    const std::string path = PackPlugin(m_folder, m_runtime, {{"main.tks", PluginBuilder(shape).Stream()}});
    ASSERT_FALSE(path.empty());
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = AEffect* (*)(audioMasterCallback);
    // Each name goes through a full life, from start to effClose, on the same library handle, so
    // the second round also shows that a start works after an earlier close.
    for (const char* name : {"VSTPluginMain", "main"}) {
        SCOPED_TRACE(name);
        auto entry = reinterpret_cast<Entry>(dlsym(library, name));
        ASSERT_NE(entry, nullptr);
        AEffect* effect = entry(&TestHostCallback);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->magic, kEffectMagic);
        EXPECT_EQ(effect->numInputs, 2);
        // The default shape has one mono and one stream output, which count alike here; its MIDI
        // input is not among the two audio inputs.
        EXPECT_EQ(effect->numOutputs, 2);
        EXPECT_EQ(effect->numPrograms, 2);
        auto dispatch = [&](int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
            return effect->dispatcher(effect, opcode, index, value, ptr, opt);
        };
        dispatch(effOpen);
        dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch(effSetBlockSize, 0, 512);
        dispatch(effMainsChanged, 0, 1);
        char text[64] = {};
        dispatch(effGetProgramNameIndexed, 1, 0, text);
        EXPECT_STREQ(text, "second");
        effect->setParameter(effect, 0, 0.3f);
        EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.3f);
        void* chunk = nullptr;
        const intptr_t size = dispatch(effGetChunk, 0, 0, &chunk);
        ASSERT_GT(size, 0);
        // The chunk is copied before it is handed back, so effSetChunk does not read from memory
        // that the plug-in may be rewriting.
        const Bytes saved(static_cast<uint8_t*>(chunk), static_cast<uint8_t*>(chunk) + size);
        EXPECT_EQ(dispatch(effSetChunk, 0, size, const_cast<uint8_t*>(saved.data())), 1);

        std::vector<float> buffers[4];
        float* pointers[4];
        for (int i = 0; i < 4; ++i) {
            buffers[i].assign(512, 1.0f);
            pointers[i] = buffers[i].data();
        }
        EventList events;
        events.AddNote(100, 60);
        // Past the first 512 frames, so the plug-in has to keep it: the list is sent once, before
        // block 0, and this note falls due at frame 88 of block 1.
        events.AddNote(600, 61);
        for (int block = 0; block < 3; ++block) {
            host.time.samplePos = 512.0 * block;
            host.time.sampleRate = 48000;
            host.time.tempo = 120;
            host.time.flags = kVstTempoValid;
            if (block == 0)
                dispatch(effProcessEvents, 0, 0, events.Get());
            effect->processReplacing(effect, pointers, pointers + 2, 512);
        }
        dispatch(effMainsChanged, 0, 0);
        EXPECT_EQ(dispatch(effClose), 1);
    }
    // Pinned for the process: the handle can go, the code stays.
    dlclose(library);
    // With RTLD_NOLOAD, dlopen returns a handle only if the library is already resident, so a
    // non-null result proves that dlclose did not unload it.
    EXPECT_NE(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    CurrentTestHost = nullptr;
}

// A host that looks the plug-in up in every callback but those it can answer
// without it: such a call while VSTPluginMain runs, or during effOpen, finds
// nothing, and fails the test where it happens.
std::atomic<bool> HostHoldsThePlugin{false};

intptr_t LookingUpHostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        case audioMasterVersion:
        case audioMasterCanDo:
        case audioMasterGetVendorString:
        case audioMasterGetProductString:
        case audioMasterGetVendorVersion:
            break;
        default:
            // The failure is recorded and the call still answered, so one run names every opcode
            // that came too early.
            if (!HostHoldsThePlugin.load())
                ADD_FAILURE() << AudioMasterOpcodeName(opcode) << " (" << opcode << ") before the host had the plug-in";
    }
    return TestHostCallback(effect, opcode, index, value, ptr, opt);
}

TEST_F(PluginLibraryTest, NoHostCallTheHostCannotAnswerBeforeItHasThePlugin) {
    TestHost host;
    CurrentTestHost = &host;
    // Programs, preset floats fed by a tempo, a delay and a panel: a start-up
    // that sets what a host hears of through its callbacks.
    PluginShape shape;
    shape.programNames = {"one", "two"};
    shape.presetFloats = 2;
    shape.tempoToFirstFloat = true;
    shape.delayFromFirstFloat = true;
    shape.panelWidth = 40;
    shape.panelHeight = 30;
    const std::string path = PackPlugin(m_folder, m_runtime, {{"main.tks", PluginBuilder(shape).Stream()}},
                                        "looked-up.so");
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    HostHoldsThePlugin.store(false);
    AEffect* effect = entry(&LookingUpHostCallback);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0);
    // Raised only after effOpen has returned, so that both the entry point and the opening are
    // covered by the check.
    HostHoldsThePlugin.store(true);
    // Afterwards the host hears of changes again.
    host.opcodes.clear();
    static_cast<AudioEffect*>(effect->object)->setParameterAutomated(0, 0.75f);
    EXPECT_NE(std::find(host.opcodes.begin(), host.opcodes.end(), audioMasterAutomate), host.opcodes.end());
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
    dlclose(library);
    CurrentTestHost = nullptr;
}

TEST_F(PluginLibraryTest, ParallelStartUpsEachGetTheirOwnObject) {
    TestHost host;
    CurrentTestHost = &host;
    const std::string path = PackPlugin(m_folder, m_runtime, {{"main.tks", PluginBuilder(PluginShape{}).Stream()}},
                                        "parallel.so");
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    // The host callback is shared; the start-ups must take turns around it.
    std::mutex hostMutex;
    // A lambda with captures does not convert to the plain function pointer that the entry point
    // takes. The mutex is therefore reached through a static pointer, which needs no capture.
    // Locking is needed because TestHostCallback appends to the host's opcode list on whichever
    // thread calls it.
    static std::mutex* sharedHostMutex = nullptr;
    sharedHostMutex = &hostMutex;
    auto lockedHost = [](AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
        std::lock_guard<std::mutex> lock(*sharedHostMutex);
        return TestHostCallback(effect, opcode, index, value, ptr, opt);
    };
    audioMasterCallback callback = lockedHost;
    std::vector<std::future<AEffect*>> starts;
    for (int i = 0; i < 4; ++i)
        starts.push_back(std::async(std::launch::async, [&] { return entry(callback); }));
    std::vector<AEffect*> effects;
    for (auto& start : starts)
        effects.push_back(start.get());
    // All four objects are still open here, so different addresses do mean different objects; had
    // one been closed earlier, its address could have been used again.
    for (size_t i = 0; i < effects.size(); ++i) {
        ASSERT_NE(effects[i], nullptr) << i;
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(effects[i], effects[j]);
    }
    for (AEffect* effect : effects)
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
    dlclose(library);
    CurrentTestHost = nullptr;
}

}  // namespace
