// The module as a whole: its copy, its unplugging and replugging, and the
// questions about its contents, panels and synchronised copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GraphFixture.h"
#include "catalogue/CreationTable.h"
#include "core/AutoPanels.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "editor/InstHandle.h"
#include "engine/EngineServices.h"

namespace {

// A component with a catalogue entry that counts its OnInit calls and notes
// the engine's initialisation depth during the last one.
class InitProbe : public CInst {
public:
    // Takes the same five arguments as CreateInstById, in the same order, because RegisterCreator
    // below builds the probe through CreateInstOfClass.
    InitProbe(short id, CSynth* synth, CInstCustom* parent, short x, short y) : CInst(id, synth, parent, x, y) {}
    void OnInit() override {
        ++inits;
        // The depth is read here, since a bracket around initialisation is closed again by the
        // time Duplicate returns. A component without an engine has no depth to read and notes -1,
        // a value the test expects for a detached copy.
        depthAtInit = GetSynth() ? GetSynth()->m_initDepth : -1;
    }
    // Static, because the probe inside a copy is created by Duplicate and the test holds no
    // pointer to it before the call. Both values therefore carry over between cases and have to be
    // reset before each duplication.
    static inline int inits = 0;
    static inline int depthAtInit = -1;
};

// The id of a catalogue entry whose class does nothing of its own (526), so
// that the probe can stand in for it in this test program.
short RegisterInitProbe() {
    // The initialiser of a function-local static runs once per process, so the creator is swapped
    // on the first call and later calls only return the id.
    static const short id = [] {
        RegisterAllCreators();
        constexpr short kStandIn = 526;
        const char* name = GetCreationClassName(kStandIn);
        // Without a catalogue name there is nothing to replace. The 0 returned here is what the
        // calling test's ASSERT_NE stops on.
        if (name == nullptr)
            return short{0};
        // The existing creator is taken out before the probe is registered under the same name, so
        // that CreateInstById yields an InitProbe for this id from here on, including when
        // Duplicate rebuilds the contents.
        UnregisterCreatorForTests(name);
        RegisterCreator(name, CreateInstOfClass<InitProbe>);
        return kStandIn;
    }();
    return id;
}

// A probe below a panel's view pin that answers the panel's queries.
class PanelProbe : public ProbeInst {
public:
    using ProbeInst::ProbeInst;
    GuiItemRef* item = nullptr;
    CInstWirelessOut* wireless = nullptr;
    MousePositionInfo* answer = nullptr;
    std::vector<Gdiplus::PointF> asked;
    // Pushes the item even when it is null, so a probe whose item was not set still adds one
    // entry. The wireless query below differs: it adds nothing when no output is set.
    void L2R_GetGuiItems(uint32_t, std::vector<GuiItemRef*>& items, int) override { items.push_back(item); }
    void L2R_GetWirelessOuts(uint32_t, std::vector<CInstWirelessOut*>& outs, int) override {
        if (wireless)
            outs.push_back(wireless);
    }
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t, const Gdiplus::PointF& point, int) override {
        // Notes the point before answering, so a test can check both that the query arrived and
        // which coordinates the panel passed down.
        asked.push_back(point);
        return answer;
    }
};

// An opaque marker pointer the probes hand back.
template <typename T>
T* Marker(int n) {
    // The pointers serve only for comparison and must not be dereferenced, as no object of type T
    // lives there. Each T has its own array, and n must stay below 8. Different n give different
    // addresses, so a test can tell which probe answered.
    static char markers[8];
    return reinterpret_cast<T*>(&markers[n]);
}

// Fixture for tests on whole modules. Its helpers create a component, put it into a module's
// contents and return a reference. The contents hold the raw pointer and delete it along with the
// module, so a test that deletes a component itself must first take it out of m_insts.
class ModuleWholeTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        RegisterAllCreators();
        // RunMode is global and some tests here change it; the unplugging test ends with it at 2.
        // Resetting it before each test keeps the result independent of the order in which tests
        // run.
        RunMode = 0;
    }

    // Builds the module directly with primitive id 1, without the catalogue. RunMode must have its
    // intended value before this call, because it decides whether the new module enters its
    // parent's m_unplugList.
    CInstCustom& AddModule(CInstCustom& parent, short x = 0, short y = 0) {
        auto* module = new CInstCustom(1, &synth, &parent, x, y);
        parent.GetContents().AddInst(module);
        return *module;
    }

    CInst& AddById(CInstCustom& module, short id, short x = 0, short y = 0) {
        CInst* component = CreateInstById(id, &synth, &module, x, y);
        EXPECT_NE(component, nullptr) << id;
        module.GetContents().AddInst(component);
        return *component;
    }

    CInstModuleGui& AddPanel(CInstCustom& module, bool properties) {
        // The downcast relies on both panel ids creating a CInstModuleGui; the two kinds of panel
        // differ by id and not by class.
        return static_cast<CInstModuleGui&>(
            AddById(module, properties ? CInstModuleGui::kPropertiesPanelId : CInstModuleGui::kFrontPanelId));
    }

    // T needs a constructor that takes just the module. The probe joins the contents but is not
    // registered for unplug calls here; a test that wants those calls RegisterWithModule itself.
    template <typename T = ProbeInst>
    T& AddProbe(CInstCustom& module) {
        auto* probe = new T(&module);
        module.GetContents().AddInst(probe);
        return *probe;
    }
};

// ---------------------------------------------------------------------------
// Duplicate: a whole, initialised copy, with or without a target.

class ModuleDuplicationMends : public ModuleWholeTest {};

// Runs one original through four ways of being duplicated, each paired with a different state of
// the shown panel. The original always holds three children in a fixed order: the init probe, a
// front panel and a properties panel. The checks then cover the copy's place, its copied fields,
// its initialisation and its panel pointers, which must lead to the copy's own panels.
TEST_F(ModuleDuplicationMends, CopiesAreWholeAndInitialised) {
    const short probeId = RegisterInitProbe();
    ASSERT_NE(probeId, 0);
    enum class Target { Parent,
                        Other,
                        None,
                        Handle };
    // The order of these values matters: they index the array of expected panels near the end of
    // the test.
    enum class Shows { Nothing,
                       Front,
                       Properties,
                       PropertiesAfterFront };
    const struct Case {
        const char* what;
        Target target;
        Shows shows;
    } cases[] = {
        {"into its own module", Target::Parent, Shows::Front},
        {"into another module", Target::Other, Shows::Nothing},
        {"detached", Target::None, Shows::Properties},
        {"through the editor's handle", Target::Handle, Shows::PropertiesAfterFront},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstCustom& original = AddModule(Module(), 7, 9);
        CInstCustom& other = AddModule(Module(), 30, 30);
        original.SetLabel(CString("Original"));
        original.m_syncId = 5;
        original.m_errorFlag = true;
        AddById(original, probeId, 2, 3);
        CInstModuleGui& front = AddPanel(original, false);
        CInstModuleGui& properties = AddPanel(original, true);
        // m_currentGui is the panel on show and m_frontPanel a separate pointer to the front
        // panel. The cases set them independently, so that a copy which derives one from the other
        // is noticed.
        switch (c.shows) {
            case Shows::Nothing:
                original.m_currentGui = nullptr;
                original.m_frontPanel = nullptr;
                break;
            case Shows::Front:
                original.m_currentGui = &front;
                original.m_frontPanel = &front;
                break;
            case Shows::Properties:
                original.m_currentGui = &properties;
                original.m_frontPanel = nullptr;
                break;
            // The properties panel is on show while the front panel stays remembered. Both
            // pointers have to arrive in the copy, each leading to a different panel.
            case Shows::PropertiesAfterFront:
                original.m_currentGui = &properties;
                original.m_frontPanel = &front;
                break;
        }
        CInstModuleGui* const originalShows = original.m_currentGui;
        // Reset after the original is complete, so that the counter covers only what Duplicate
        // does.
        InitProbe::inits = 0;
        InitProbe::depthAtInit = -1;

        CInst* duplicate = nullptr;
        CInstCustom* target = nullptr;
        switch (c.target) {
            case Target::Parent:
                target = &Module();
                duplicate = original.Duplicate(target);
                break;
            case Target::Other:
                target = &other;
                duplicate = original.Duplicate(target);
                break;
            case Target::None:
                duplicate = original.Duplicate(nullptr);
                break;
            case Target::Handle:
                target = &Module();
                // The handle takes no target. The copy is expected in the original's own parent,
                // as if that parent had been passed.
                duplicate = CInstHandle(&original).Duplicate().Get();
                break;
        }
        ASSERT_NE(duplicate, nullptr);
        ASSERT_TRUE(duplicate->IsModule());
        std::unique_ptr<CInstCustom> detached;
        auto* copy = static_cast<CInstCustom*>(duplicate);
        // A copy without a target belongs to no contents, so the test has to delete it. It is
        // taken over at once, before the assertions below that may leave the function early.
        if (!target)
            detached.reset(copy);

        EXPECT_EQ(copy->GetParent(), target);
        // The engine comes with the target: a detached copy has none, although its original does.
        EXPECT_EQ(copy->GetSynth(), target ? &synth : nullptr);
        if (target) {
            // The copy is appended behind the target's existing contents, and its index must match
            // that place. With the original at (7, 9), the copy stands at (7, 9) too, in its own
            // parent as well as in another module; Duplicate applies no offset.
            EXPECT_EQ(target->GetContents().m_insts.back(), copy);
            EXPECT_EQ(copy->GetIndex(), static_cast<short>(target->GetContents().m_insts.size() - 1));
            EXPECT_EQ(copy->m_x, 7);
            EXPECT_EQ(copy->m_y, 9);
        }
        EXPECT_EQ(copy->GetLabel(), CString("Original"));
        EXPECT_EQ(copy->m_syncId, 5);
        EXPECT_TRUE(copy->m_errorFlag);
        ASSERT_EQ(copy->GetContents().m_insts.size(), 3u);
        EXPECT_EQ(copy->GetContents().m_insts[0]->GetPrimitiveId(), probeId);

        // OnInit ran over the copy, inside the initialisation bracket.
        EXPECT_EQ(InitProbe::inits, 1);
        // Depth 1 means that exactly one bracket was open while OnInit ran. A detached copy has no
        // engine and gives -1. The next check shows that the bracket is closed again in every
        // case.
        EXPECT_EQ(InitProbe::depthAtInit, target ? 1 : -1);
        EXPECT_EQ(synth.m_initDepth, 0);

        CInstModuleGui* copyFront = copy->FindFirstFrontPanel();
        CInstModuleGui* copyProperties = copy->FindFirstPropertiesPanel();
        ASSERT_NE(copyFront, nullptr);
        ASSERT_NE(copyProperties, nullptr);
        // Indexed by Shows: Nothing gives null, Front the copy's front panel, and both properties
        // cases the copy's properties panel. PropertiesAfterFront is 3, for instance, and selects
        // the last entry. A pointer still leading into the original would fail here, since the
        // panels come from searches of the copy.
        const CInstModuleGui* shown[] = {nullptr, copyFront, copyProperties, copyProperties};
        EXPECT_EQ(copy->m_currentGui, shown[static_cast<int>(c.shows)]);
        if (original.m_frontPanel) {
            EXPECT_EQ(copy->m_frontPanel, copyFront);
        }
        // The original is untouched.
        EXPECT_EQ(original.GetContents().m_insts.size(), 3u);
        EXPECT_EQ(original.m_currentGui, originalShows);
    }
}

// The sync id is copied unchanged, so duplication alone makes the two modules synchronised, and
// each of them sees the other. The count of 2 includes the module that is asked.
TEST_F(ModuleWholeTest, DuplicatedSyncIdMakesSyncedCopies) {
    CInstCustom& original = AddModule(Module());
    original.m_syncId = 12;
    EXPECT_FALSE(original.HasSyncedCopies());
    auto* copy = static_cast<CInstCustom*>(original.Duplicate(&Module()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_syncId, 12);
    EXPECT_TRUE(original.HasSyncedCopies());
    EXPECT_TRUE(copy->HasSyncedCopies());
    EXPECT_EQ(original.CountSyncedCopies(), 2);
}

// ---------------------------------------------------------------------------
// Unplugging and replugging.

TEST_F(ModuleWholeTest, UnplugAndReplugTellTheChildrenOnceInOrder) {
    struct Child : ProbeInst {
        Child(CInstCustom* parent, std::vector<std::string>& log, std::string name)
            : ProbeInst(parent), m_log(log), m_name(std::move(name)) {}
        void OnUnplug() override { m_log.push_back("unplug " + m_name); }
        void OnReplug() override { m_log.push_back("replug " + m_name); }
        std::vector<std::string>& m_log;
        std::string m_name;
    };
    const struct Case {
        int runMode;
        bool childrenTold;
    } cases[] = {{0, true}, {3, true}, {4, true}, {1, false}, {2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runMode);
        // Set before the modules and children are created, because registration looks at the run
        // mode. In modes 1 and 2 the new module does not enter its parent's list, as the check of
        // `registered` below shows.
        RunMode = c.runMode;
        CInstCustom& module = AddModule(Module());
        std::vector<std::string> log;
        for (const char* name : {"a", "b"}) {
            auto* child = new Child(&module, log, name);
            module.GetContents().AddInst(child);
            // Adding a child to the contents does not register it for unplug calls; this call
            // does. The children register as a, then b, which is the order expected in the log.
            child->RegisterWithModule();
        }
        ProbeInst& source = AddProbe(Module());
        source.AddOutput(ConnectorType::Float);
        ProbeInst& inside = AddProbe(module);
        inside.AddInput(ConnectorType::Float);
        // The module gets an input pin of its own, linked to a source outside it. That link
        // crosses the module's border and is therefore the one Unplug has to cut and Replug has to
        // restore.
        module.m_inputs.push_back(std::make_unique<CConnectorIn>(&module, 0, 0, 0));
        Join(source.Out(0), *module.m_inputs[0]);
        // Both flags are up at the start, so the parent's flag can only go down if Unplug makes
        // the parent look through its remaining contents again.
        module.m_errorFlag = true;
        Module().m_errorFlag = true;
        const bool registered = std::find(Module().m_unplugList.begin(), Module().m_unplugList.end(), &module) !=
                                Module().m_unplugList.end();
        EXPECT_EQ(registered, c.childrenTold);

        // Taken out of its parent as the editor does, so that the parent's
        // flag rests on the rest of its contents.
        std::erase(Module().GetContents().m_insts, &module);
        module.Unplug();
        EXPECT_EQ(source.Out(0).GetLinkCount(), 0);
        EXPECT_FALSE(Module().m_errorFlag) << "the parent re-evaluates its flag";
        EXPECT_EQ(std::count(Module().m_unplugList.begin(), Module().m_unplugList.end(), &module), 0);
        // Back into the contents before Replug, the reverse of the removal above.
        Module().GetContents().AddInst(&module);
        module.Replug();
        // The same link is back without a new Join, so the module keeps what it needs to restore
        // it while it is unplugged.
        EXPECT_EQ(source.Out(0).GetLinkCount(), 1);
        EXPECT_TRUE(Module().m_errorFlag) << "the parent raises its flag again";
        // Exactly one entry, so replugging must not register the module a second time. In the
        // modes that never registered it, Replug must not add it either.
        EXPECT_EQ(std::count(Module().m_unplugList.begin(), Module().m_unplugList.end(), &module),
                  c.childrenTold ? 1 : 0);
        const std::vector<std::string> told = {"unplug a", "unplug b", "replug a", "replug b"};
        EXPECT_EQ(log, c.childrenTold ? told : std::vector<std::string>{});
        // The module stays in the shared parent for the following cases. With its flag still up,
        // the parent's re-evaluation in the next case would find an error and keep its own flag
        // raised.
        Module().m_errorFlag = false;
        module.m_errorFlag = false;
    }
}

// Deleting a module runs its unplug steps: its registered children hear of
// it once, also when its parent deletes it along with its own contents; the
// parent re-checks its error flag; and a module registered under one run mode
// and deleted under another leaves its parent's list all the same.
TEST_F(ModuleWholeTest, DeletingAModuleRunsItsUnplugStepsOnce) {
    struct Child : ProbeInst {
        Child(CInstCustom* parent, std::vector<std::string>& log, std::string name)
            : ProbeInst(parent), m_log(log), m_name(std::move(name)) {
            // The child enters the contents and registers on construction, so a bare `new Child`
            // is enough and the parent takes care of deleting it.
            parent->GetContents().AddInst(this);
            RegisterWithModule();
        }
        void OnUnplug() override { m_log.push_back("unplug " + m_name); }
        std::vector<std::string>& m_log;
        std::string m_name;
    };
    std::vector<std::string> log;
    CInstCustom& outer = AddModule(Module());
    CInstCustom& inner = AddModule(outer);
    new Child(&inner, log, "a");
    new Child(&outer, log, "b");
    inner.m_errorFlag = true;
    outer.m_errorFlag = true;
    // Taken out of the contents before the delete; otherwise outer would keep a pointer to a dead
    // module and delete it again when it goes itself.
    std::erase(outer.GetContents().m_insts, &inner);
    delete &inner;
    EXPECT_EQ(log, std::vector<std::string>{"unplug a"});
    EXPECT_FALSE(outer.m_errorFlag) << "the parent re-checks its flag";
    // The list held inner and b. Deleting inner removes its own entry and leaves b, which was not
    // told anything.
    EXPECT_EQ(outer.m_unplugList.size(), 1u) << "only the child b";

    CInstCustom& nested = AddModule(outer);
    new Child(&nested, log, "c");
    // Drops the earlier "unplug a", so that the log holds only what the deletion of outer causes.
    log.clear();
    std::erase(Module().GetContents().m_insts, &outer);
    delete &outer;
    // At this point outer's list holds b and then nested. Outer tells b directly and nested passes
    // the call on to c, which gives this order. Nested is deleted afterwards with outer's
    // contents, and that must not tell c again.
    EXPECT_EQ(log, (std::vector<std::string>{"unplug b", "unplug c"})) << "c hears of it once";

    CInstCustom& late = AddModule(Module());
    // The address is kept as a number, because a pointer to a deleted object must not be used, not
    // even for a comparison.
    const auto lateAddress = reinterpret_cast<uintptr_t>(&late);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(Module().m_unplugList.back()), lateAddress);
    std::erase(Module().GetContents().m_insts, &late);
    // Mode 2 is one in which new modules are not registered. Removal from the parent's list must
    // not depend on the current mode, or the entry made in mode 0 would remain and point to a
    // deleted module.
    RunMode = 2;
    delete &late;
    RunMode = 0;
    for (CInst* registered : Module().m_unplugList)
        EXPECT_NE(reinterpret_cast<uintptr_t>(registered), lateAddress);
}

// A broadcast reaches every component of the tree, through nested modules.
// Only audio and MIDI pins, on both sides, make a component an audio one.
TEST_F(ModuleWholeTest, BroadcastsReachTheTreeAndAudioPinsAreTold) {
    struct Listener : ProbeInst {
        using ProbeInst::ProbeInst;
        int heard = 0;
        // Overrides the broadcast with a counter, so a value of 1 proves that the call arrived and
        // that it did not arrive twice.
        void BroadcastToContents() override { ++heard; }
    };
    CInstCustom& inner = AddModule(Module());
    auto* outside = new Listener(&Module());
    Module().GetContents().AddInst(outside);
    auto* inside = new Listener(&inner);
    inner.GetContents().AddInst(inside);
    // One call on the top module. The second listener sits a level deeper and is reached only if
    // the inner module hands the broadcast on to its own contents.
    Module().BroadcastToContents();
    EXPECT_EQ(outside->heard, 1);
    EXPECT_EQ(inside->heard, 1);

    namespace T = ConnectorType;
    struct Case {
        const char* what;
        std::vector<int> inputs;
        std::vector<int> outputs;
        bool audio;
    };
    // A component counts as audio when it has at least one input and one output and each pin is
    // Mono, Stream or Midi. One Float among them is enough for a no, and so is an empty side.
    const Case cases[] = {
        {"mono in, stream out", {T::Mono}, {T::Stream}, true},
        {"midi in, mono out", {T::Midi}, {T::Mono}, true},
        {"a float among them", {T::Mono, T::Float}, {T::Mono}, false},
        {"no outputs", {T::Mono}, {}, false},
        {"no inputs", {}, {T::Mono}, false},
    };
    for (const Case& c : cases) {
        // Lives on the stack and is not added to the contents, which would otherwise try to delete
        // it. A fresh probe per case also starts without pins.
        ProbeInst probe(&Module());
        for (int type : c.inputs)
            probe.AddInput(type);
        for (int type : c.outputs)
            probe.AddOutput(type);
        EXPECT_EQ(probe.HasOnlyAudioOrMidiPins(), c.audio) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Contents.

TEST_F(ModuleWholeTest, CreateInstAtRoundsPixelsToTheGrid) {
    // Grid position is pixel divided by zoom, rounded with halves upwards: at zoom 10, (15, 25)
    // gives 1.5 and 2.5 and so (2, 3), while (14, 24) gives (1, 2). Negative pixels are refused
    // before rounding, as -1 would otherwise become 0. The ids 0, -3 and 1200 create nothing.
    const struct Case {
        float x, y, zoom;
        short id;
        bool created;
        short gridX, gridY;
    } cases[] = {
        {15, 25, 10, 1, true, 2, 3},
        {14, 24, 10, 1, true, 1, 2},
        {0, 0, 8, 1191, true, 0, 0},
        {-1, 5, 10, 1, false, 0, 0},
        {5, -0.5f, 10, 1, false, 0, 0},
        {15, 25, 10, 0, false, 0, 0},
        {15, 25, 10, -3, false, 0, 0},
        {15, 25, 10, 1200, false, 0, 0},
        {15, 25, 0, 1, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " zoom " << c.zoom << " id " << c.id);
        // A new module for each case, so the size is 0 or 1 and the created component has index 0.
        // A refused call must leave the contents empty.
        CInstCustom& module = AddModule(Module());
        CInst* made = module.CreateInstAt(c.x, c.y, c.id, c.zoom);
        EXPECT_EQ(made != nullptr, c.created);
        EXPECT_EQ(module.GetContents().m_insts.size(), c.created ? 1u : 0u);
        // With zoom 0 the test only asks that a component is created; its position is left
        // unchecked, since it would come from a division by zero.
        if (made && c.zoom != 0) {
            EXPECT_EQ(made->m_x, c.gridX);
            EXPECT_EQ(made->m_y, c.gridY);
            EXPECT_EQ(made->GetParent(), &module);
            EXPECT_EQ(made->GetIndex(), 0);
        }
    }
}

TEST_F(ModuleWholeTest, SearchesOfTheTree) {
    // outer: [empty module, probe 1191 panel, module (T) [a, b], module [1191 panel]]
    CInstCustom& outer = AddModule(Module());
    CInstCustom& empty = AddModule(outer);
    ProbeInst& plain = AddProbe(outer);
    CInstCustom& flattened = AddModule(outer);
    // The label is what marks this module for flattening; the module called nested has contents
    // too, but keeps its own entry below.
    flattened.SetLabel(CString("Voices (T)"));
    ProbeInst& a = AddProbe(flattened);
    ProbeInst& b = AddProbe(flattened);
    CInstCustom& nested = AddModule(outer);
    CInstModuleGui& deepPanel = AddPanel(nested, false);

    // An empty sub-module does not stop the search.
    EXPECT_EQ(outer.FindInstByTypeId(CInstModuleGui::kFrontPanelId), &deepPanel);
    // The search returns the first match in contents order and does not count the module it starts
    // from, which has type id 1 itself.
    EXPECT_EQ(outer.FindInstByTypeId(1), &empty);
    EXPECT_EQ(outer.FindInstByTypeId(CInstModuleGui::kPropertiesPanelId), nullptr);
    std::vector<CInst*> found;
    outer.CollectInstsByTypeId(found, 1);
    EXPECT_EQ(found, (std::vector<CInst*>{&empty, &flattened, &nested}));

    std::vector<CInst*> flat;
    outer.CollectFlattened(flat);
    // The module labelled "Voices (T)" is replaced by its children a and b at its own place in the
    // order. The other modules appear as single entries, so the panel inside nested is not listed.
    EXPECT_EQ(flat, (std::vector<CInst*>{&empty, &plain, &a, &b, &nested}));

    EXPECT_EQ(outer.FindHelpInst(), nullptr);
    EXPECT_EQ(outer.GetModuleHelpText(), CString());
}

TEST_F(ModuleWholeTest, DestroyAllEditorsSkipsModulesWithAPropertiesPanel) {
    struct Editable : ProbeInst {
        using ProbeInst::ProbeInst;
        int GetEditValue() override { return 1; }
        void DestroyEditor() override { ++destroyed; }
        int destroyed = 0;
    };
    CInstCustom& outer = AddModule(Module());
    auto& top = AddProbe<Editable>(outer);
    CInstCustom& plainModule = AddModule(outer);
    auto& inPlain = AddProbe<Editable>(plainModule);
    CInstCustom& withProperties = AddModule(outer);
    AddPanel(withProperties, true);
    auto& behindProperties = AddProbe<Editable>(withProperties);
    // The walk starts at outer and goes into sub-modules. A sub-module with a properties panel is
    // passed over together with its contents, which leaves the last probe's counter at 0.
    outer.DestroyAllEditors();
    EXPECT_EQ(top.destroyed, 1);
    EXPECT_EQ(inPlain.destroyed, 1);
    EXPECT_EQ(behindProperties.destroyed, 0);
}

TEST_F(ModuleWholeTest, TemplateWirelessOutIsLookedForDirectly) {
    CInstCustom& module = AddModule(Module());
    EXPECT_FALSE(module.HasTemplateWirelessOut());
    AddById(module, 401);
    EXPECT_FALSE(module.HasTemplateWirelessOut());
    // A 419 one level further down must not count, since only the module's direct contents are
    // looked at. The components pile up through the test, so each negative check has to come
    // before the matching component is added.
    AddById(AddModule(module), 419);
    EXPECT_FALSE(module.HasTemplateWirelessOut());
    AddById(module, 419);
    EXPECT_TRUE(module.HasTemplateWirelessOut());
}

// ---------------------------------------------------------------------------
// Panels.

TEST_F(ModuleWholeTest, PanelQueries) {
    CInstCustom& module = AddModule(Module(), 10, 5);
    EXPECT_EQ(module.FindFirstFrontPanel(), nullptr);
    EXPECT_FALSE(module.HasFrontPanel());
    EXPECT_FALSE(module.HasPropertiesPanel());
    EXPECT_FALSE(module.ShowsPropertiesPanel());
    EXPECT_FALSE(module.IsFrontPanelDrawn());
    EXPECT_EQ(module.CountFrontPanels(), 0);
    EXPECT_EQ(module.GetGuiHeight(), 3);
    const Gdiplus::RectF bare = module.GetBoundsRect(1.0f);
    // Without a panel the body is 6 x 3 units. The bounds start 2 units to its left, so x is 10 -
    // 2 = 8 and the width 6 + 2 = 8.
    EXPECT_EQ((std::vector<float>{bare.X, bare.Y, bare.Width, bare.Height}), (std::vector<float>{8, 5, 8, 3}));
    const PanelRect none = module.GetGuiArea();
    EXPECT_EQ((std::vector<float>{none.x, none.y, none.width, none.height}), (std::vector<float>{0, 0, 0, 0}));

    // The properties panel goes in first, so the search for the first front panel has to pass over
    // it. With two front panels present, the order in which they were added decides.
    CInstModuleGui& properties = AddPanel(module, true);
    CInstModuleGui& front = AddPanel(module, false);
    CInstModuleGui& secondFront = AddPanel(module, false);
    EXPECT_EQ(module.FindFirstFrontPanel(), &front);
    EXPECT_EQ(module.FindFirstPropertiesPanel(), &properties);
    EXPECT_EQ(module.CountFrontPanels(), 2);
    EXPECT_TRUE(module.HasFrontPanel());
    EXPECT_TRUE(module.HasPropertiesPanel());
    front.m_drawFlag = false;
    secondFront.m_drawFlag = true;
    EXPECT_FALSE(module.IsFrontPanelDrawn()) << "the first front panel's flag";

    module.m_currentGui = &front;
    // Fractions of the box size are cut off, not rounded: 7.9 x 4.9 counts as 7 x 4. At zoom 2 the
    // bounds are x (10 - 2) x 2 = 16, y 5 x 2 = 10, width (7 + 2) x 2 = 18 and height 4 x 2 = 8.
    front.m_boxWidth = 7.9f;
    front.m_boxHeight = 4.9f;
    front.m_inner = {1.0f, 1.5f, 3.0f, 2.0f};
    EXPECT_EQ(module.GetGuiHeight(), 4);
    const Gdiplus::RectF bounds = module.GetBoundsRect(2.0f);
    EXPECT_EQ((std::vector<float>{bounds.X, bounds.Y, bounds.Width, bounds.Height}),
              (std::vector<float>{16, 10, 18, 8}));
    const PanelRect area = module.GetGuiArea();
    // The inner rectangle is handed out as it stands, neither scaled nor cut to whole units.
    EXPECT_EQ((std::vector<float>{area.x, area.y, area.width, area.height}), (std::vector<float>{1, 1.5f, 3, 2}));
    // Having a properties panel is not enough; it must be the current one.
    EXPECT_FALSE(module.ShowsPropertiesPanel());
    module.m_currentGui = &properties;
    EXPECT_TRUE(module.ShowsPropertiesPanel());
}

TEST_F(ModuleWholeTest, GuiItemAtAsksTheCurrentPanelInsideItsInnerRectangle) {
    CInstCustom& module = AddModule(Module());
    CInstModuleGui& front = AddPanel(module, false);
    auto& below = AddProbe<PanelProbe>(module);
    below.AddInput(ConnectorType::View);
    // The panel's questions travel from its view output to whatever is linked below it, so without
    // this link the probe would not be asked.
    Join(*front.m_outputs[0], below.In(0));
    below.answer = Marker<MousePositionInfo>(4);
    front.m_inner = {1.0f, 2.0f, 3.0f, 2.0f};
    // The inner rectangle spans x from 1 to 4 and y from 2 to 4. Its left and top edges belong to
    // it, its right and bottom edges do not: (1, 2) is asked, (4, 2) and (1, 4) are not.
    const struct Case {
        float x, y;
        bool asked;
    } cases[] = {{1, 2, true}, {3.9f, 3.9f, true}, {4, 2, false}, {1, 4, false}, {0.9f, 2, false}, {2, 1.9f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        module.m_currentGui = &front;
        below.asked.clear();
        GuiItem* item = module.GetGuiItemAt({c.x, c.y});
        EXPECT_EQ(item != nullptr, c.asked);
        ASSERT_EQ(below.asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            // The panel passes the point on relative to its inner rectangle: (3.9, 3.9) arrives as
            // (2.9, 1.9).
            EXPECT_FLOAT_EQ(below.asked[0].X, c.x - 1.0f);
            EXPECT_FLOAT_EQ(below.asked[0].Y, c.y - 2.0f);
        }
        // With no current panel there is no hit, even at points that were inside a moment ago. The
        // front panel still exists, so neither query falls back to it.
        module.m_currentGui = nullptr;
        EXPECT_EQ(module.GetGuiItemAt({c.x, c.y}), nullptr);
        EXPECT_FALSE(module.HitTestGui({c.x, c.y}));
    }
}

TEST_F(ModuleWholeTest, PanelCollectionsChooseTheirPanel) {
    CInstCustom& module = AddModule(Module());
    CInstModuleGui& front = AddPanel(module, false);
    CInstModuleGui& properties = AddPanel(module, true);
    PanelProbe* probes[2] = {};
    CInstWirelessOut* outputs[2] = {};
    // Targets outlive their outputs, which leave them when destroyed.
    CInstWirelessIn targets[2] = {{402, nullptr, nullptr, 0, 0}, {402, nullptr, nullptr, 0, 0}};
    // Declared after the targets because locals are destroyed in reverse order, so the outputs go
    // first.
    std::vector<std::unique_ptr<CInstWirelessOut>> owned;
    CInstModuleGui* panels[2] = {&front, &properties};
    for (int i = 0; i < 2; ++i) {
        probes[i] = &AddProbe<PanelProbe>(module);
        probes[i]->AddInput(ConnectorType::View);
        Join(*panels[i]->m_outputs[0], probes[i]->In(0));
        probes[i]->item = Marker<GuiItemRef>(i);
        owned.push_back(std::make_unique<CInstWirelessOut>(401, nullptr, nullptr, 0, 0));
        outputs[i] = owned.back().get();
        outputs[i]->m_targets.push_back(&targets[i]);
        probes[i]->wireless = outputs[i];
    }
    // The front flag wins over the properties flag, and either one wins over the current panel.
    // With both flags off the current panel answers. The second case shows this: both flags are
    // set and the properties panel is current, yet probe 0 below the front panel answers. With
    // neither a flag nor a current panel, both collections return false.
    const struct Case {
        bool front, properties;
        CInstModuleGui* current;
        int answering;  // -1: no panel
    } cases[] = {
        {true, false, nullptr, 0},
        {true, true, &properties, 0},
        {false, true, &front, 1},
        {false, false, &properties, 1},
        {false, false, &front, 0},
        {false, false, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.front << c.properties << " current " << c.current);
        module.m_currentGui = c.current;
        std::vector<GuiItemRef*> items;
        EXPECT_EQ(module.CollectPanelGuiItems(items, c.front, c.properties), c.answering >= 0);
        std::vector<CInstWirelessIn*> inputs;
        CInstWirelessOut* result = nullptr;
        EXPECT_EQ(module.CollectPanelWirelessTargets(inputs, result, c.front, c.properties), c.answering >= 0);
        if (c.answering < 0) {
            EXPECT_TRUE(items.empty());
            EXPECT_EQ(result, nullptr);
            // Without a panel there is no probe index to compare with: -1 would reach outside the
            // arrays.
            continue;
        }
        EXPECT_EQ(items, (std::vector<GuiItemRef*>{Marker<GuiItemRef>(c.answering)}));
        EXPECT_EQ(result, outputs[c.answering]);
        EXPECT_EQ(inputs, (std::vector<CInstWirelessIn*>{&targets[c.answering]}));
    }
    // Two wireless outputs below the panel give no result.
    auto& second = AddProbe<PanelProbe>(module);
    second.AddInput(ConnectorType::View);
    // The front panel now leads to two probes, each offering a different output, so there is no
    // single one to return. The same call succeeded in the first case above with only one probe
    // linked.
    Join(*front.m_outputs[0], second.In(0));
    second.wireless = outputs[1];
    std::vector<CInstWirelessIn*> inputs;
    CInstWirelessOut* result = nullptr;
    EXPECT_FALSE(module.CollectPanelWirelessTargets(inputs, result, true, false));
    EXPECT_EQ(result, nullptr);
}

TEST_F(ModuleWholeTest, AutomaticPanelMembersAnswerWhateverTheOnFlag) {
    CInstCustom& module = AddModule(Module());
    ProbeInst& stranger = AddProbe(module);
    // Before the Ensure calls the module has no automatic panels; the getters must cope with that
    // and return null, and the membership test must say no.
    EXPECT_EQ(module.GetAutoMGUIPanel(), nullptr);
    EXPECT_EQ(module.GetAutoPGUIWirelessOut(), nullptr);
    EXPECT_FALSE(module.IsAutoMGUIPanel(&stranger));
    module.EnsureAutoMGUI();
    module.EnsureAutoPGUI();
    // Switching m_on off changes the answer of IsAutoMGUIOn and nothing else. The getters and
    // membership tests go on naming the same components, so callers cannot take them as a sign
    // that the automatic panel is in use.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        module.GetAutoMGUI()->m_on = on;
        module.GetAutoPGUI()->m_on = on;
        EXPECT_EQ(module.IsAutoMGUIOn(), on);
        const CAutoMGUI& m = *module.GetAutoMGUI();
        const CAutoPGUI& p = *module.GetAutoPGUI();
        EXPECT_EQ(module.GetAutoMGUIPanel(), m.m_gui.get());
        EXPECT_EQ(module.GetAutoMGUIWirelessIn(), m.m_wirelessIn.get());
        EXPECT_EQ(module.GetAutoMGUIWirelessOut(), m.m_wirelessOut.get());
        EXPECT_EQ(module.GetAutoPGUIPanel(), p.m_gui.get());
        EXPECT_EQ(module.GetAutoPGUIWirelessOut(), p.m_wirelessOut.get());
        // Pairs each membership test with the component it should recognise, so that all five go
        // through the same checks in the loop.
        const struct {
            bool (CInstCustom::*test)(const CInst*) const;
            const CInst* member;
        } members[] = {
            {&CInstCustom::IsAutoMGUIPanel, m.m_gui.get()},
            {&CInstCustom::IsAutoMGUIWirelessIn, m.m_wirelessIn.get()},
            {&CInstCustom::IsAutoMGUIWirelessOut, m.m_wirelessOut.get()},
            {&CInstCustom::IsAutoPGUIPanel, p.m_gui.get()},
            {&CInstCustom::IsAutoPGUIWirelessOut, p.m_wirelessOut.get()},
        };
        for (const auto& member : members) {
            // A member may be absent. Its pointer is then null, and the test must answer no, so
            // null never passes as a match.
            EXPECT_EQ((module.*member.test)(member.member), member.member != nullptr);
            EXPECT_FALSE((module.*member.test)(&stranger));
            EXPECT_FALSE((module.*member.test)(nullptr));
        }
    }
    module.GetAutoMGUI()->m_on = true;
    module.GetAutoPGUI()->m_on = true;
}

// ---------------------------------------------------------------------------
// Synchronised copies and remembered components.

TEST_F(ModuleWholeTest, SyncedCopiesAreCounted) {
    const struct Case {
        const char* what;
        short id;
        short otherId;
        bool pressed;
        bool engine;
        int count;
        bool synced;
    } cases[] = {
        {"no sync id", 0, 0, false, true, 0, false},
        {"negative sync id", -4, -4, false, true, 0, false},
        {"alone", 6, 7, false, true, 1, false},
        {"with a copy", 6, 6, false, true, 2, true},
        {"pressed", 6, 6, true, true, 1, true},
        {"no engine", 6, 6, false, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstCustom& module = AddModule(Module());
        // The possible copy sits inside a further module, so it is found only by a search that
        // goes into nested modules.
        CInstCustom& other = AddModule(AddModule(Module()));
        CInstCustom& inside = AddModule(module);  // inside the module itself: never counted
        inside.m_syncId = c.id;
        module.m_syncId = c.id;
        other.m_syncId = c.otherId;
        module.m_pressed = c.pressed;
        CSynth* engine = module.m_synth;
        if (!c.engine)
            module.m_synth = nullptr;
        EXPECT_EQ(module.CountSyncedCopies(), c.count);
        EXPECT_EQ(module.IsSyncedWithin(&Module()), c.synced);
        // Within the module itself only `inside` shares the id, and a module nested in the one
        // being asked does not count as its copy.
        EXPECT_FALSE(module.IsSyncedWithin(&module));
        // The engine pointer is removed only for the checks and put back before the fixture takes
        // the modules down.
        module.m_synth = engine;
        // The modules stay in the tree for the following cases, several of which use id 6. Without
        // this reset the module from "alone" would be counted in "with a copy", giving 3 instead
        // of 2.
        for (CInstCustom* done : {&module, &other, &inside})
            done->m_syncId = 0;
    }
}

// Finds which direct child of the module stands for a remembered component. A child stands for
// itself and a grandchild is reported as the sub-module around it. Anything deeper, outside the
// module or null gives null.
TEST_F(ModuleWholeTest, RememberedChildIsTheChildOrItsModule) {
    CInstCustom& module = AddModule(Module());
    ProbeInst& child = AddProbe(module);
    CInstCustom& sub = AddModule(module);
    ProbeInst& grandchild = AddProbe(sub);
    ProbeInst& deep = AddProbe(AddModule(sub));
    ProbeInst& outside = AddProbe(Module());
    EngineServices& services = *synth.GetServices();
    const struct Case {
        CInst* remembered;
        CInst* expected;
    } cases[] = {{&child, &child}, {&grandchild, &sub}, {&deep, nullptr}, {&outside, nullptr}, {nullptr, nullptr}};
    for (const Case& c : cases) {
        for (bool second : {false, true}) {
            SCOPED_TRACE(testing::Message() << "second " << second);
            // The slot that is not being asked about holds a component outside the module, which
            // yields null. Reading the wrong slot would therefore fail in the cases that expect a
            // child.
            services.m_rememberedFirst = second ? &outside : c.remembered;
            services.m_rememberedSecond = second ? c.remembered : &outside;
            EXPECT_EQ(module.FindRememberedChild(second), c.expected);
        }
    }
    // Cleared so that the engine's services do not hold pointers to these components once the tree
    // is taken down.
    services.m_rememberedFirst = nullptr;
    services.m_rememberedSecond = nullptr;
}

}  // namespace
