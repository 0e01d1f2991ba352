// Modules, their ports and the operations relayed across module boundaries.
#include <gtest/gtest.h>

#include <memory>

#include "GraphFixture.h"
#include "catalogue/CreationTable.h"
#include "core/AutoPanels.h"
#include "core/InstModuleGui.h"
#include "core/ModulePorts.h"

namespace {

// A probe that records stream retyping and answers activity and colours.
class StreamProbe : public ProbeInst {
public:
    using ProbeInst::ProbeInst;
    // Linking can retype the source too, so the tests that count entries clear this list just
    // before the call they measure.
    std::vector<int> retypes;
    int activityQuestions = 0;
    Gdiplus::ARGB colour = 0;
    void R2L_SetInOutType(uint32_t, int type, int) override { retypes.push_back(type); }
    bool L2R_StreamIsActive(uint32_t, int) override {
        ++activityQuestions;
        return true;
    }
    // Hands out the address of the probe's own field, so the pointer stays valid while the probe
    // lives and its value tells which probe answered.
    Gdiplus::ARGB* R2L_GetColor(uint32_t, int, int) override { return &colour; }
};

// Builds small module trees on top of GraphTest. Each helper creates an instance with its future
// module as parent and then adds it to that same module's contents, so the two must agree.
class ModuleTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        // The helpers and tests create instances by numeric id, so the creators have to be
        // registered before a test body runs.
        RegisterAllCreators();
    }

    CInstCustom& AddModule(CInstCustom& parent, short x = 0, short y = 0) {
        auto* module = static_cast<CInstCustom*>(CreateInstById(1, &synth, &parent, x, y));
        parent.GetContents().AddInst(module);
        return *module;
    }

    // The cast is unchecked, so T has to match the id: the tests pair 2, 23, 138 with CInstAllIn
    // and 139 with CInstAllOut. Adding the port also gives the module its outer pin, which is why
    // tests can use m_inputs[0] or m_outputs[0] without calling ArrangePorts first.
    template <typename T>
    T& AddPort(CInstCustom& module, short id, short x, short y) {
        auto* port = static_cast<T*>(CreateInstById(id, &synth, &module, x, y));
        module.GetContents().AddInst(port);
        return *port;
    }

    // Probes are constructed directly rather than through the creation table, so a test can give
    // one any id, such as 405 in the priority test.
    template <typename T = ProbeInst>
    T& AddProbe(CInstCustom& module, short id = 0) {
        auto* probe = new T(&module, id);
        module.GetContents().AddInst(probe);
        return *probe;
    }
};

TEST_F(ModuleTest, ConstructionIdsAndPortCreation) {
    // Three different creation ids all have to report primitive id 1.
    for (short id : {short(542), short(543), short(1)}) {
        CInstCustom module(id, &synth, nullptr, 0, 0);
        EXPECT_EQ(module.GetPrimitiveId(), 1) << id;
    }
    for (short id : {short(2), short(138)}) {
        CInstCustom& module = AddModule(Module());
        AddPort<CInstAllIn>(module, id, 1, 1);
        EXPECT_EQ(module.GetInputCount(), 1) << id;
        // With a null parent there is no module to number the port, so its index remains -1.
        std::unique_ptr<CInst> loose(CreateInstById(id, &synth, nullptr, 0, 0));
        EXPECT_EQ(static_cast<CInstAllIn*>(loose.get())->m_inIndex, -1);
    }
    CInstCustom& module = AddModule(Module());
    auto* gui = CreateInstById(1191, &synth, &module, 0, 0);
    module.GetContents().AddInst(gui);
    ASSERT_EQ(module.m_guis.size(), 1u);
    EXPECT_EQ(module.m_currentGui, gui);
}

TEST_F(ModuleTest, ArrangePortsOrdersByPositionAndGrowsHeight) {
    CInstCustom& module = AddModule(Module());
    auto& a = AddPort<CInstAllIn>(module, 138, 5, 10);
    auto& b = AddPort<CInstAllIn>(module, 138, 9, 4);
    auto& c = AddPort<CInstAllIn>(module, 138, 2, 4);
    // Ports sort by y first and by x within the same y. Added as a (5,10), b (9,4), c (2,4), they
    // end up as c, b, a: the two at y 4 come first, and c has the smaller x.
    module.ArrangePorts();
    ASSERT_EQ(module.m_inputPorts.size(), 3u);
    EXPECT_EQ(module.m_inputPorts[0], &c);
    EXPECT_EQ(module.m_inputPorts[1], &b);
    EXPECT_EQ(module.m_inputPorts[2], &a);
    for (int k = 0; k < 3; ++k) {
        // Pin positions follow the sorted index and not the port's own coordinates: indices 0, 1,
        // 2 land at y 2, 4, 6, one square left of the symbol.
        EXPECT_EQ(module.m_inputs[k]->m_y, 2 * k + 2);
        EXPECT_EQ(module.m_inputs[k]->m_x, -1);
        EXPECT_EQ(module.m_inputPorts[k]->m_inIndex, k);
    }

    for (int height : {3, 20}) {
        CInstCustom& sized = AddModule(Module());
        sized.m_panelHeight = height;
        for (int i = 0; i < 5; ++i)
            AddPort<CInstAllIn>(sized, 138, 1, static_cast<short>(2 * i));
        AddPort<CInstAllOut>(sized, 139, 9, 0);
        AddPort<CInstAllOut>(sized, 139, 9, 2);
        sized.ArrangePorts();
        // The side with more ports sets the minimum height: five inputs need 2 * 5 + 2 = 12, while
        // the two outputs need less. A height of 3 therefore grows to 12, and 20 is kept because
        // arranging does not shrink the panel.
        EXPECT_EQ(sized.m_panelHeight, height == 3 ? 12 : 20);
    }
}

TEST_F(ModuleTest, CutPortRenumbersAndUndoRestoresLinks) {
    CInstCustom& module = AddModule(Module());
    auto& first = AddPort<CInstAllIn>(module, 138, 1, 2);
    auto& second = AddPort<CInstAllIn>(module, 138, 1, 4);
    module.ArrangePorts();
    EXPECT_EQ(module.m_inputs[0]->m_y, 2);
    EXPECT_EQ(module.m_inputs[1]->m_y, 4);
    ProbeInst& source = Add();
    source.AddOutput(ConnectorType::Float);
    Join(source.Out(0), *module.m_inputs[0]);
    // Keeps the pin's address from before the cut, so that the test can later tell the same pin
    // coming back from a new one built in its place.
    CConnectorIn* cutPin = module.m_inputs[0].get();

    // Cutting the first port takes its pin out of the module, moves the second port down to index
    // 0 and detaches the link at the source's end as well.
    first.Unplug();
    ASSERT_EQ(module.GetInputCount(), 1);
    EXPECT_EQ(second.m_inIndex, 0);
    EXPECT_EQ(module.m_inputs[0]->GetIndex(), 0);
    EXPECT_EQ(source.Out(0).GetLinkCount(), 0);

    // Undo has to put the same pin object back at position 0, push the second port up to index 1
    // again and reconnect the link at both ends.
    first.Replug();
    ASSERT_EQ(module.GetInputCount(), 2);
    EXPECT_EQ(module.m_inputs[0].get(), cutPin);
    EXPECT_EQ(module.m_inputPorts[0], &first);
    EXPECT_EQ(second.m_inIndex, 1);
    EXPECT_EQ(cutPin->GetLinkCount(), 1);
    EXPECT_EQ(source.Out(0).GetLinkCount(), 1);
}

TEST_F(ModuleTest, TemplatePortTakesTypeFromInside) {
    // Runs once with the outer pin free and once with it linked to a Float source, because that
    // decides what the port falls back to when its inside link goes.
    for (bool linkedOutside : {false, true}) {
        CInstCustom& module = AddModule(Module());
        auto& port = AddPort<CInstAllIn>(module, 138, 1, 2);
        ProbeInst& target = AddProbe(module);
        target.AddInput(ConnectorType::Float);
        if (linkedOutside) {
            ProbeInst& source = Add();
            source.AddOutput(ConnectorType::Float);
            Join(source.Out(0), *module.m_inputs[0]);
        }
        CLink* inside = module.LinkPins(port.m_outputs[0].get(), &target.In(0));
        port.OnOutputLinksChanged(0);
        EXPECT_EQ(port.GetPinType(), ConnectorType::Float);
        // Taking a type from a link must not set any flag, so the port stays free to change type
        // again.
        EXPECT_EQ(port.m_flags, 0);

        inside->Destroy();
        port.OnOutputLinksChanged(0);
        // Without the inside link, the outside one still holds the port at Float; with neither, it
        // returns to Template.
        EXPECT_EQ(port.GetPinType(), linkedOutside ? ConnectorType::Float : ConnectorType::Template) << linkedOutside;
    }
}

TEST_F(ModuleTest, StreamFlavoursMapRetyping) {
    struct Case {
        int portType;
        int asked;
        int expected;
    };
    // The port's current flavour shapes the answer to a request: StreamBoolean asked for Mono
    // becomes MonoBoolean, and StreamDouble asked for Poly becomes PolyDouble. StreamDouble asked
    // for Mono4 stays as it is, while a plain Stream takes Mono4 unchanged.
    for (const Case& c : {Case{ConnectorType::StreamBoolean, ConnectorType::Mono, ConnectorType::MonoBoolean},
                          Case{ConnectorType::StreamDouble, ConnectorType::Mono4, ConnectorType::StreamDouble},
                          Case{ConnectorType::StreamDouble, ConnectorType::Poly, ConnectorType::PolyDouble},
                          Case{ConnectorType::Stream, ConnectorType::Mono4, ConnectorType::Mono4}}) {
        CInstCustom& module = AddModule(Module());
        auto& port = AddPort<CInstAllIn>(module, 138, 1, 2);
        auto& source = *new StreamProbe(&Module());
        Module().GetContents().AddInst(&source);
        source.AddOutput(ConnectorType::Template);
        Join(source.Out(0), *module.m_inputs[0]);
        port.SetOutputType(0, c.portType);
        // Drops whatever the join and SetOutputType recorded, so the single entry expected below
        // comes from the request alone.
        source.retypes.clear();
        port.R2L_SetInOutType(100, c.asked, 0);
        EXPECT_EQ(port.GetPinType(), c.expected) << c.portType << " " << c.asked;
        EXPECT_EQ(module.m_inputs[0]->GetType(), c.expected);
        // The source outside must be told exactly once, and with the mapped type rather than the
        // one asked for.
        ASSERT_EQ(source.retypes.size(), 1u);
        EXPECT_EQ(source.retypes[0], c.expected);
    }
    // An output port without an index retypes only its own pin.
    std::unique_ptr<CInst> loose(CreateInstById(139, &synth, nullptr, 0, 0));
    auto& port = static_cast<CInstAllOut&>(*loose);
    // Even with both flags set, the request for Poly is applied to the pin. There is no module
    // around this port, so the call must also cope with having no outer pin to pass the type on
    // to.
    port.m_flags = kPortFixed | kPortFloatStream;
    port.R2L_SetInOutType(1, ConnectorType::Poly, 0);
    EXPECT_EQ(port.GetPinType(), ConnectorType::Poly);
}

TEST_F(ModuleTest, OutputPortCachesActivityPerPass) {
    CInstCustom& module = AddModule(Module());
    auto& port = AddPort<CInstAllOut>(module, 139, 9, 2);
    auto& target = *new StreamProbe(&Module());
    Module().GetContents().AddInst(&target);
    target.AddInput(ConnectorType::Mono);
    Join(*module.m_outputs[0], target.In(0));
    EXPECT_TRUE(port.L2R_StreamIsActive(7, 0));
    EXPECT_TRUE(port.L2R_StreamIsActive(7, 0));
    // The second question carries the same id 7 and is answered from the port's cache, so the
    // target has been asked once; the new id 8 below makes the port ask again.
    EXPECT_EQ(target.activityQuestions, 1);
    EXPECT_TRUE(port.L2R_StreamIsActive(8, 0));
    EXPECT_EQ(target.activityQuestions, 2);
}

TEST_F(ModuleTest, ModuleWithoutPortsAnswersNeutral) {
    CInstCustom& module = AddModule(Module());
    // With no ports, every index is out of range, including 0 and the negative ones below. Getters
    // must return zero, empty or null, and the two L2R calls without a result only have to return
    // without touching a port.
    EXPECT_EQ(module.R2L_GetInt(1, 0), 0);
    EXPECT_EQ(module.R2L_GetFloat(1, 0), 0.0f);
    EXPECT_FALSE(module.R2L_GetBoolean(1, 0));
    EXPECT_TRUE(module.R2L_GetString(1, 0).IsEmpty());
    EXPECT_EQ(module.R2L_GetColor(1, 0, 0), nullptr);
    EXPECT_EQ(module.R2L_GetFloatArray(1, -1), nullptr);
    module.L2R_TriggerId(1, 0);
    module.L2R_SetStreamId(1, -3);
    EXPECT_FALSE(module.L2R_StreamIsActive(1, 0));
    EXPECT_FALSE(module.IsInputTemplate(-1));
}

TEST_F(ModuleTest, OutputPortCombinesInsideLinks) {
    CInstCustom& module = AddModule(Module());
    auto& port = AddPort<CInstAllOut>(module, 139, 9, 2);
    // Placed at y 4, below the port at y 2, so this one is output 1 and the Float port is output 0
    // in the queries below.
    auto& texts = AddPort<CInstAllOut>(module, 139, 9, 4);
    auto& a = AddProbe<StreamProbe>(module);
    auto& b = AddProbe<StreamProbe>(module);
    for (StreamProbe* probe : {&a, &b}) {
        probe->AddOutput(ConnectorType::Float);
        probe->AddOutput(ConnectorType::String);
        module.LinkPins(&probe->Out(1), texts.m_inputs[0].get());
    }
    a.floatValue = 1.5f;
    b.floatValue = 2.0f;
    a.stringValue = "ab";
    b.stringValue = "cd";
    a.colour = 0xFF112233u;
    b.colour = 0xFF445566u;
    module.LinkPins(&a.Out(0), port.m_inputs[0].get());
    module.LinkPins(&b.Out(0), port.m_inputs[0].get());
    // Several links into one output port are merged by kind: floats add up (1.5 + 2.0 = 3.5),
    // strings join in link order ("ab" then "cd"), and a colour comes from the first link alone.
    // Each query uses a fresh id, so it does not repeat an earlier pass.
    EXPECT_FLOAT_EQ(module.R2L_GetFloat(5, 0), 3.5f);
    EXPECT_STREQ(module.R2L_GetString(6, 1).GetString(), "abcd");
    ASSERT_NE(module.R2L_GetColor(7, 0, 0), nullptr);
    EXPECT_EQ(*module.R2L_GetColor(8, 0, 0), 0xFF112233u);
    // Not relayed across a module.
    EXPECT_EQ(module.R2L_GetPointArray(9, 0), nullptr);
    EXPECT_EQ(module.L2R_GetInputType(9, 0), 0);
}

TEST_F(ModuleTest, TriggerCrossesThreeLevelsWithItsId) {
    CInstCustom* level = &Module();
    CInstCustom* outer = nullptr;
    for (int depth = 0; depth < 3; ++depth) {
        // Each round nests a module in the previous one and wires the enclosing port's inner
        // output to the new module's input pin, giving a chain of three ports. The first module is
        // kept as the entry point.
        CInstCustom& module = AddModule(*level);
        auto& port = AddPort<CInstAllIn>(module, 138, 1, 2);
        if (!outer)
            outer = &module;
        else
            level->LinkPins(level->m_inputPorts.back()->m_outputs[0].get(), module.m_inputs[0].get());
        level = &module;
        (void)port;
    }
    ProbeInst& target = AddProbe(*level);
    target.AddInput(ConnectorType::Trigger);
    level->LinkPins(level->m_inputPorts[0]->m_outputs[0].get(), &target.In(0));
    outer->L2R_TriggerId(4242, 0);
    // The trigger must arrive once, not once per level, and with the id it entered with, since ids
    // are what tell one pass from another.
    ASSERT_EQ(target.triggers.size(), 1u);
    EXPECT_EQ(target.triggers[0].id, 4242u);
}

TEST_F(ModuleTest, StreamIdPassRetypesFixedPortOncePerId) {
    CInstCustom& module = AddModule(Module());
    AddPort<CInstAllIn>(module, 23, 1, 2);
    auto& source = *new StreamProbe(&Module());
    Module().GetContents().AddInst(&source);
    source.AddOutput(ConnectorType::Poly);
    Join(source.Out(0), *module.m_inputs[0]);
    source.retypes.clear();
    // The first call passes the port's type out to the source; the second has the same id and must
    // do nothing, which leaves one entry.
    module.L2R_SetStreamId(77, 0);
    module.L2R_SetStreamId(77, 0);
    ASSERT_EQ(source.retypes.size(), 1u);
    EXPECT_EQ(source.retypes[0], ConnectorType::Poly);
}

TEST_F(ModuleTest, InitDataSetsOutputPortProcess) {
    CInstCustom& module = AddModule(Module());
    auto& port = AddPort<CInstAllOut>(module, 139, 9, 2);
    // A made-up address that serves only as a marker: the test compares it and does not
    // dereference it, so the call may store the pointer but must not use it.
    auto* process = reinterpret_cast<CSoundProcess*>(0x1000);
    module.R2L_InitData(3, process, 0);
    EXPECT_EQ(port.m_soundProcess, process);
    // There is no output 5, so the null pointer must be ignored rather than reach the port at
    // index 0.
    module.R2L_InitData(3, nullptr, 5);
    EXPECT_EQ(port.m_soundProcess, process);
}

TEST_F(ModuleTest, LowLevelComponentLowersPriorityOnlyDirectly) {
    CInstCustom& plain = AddModule(Module());
    CInstCustom& direct = AddModule(Module());
    AddProbe(direct, 405);
    CInstCustom& nested = AddModule(Module());
    AddProbe(AddModule(nested), 405);
    EXPECT_FALSE(direct.IsHighPriority());
    // A 405 component one level further down leaves the outer module's priority alone. It is
    // compared with an empty module, so the test does not depend on what the default priority is.
    EXPECT_EQ(nested.IsHighPriority(), plain.IsHighPriority());
}

TEST_F(ModuleTest, ErrorFlagStaysWhileInsideLinkOverloaded) {
    CInstCustom& outer = AddModule(Module());
    CInstCustom& inner = AddModule(outer);
    ProbeInst& a = AddProbe(inner);
    ProbeInst& b = AddProbe(inner);
    a.AddOutput(ConnectorType::Float);
    b.AddInput(ConnectorType::Float);
    CLink* link = inner.LinkPins(&a.Out(0), &b.In(0));
    link->m_flags |= CLink::kTriggerOverload;
    // Raising the flag on the inner module also marks the module around it.
    inner.RaiseErrorFlag();
    EXPECT_TRUE(outer.HasError());
    // Clearing is refused while a link inside still carries the overload bit, so both levels keep
    // the error. Once the bit is gone, the same call clears the inner module and the outer one
    // with it.
    inner.ClearErrorFlag();
    EXPECT_TRUE(inner.HasError());
    EXPECT_TRUE(outer.HasError());
    link->m_flags &= static_cast<uint8_t>(~CLink::kTriggerOverload);
    inner.ClearErrorFlag();
    EXPECT_FALSE(inner.HasError());
    EXPECT_FALSE(outer.HasError());
}

TEST_F(ModuleTest, SyncIdWalksAndTypeQueries) {
    CInstCustom& a = AddModule(Module());
    CInstCustom& b = AddModule(Module());
    CInstCustom& inA = AddModule(a);
    a.m_syncId = 3;
    b.m_syncId = 3;
    inA.m_syncId = 3;
    int counter = 0;
    // Id 0 means no sync group: it matches nothing, although modules with that id exist.
    CInstCustom::CountModulesWithSyncId(0, &Module(), nullptr, counter);
    EXPECT_EQ(counter, 0);
    CInstCustom::CountModulesWithSyncId(3, &Module(), nullptr, counter);
    EXPECT_EQ(counter, 3);
    counter = 0;
    CInstCustom::CountModulesWithSyncId(3, &Module(), &a, counter);
    // Excluding a module skips its whole subtree: without a, its child inA is not counted either,
    // and only b is left of the three. Excluding the root therefore finds nothing at all.
    EXPECT_EQ(counter, 1);
    EXPECT_TRUE(CInstCustom::HasModuleWithSyncId(3, &Module(), &b));
    EXPECT_FALSE(CInstCustom::HasModuleWithSyncId(3, &Module(), &Module()));
    EXPECT_FALSE(CInstCustom::HasModuleWithSyncId(0, &Module(), nullptr));
    Module().ClearSyncIds();
    EXPECT_EQ(inA.m_syncId, 0);

    std::vector<CInst*> found;
    Module().GetContents().CollectInstsByTypeId(found, 1);
    // Collecting by type looks at one level only, so inA is missing, whereas ClearSyncIds above
    // did reach it.
    EXPECT_EQ(found, (std::vector<CInst*>{&a, &b}));
}

TEST_F(ModuleTest, AutomaticFrontPanelYieldsToAPanelOfTheModulesOwn) {
    CInstCustom& module = AddModule(Module());
    EXPECT_TRUE(module.CanAutoMGUI());
    module.EnsureAutoMGUI();
    ASSERT_TRUE(module.IsAutoMGUIOn());
    EXPECT_EQ(module.m_currentGui, module.GetAutoMGUI()->m_gui.get());
    // The automatic panel does not count as a panel of the module's own, so it does not block
    // itself.
    EXPECT_TRUE(module.CanAutoMGUI());

    auto* own = CreateInstById(1191, &synth, &module, 3, 3);
    module.GetContents().AddInst(own);
    EXPECT_FALSE(module.IsAutoMGUIOn());
    // The automatic panel's record is kept and marked suspended, which lets it return later
    // without being set up anew.
    EXPECT_TRUE(module.GetAutoMGUI()->m_suspended);
    EXPECT_FALSE(module.CanAutoMGUI());
    EXPECT_EQ(module.m_currentGui, own);
    module.EnsureAutoMGUI();
    EXPECT_FALSE(module.IsAutoMGUIOn()) << "a front panel of its own stays";

    // The pointer leaves the list before the delete, so the contents hold no dangling entry.
    // Erasing from the list directly tells the module nothing, so the panel's deletion has to
    // bring the automatic one back.
    std::erase(module.GetContents().m_insts, own);
    delete own;
    EXPECT_TRUE(module.IsAutoMGUIOn());
    EXPECT_EQ(module.m_guis.size(), 1u);

    module.SwitchOffAutoMGUI();
    EXPECT_FALSE(module.IsAutoMGUIOn());
    EXPECT_TRUE(module.m_guis.empty());
    EXPECT_EQ(module.m_currentGui, nullptr);
}

TEST_F(ModuleTest, CreateAllEditorsWalksTheTree) {
    struct Editable : ProbeInst {
        using ProbeInst::ProbeInst;
        int GetEditValue() override { return 1; }
        void CreateEditor() override {
            // Notes the synth's flag at the moment of creation: it must read 1 during the walk and
            // be back at 0 afterwards.
            internalBuild = GetSynth()->m_internalBuild;
            ++created;
        }
        int created = 0;
        // Starts at -1 so that an editor that was not created differs from one created with the
        // flag at 0.
        int internalBuild = -1;
    };
    CInstCustom& outer = AddModule(Module());
    auto& top = AddProbe<Editable>(outer);
    auto& deep = AddProbe<Editable>(AddModule(outer));
    // A plain probe among the editable ones checks that the walk also gets past an instance
    // without these overrides.
    AddProbe(outer);
    outer.CreateAllEditors();
    EXPECT_EQ(top.created, 1);
    EXPECT_EQ(deep.created, 1);
    EXPECT_EQ(deep.internalBuild, 1);
    EXPECT_EQ(synth.m_internalBuild, 0);
}

}  // namespace
