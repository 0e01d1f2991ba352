// Placement rules of new components: what may go into the shown module.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "components/generic/InstGoalProgress.h"
#include "core/WirelessFixture.h"
#include "editor/SchematicModifier.h"

namespace {

// Checks the number GetPlacementRule gives for a component id: 1 when it may be placed, 0 when it
// may not and -1 when no rule applies. The answer depends on the module shown, on what the module
// tree already holds and on pointers kept in the engine. The fixture therefore builds a small
// tree, and each test chooses the shown module, changes the tree or a pointer, and asks again.
// CanPlacePrimitive turns the number into yes or no, and -1 counts as yes.
constexpr int kNoRule = -1;

// Stands in for the registered device and host components: the rules
// only compare the engine's slots with null.
int slotOwner = 0;
template <typename T>
T* Occupied() {
    // The address is that of an int and not of a T, so the result must never be dereferenced.
    return reinterpret_cast<T*>(&slotOwner);
}

// The top module holds the root R; R holds modules A and B; A holds A1.
class PlacementRulesTest : public WirelessTest {
protected:
    void SetUp() override {
        WirelessTest::SetUp();
        root = &AddModule(Module(), "R");
        // The engine's root is R and not Module() above it, so the two can be shown as separate
        // cases.
        synth.m_rootModule = root;
        a = &AddModule(*root, "A");
        b = &AddModule(*root, "B");
        a1 = &AddModule(*a, "A1");
        modifier.SetEngine(&synth);
    }
    void TearDown() override {
        synth.m_asioIn = nullptr;
        synth.m_fpVoices = nullptr;
        synth.m_goalProgress = nullptr;
        modifier.SetEngine(nullptr);
        WirelessTest::TearDown();
    }

    void Show(CInstCustom* module) { synth.m_viewedModule = module; }
    // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
    void Place(CInstCustom& module, short id) {
        CInst* component = CreateInstById(id, &synth, &module, 0, 0);
        ASSERT_NE(component, nullptr) << id;
        module.GetContents().AddInst(component);
    }

    CSchematicModifier modifier;
    CInstCustom* root = nullptr;
    CInstCustom* a = nullptr;
    CInstCustom* b = nullptr;
    CInstCustom* a1 = nullptr;
};

// Two groups of ids are asked for in three modules. The first group is barred in the root and the
// top module and has no rule deeper down. The second is barred in the same two places, but deeper
// down gets 1 while the module holds none yet, which is why the empty A1 is shown.
TEST_F(PlacementRulesTest, ModuleOnlyComponents) {
    const std::vector<int> portsAndWireless{2, 3, 23, 60, 73, 75, 80, 82, 91, 112, 114, 122, 135, 138, 4,
                                            5, 24, 61, 74, 76, 81, 83, 92, 113, 115, 123, 136, 139, 419};
    const std::vector<int> onceRules{170, 190, 427, 453, 1191, 1192};
    struct Case {
        const char* what;
        CInstCustom* shown;
        int portRule;
        int onceRule;
    };
    const Case cases[] = {
        {"root", root, 0, 0},
        {"top module", &Module(), 0, 0},
        {"empty module", a1, kNoRule, 1},
    };
    for (const Case& c : cases) {
        Show(c.shown);
        for (int id : portsAndWireless)
            EXPECT_EQ(modifier.GetPlacementRule(id), c.portRule) << c.what << " " << id;
        for (int id : onceRules)
            EXPECT_EQ(modifier.GetPlacementRule(id), c.onceRule) << c.what << " " << id;
    }
    // Ids outside both groups give -1, and the last check proves that -1 still lets the component
    // be placed.
    Show(b);
    EXPECT_EQ(modifier.GetPlacementRule(1), kNoRule) << "a module has no rule";
    EXPECT_EQ(modifier.GetPlacementRule(402), kNoRule);
    EXPECT_TRUE(modifier.CanPlacePrimitive(402));
}

// Each case places one component and then asks for the same id from several modules. With 170 in
// A, only A is barred, while A1 inside it is still free. With 453 in A1, A is barred too because
// its tree contains A1, but B is not.
TEST_F(PlacementRulesTest, OncePerModuleAndPerTree) {
    struct Case {
        const char* what;
        CInstCustom* holder;
        short id;
        std::vector<std::pair<CInstCustom*, int>> rules;
    };
    const Case cases[] = {
        {"help once per module", a, 170, {{a, 0}, {b, 1}, {a1, 1}}},
        // The plug-in info component has no creator in this build; its
        // rule is the same search.
        {"delay compensation once per tree", a1, 453, {{a1, 0}, {a, 0}, {b, 1}}},
        {"front panel once per module", b, 1191, {{b, 0}, {a, 1}}},
        {"properties panel once per module", b, 1192, {{b, 0}, {a1, 1}}},
    };
    // Placed components stay for the later cases, which works because no id is used twice.
    for (const Case& c : cases) {
        Place(*c.holder, c.id);
        for (const auto& [shown, rule] : c.rules) {
            Show(shown);
            EXPECT_EQ(modifier.GetPlacementRule(c.id), rule) << c.what << " in " << shown->GetLabel().GetString();
            EXPECT_EQ(modifier.CanPlacePrimitive(c.id), rule != 0) << c.what;
        }
    }
}

TEST_F(PlacementRulesTest, EngineSlots) {
    Show(a);
    const struct Case {
        int id;
        std::function<void(bool)> occupy;
    } cases[] = {
        {6, [&](bool on) { synth.m_midiVstInput = on ? Occupied<IHostMidiInput>() : nullptr; }},
        {158, [&](bool on) { synth.m_asioIn = on ? Occupied<CInstStreamAsioIn>() : nullptr; }},
        {160, [&](bool on) { synth.m_asioOut = on ? Occupied<CInstStreamAsioOut>() : nullptr; }},
        {169, [&](bool on) { synth.m_dsOut = on ? Occupied<CInstStreamDirectSoundOut>() : nullptr; }},
        {552, [&](bool on) { synth.m_dsIn = on ? Occupied<CInstStreamDirectSoundIn>() : nullptr; }},
        {486, [&](bool on) { synth.m_fpVoices = on ? Occupied<IVoiceSource>() : nullptr; }},
        {1019, [&](bool on) { synth.m_fpVoices = on ? Occupied<IVoiceSource>() : nullptr; }},
        {487, [&](bool on) { synth.m_fpOut = on ? Occupied<IHostedAudioOutput>() : nullptr; }},
        {500, [&](bool on) { synth.m_fpExtra = on ? Occupied<CInst>() : nullptr; }},
    };
    for (const Case& c : cases) {
        // The root is included because these ids are allowed there, unlike the ones in
        // ModuleOnlyComponents.
        for (CInstCustom* shown : {root, a, a1}) {
            Show(shown);
            EXPECT_EQ(modifier.GetPlacementRule(c.id), 1) << c.id;
            c.occupy(true);
            EXPECT_EQ(modifier.GetPlacementRule(c.id), 0) << c.id << " anywhere once one exists";
            // The slot is emptied on each round, so the next module and the next id start from
            // null; 1019 would otherwise find the slot filled for 486.
            c.occupy(false);
            EXPECT_EQ(modifier.GetPlacementRule(c.id), 1) << c.id << " again after it went";
        }
    }
    synth.m_fpVoices = Occupied<IVoiceSource>();
    EXPECT_EQ(modifier.GetPlacementRule(486), 0);
    EXPECT_EQ(modifier.GetPlacementRule(1019), 0) << "486 and 1019 share one slot";
    synth.m_fpVoices = nullptr;

    // This id reads its slot the other way round: null gives 0 and an occupied slot gives 1.
    EXPECT_EQ(modifier.GetPlacementRule(1072), 0) << "goal progress only while one is registered";
    synth.m_goalProgress = Occupied<CInstGoalProgress>();
    EXPECT_EQ(modifier.GetPlacementRule(1072), 1);
    synth.m_goalProgress = nullptr;
}

// Even 1 and 402, which have no rule when an engine is set, give 0 here, so a missing engine
// outweighs the id.
TEST_F(PlacementRulesTest, NothingWithoutAnEngine) {
    CSchematicModifier detached;
    for (int id : {0, 1, 2, 6, 170, 402, 1072, 5000}) {
        EXPECT_EQ(detached.GetPlacementRule(id), 0) << id;
        EXPECT_FALSE(detached.CanPlacePrimitive(id)) << id;
    }
    EXPECT_EQ(detached.GetToolboxItemPlacementRule(ToolboxItem{}), 0);
}

// A non-zero primitiveId decides by itself: 138 is barred in the shown root even when labelled
// "Voices". With id 0 the label counts, but in these cases only in run modes 3 and 4, where the
// named items follow m_fpVoices. The match is exact, so "Voices " with its trailing space has no
// rule.
TEST_F(PlacementRulesTest, ToolboxItems) {
    Show(root);
    struct Case {
        int runMode;
        ToolboxItem item;
        bool voicesTaken;
        int rule;
    };
    const Case cases[] = {
        {0, {0, "Voices", {}}, false, kNoRule},
        {0, {0, "Voices", {}}, true, kNoRule},
        {3, {0, "Voices", {}}, false, 1},
        {3, {0, "Multi Sample", {}}, true, 0},
        {4, {0, "Multi Sample Advanced", {}}, true, 0},
        {4, {0, "Voices ", {}}, true, kNoRule},
        {3, {138, "Voices", {}}, false, 0},
        {0, {138, "", {}}, false, 0},
        {3, {486, "", {}}, true, 0},
    };
    for (const Case& c : cases) {
        RunMode = c.runMode;
        synth.m_fpVoices = c.voicesTaken ? Occupied<IVoiceSource>() : nullptr;
        EXPECT_EQ(modifier.GetToolboxItemPlacementRule(c.item), c.rule)
            << c.runMode << " " << c.item.primitiveId << " " << c.item.label.GetString();
    }
    // RunMode is global and outlives the fixture, so it is put back for the tests that follow.
    RunMode = 0;
}

}  // namespace
