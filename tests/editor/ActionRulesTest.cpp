// The rules of the edit actions beside their round trip: when they ask for
// a stream rebuild, what they re-send, pins edited and given back, copies
// for synchronised modules and the smallest size.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/CreationTable.h"
#include "core/GraphFixture.h"
#include "core/InstWireless.h"
#include "core/StateData.h"
#include "editor/SchematicModifier.h"
#include "editor/undo/SchematicActions.h"
#include "editor/undo/UndoStack.h"

namespace {

// A component whose pins the editor may change.
class RuleDynamicPins : public ProbeInst {
public:
    explicit RuleDynamicPins(CInstCustom* parent) : ProbeInst(parent) {}
    // The bounds stay at 8 by 6 squares however many pins a test adds or deletes.
    Gdiplus::RectF GetBoundsRect(float zoom) override { return {m_x * zoom, m_y * zoom, 8 * zoom, 6 * zoom}; }
};

// GraphTest supplies the engine and its module; this adds the component catalogue and a modifier
// attached to that engine. Tests either push an action on an undo stack, which also runs it, or
// hold one directly and call Do and Undo themselves.
class ActionRulesTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        RegisterAllCreators();
        synth.m_viewedModule = &Module();
        modifier.SetEngine(&synth);
    }

    RuleDynamicPins& AddDynamic() {
        auto* component = new RuleDynamicPins(&Module());
        Module().GetContents().AddInst(component);
        return *component;
    }

    // For the wireless ids the label is the name by which outputs and inputs find each other, so
    // it is set before the component joins the module.
    CInst& AddById(CInstCustom& module, short id, const char* label = "") {
        CInst* component = CreateInstById(id, &synth, &module, 0, 0);
        component->SetLabel(label);
        module.GetContents().AddInst(component);
        return *component;
    }

    // A typed wireless output and an input of the same name, each with a
    // probe on its far side.
    CInstWirelessOut& AddWirelessOut(CInstCustom& module, const char* name) {
        auto& out = static_cast<CInstWirelessOut&>(AddById(module, 401, name));
        out.m_inputs[0]->SetType(ConnectorType::Float);
        out.m_flags = kWirelessTyped;
        return out;
    }
    // Returns the probe behind the wireless input, not the input itself. What the input passes on
    // lands in the probe's triggers, and that is how tests count re-sends.
    ProbeInst& AddFedInput(CInstCustom& module, const char* name) {
        auto& in = static_cast<CInstWirelessIn&>(AddById(module, 402, name));
        in.m_outputs[0]->SetType(ConnectorType::Float);
        in.m_flags = kWirelessTyped;
        auto* probe = new ProbeInst(&module);
        module.GetContents().AddInst(probe);
        probe->AddInput(ConnectorType::Float);
        module.LinkPins(in.m_outputs[0].get(), &probe->In(0));
        return *probe;
    }

    // Inputs "names|names" with the links on each input.
    static std::string Pins(const CInst& component) {
        // Two inputs a and b, a with one link, and an output x give "a1 b0 | x". A newly added pin
        // has no name, so it shows as a bare 0 among the inputs and as a second space among the
        // outputs.
        std::string text;
        for (const auto& input : component.m_inputs)
            text += std::string(input->GetName().GetString()) + std::to_string(input->m_links.size()) + " ";
        text += "|";
        for (const auto& output : component.m_outputs)
            text += " " + std::string(output->GetName().GetString());
        return text;
    }

    CSchematicModifier modifier;
};

TEST_F(ActionRulesTest, LinksRebuildWhenTheyTouchStreamsOrBuses) {
    struct Case {
        const char* name;
        int sourceType;
        int targetType;
        int targetInput;
        bool rebuild;
    };
    // One stream-type end is enough to call for a rebuild, be it source or target, and so is a
    // target index that is no input. Converting int to float isn't.
    const Case cases[] = {
        {"float to float", ConnectorType::Float, ConnectorType::Float, 0, false},
        {"int to float", ConnectorType::Int, ConnectorType::Float, 0, false},
        {"stream source", ConnectorType::Stream, ConnectorType::Float, 0, true},
        {"mono target", ConnectorType::Float, ConnectorType::Mono, 0, true},
        {"bus", ConnectorType::Bus, ConnectorType::Bus, 0, true},
        {"target index not an input", ConnectorType::Float, ConnectorType::Float, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeInst& source = Add();
        source.AddOutput(c.sourceType);
        ProbeInst& target = Add();
        target.AddInput(c.targetType);
        CActionCreateNewLink create(&modifier, &source, 0, &target, c.targetInput);
        EXPECT_EQ(create.NeedsRebuild(), c.rebuild) << "make";
        if (c.targetInput != 0)
            continue;
        create.Do();
        // Both removals are built while the link exists and only asked, never done, so create.Undo
        // still finds its link. The expected answer goes by the target's type alone.
        CActionDeleteLink remove(&modifier, &source, 0, &target, 0);
        EXPECT_EQ(remove.NeedsRebuild(), IsStreamRelevantType(c.targetType)) << "remove";
        CActionDeleteTopLink top(&modifier, &target, 0);
        EXPECT_EQ(top.NeedsRebuild(), IsStreamRelevantType(c.targetType)) << "remove top";
        create.Undo();
    }
}

TEST_F(ActionRulesTest, StreamRelevantTypes) {
    for (int type = 0; type < 60; ++type) {
        // Types up to 59 outside this list have to give false, so a type added to or dropped from
        // the function's set fails here. Both ends of 44 to 48 count.
        const bool relevant = type == 5 || type == 6 || type == 21 || type == 25 || type == 28 || type == 31 ||
                              type == 34 || type == 39 || (type >= 44 && type <= 48);
        EXPECT_EQ(IsStreamRelevantType(type), relevant) << type;
    }
}

TEST_F(ActionRulesTest, ConnectorEditsAndTheirReverts) {
    struct Case {
        const char* name;
        std::function<CAction*(CSchematicModifier&, RuleDynamicPins&)> make;
        std::string done;
    };
    const std::string start = "a1 b0 | x";
    // A pin index of 0 or more is global, inputs first, so 2 is the output here, and adding puts
    // the new pin after the one named. Two negative values add at the front: -1 before the first
    // input, -2 before the first output.
    const std::vector<Case> cases = {
        {"add input after the first",
         [](CSchematicModifier& m, RuleDynamicPins& d) { return new CActionAddConnector(&m, &d, 0); }, "a1 0 b0 | x"},
        {"add a first input", [](CSchematicModifier& m, RuleDynamicPins& d) { return new CActionAddConnector(&m, &d, -1); },
         "0 a1 b0 | x"},
        {"add a first output",
         [](CSchematicModifier& m, RuleDynamicPins& d) { return new CActionAddConnector(&m, &d, -2); }, "a1 b0 |  x"},
        {"delete a linked input",
         [](CSchematicModifier& m, RuleDynamicPins& d) { return new CActionDeleteConnector(&m, &d, 0); }, "b0 | x"},
        {"delete the output", [](CSchematicModifier& m, RuleDynamicPins& d) { return new CActionDeleteConnector(&m, &d, 2); },
         "a1 b0 |"},
        {"move an input up",
         [](CSchematicModifier& m, RuleDynamicPins& d) { return new CActionMoveConnector(&m, &d, 1, true); }, "b0 a1 | x"},
        {"rename a pin",
         [](CSchematicModifier& m, RuleDynamicPins& d) { return new CActionRenameConnector(&m, &d, 1, "c"); },
         "a1 c0 | x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuleDynamicPins& dynamic = AddDynamic();
        dynamic.AddInput(ConnectorType::Float)->SetName("a");
        dynamic.AddInput(ConnectorType::Float)->SetName("b");
        dynamic.AddOutput(ConnectorType::Float)->SetName("x");
        ProbeInst& source = Add();
        source.AddOutput(ConnectorType::Float);
        // The link on a makes the count part of the check: undoing a deleted pin has to bring back
        // its link, not only its name.
        Join(source.Out(0), dynamic.In(0));
        ASSERT_EQ(Pins(dynamic), start);
        CUndoStack stack;
        stack.Push(c.make(modifier, dynamic));
        EXPECT_EQ(Pins(dynamic), c.done);
        stack.UndoRun();
        EXPECT_EQ(Pins(dynamic), start);
        stack.RedoRun();
        EXPECT_EQ(Pins(dynamic), c.done);
        stack.UndoRun();
    }
}

TEST_F(ActionRulesTest, DeletingAWirelessOutputResendsWhatItFedOnceWithOneId) {
    CInstWirelessOut& out = AddWirelessOut(Module(), "w");
    ProbeInst& first = AddFedInput(Module(), "w");
    ProbeInst& second = AddFedInput(Module(), "w");
    ProbeInst& other = AddFedInput(Module(), "other");
    // Outputs and inputs are paired by name here, so this has to follow the last wireless
    // component added.
    Module().RelinkWirelessOuts();
    modifier.AddToSelection(&out);
    CUndoStack stack;
    stack.Push(new CActionDeleteSelected(&modifier));
    // Deleting may already have sent values, so the probes are emptied; what they hold later comes
    // from the RelinkWireless call alone.
    for (ProbeInst* probe : {&first, &second, &other})
        probe->triggers.clear();
    stack.DoneActions().back()->RelinkWireless(true, false, false);
    ASSERT_EQ(first.triggers.size(), 1u);
    ASSERT_EQ(second.triggers.size(), 1u);
    EXPECT_EQ(first.triggers[0].id, second.triggers[0].id);
    EXPECT_TRUE(other.triggers.empty());
}

TEST_F(ActionRulesTest, RenamingAWirelessOutputResendsTheInputsOfTheOldName) {
    CInstWirelessOut& out = AddWirelessOut(Module(), "old");
    ProbeInst& matching = AddFedInput(Module(), "old");
    // This name starts with the new one, so a match by prefix would reach this probe and fail the
    // test.
    ProbeInst& other = AddFedInput(Module(), "new-ish");
    Module().RelinkWirelessOuts();
    CUndoStack stack;
    stack.Push(new CActionRenameComponent(&modifier, &out, "new"));
    matching.triggers.clear();
    other.triggers.clear();
    stack.DoneActions().back()->RelinkWireless(true, false, false);
    EXPECT_EQ(matching.triggers.size(), 1u);
    EXPECT_TRUE(other.triggers.empty());
}

// Sizes as the component is told them, grid squares.
class SizedProbe : public ProbeInst {
public:
    using ProbeInst::ProbeInst;
    void SetSize(float w, float h) override {
        width = w;
        height = h;
    }
    float width = 0;
    float height = 0;
};

TEST_F(ActionRulesTest, ResizingBelowTwoSquaresGivesTwo) {
    auto* sized = new SizedProbe(&Module());
    Module().GetContents().AddInst(sized);
    modifier.AddToSelection(sized);
    CUndoStack stack;
    // The asked size of 1 by 1 is raised to 2 by 2, while undo returns to the first rectangle, 6
    // by 4, as given.
    stack.Push(new CActionResizeSelected(&modifier, GridRect{0, 0, 6, 4}, GridRect{0, 0, 1, 1}));
    EXPECT_EQ(sized->width, 2.0f);
    EXPECT_EQ(sized->height, 2.0f);
    stack.UndoRun();
    EXPECT_EQ(sized->width, 6.0f);
    EXPECT_EQ(sized->height, 4.0f);
}

TEST_F(ActionRulesTest, StateChangeCopiesOnlyToTheSameType) {
    auto& a = static_cast<CInstCustom&>(AddById(Module(), 1));
    auto& b = static_cast<CInstCustom&>(AddById(Module(), 1));
    auto& c = static_cast<CInstCustom&>(AddById(Module(), 1));
    // edit is the first component of a, and its counterparts are the first of b and c: another id
    // in b, the same id in c. The copy needs the same type, so b gets null.
    CInst& edit = AddById(a, 11);
    AddById(b, 29);
    AddById(c, 11);
    // This action is never done itself, so the new text in c can only come from the copy.
    CActionStateChange change(&modifier, &edit, new CEditBaseStateData("1"), new CEditBaseStateData("2"));
    EXPECT_EQ(change.CloneForSync(&a, &b), nullptr);
    std::unique_ptr<CAction> copy(change.CloneForSync(&a, &c));
    ASSERT_NE(copy, nullptr);
    copy->Do();
    std::unique_ptr<CStateData> state(c.GetContents().m_insts[0]->GetData());
    EXPECT_EQ(static_cast<CEditBaseStateData&>(*state).text, CString("2"));
}

}  // namespace

namespace {

class ActionMends : public ActionRulesTest {};

TEST_F(ActionMends, OffsetUndoneAfterAZoomChangeReturnsExactly) {
    ProbeInst& component = Add();
    component.m_x = 10;
    component.m_y = 10;
    Module().m_zoom = 8.0f;
    modifier.AddToSelection(&component);
    CUndoStack stack;
    stack.Push(new CActionOffsetSelected(&modifier, 20.0f, -12.0f));
    // 20 / 8 = 2.5 is cut to 2 and -12 / 8 = -1.5 to -1, so 10, 10 becomes 12, 9. Rounding down
    // would give 8 for y.
    EXPECT_EQ(component.m_x, 12) << "whole squares, truncated";
    EXPECT_EQ(component.m_y, 9);
    // Undo has to use the squares moved, not the pixels: at this zoom 20 pixels are only one whole
    // square, and x would end at 11.
    Module().m_zoom = 16.0f;
    stack.UndoRun();
    EXPECT_EQ(component.m_x, 10);
    EXPECT_EQ(component.m_y, 10);
    stack.RedoRun();
    EXPECT_EQ(component.m_x, 12);
    EXPECT_EQ(component.m_y, 9);
}

TEST_F(ActionMends, AutomaticPanelTogglesSetAndRestoreEachCopy) {
    auto& a = static_cast<CInstCustom&>(AddById(Module(), 1));
    auto& b = static_cast<CInstCustom&>(AddById(Module(), 1));
    // a starts off and b on, so setting and flipping give different results for the copy.
    b.EnsureAutoMGUI();
    ASSERT_FALSE(a.IsAutoMGUIOn());
    CActionToggleAutoMGUI toggle(&modifier, &a);
    // The copy is made before toggle runs, while a is still off, and the caller owns it.
    std::unique_ptr<CAction> copy(toggle.CloneForSync(&a, &b));
    ASSERT_NE(copy, nullptr);
    toggle.Do();
    copy->Do();
    EXPECT_TRUE(a.IsAutoMGUIOn());
    EXPECT_TRUE(b.IsAutoMGUIOn()) << "the copy sets the state, it does not flip";
    copy->Undo();
    toggle.Undo();
    EXPECT_FALSE(a.IsAutoMGUIOn());
    EXPECT_TRUE(b.IsAutoMGUIOn()) << "each module gets its own state back";

    CActionToggleAutoPGUI properties(&modifier, &a);
    properties.Do();
    EXPECT_TRUE(a.IsAutoPGUIOn());
    properties.Undo();
    EXPECT_FALSE(a.IsAutoPGUIOn());
}

}  // namespace
