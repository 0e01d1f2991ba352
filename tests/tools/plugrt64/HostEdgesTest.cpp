// The plug-in as a careless or hostile host drives it: values that are not
// numbers, damaged chunks, null pointers, calls racing a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <limits>
#include <set>
#include <thread>

#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "components/graphics/InstChoiceDialogs.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "plugin/PluginEntry.h"
#include "plugin/VstSynth.h"
#include "support/ProcessState.h"
#include "tools/plugrt64/PluginFixture.h"

namespace {

constexpr int32_t kFrames = 64;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

class HostEdgesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CurrentTestHost = &m_host;
        WriteFileBytes(m_folder.Path("runtime.bin"), Bytes{'r', 'u', 'n'});
    }
    void TearDown() override {
        ResetPluginStartupForTests();
        CurrentTestHost = nullptr;
        ResetProcessState();
    }

    AEffect* Start(const PluginShape& shape) {
        const std::string name = "plugin" + std::to_string(++m_packed) + ".so";
        SetPluginLibraryPath(
            PackPlugin(m_folder, m_folder.Path("runtime.bin").string(), {{"main.tks", PluginBuilder(shape).Stream()}},
                       name)
                .c_str());
        return PluginMain(&TestHostCallback);
    }
    // What a host does before the first block.
    static AEffect* Running(AEffect* effect) {
        if (effect == nullptr)
            return nullptr;
        Dispatch(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        Dispatch(effect, effSetBlockSize, 0, kFrames);
        Dispatch(effect, effMainsChanged, 0, 1);
        return effect;
    }
    static intptr_t Dispatch(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                             void* ptr = nullptr, float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // Renders blocks; false when any sample is not finite. The peak is the
    // largest magnitude seen.
    static bool RenderFinite(AEffect* effect, int blocks, float* peak = nullptr) {
        std::vector<float> buffers[4];
        float* pointers[4];
        for (int i = 0; i < 4; ++i) {
            buffers[i].assign(kFrames, 0.0f);
            pointers[i] = buffers[i].data();
        }
        bool finite = true;
        float largest = 0.0f;
        for (int block = 0; block < blocks; ++block) {
            effect->processReplacing(effect, pointers, pointers + 2, kFrames);
            for (int channel = 0; channel < effect->numOutputs; ++channel) {
                for (float sample : buffers[2 + channel]) {
                    finite = finite && std::isfinite(sample);
                    largest = std::max(largest, std::fabs(sample));
                }
            }
        }
        if (peak != nullptr)
            *peak = largest;
        return finite;
    }
    static Bytes Chunk(AEffect* effect, bool isPreset) {
        void* data = nullptr;
        const auto size = static_cast<int32_t>(Dispatch(effect, effGetChunk, isPreset ? 1 : 0, 0, &data));
        if (data == nullptr || size <= 0)
            return {};
        return Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }
    static intptr_t SetChunk(AEffect* effect, Bytes bytes, bool isPreset) {
        return Dispatch(effect, effSetChunk, isPreset ? 1 : 0, static_cast<intptr_t>(bytes.size()), bytes.data());
    }

    ManualMode m_manual;
    TemporaryFolder m_folder;
    TestHost m_host;
    int m_packed = 0;
};

// A host parameter is a normalised float: a value that is not a number is
// ignored, any other is clamped to 0..1, and the sound stays finite.
TEST_F(HostEdgesTest, HostParameterValuesAreNormalised) {
    struct Case {
        const char* what;
        float value;
        const char* text;  // through effString2Parameter when given
        float kept;
    };
    const Case cases[] = {
        {"NaN", kNaN, nullptr, 0.25f},
        {"infinity", kInfinity, nullptr, 0.25f},
        {"minus infinity", -kInfinity, nullptr, 0.25f},
        {"10", 10.0f, nullptr, 1.0f},
        {"1e30", 1e30f, nullptr, 1.0f},
        {"-5", -5.0f, nullptr, 0.0f},
        {"0.75", 0.75f, nullptr, 0.75f},
        {"text 1e39, past a float", 0.0f, "1e39", 1.0f},
        {"text 1e400, past a double", 0.0f, "1e400", 0.25f},
        {"text -0.5", 0.0f, "-0.5", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AEffect* effect = Running(Start(LowPassShape()));
        ASSERT_NE(effect, nullptr);
        effect->setParameter(effect, 0, 0.25f);
        float peak = 0.0f;
        ASSERT_TRUE(RenderFinite(effect, 4, &peak));
        ASSERT_GT(peak, 0.0f) << "the code does not sound";
        if (c.text != nullptr)
            Dispatch(effect, effString2Parameter, 0, 0, const_cast<char*>(c.text));
        else
            effect->setParameter(effect, 0, c.value);
        EXPECT_EQ(effect->getParameter(effect, 0), c.kept);
        EXPECT_TRUE(RenderFinite(effect, 16));
        effect->setParameter(effect, 0, 0.5f);
        EXPECT_TRUE(RenderFinite(effect, 4, &peak));
        EXPECT_GT(peak, 0.0f);
        Dispatch(effect, effClose);
    }
}

uint32_t BitsOf(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float FloatOf(uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Writes the value of a float record counted from the chunk's end (0 the last).
void PutRecordValue(Bytes& chunk, bool isPreset, int fromEnd, uint32_t bits) {
    // A bank's float record is kind, count and one value; a program's kind and value.
    const size_t recordBytes = isPreset ? 8 : 12;
    const size_t at = chunk.size() - 4 - recordBytes * static_cast<size_t>(fromEnd);
    std::memcpy(chunk.data() + at, &bits, sizeof bits);
}

// A chunk holding a value that is not a number is refused whole; every other
// value comes back as written, outside 0..1 too.
TEST_F(HostEdgesTest, ChunksWithValuesThatAreNotNumbersAreRefusedWhole) {
    struct Case {
        const char* what;
        bool isPreset;
        uint32_t first;  // the first parameter's value in the chunk
        uint32_t second;
        bool taken;
        float firstAfter;
        float secondAfter;
        bool finiteSound = true;  // a cutoff outside 0..1 diverges
    };
    const uint32_t zero = BitsOf(0.0f);
    const float large = FloatOf(0x7F000000u);
    const Case cases[] = {
        // A program chunk ending 00 ff ff.
        {"program ending 00 ff ff", true, zero, 0xFFFF0000u, false, 0.25f, 0.5f},
        {"bank NaN", false, BitsOf(0.9f), BitsOf(kNaN), false, 0.25f, 0.5f},
        {"bank infinity", false, BitsOf(kInfinity), zero, false, 0.25f, 0.5f},
        {"bank minus infinity", false, zero, BitsOf(-kInfinity), false, 0.25f, 0.5f},
        {"program infinity", true, BitsOf(kInfinity), zero, false, 0.25f, 0.5f},
        {"program in range", true, BitsOf(0.125f), BitsOf(0.875f), true, 0.125f, 0.875f},
        // Last: once the low-pass diverges its state stays not a number.
        // The bank's last byte 00 changed to 7f.
        {"bank ending 7f", false, zero, 0x7F000000u, true, 0.0f, large, false},
        {"first ending 7f", false, 0x7F000000u, zero, true, large, 0.0f, false},
        {"bank out of range", false, BitsOf(5.0f), BitsOf(-2.0f), true, 5.0f, -2.0f, false},
    };
    AEffect* effect = Running(Start(LowPassShape(2)));
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->numParams, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes chunk = Chunk(effect, c.isPreset);
        ASSERT_GT(chunk.size(), 16u);
        PutRecordValue(chunk, c.isPreset, 1, c.first);
        PutRecordValue(chunk, c.isPreset, 0, c.second);
        effect->setParameter(effect, 0, 0.25f);
        effect->setParameter(effect, 1, 0.5f);
        EXPECT_EQ(SetChunk(effect, chunk, c.isPreset), c.taken ? 1 : 0);
        EXPECT_EQ(effect->getParameter(effect, 0), c.firstAfter);
        EXPECT_EQ(effect->getParameter(effect, 1), c.secondAfter);
        if (c.finiteSound) {
            EXPECT_TRUE(RenderFinite(effect, 16));
        }
    }
    Dispatch(effect, effClose);
}

// Opcodes 0 to 79 with a null pointer, then with 256 bytes of 0x7f: nothing
// is written through null, and every text written is terminated inside the
// size the host's buffer has for it.
TEST_F(HostEdgesTest, HostPointersAreCheckedAndTextsTerminated) {
    HeadlessWindowBackend windows;
    SetWindowBackend(&windows);
    constexpr intptr_t kPositive = std::numeric_limits<intptr_t>::min();
    constexpr intptr_t kSkip = std::numeric_limits<intptr_t>::max();
    struct Case {
        int32_t opcode;
        intptr_t withNull;
        intptr_t withBuffer;  // kSkip: the pointer is not a buffer (a VstEvents block)
        size_t textBytes;     // the host's buffer for a text written; 0 for none
    };
    std::vector<Case> cases;
    for (int32_t opcode = 0; opcode < 80; ++opcode)
        cases.push_back({opcode, 0, 0, 0});
    auto set = [&](int32_t opcode, intptr_t withNull, intptr_t withBuffer, size_t textBytes = 0) {
        cases[static_cast<size_t>(opcode)] = {opcode, withNull, withBuffer, textBytes};
    };
    set(effGetProgramName, 0, 0, kVstMaxProgNameLen + 1);
    set(effGetParamLabel, 0, 0, kVstMaxParamStrLen);
    set(effGetParamDisplay, 0, 0, kVstMaxParamStrLen);
    set(effGetParamName, 0, 0, kVstMaxParamStrLen);
    set(effEditGetRect, 0, 1);
    set(effEditOpen, 0, 1);
    set(effGetChunk, 0, kPositive);
    set(effProcessEvents, 1, kSkip);
    set(effCanBeAutomated, 1, 1);
    set(effString2Parameter, 1, 1);
    set(effGetProgramNameIndexed, 0, 1, kVstMaxProgNameLen + 1);
    set(effGetInputProperties, 0, 1, 0);
    set(effGetOutputProperties, 0, 1, 0);
    set(effGetPlugCategory, 2, 2);
    set(effGetEffectName, 0, 1, kVstMaxEffectNameLen + 1);
    set(effGetVendorString, 0, 1, kVstMaxVendorStrLen + 1);
    set(effGetProductString, 0, 1, kVstMaxProductStrLen + 1);
    set(effGetVendorVersion, 1000, 1000);
    set(effCanDo, -1, -1);
    set(effGetParameterProperties, 0, 1);
    set(effGetVstVersion, 2400, 2400);
    set(effGetCurrentMidiProgram, -1, -1);

    PluginShape shape;
    shape.programNames = {"one"};
    shape.panelWidth = 40;
    shape.panelHeight = 30;
    AEffect* effect = Start(shape);
    ASSERT_NE(effect, nullptr);
    for (const Case& c : cases) {
        if (c.opcode == effClose)
            continue;
        SCOPED_TRACE(std::string(EffectOpcodeName(c.opcode)) + " " + std::to_string(c.opcode));
        EXPECT_EQ(Dispatch(effect, c.opcode, 0, 0, nullptr), c.withNull) << "null pointer";
        if (c.withBuffer == kSkip)
            continue;
        char buffer[256];
        std::memset(buffer, 0x7f, sizeof buffer);
        const intptr_t answer = Dispatch(effect, c.opcode, 0, 0, buffer);
        if (c.withBuffer == kPositive)
            EXPECT_GT(answer, 0);
        else
            EXPECT_EQ(answer, c.withBuffer) << "buffer";
        if (c.textBytes > 0) {
            EXPECT_LT(strnlen(buffer, sizeof buffer), c.textBytes) << "not terminated";
            for (size_t i = c.textBytes; i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], 0x7f) << "written past the text at " << i;
        }
        if (c.opcode == effGetInputProperties || c.opcode == effGetOutputProperties) {
            const auto* pin = reinterpret_cast<const VstPinProperties*>(buffer);
            EXPECT_LT(strnlen(pin->label, sizeof pin->label), sizeof pin->label);
            EXPECT_LT(strnlen(pin->shortLabel, sizeof pin->shortLabel), sizeof pin->shortLabel);
        }
        if (c.opcode == effGetParameterProperties) {
            const auto* parameter = reinterpret_cast<const VstParameterProperties*>(buffer);
            EXPECT_LT(strnlen(parameter->label, sizeof parameter->label), sizeof parameter->label);
            EXPECT_LT(strnlen(parameter->shortLabel, sizeof parameter->shortLabel), sizeof parameter->shortLabel);
        }
    }
    // Texts that are empty are written as empty texts.
    for (int32_t opcode : {effGetParamLabel, effGetParamDisplay, effGetParamName}) {
        char buffer[256];
        std::memset(buffer, 0x7f, sizeof buffer);
        Dispatch(effect, opcode, 0, 0, buffer);
        EXPECT_STREQ(buffer, "") << EffectOpcodeName(opcode);
    }
    EXPECT_EQ(Dispatch(effect, effClose, 0, 0, nullptr), 1);
    SetWindowBackend(nullptr);
}

// A plug-in that opens answers effGetChunk with a chunk its own effSetChunk
// takes, also without a preset manager or programs.
TEST_F(HostEdgesTest, OpenedPluginAlwaysHasAStateThatReadsBack) {
    struct Case {
        const char* what;
        bool presetManager;
        int presetFloats;
        std::vector<std::string> programs;
        std::optional<float> stored;
    };
    const Case cases[] = {
        {"no preset manager", false, 0, {}, {}},
        {"a manager without components", true, 0, {}, {}},
        {"no programs in the header", true, 1, {}, {}},
        {"programs", true, 2, {"one", "two"}, {}},
        // A chunk refuses values that are not numbers, so none is written.
        {"a stored value that is not a number", true, 1, {"one"}, kNaN},
    };
    PluginShape other;
    other.programNames = {"one"};
    AEffect* otherEffect = Start(other);
    ASSERT_NE(otherEffect, nullptr);
    const Bytes foreign = Chunk(otherEffect, false);
    Dispatch(otherEffect, effClose);
    ASSERT_FALSE(foreign.empty());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginShape shape;
        shape.presetManager = c.presetManager;
        shape.presetFloats = c.presetFloats;
        shape.programNames = c.programs;
        shape.storedFirstFloat = c.stored;
        AEffect* effect = Start(shape);
        ASSERT_NE(effect, nullptr);
        for (const bool isPreset : {false, true}) {
            const Bytes chunk = Chunk(effect, isPreset);
            ASSERT_FALSE(chunk.empty()) << (isPreset ? "program" : "bank");
            EXPECT_EQ(SetChunk(effect, chunk, isPreset), 1) << (isPreset ? "program" : "bank");
            EXPECT_EQ(Chunk(effect, isPreset), chunk);
        }
        if (!c.presetManager) {
            EXPECT_EQ(SetChunk(effect, foreign, false), 0) << "a chunk with programs";
        }
        Dispatch(effect, effClose);
    }
}

// Every host entry that reads or writes what automation changes waits for
// the stream lock, which a block holds.
TEST_F(HostEdgesTest, HostEntriesTakeTheStreamLock) {
    PluginShape shape;
    shape.programNames = {"one"};
    AEffect* effect = Start(shape);
    ASSERT_NE(effect, nullptr);
    const Bytes bank = Chunk(effect, false);
    struct Case {
        const char* entry;
        std::function<void()> call;
    };
    char text[256] = {};
    VstPinProperties pin{};
    VstParameterProperties parameter{};
    VstSpeakerArrangement* arrangements[2] = {};
    void* data = nullptr;
    const Case cases[] = {
        {"effGetChunk", [&] { Dispatch(effect, effGetChunk, 0, 0, &data); }},
        {"effSetChunk", [&] { SetChunk(effect, bank, false); }},
        {"setParameter", [&] { effect->setParameter(effect, 0, 0.5f); }},
        {"getParameter", [&] { effect->getParameter(effect, 0); }},
        {"effGetProgram", [&] { Dispatch(effect, effGetProgram); }},
        {"effSetProgram", [&] { Dispatch(effect, effSetProgram, 0, 0); }},
        {"effGetProgramName", [&] { Dispatch(effect, effGetProgramName, 0, 0, text); }},
        {"effSetProgramName", [&] { Dispatch(effect, effSetProgramName, 0, 0, const_cast<char*>("x")); }},
        {"effGetParamLabel", [&] { Dispatch(effect, effGetParamLabel, 0, 0, text); }},
        {"effGetParamDisplay", [&] { Dispatch(effect, effGetParamDisplay, 0, 0, text); }},
        {"effGetParamName", [&] { Dispatch(effect, effGetParamName, 0, 0, text); }},
        {"effCanBeAutomated", [&] { Dispatch(effect, effCanBeAutomated, 0); }},
        {"effString2Parameter", [&] { Dispatch(effect, effString2Parameter, 0, 0, const_cast<char*>("0.5")); }},
        {"effGetProgramNameIndexed", [&] { Dispatch(effect, effGetProgramNameIndexed, 0, 0, text); }},
        {"effGetParameterProperties", [&] { Dispatch(effect, effGetParameterProperties, 0, 0, &parameter); }},
        {"effGetInputProperties", [&] { Dispatch(effect, effGetInputProperties, 0, 0, &pin); }},
        {"effGetOutputProperties", [&] { Dispatch(effect, effGetOutputProperties, 0, 0, &pin); }},
        {"effGetSpeakerArrangement",
         [&] {
             Dispatch(effect, effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&arrangements[0]),
                      &arrangements[1]);
         }},
        {"effGetEffectName", [&] { Dispatch(effect, effGetEffectName, 0, 0, text); }},
        {"effGetVendorString", [&] { Dispatch(effect, effGetVendorString, 0, 0, text); }},
        {"effGetProductString", [&] { Dispatch(effect, effGetProductString, 0, 0, text); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::atomic<bool> done{false};
        LockStreamMutex();
        std::thread host([&] {
            c.call();
            done = true;
        });
        // Waiting longer only makes a missing lock more likely to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(done.load()) << "ran while a block held the stream lock";
        UnlockStreamMutex();
        host.join();
        EXPECT_TRUE(done.load());
    }
    Dispatch(effect, effClose);
}

// A host event holds a status and two data bytes: a system-exclusive record
// and bytes without a status reach the host as nothing, with one log line.
TEST_F(HostEdgesTest, MidiTheHostCannotTakeIsDroppedWithOneLogLine) {
    PluginShape shape;
    shape.monoInputs = 1;
    shape.streamOutputs = 0;
    shape.presetManager = false;
    shape.presetFloats = 0;
    shape.midiOutput = true;
    shape.passAudio = true;
    AEffect* effect = Running(Start(shape));
    ASSERT_NE(effect, nullptr);
    auto* plugin = dynamic_cast<VstSynth*>(static_cast<AudioEffect*>(effect->object));
    ASSERT_NE(plugin, nullptr);
    std::vector<CInst*> outputs;
    plugin->GetSynth()->GetTopModule()->GetContents().CollectInstsByTypeId(outputs, CSynth::kHostMidiOutputPrimitiveId);
    ASSERT_EQ(outputs.size(), 1u);
    CInst& midiOutput = *outputs[0];

    DiagnosticsCapture capture;
    auto host = [&](std::initializer_list<std::array<uint8_t, 3>> messages) {
        std::vector<VstMidiEvent> events;
        for (const auto& bytes : messages) {
            VstMidiEvent event{};
            event.type = kVstMidiType;
            event.byteSize = sizeof(VstMidiEvent);
            for (int i = 0; i < 3; ++i)
                event.midiData[i] = static_cast<char>(bytes[i]);
            events.push_back(event);
        }
        struct {
            int32_t numEvents;
            intptr_t reserved;
            VstEvent* events[8];
        } block{static_cast<int32_t>(events.size()), 0, {}};
        for (size_t i = 0; i < events.size(); ++i)
            block.events[i] = reinterpret_cast<VstEvent*>(&events[i]);
        Dispatch(effect, effProcessEvents, 0, 0, &block);
        RenderFinite(effect, 1);
    };
    // The first stopped block resets the sound with an all-sound-off, which
    // passes through to the host like any message.
    RenderFinite(effect, 1);
    m_host.midiOut.clear();
    host({{0x45, 0x01, 0x02}, {0x92, 0x3C, 0x64}});
    auto sysex = std::make_unique<uint8_t[]>(3);
    sysex[0] = 0xF0;
    sysex[1] = 0x7E;
    sysex[2] = 0xF7;
    midiOutput.L2R_Midi(1, MidiMessage::ConstructSysex(std::move(sysex), 3), 0);
    midiOutput.L2R_Midi(2, MidiMessage(0, 0, 0, 0), 0);
    RenderFinite(effect, 1);
    host({{0x12, 0x00, 0x00}, {0xF8, 0x00, 0x00}});
    EXPECT_EQ(m_host.midiOut, (std::vector<std::vector<uint8_t>>{{0x92, 0x3C, 0x64}, {0xF8, 0x00, 0x00}}));
    int lines = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        lines += record.text.find("MIDI for the host dropped") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1);
    Dispatch(effect, effClose);
}

// A sine per voice: the pitch output is the note's frequency over half the
// rate, so the phase moves on by half of it each sample.
constexpr const char* kSineVoiceCode =
    "polyin freq;\r\n"
    "polyout out;\r\n"
    "float phase = 0;\r\n"
    "phase = phase + freq*0.5;\r\n"
    "phase = phase - ((phase >= 1) & 1);\r\n"
    "out = sin1(phase);\r\n";

// Cycles per second of a rendered sine, from its rising zero crossings placed
// between samples; 0 when it crosses too seldom to tell.
double MeasuredPitch(const std::vector<float>& samples, double rate) {
    int crossings = 0;
    double first = 0.0;
    double last = 0.0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (!(samples[i - 1] < 0.0f && samples[i] >= 0.0f))
            continue;
        const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
        if (crossings++ == 0)
            first = at;
        last = at;
    }
    return crossings < 10 ? 0.0 : (crossings - 1) * rate / (last - first);
}

// A note held while the host stops the plug-in, changes the rate and starts
// it again sounds at the pitch of the same note started at the new rate. The
// transport plays throughout: with it stopped, the restart's all-sound-off
// would end the note.
TEST_F(HostEdgesTest, ANoteHeldAcrossARestartAtANewRateSoundsAsOneStartedThere) {
    constexpr float kOldRate = 22050.0f;
    constexpr float kNewRate = 96000.0f;
    constexpr char kNote = 69;
    PluginShape shape;
    shape.monoInputs = 0;
    shape.monoOutputs = 0;
    shape.streamOutputs = 1;
    shape.presetManager = false;
    shape.presetFloats = 0;
    shape.voiceCode = kSineVoiceCode;
    m_host.time.flags = kVstTransportPlaying | kVstTransportChanged;
    const auto startAt = [&](float rate) {
        m_host.time.sampleRate = rate;
        AEffect* effect = Start(shape);
        if (effect == nullptr)
            return effect;
        Dispatch(effect, effSetSampleRate, 0, 0, nullptr, rate);
        Dispatch(effect, effSetBlockSize, 0, kFrames);
        Dispatch(effect, effMainsChanged, 0, 1);
        // The first block resets the sound; the note comes after it.
        RenderFinite(effect, 1);
        VstMidiEvent event{};
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.midiData[0] = static_cast<char>(0x90);
        event.midiData[1] = kNote;
        event.midiData[2] = 100;
        VstEvents events{1, 0, {reinterpret_cast<VstEvent*>(&event), nullptr}};
        Dispatch(effect, effProcessEvents, 0, 0, &events);
        return effect;
    };
    // Output 0 over about a twelfth of a second, after a block to settle.
    const auto pitchOf = [](AEffect* effect, float rate) {
        std::vector<float> buffers[4];
        float* pointers[4];
        for (int i = 0; i < 4; ++i) {
            buffers[i].assign(kFrames, 0.0f);
            pointers[i] = buffers[i].data();
        }
        std::vector<float> samples;
        for (int block = 0; block < 129; ++block) {
            effect->processReplacing(effect, pointers, pointers + 2, kFrames);
            if (block > 0)
                samples.insert(samples.end(), buffers[2].begin(), buffers[2].end());
        }
        return MeasuredPitch(samples, rate);
    };

    AEffect* fresh = startAt(kNewRate);
    ASSERT_NE(fresh, nullptr);
    const double startedThere = pitchOf(fresh, kNewRate);
    Dispatch(fresh, effClose);
    EXPECT_NEAR(startedThere, 440.0, 2.0);

    AEffect* held = startAt(kOldRate);
    ASSERT_NE(held, nullptr);
    EXPECT_NEAR(pitchOf(held, kOldRate), 440.0, 2.0);
    Dispatch(held, effMainsChanged, 0, 0);
    Dispatch(held, effSetSampleRate, 0, 0, nullptr, kNewRate);
    m_host.time.sampleRate = kNewRate;
    Dispatch(held, effMainsChanged, 0, 1);
    EXPECT_NEAR(pitchOf(held, kNewRate), startedThere, 0.002 * startedThere);
    Dispatch(held, effClose);
}

// A file dialog opened in a plug-in whose editor was never opened, by a
// host's parameter change: the change holds the stream lock, so the dialog
// opens afterwards from the GUI loop, and the path chosen there is applied
// (SetData announces it on output 1) although no window records the change.
using PluginDialogs = HostEdgesTest;

TEST_F(PluginDialogs, AFileChosenWithTheEditorClosedIsApplied) {
    PluginShape shape;
    shape.fileDialogFromFirstFloat = true;
    AEffect* effect = Running(Start(shape));
    ASSERT_NE(effect, nullptr);
    auto* plugin = dynamic_cast<VstSynth*>(static_cast<AudioEffect*>(effect->object));
    ASSERT_NE(plugin, nullptr);
    std::vector<CInst*> found;
    plugin->GetSynth()->GetTopModule()->GetContents().CollectInstsByTypeId(found, CInstFileDialog::kId);
    ASSERT_EQ(found.size(), 1u);
    auto* dialog = dynamic_cast<CInstFileDialog*>(found[0]);
    ASSERT_NE(dialog, nullptr);
    // The GUI loop runs what was posted to it before this returns.
    const auto settle = [] {
        RunLoop& loop = GuiRunLoop();
        if (loop.IsGuiThread())
            loop.RunPendingTasks();
        else
            loop.Invoke([] {});
    };
    settle();
    DiagnosticsCapture capture;
    SetDialogScript({{DialogAnswer::Kind::Path, 0, "C:\\Samples\\kick.wav"}});
    effect->setParameter(effect, 0, 0.75f);
    RenderFinite(effect, 1);
    EXPECT_TRUE(capture.Records().empty()) << "not under the stream lock";
    settle();
    EXPECT_EQ(dialog->Path(), "C:\\Samples\\kick.wav");
    int shown = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        shown += record.text.rfind("[dialog] Choose File -> C:\\Samples\\kick.wav", 0) == 0 ? 1 : 0;
    EXPECT_EQ(shown, 1);
    SetDialogScript({});
    Dispatch(effect, effClose);
}

// What crosses between plug-in and host: saved state, texts in the host's
// buffers, window sizes.
using Boundaries = HostEdgesTest;

// A value a schematic set outside the host's 0..1 range comes back from a
// chunk as it was saved, bank and program alike.
TEST_F(Boundaries, PresetFloatsComeBackFromAChunkAsSaved) {
    const std::vector<float> saved = {440.0f, -3.0f, 0.25f};
    PluginShape shape;
    shape.programNames = {"one"};
    shape.presetFloats = 3;
    shape.storedFloats = saved;
    AEffect* effect = Start(shape);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->numParams, 3);
    for (const bool isPreset : {false, true}) {
        SCOPED_TRACE(isPreset ? "program" : "bank");
        const Bytes chunk = Chunk(effect, isPreset);
        ASSERT_FALSE(chunk.empty());
        for (int32_t i = 0; i < 3; ++i)
            effect->setParameter(effect, i, 0.5f);
        EXPECT_EQ(SetChunk(effect, chunk, isPreset), 1);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(effect->getParameter(effect, i), saved[static_cast<size_t>(i)]) << "parameter " << i;
        EXPECT_EQ(Chunk(effect, isPreset), chunk);
    }
    // The host's own changes are normalised.
    effect->setParameter(effect, 0, 440.0f);
    EXPECT_EQ(effect->getParameter(effect, 0), 1.0f);
    Dispatch(effect, effClose);
}

// Long texts: nothing is written past the size the plug-in interface promises
// for each text opcode (guard bytes after it stay untouched), and the text
// there is terminated.
TEST_F(Boundaries, TextsStayInsideTheBuffersTheInterfacePromises) {
    const std::string longText(100, 'x');
    struct Case {
        int32_t opcode;
        bool withManager;
        size_t promised;
    };
    const Case cases[] = {
        {effGetProgramName, true, kVstMaxProgNameLen + 1},
        {effGetProgramNameIndexed, true, kVstMaxProgNameLen + 1},
        {effGetParamLabel, true, kVstMaxParamStrLen},
        {effGetParamDisplay, true, kVstMaxParamStrLen},
        {effGetParamName, true, kVstMaxParamStrLen},
        // Without a manager the defaults "<no parameters>" and "<no programs>".
        {effGetParamLabel, false, kVstMaxParamStrLen},
        {effGetParamName, false, kVstMaxParamStrLen},
        {effGetVendorString, true, kVstMaxVendorStrLen + 1},
        // Before the effect name, which cuts the stored name to 32 characters.
        {effGetProductString, true, kVstMaxProductStrLen + 1},
        {effGetEffectName, true, kVstMaxEffectNameLen + 1},
    };
    for (const bool withManager : {true, false}) {
        PluginShape shape;
        shape.presetManager = withManager;
        shape.presetFloats = withManager ? 1 : 0;
        if (withManager) {
            shape.programNames = {longText};
            shape.firstFloatTexts = longText;
        }
        shape.effectName = longText;
        shape.vendor = longText;
        AEffect* effect = Start(shape);
        ASSERT_NE(effect, nullptr);
        for (const Case& c : cases) {
            if (c.withManager != withManager)
                continue;
            SCOPED_TRACE(EffectOpcodeName(c.opcode));
            char buffer[256];
            std::memset(buffer, 0x7f, sizeof buffer);
            Dispatch(effect, c.opcode, 0, 0, buffer);
            const size_t length = strnlen(buffer, sizeof buffer);
            EXPECT_EQ(length, c.promised - 1) << "the text is cut at the buffer's end";
            for (size_t i = c.promised; i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], 0x7f) << "written past the promised size at " << i;
        }
        Dispatch(effect, effClose);
    }
}

// A front panel resized by a component or a script (SetGuiRect without the
// anchor) tells the host the editor's new size.
TEST_F(Boundaries, APanelResizeReachesTheHostsWindow) {
    HeadlessWindowBackend windows;
    SetWindowBackend(&windows);
    PluginShape shape;
    shape.panelWidth = 40;
    shape.panelHeight = 30;
    AEffect* effect = Start(shape);
    ASSERT_NE(effect, nullptr);
    auto* plugin = dynamic_cast<VstSynth*>(static_cast<AudioEffect*>(effect->object));
    ASSERT_NE(plugin, nullptr);
    CInstModuleGui* panel = plugin->GetSynth()->GetRootModule()->m_currentGui;
    ASSERT_NE(panel, nullptr);
    ERect* before = nullptr;
    ASSERT_EQ(Dispatch(effect, effEditGetRect, 0, 0, &before), 1);
    const std::pair<int32_t, int32_t> oldSize{before->right - before->left, before->bottom - before->top};
    m_host.windowSizes.clear();
    PanelRect rect = panel->GetGuiRect();
    rect.width += 20;
    rect.height += 10;
    panel->SetGuiRect(false, rect);
    ERect* after = nullptr;
    ASSERT_EQ(Dispatch(effect, effEditGetRect, 0, 0, &after), 1);
    const std::pair<int32_t, int32_t> newSize{after->right - after->left, after->bottom - after->top};
    EXPECT_NE(newSize, oldSize);
    EXPECT_EQ(m_host.windowSizes, (std::vector<std::pair<int32_t, int32_t>>{newSize}));
    Dispatch(effect, effClose);
    SetWindowBackend(nullptr);
}

// Until VSTPluginMain has returned the plug-in object, and during effOpen, the
// plug-in asks the host only what it can answer without the object: a host
// that looks the plug-in up for an automation call would find nothing.
TEST_F(Boundaries, NoHostCallButTheAnswerableOnesBeforeTheHostHasThePlugin) {
    const std::set<int32_t> answerable = {audioMasterVersion, audioMasterCanDo, audioMasterGetVendorString,
                                          audioMasterGetProductString, audioMasterGetVendorVersion};
    struct Case {
        const char* what;
        PluginShape shape;
    };
    std::vector<Case> cases;
    PluginShape programs;
    programs.programNames = {"one", "two"};
    programs.presetFloats = 2;
    programs.tempoToFirstFloat = true;
    cases.push_back({"programs and a tempo into a host parameter", programs});
    PluginShape counting;
    counting.tickCountToFirstFloat = true;
    counting.delayFromFirstFloat = true;
    counting.panelWidth = 40;
    counting.panelHeight = 30;
    cases.push_back({"a ticker counting into a host parameter, a delay, a panel", counting});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_host.opcodes.clear();
        AEffect* effect = Start(c.shape);
        ASSERT_NE(effect, nullptr);
        Dispatch(effect, effOpen);
        for (int32_t opcode : m_host.opcodes)
            EXPECT_TRUE(answerable.count(opcode) != 0) << "host call " << opcode << " before the host had the plug-in";
        // Afterwards the host hears of changes again.
        m_host.opcodes.clear();
        effect->setParameter(effect, 0, 0.5f);
        static_cast<AudioEffect*>(effect->object)->setParameterAutomated(0, 0.75f);
        EXPECT_NE(std::find(m_host.opcodes.begin(), m_host.opcodes.end(), audioMasterAutomate), m_host.opcodes.end());
        Dispatch(effect, effClose);
    }
}

// A stored schematic entry too short to hold the program and parameter
// counts refuses the start-up at once, and so does every later one: none
// waits for the one before.
TEST_F(Boundaries, AStoredSchematicTooShortForItsCountsFailsEveryStartUpAtOnce) {
    const Bytes entries[] = {{}, {0x01}, {0x01, 0x02}, {0x01, 0x02, 0x03}, {'P', 'K'}, {'P', 'K', 0x03}};
    int packed = 0;
    for (const Bytes& entry : entries) {
        SCOPED_TRACE(entry.size());
        ResetPluginStartupForTests();
        const std::string name = "short" + std::to_string(++packed) + ".so";
        SetPluginLibraryPath(
            PackPlugin(m_folder, m_folder.Path("runtime.bin").string(), {{"main.tks", entry}}, name).c_str());
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto started = std::make_shared<std::promise<AEffect*>>();
            std::future<AEffect*> result = started->get_future();
            std::thread([started] { started->set_value(PluginMain(&TestHostCallback)); }).detach();
            ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "attempt " << attempt;
            EXPECT_EQ(result.get(), nullptr);
        }
    }
}

}  // namespace
