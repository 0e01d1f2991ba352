/*
 * Drives the plug-in's entry point in-process the way a VST 2 host would. A test describes a
 * plug-in as a PluginShape, has it built into a stream, packed into a file and named as the
 * library path, and then calls PluginMain, which answers with an AEffect or null. From there the
 * checks go through the effect's dispatcher, its function pointers and its public fields, and end
 * with effClose. The current host and the start-up state are process-wide, so the fixture clears
 * them after each test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "plugin/PluginEntry.h"
#include "base/RunMode.h"
#include "support/ProcessState.h"
#include "plugin/VstEditor.h"
#include "plugin/VstSynth.h"
#include "editor/SchematicWnd.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "tools/plugrt64/PluginFixture.h"

namespace {

// The start-up runs in-process: the manual GUI loop runs the engine's work inline.
class PluginStartupTest : public ::testing::Test {
protected:
    // PluginMain receives a plain function pointer, so the host's answers come from this global; a
    // test that edits m_host before starting changes what the plug-in is told. The three bytes
    // written here are the runtime that Pack hands to PackPlugin, so the file has to exist before
    // the first Pack.
    void SetUp() override {
        CurrentTestHost = &m_host;
        WriteFileBytes(m_folder.Path("runtime.bin"), Bytes{'r', 'u', 'n'});
    }
    // The start-up is reset while the host is still current, and the pointer is cleared before
    // m_host is destroyed with the fixture.
    void TearDown() override {
        ResetPluginStartupForTests();
        CurrentTestHost = nullptr;
        ResetProcessState();
    }

    // The counter gives plugin1.so, plugin2.so and so on, so a second package in one test does not
    // overwrite the file of an effect that is still open.
    std::string Pack(const std::vector<std::pair<std::string, Bytes>>& entries) {
        return PackPlugin(m_folder, m_folder.Path("runtime.bin").string(), entries, "plugin" + std::to_string(++m_packed) + ".so");
    }
    // PluginMain takes no path, so the library path has to be set first. The result is null when
    // the start-up is refused, hence the ASSERT_NE before an effect is used.
    AEffect* Start(const PluginShape& shape) {
        SetPluginLibraryPath(Pack({{"main.tks", PluginBuilder(shape).Stream()}}).c_str());
        return PluginMain(&TestHostCallback);
    }
    static intptr_t Dispatch(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                             void* ptr = nullptr, float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    static void Close(AEffect* effect) { Dispatch(effect, effClose); }

    // Members are built in this order and destroyed in reverse, so manual mode is in force before
    // the folder and the host exist and until both are gone.
    ManualMode m_manual;
    TemporaryFolder m_folder;
    TestHost m_host;
    int m_packed = 0;
};

std::string CanDo(AEffect* effect, const char* text) {
    return std::to_string(effect->dispatcher(effect, effCanDo, 0, 0, const_cast<char*>(text), 0));
}

TEST_F(PluginStartupTest, AnnouncesPinsIdentityAndAbilities) {
    AEffect* effect = Start(PluginShape{});
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->uniqueID, 0x546B4678);
    EXPECT_NE(effect->flags & effFlagsIsSynth, 0);
    EXPECT_NE(effect->flags & effFlagsCanReplacing, 0);
    EXPECT_NE(effect->flags & effFlagsProgramChunks, 0);
    EXPECT_EQ(RunMode.load(), 2);
    EXPECT_EQ(Dispatch(effect, effGetPlugCategory), 2);
    EXPECT_EQ(Dispatch(effect, effGetVstVersion), 2400);
    EXPECT_EQ(Dispatch(effect, effGetVendorVersion), 1000);
    struct Case {
        const char* text;
        const char* answer;
    };
    for (const Case& c : {Case{"receiveVstEvents", "1"}, Case{"receiveVstMidiEvent", "1"},
                          Case{"sendVstMidiEvent", "-1"}, Case{"sendVstEvents", "1"}, Case{"receiveVstTimeInfo", "1"},
                          Case{"offline", "-1"}})
        EXPECT_EQ(CanDo(effect, c.text), c.answer) << c.text;
    VstPinProperties pin{};
    EXPECT_EQ(Dispatch(effect, effGetInputProperties, 1, 0, &pin), 1);
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    // Two outputs have the indexes 0 and 1, so 2 is the first one out of range and is answered
    // with 0.
    EXPECT_EQ(Dispatch(effect, effGetOutputProperties, 2, 0, &pin), 0);
    Close(effect);

    PluginShape noMidi;
    noMidi.midiInput = false;
    noMidi.monoInputs = 1;
    effect = Start(noMidi);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(CanDo(effect, "receiveVstMidiEvent"), "-1");
    EXPECT_EQ(effect->numInputs, 1);
    EXPECT_EQ(Dispatch(effect, effGetInputProperties, 0, 0, &pin), 1);
    // pin still holds the stereo flag from the first effect, so equality here also shows that the
    // flags are overwritten and not merely added to.
    EXPECT_EQ(pin.flags, kVstPinIsActive);
    Close(effect);
}

TEST_F(PluginStartupTest, NoProgramsAnnounceOneAndAnswerDefaults) {
    PluginShape shape;
    AEffect* effect = Start(shape);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(Dispatch(effect, effGetProgram), 0);
    // Still a state that reads back, so that a host never saves an empty one.
    void* chunk = nullptr;
    const intptr_t size = Dispatch(effect, effGetChunk, 0, 0, &chunk);
    ASSERT_GT(size, 0);
    EXPECT_EQ(Dispatch(effect, effSetChunk, 0, size, chunk), 1);
    char name[40];
    // With no zero byte in the buffer beforehand, the terminator that ends the name has to come
    // from the plug-in.
    std::memset(name, 'x', sizeof name);
    Dispatch(effect, effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "<no programs>");
    Close(effect);
}

TEST_F(PluginStartupTest, HostBuffersAreTerminatedWithinTheirSizes) {
    PluginShape shape;
    shape.effectName = std::string(40, 'E');
    shape.vendor = std::string(70, 'V');
    shape.programNames = {std::string(30, 'P'), "second"};
    AEffect* effect = Start(shape);
    ASSERT_NE(effect, nullptr);
    // size counts the bytes the plug-in may write, terminator included, and length is the text
    // expected in them. The vendor's 70 characters are cut to 64, the terminator is byte 64, and
    // bytes 65 to 127 must keep their fill. The rows run on one effect, so their order counts.
    struct Case {
        int32_t opcode;
        size_t size;
        size_t length;
    };
    // The product text is the effect name; asking for the effect name cuts it to 32 for good.
    for (const Case& c : {Case{effGetProductString, 65, 40}, Case{effGetEffectName, 33, 32},
                          Case{effGetProductString, 65, 32}, Case{effGetVendorString, 65, 64},
                          Case{effGetProgramName, 25, 24}, Case{effGetProgramNameIndexed, 25, 24}}) {
        char buffer[128];
        std::memset(buffer, 0x5A, sizeof buffer);
        Dispatch(effect, c.opcode, 0, 0, buffer);
        EXPECT_EQ(strnlen(buffer, sizeof buffer), c.length) << c.opcode;
        for (size_t i = c.size; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], 0x5A) << "canary " << i << " of opcode " << c.opcode;
    }
    char buffer[128];
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(Dispatch(effect, effGetProgramNameIndexed, 1, 0, buffer), 1);
    EXPECT_STREQ(buffer, "second");
    EXPECT_EQ(Dispatch(effect, effGetProgramNameIndexed, 2, 0, buffer), 0);
    Close(effect);
}

TEST_F(PluginStartupTest, ParametersProgramsAndChunks) {
    PluginShape shape;
    shape.programNames = {"one", "two"};
    AEffect* effect = Start(shape);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->numParams, 1);
    effect->setParameter(effect, 0, 0.25f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.25f);
    EXPECT_EQ(Dispatch(effect, effString2Parameter, 0, 0, const_cast<char*>("0.75")), 1);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.75f);
    // A null text is how a VST host asks whether strings can be converted at all: the answer is
    // yes and the value stays at 0.75.
    EXPECT_EQ(Dispatch(effect, effString2Parameter, 0, 0, nullptr), 1);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.75f);
    EXPECT_EQ(effect->getParameter(effect, 5), 0.0f);
    EXPECT_EQ(Dispatch(effect, effCanBeAutomated, 0), 1);
    EXPECT_EQ(Dispatch(effect, effCanBeAutomated, 1), 0);
    VstParameterProperties properties{};
    EXPECT_EQ(Dispatch(effect, effGetParameterProperties, 0, 0, &properties), 1);
    EXPECT_EQ(properties.flags, kVstParameterUsesFloatStep);
    EXPECT_LT(strnlen(properties.shortLabel, sizeof properties.shortLabel), sizeof properties.shortLabel);

    // Without a source on its count input the manager holds one program.
    Dispatch(effect, effSetProgram, 0, 0);
    EXPECT_EQ(Dispatch(effect, effGetProgram), 0);
    char name[25] = "renamed";
    Dispatch(effect, effSetProgramName, 0, 0, name);
    char read[25] = {};
    Dispatch(effect, effGetProgramName, 0, 0, read);
    EXPECT_STREQ(read, "renamed");

    void* data = nullptr;
    const auto size = static_cast<int32_t>(Dispatch(effect, effGetChunk, 0, 0, &data));
    ASSERT_GT(size, 0);
    // The buffer belongs to the plug-in and may change with later calls, so the state is copied
    // before the parameter moves and the next chunk is fetched.
    const Bytes first(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    // Moving from 0.75 to 0.1 makes the restore visible; without it the check after effSetChunk
    // would pass even if nothing were loaded.
    effect->setParameter(effect, 0, 0.1f);
    EXPECT_EQ(Dispatch(effect, effSetChunk, 0, size, const_cast<uint8_t*>(first.data())), 1);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.75f);
    const auto again = static_cast<int32_t>(Dispatch(effect, effGetChunk, 0, 0, &data));
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + again), first);
    Close(effect);
}

TEST_F(PluginStartupTest, TwoInstancesStartTheHooksOnce) {
    // The counters are process-wide, so they are brought to zero before the exact numbers below
    // mean anything.
    ResetPluginStartupForTests();
    const int32_t before = PluginInstanceCount();
    ASSERT_EQ(before, 0);
    ASSERT_EQ(PluginStartHookCount(), 0);
    AEffect* first = Start(PluginShape{});
    AEffect* second = Start(PluginShape{});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(PluginInstanceCount(), before + 2);
    EXPECT_EQ(PluginStartHookCount(), 1);
    Close(first);
    Close(second);
}

TEST_F(PluginStartupTest, DamagedFilesGiveNull) {
    {
        DiagnosticsCapture capture;
        SetPluginLibraryPath(Pack({{"user.dll", Bytes{1, 2, 3}}}).c_str());
        EXPECT_EQ(PluginMain(&TestHostCallback), nullptr);
        bool logged = false;
        for (const DiagnosticsRecord& record : capture.Records())
            logged = logged || record.text.find("File corrupted!") != std::string::npos;
        EXPECT_TRUE(logged);
    }
    Bytes stream = PluginBuilder(PluginShape{}).Stream();
    // Here main.tks is found but stops halfway, so the failure comes from reading the stream.
    stream.resize(stream.size() / 2);
    SetPluginLibraryPath(Pack({{"main.tks", stream}}).c_str());
    EXPECT_EQ(PluginMain(&TestHostCallback), nullptr);
    ResetPluginStartupForTests();
    EXPECT_EQ(PluginMain(nullptr), nullptr);
}

TEST_F(PluginStartupTest, HostWithoutVersionLeavesTheStreamWaiting) {
    SetPluginLibraryPath(Pack({{"main.tks", PluginBuilder(PluginShape{}).Stream()}}).c_str());
    // A host that reports version 0 is refused, but by then the stream has been read, and it is
    // kept for the next call.
    m_host.version = 0;
    EXPECT_EQ(PluginMain(&TestHostCallback), nullptr);
    EXPECT_NE(GetSchematicStream(), nullptr);
    // The file goes away: only the waiting stream can serve the next call.
    std::filesystem::remove(GetPluginLibraryPath().GetString());
    m_host.version = 2400;
    AEffect* effect = PluginMain(&TestHostCallback);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(GetSchematicStream(), nullptr);
    Close(effect);
}

TEST_F(PluginStartupTest, SpeakerArrangementOnlyForTheNamedHost) {
    PluginShape shape;
    shape.monoInputs = 4;
    shape.monoOutputs = 2;
    shape.streamOutputs = 0;
    for (const std::string& product : {std::string("Test Host"), std::string("WaveLab 11")}) {
        m_host.product = product;
        AEffect* effect = Start(shape);
        ASSERT_NE(effect, nullptr);
        VstSpeakerArrangement input{};
        VstSpeakerArrangement output{};
        input.numChannels = 2;
        output.numChannels = 2;
        // Both hosts ask for 2 in and 2 out on a plug-in with 4 inputs. The named one gets 1 and
        // the inputs drop to 2; the other gets 0 and keeps 4.
        const bool named = product.find("WaveLab") != std::string::npos;
        EXPECT_EQ(Dispatch(effect, effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output),
                  named ? 1 : 0);
        EXPECT_EQ(effect->numInputs, named ? 2 : 4) << product;
        EXPECT_EQ(effect->numOutputs, 2);
        EXPECT_EQ(GetHostInformation().product, CString(product.c_str()));
        Close(effect);
    }
}

TEST_F(PluginStartupTest, EditorSizedFromThePanelAndReusedAcrossOpens) {
    // The backend is a local, so it is installed before the effect can create windows and
    // withdrawn only after the effect is closed.
    HeadlessWindowBackend windows;
    SetWindowBackend(&windows);
    PluginShape shape;
    shape.panelWidth = 400;
    shape.panelHeight = 300;
    shape.zoom = 1.5f;
    AEffect* effect = Start(shape);
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(effect->flags & effFlagsHasEditor, 0);
    ERect* rect = nullptr;
    ASSERT_EQ(Dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    // Panel size times zoom: 300 * 1.5 = 450 for the height and 400 * 1.5 = 600 for the width.
    EXPECT_EQ(rect->bottom, 450);
    EXPECT_EQ(rect->right, 600);

    auto* editor = static_cast<VstEditor*>(AudioEffect::FromAeffect(effect)->getEditor());
    CSchematicWnd* window = editor->GetSchematicWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->Window().IsVisible());
    std::vector<NativeWindowId> handles;
    for (int round = 0; round < 2; ++round) {
        Dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x4000}));
        EXPECT_EQ(editor->GetSchematicWindow(), window);
        HeadlessWindowState state;
        ASSERT_TRUE(windows.Find(window->GetSafeHwnd(), state));
        EXPECT_EQ(state.parent, 0x4000u);
        EXPECT_TRUE(state.visible);
        EXPECT_EQ(state.bounds.width, 600);
        EXPECT_EQ(state.bounds.height, 450);
        EXPECT_EQ(windows.ChildCount(0x4000), 1u);
        EXPECT_STREQ(window->WindowName(), "Window name");
        EXPECT_FALSE(window->IsSchematicEditing());
        handles.push_back(window->GetSafeHwnd());
        Dispatch(effect, effEditClose);
        EXPECT_EQ(windows.ChildCount(0x4000), 0u);
    }
    // One window object served both rounds, each with a native window of its own.
    EXPECT_NE(handles[0], handles[1]);
    Close(effect);
    SetWindowBackend(nullptr);
}

}  // namespace
