// The host and environment components: settings, sample rate, capability,
// export settings and folders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Folders.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "components/system/InstHostSettings.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

// These numbers select the component type, both when the bench creates one and when
// FindInstByTypeId looks for one in a module.
constexpr int kXSettings = 167;
constexpr int kSampleRate = 472;
constexpr int kSetSampleRate = 556;
constexpr int kVstCanDo = 141;
constexpr int kPluginInfo = 427;
constexpr int kPluginFolder = 456;
constexpr int kSchematicFolder = 1066;

TEST(SetSampleRate, LimitsAndReportsWhatWasNotAppliedAsAsked) {
    // The rate is held between 1000 and 192000, and the output fires when the result differs from
    // what was asked. In the last row the engine already runs at 192000 and nothing changes, yet
    // 250000 was not granted, so it fires.
    struct Case {
        int32_t engineRate;
        int32_t asked;
        int32_t rateAfter;
        bool fires;
    };
    const Case cases[] = {
        {44100, 250000, 192000, true},
        {44100, 10, 1000, true},
        {48000, 48000, 48000, false},
        {44100, 48000, 48000, false},
        {192000, 250000, 192000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        ComponentBench bench;
        bench.Engine().SetSampleRate(c.engineRate, true);
        CInst* set = bench.Create(kSetSampleRate);
        bench.Feed(set, 0, ConnectorType::Int)->intValue = c.asked;
        TriggerRecorder* fired = bench.Watch(set, {0});
        // A trigger at input 0, where the wanted rate is linked, must not apply it. The trigger at
        // input 1 does.
        set->L2R_TriggerId(bench.NewTriggerId(), 0);
        EXPECT_TRUE(fired->arrivals.empty()) << "only input 1 sets";
        set->L2R_TriggerId(bench.NewTriggerId(), 1);
        EXPECT_EQ(bench.Engine().GetSampleRate(), static_cast<float>(c.rateAfter));
        EXPECT_EQ(fired->arrivals.size(), c.fires ? 1u : 0u);
    }
}

TEST(SampleRate, OneValueForEveryComponent) {
    // The rate is shared by all components of this type and outlives a bench. It is forgotten
    // before the test and after it, so neither this test nor later ones see a rate left by
    // another.
    CInstSampleRate::ForgetSharedRate();
    {
        // The inner block ends the bench and its components before the shared rate is forgotten
        // again. Failing EXPECT checks do not leave the test, so that last call is still reached.
        ComponentBench bench;
        CInst* first = bench.Create(kSampleRate);
        CInst* second = bench.Create(kSampleRate);
        EXPECT_EQ(bench.PullFloat(first, 0), 44100.0f);
        EXPECT_EQ(bench.PullFloat(second, 0), 44100.0f);
        TriggerRecorder* fired = bench.Watch(first, {0});
        bench.Engine().SetSampleRate(96000, false);
        EXPECT_EQ(fired->arrivals.size(), 1u);
        // The second component has no recorder and got no value of its own, yet it must read the
        // new rate, because the two share it.
        EXPECT_EQ(bench.PullFloat(second, 0), 96000.0f);
        // Without an engine it reads the value the last engine left.
        CInstSampleRate loose(kSampleRate, nullptr, nullptr, 0, 0);
        EXPECT_EQ(loose.R2L_GetFloat(1, 0), 96000.0f);
    }
    CInstSampleRate::ForgetSharedRate();
}

TEST(XSettings, AnswersTheSelectedSetting) {
    ComponentBench bench;
    auto* settings = bench.Create<CInstXSettings>(kXSettings);
    ASSERT_NE(settings, nullptr);
    // The order matters as well as the names, since the options are selected below by their
    // position in this list.
    EXPECT_EQ(settings->GetOptions(),
              (std::vector<CString>{"Default Zoom Level", "Sample Rate", "ASIO Frames Prefered Size",
                                    "ASIO Frames Min Size", "ASIO Frames Max Size", "ASIO Frames Granularity"}));
    TriggerRecorder* fired = bench.Watch(settings, {0});
    // With no option selected, both kinds of pull answer 0.
    EXPECT_EQ(bench.PullFloat(settings, 0), 0.0f);
    EXPECT_EQ(bench.PullInt(settings, 0), 0);
    struct Case {
        int option;
        float value;
    };
    // A rate other than the usual 44100, so option 1 cannot pass by returning a default.
    bench.Engine().SetSampleRate(22050, true);
    // Without a running ASIO device its figures are 0.
    const Case cases[] = {{0, 8.0f}, {1, 22050.0f}, {2, 0.0f}, {3, 0.0f}, {4, 0.0f}, {5, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        fired->Clear();
        // Each toggle selects a new option in place of the last one and must fire once. Clearing
        // the recorder before it keeps the rounds apart.
        settings->ToggleOption(c.option);
        EXPECT_EQ(fired->arrivals.size(), 1u);
        EXPECT_EQ(bench.PullFloat(settings, 0), c.value);
        EXPECT_EQ(bench.PullInt(settings, 0), static_cast<int32_t>(c.value));
        // Output 1 has no value to give and answers 0, even while output 0 has one.
        EXPECT_EQ(settings->R2L_GetFloat(bench.NewTriggerId(), 1), 0.0f);
    }
    settings->ToggleOption(0);
    fired->Clear();
    // Taking the selection away is silent, unlike selecting, and the value drops back to 0.
    settings->DeselectOption(0);
    EXPECT_TRUE(fired->arrivals.empty());
    EXPECT_EQ(bench.PullFloat(settings, 0), 0.0f);
    CInstXSettings loose(kXSettings, nullptr, nullptr, 0, 0);
    // The selected option is the sample rate, which comes from the engine. Without one the answer
    // is 0.
    loose.SetOptionSelected(1);
    EXPECT_EQ(loose.R2L_GetFloat(1, 0), 0.0f);
}

TEST(VstCanDo, FiresOnceAfterLoadAndReadsFalse) {
    ComponentBench bench;
    CInst* canDo = bench.CreateAsLoaded(kVstCanDo);
    // The question is linked before the pending inits run, so it is there when the component first
    // asks.
    bench.Feed(canDo, 1, ConnectorType::String)->stringValue = "receiveVstMidiEvent";
    TriggerRecorder* fired = bench.Watch(canDo, {0, 1});
    bench.RunPendingInits();
    // Only output 1 fires, although both are watched.
    EXPECT_EQ(fired->Pins(), std::vector<int>{1});
    EXPECT_FALSE(bench.PullBoolean(canDo, 1));
    canDo->L2R_TriggerId(bench.NewTriggerId(), 1);
    EXPECT_EQ(fired->arrivals.size(), 1u) << "an unchanged answer fires nothing";
}

TEST(PluginFolder, AuthoringReadsItsInputOrTheExportFolderPreference) {
    // Run modes 0 and 3 both take the 64-bit export folder when nothing is linked, and a linked
    // input comes before the preference.
    struct Case {
        int runMode;
        bool linked;
        std::string expected;
    };
    const Case cases[] = {
        {0, false, "C:\\Export64"},
        {0, true, "D:\\Given"},
        {3, false, "C:\\Export64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runMode);
        ComponentBench bench;
        // Run mode and preferences are not part of the bench, so each case sets them before the
        // component is created. The 32-bit folder gets a different path, so that a mix-up of the
        // two would show.
        RunMode = c.runMode;
        GetPreferences().m_vst64.m_pluginsFolder = "C:\\Export64";
        GetPreferences().m_vst32.m_pluginsFolder = "C:\\Export32";
        CInst* folder = bench.CreateAsLoaded(kPluginFolder);
        if (c.linked) bench.Feed(folder, 0, ConnectorType::String)->stringValue = "D:\\Given";
        TriggerRecorder* fired = bench.Watch(folder, {0});
        bench.RunPendingInits();
        EXPECT_EQ(fired->arrivals.size(), 1u);
        EXPECT_EQ(std::string(bench.PullString(folder, 0).GetString()), c.expected);
    }
}

TEST(PluginFolder, ThePluginAnswersItsOwnFolder) {
    ComponentBench bench;
    RunMode = 2;
    CInst* folder = bench.Create(kPluginFolder);
    // The input is linked on purpose: in run mode 2 it must be ignored in favour of the plugin's
    // own folder.
    bench.Feed(folder, 0, ConnectorType::String)->stringValue = "D:\\Given";
    EXPECT_EQ(bench.PullString(folder, 0), GetPluginFolder());
}

TEST(SchematicFolder, SplitsTheSchematicPath) {
    ComponentBench bench;
    bench.Engine().m_schematicPath = "C:\\Songs\\Demo\\tune.tsk";
    CInst* folder = bench.CreateAsLoaded(kSchematicFolder);
    TriggerRecorder* fired = bench.Watch(folder, {0, 1});
    // Both parts leave under one trigger id. The folder comes without its closing backslash, and
    // the file name keeps its extension.
    bench.RunPendingInits();
    EXPECT_EQ(fired->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(fired->arrivals[0].id, fired->arrivals[1].id);
    EXPECT_EQ(bench.PullString(folder, 0), "C:\\Songs\\Demo");
    EXPECT_EQ(bench.PullString(folder, 1), "tune.tsk");
    CInstSchematicFolder loose(kSchematicFolder, nullptr, nullptr, 0, 0);
    EXPECT_EQ(loose.R2L_GetString(1, 0), "");
}

// ---------------------------------------------------------------------------
// The export dialogs' reading of the settings component

struct PluginExport {
    // The initial values stand for what the dialog has filled in beforehand. ReadPluginInfo
    // replaces only those the component has something for.
    int kind = 0;
    CString name = "Module label";
    CString vendor = "Preferred vendor";
    int version = 1000;
    CString folder = "C:\\Preferred";
    CString id = "Tsk1";
};

struct AppExport {
    CString name = "Module label";
    CString folder = "C:\\Preferred";
};

// As the dialogs read it when they open, after filling in their defaults.
void ReadPluginInfo(CInstCustom& module, PluginExport& plugin, AppExport& app) {
    // A module without the settings component leaves all defaults as they are.
    CInst* info = module.FindInstByTypeId(kPluginInfo);
    if (info == nullptr) return;
    CConnectorIn& kind = *info->m_inputs[0];
    CConnectorIn& version = *info->m_inputs[3];
    // Gives every pull a trigger id of its own, so no two reads share one.
    auto fresh = [&] { return info->NewTriggerId(); };
    auto text = [&](int input, CString& target) {
        // An empty text means that nothing was given, whether the input is unlinked or linked to
        // an empty string. The default then stays.
        const CString value = info->m_inputs[input]->GetString(fresh());
        if (!value.IsEmpty()) target = value;
    };
    // A number has no empty form, so the link decides whether it counts. Any value other than 0
    // becomes 1, as with the 7 in the test below.
    if (kind.GetLinkCount() > 0) plugin.kind = kind.GetInt(fresh()) != 0 ? 1 : 0;
    text(1, plugin.name);
    text(2, plugin.vendor);
    if (version.GetLinkCount() > 0) {
        char digits[16];
        // The version passes through decimal text and back, so -3 becomes "-3" and then -3 again.
        // The longest 32-bit number takes 11 characters and the closing zero, which fits in 16.
        std::snprintf(digits, sizeof digits, "%d", version.GetInt(fresh()));
        plugin.version = std::atoi(digits);
    }
    text(4, plugin.folder);
    text(5, plugin.id);
    // The application export shares inputs 1 and 4 with the plugin export and pulls them a second
    // time.
    text(1, app.name);
    text(4, app.folder);
}

TEST(PluginInfo, TheExportDialogsReadItsInputs) {
    struct Case {
        const char* name;
        bool linked;
        int32_t kind;
        const char* texts[4];  // name, vendor, folder, id
        int32_t version;
        int expectedKind;
        const char* expected[4];
        int expectedVersion;
    };
    const Case cases[] = {
        {"nothing linked", false, 0, {}, 0, 0, {"Module label", "Preferred vendor", "C:\\Preferred", "Tsk1"}, 1000},
        {"all given", true, 7, {"Synth", "Maker", "D:\\Out", "Abcd"}, 205, 1, {"Synth", "Maker", "D:\\Out", "Abcd"}, 205},
        {"empty texts keep the defaults", true, 0, {"", "", "", ""}, -3, 0, {"Module label", "Preferred vendor", "C:\\Preferred", "Tsk1"}, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentBench bench;
        CInst* info = bench.Create(kPluginInfo);
        ASSERT_NE(dynamic_cast<CInstVSTPluginInfo*>(info), nullptr);
        // The row without links leaves its texts null. They are read only inside this branch.
        if (c.linked) {
            bench.Feed(info, 0, ConnectorType::Int)->intValue = c.kind;
            bench.Feed(info, 3, ConnectorType::Int)->intValue = c.version;
            // Maps the order of the texts in a row to the inputs. Input 3 is missing because it
            // takes the version, a number.
            const int textInputs[] = {1, 2, 4, 5};
            for (int i = 0; i < 4; ++i)
                bench.Feed(info, textInputs[i], ConnectorType::String)->stringValue = c.texts[i];
        }
        PluginExport plugin;
        AppExport app;
        ReadPluginInfo(bench.Root(), plugin, app);
        EXPECT_EQ(plugin.kind, c.expectedKind);
        EXPECT_EQ(plugin.name, c.expected[0]);
        EXPECT_EQ(plugin.vendor, c.expected[1]);
        EXPECT_EQ(plugin.folder, c.expected[2]);
        EXPECT_EQ(plugin.id, c.expected[3]);
        EXPECT_EQ(plugin.version, c.expectedVersion);
        EXPECT_EQ(app.name, c.expected[0]);
        EXPECT_EQ(app.folder, c.expected[2]);
    }
}

}  // namespace
