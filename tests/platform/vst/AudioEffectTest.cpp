/*
 * Drives a small synth plug-in through the C record a host sees, and checks what crosses the
 * border in both directions. Opened creates the Plugin and sends opcodes through the record's
 * dispatcher, which end in the overrides of Plugin and Editor. Calls the other way land in
 * RecordingHost, which logs them in g_hostCalls. That log and g_timeInfo are globals shared by the
 * tests, so a test that counts calls must clear the log first. Closing destroys the plug-in, after
 * which only the destroyed flag in Opened may be read.
 */
#include "platform/vst/AudioEffect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

// Global because the host callback is a plain function and has no object of its own to write to.
std::vector<HostCall> g_hostCalls;
VstTimeInfo g_timeInfo{};

// Answers the version and time requests and returns 0 for the rest. The time is handed out as an
// address in the integer result, so g_timeInfo has to outlive the call.
intptr_t RecordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float opt) {
    g_hostCalls.push_back({opcode, index, value, opt});
    if (opcode == audioMasterVersion)
        return kVstVersion;
    if (opcode == audioMasterGetTime)
        return reinterpret_cast<intptr_t>(&g_timeInfo);
    return 0;
}

class Editor : public AEffEditor {
public:
    using AEffEditor::AEffEditor;
    bool getRect(ERect** rect) override {
        // The order is top, left, bottom, right, so the editor is 40 wide and 30 high. The
        // rectangle is a member because the caller keeps a pointer to it after the return.
        m_rect = {0, 0, 30, 40};
        *rect = &m_rect;
        return true;
    }
    bool open(void* parent) override {
        // The base class does the bookkeeping that isOpen reports; this override only turns the
        // result into true.
        AEffEditor::open(parent);
        return true;
    }
    ERect m_rect{};
};

class Plugin : public AudioEffectX {
public:
    // Three programs and two parameters, which the record must repeat. The flag belongs to the
    // caller, so it can still be read once the object is gone.
    explicit Plugin(bool* destroyed) : AudioEffectX(&RecordingHost, 3, 2), m_destroyed(destroyed) {
        setUniqueID(VstFourCharacters('T', 'k', 'T', 's'));
        setNumInputs(0);
        isSynth();
    }
    ~Plugin() override { *m_destroyed = true; }

    void processReplacing(float**, float** outputs, int32_t frames) override {
        // Fills the first output only and never touches the inputs, so a caller may pass null for
        // them.
        for (int32_t i = 0; i < frames; ++i)
            outputs[0][i] = 0.5f;
    }
    void setParameter(int32_t index, float value) override {
        // Throws before m_value changes, so a test can tell a refused call from one that went
        // through.
        if (index == 1)
            throw std::runtime_error("refused");
        m_value = value;
    }
    float getParameter(int32_t) override { return m_value; }
    int32_t canDo(char* text) override { return std::strcmp(text, "receiveVstEvents") == 0 ? 1 : -1; }
    int32_t processEvents(VstEvents* events) override {
        m_events += events->numEvents;
        return 1;
    }
    bool getEffectName(char* name) override {
        if (m_throwOnName)
            throw std::runtime_error("no name");
        std::strcpy(name, "Test");
        return true;
    }

    float m_value = 0;
    int m_events = 0;
    bool m_throwOnName = false;
    bool* m_destroyed;
};

// The order of the members matters: destroyed must exist before its address goes to Plugin, and
// plugin before its record is fetched.
struct Opened {
    bool destroyed = false;
    Plugin* plugin = new Plugin(&destroyed);
    AEffect* effect = plugin->getAeffect();

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    ~Opened() {
        // effClose deletes the plug-in, so a test that has already closed it must not send the
        // opcode again.
        if (!destroyed)
            Dispatch(effClose);
    }
};

TEST(VstRecord, NamesOfOpcodes) {
    EXPECT_STREQ(EffectOpcodeName(effOpen), "effOpen");
    EXPECT_STREQ(EffectOpcodeName(effProcessEvents), "effProcessEvents");
    EXPECT_STREQ(EffectOpcodeName(effGetNumMidiOutputChannels), "effGetNumMidiOutputChannels");
    // The count lies one past the last opcode and -1 one before the first; both must give "?"
    // instead of reading outside the names.
    EXPECT_STREQ(EffectOpcodeName(effOpcodeCount), "?");
    EXPECT_STREQ(EffectOpcodeName(-1), "?");
    EXPECT_STREQ(AudioMasterOpcodeName(audioMasterGetTime), "audioMasterGetTime");
    EXPECT_STREQ(AudioMasterOpcodeName(audioMasterCanDo), "audioMasterCanDo");
    EXPECT_STREQ(AudioMasterOpcodeName(audioMasterGetInputSpeakerArrangement),
                 "audioMasterGetInputSpeakerArrangement");
    // Opcode numbers that every host and plug-in agree on.
    EXPECT_EQ(effProcessEvents, 25);
    EXPECT_EQ(effCanDo, 51);
    EXPECT_EQ(effStartProcess, 71);
    EXPECT_EQ(audioMasterGetTime, 7);
    EXPECT_EQ(audioMasterCanDo, 37);
    EXPECT_EQ(audioMasterEndEdit, 44);
    EXPECT_EQ(kEffectMagic, 0x56737450);
}

TEST(AudioEffect, RecordAnnouncesTheObject) {
    Opened opened;
    AEffect* effect = opened.effect;
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numPrograms, 3);
    EXPECT_EQ(effect->numParams, 2);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 2);
    // Exact equality also shows that the editor flag is not yet set; it appears with setEditor
    // below.
    EXPECT_EQ(effect->flags, effFlagsCanReplacing | effFlagsIsSynth);
    // The first character lands in the top byte: 'T' 0x54, 'k' 0x6B, 'T' 0x54, 's' 0x73.
    EXPECT_EQ(effect->uniqueID, 0x546B5473);
    // Plugin overrides neither query, so these two answers come from the base class.
    EXPECT_EQ(opened.Dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(opened.Dispatch(effGetVstVersion), 2400);

    opened.plugin->setEditor(new Editor(opened.plugin));
    EXPECT_EQ(effect->flags & effFlagsHasEditor, effFlagsHasEditor);
    ERect* rect = nullptr;
    EXPECT_EQ(opened.Dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 40);
    int parent = 0;
    EXPECT_EQ(opened.Dispatch(effEditOpen, 0, 0, &parent), 1);
    EXPECT_TRUE(opened.plugin->getEditor()->isOpen());
    opened.Dispatch(effEditClose);
    EXPECT_FALSE(opened.plugin->getEditor()->isOpen());
}

TEST(AudioEffect, DispatcherReachesTheOperations) {
    Opened opened;
    AEffect* effect = opened.effect;
    effect->setParameter(effect, 0, 0.25f);
    EXPECT_EQ(effect->getParameter(effect, 0), 0.25f);

    // The program number travels in value, not in index. With three programs the valid numbers are
    // 0 to 2.
    opened.Dispatch(effSetProgram, 0, 2);
    EXPECT_EQ(opened.Dispatch(effGetProgram), 2);
    opened.Dispatch(effSetProgram, 0, 3);  // past the programs: ignored
    EXPECT_EQ(opened.Dispatch(effGetProgram), 2);

    // The sample rate travels in opt because it is a float; the block size goes in value.
    opened.Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    opened.Dispatch(effSetBlockSize, 0, 256);
    EXPECT_EQ(opened.plugin->getSampleRate(), 48000.0f);
    EXPECT_EQ(opened.plugin->getBlockSize(), 256);

    char yes[] = "receiveVstEvents";
    char no[] = "bypass";
    EXPECT_EQ(opened.Dispatch(effCanDo, 0, 0, yes), 1);
    EXPECT_EQ(opened.Dispatch(effCanDo, 0, 0, no), -1);
    // Plugin::canDo would hand the null to strcmp, so the answer has to be given before the call
    // gets there.
    EXPECT_EQ(opened.Dispatch(effCanDo, 0, 0, nullptr), -1);

    // A note-on for key 60 with velocity 100, 10 frames into the block. The cast is needed because
    // 0x90 does not fit a signed char, and braces forbid narrowing.
    VstMidiEvent note{kVstMidiType, sizeof(VstMidiEvent), 10, 0, 0, 0, {char(0x90), 60, 100, 0}, 0, 0, 0, 0};
    VstEvents events{1, 0, {reinterpret_cast<VstEvent*>(&note), nullptr}};
    EXPECT_EQ(opened.Dispatch(effProcessEvents, 0, 0, &events), 1);
    EXPECT_EQ(opened.plugin->m_events, 1);

    float left[4] = {}, right[4] = {};
    float* outputs[] = {left, right};
    effect->processReplacing(effect, nullptr, outputs, 4);
    EXPECT_EQ(left[3], 0.5f);
    EXPECT_EQ(opened.Dispatch(effGetChunk, 0, 0, nullptr), 0);
}

TEST(AudioEffect, NoExceptionCrossesTheEntryPoints) {
    Opened opened;
    AEffect* effect = opened.effect;
    // Plugin throws for index 1. The exception must end inside the entry point, as a host calling
    // through a C function pointer cannot be expected to handle it.
    effect->setParameter(effect, 1, 0.5f);
    EXPECT_EQ(opened.plugin->m_value, 0.0f);
    opened.plugin->m_throwOnName = true;
    char name[kVstMaxEffectNameLen + 1] = {};
    // The exception turns into 0, the same answer as for a name that is not supplied.
    EXPECT_EQ(opened.Dispatch(effGetEffectName, 0, 0, name), 0);
}

TEST(AudioEffect, HostCallsCarryTheirArguments) {
    Opened opened;
    // Drops whatever was logged by earlier tests and while the plug-in was built, so the indexes
    // below count from here.
    g_hostCalls.clear();
    g_timeInfo.tempo = 97;
    EXPECT_EQ(opened.plugin->getMasterVersion(), kVstVersion);
    VstTimeInfo* info = opened.plugin->getTimeInfo(0x2E03);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->tempo, 97);
    // Sets the parameter in the plug-in and also reports it to the host, as a single entry in the
    // log.
    opened.plugin->setParameterAutomated(0, 0.75f);
    EXPECT_EQ(opened.plugin->m_value, 0.75f);
    opened.plugin->sizeWindow(300, 200);

    ASSERT_EQ(g_hostCalls.size(), 4u);
    EXPECT_EQ(g_hostCalls[0].opcode, audioMasterVersion);
    EXPECT_EQ(g_hostCalls[1].opcode, audioMasterGetTime);
    EXPECT_EQ(g_hostCalls[1].value, 0x2E03);
    EXPECT_EQ(g_hostCalls[2].opcode, audioMasterAutomate);
    EXPECT_EQ(g_hostCalls[2].opt, 0.75f);
    EXPECT_EQ(g_hostCalls[3].opcode, audioMasterSizeWindow);
    // The width travels in index and the height in value.
    EXPECT_EQ(g_hostCalls[3].index, 300);
    EXPECT_EQ(g_hostCalls[3].value, 200);
}

TEST(AudioEffect, CloseDestroysTheObject) {
    Opened opened;
    EXPECT_EQ(opened.Dispatch(effClose), 1);
    // From here on plugin and effect dangle. The flag lives in Opened, so reading it is still
    // valid, and it keeps the destructor from closing twice.
    EXPECT_TRUE(opened.destroyed);
}

}  // namespace
