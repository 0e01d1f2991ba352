// Wireless links: the scope search, relinking after edits, typing, the order
// of view targets, statistics and the engine's part.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "WirelessFixture.h"
#include "base/StreamLock.h"
#include "core/AutoPanels.h"
#include "core/PropertyPanel.h"
#include "core/SchematicIO.h"
#include "engine/EngineServices.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

namespace {

namespace Type = ConnectorType;

// A property component whose editor module the test fills.
class PropertyProbe : public ProbeInst {
public:
    // The editor module is not added to the parent's contents. It can be reached only through the
    // panel, so an input inside it is found only by a search that looks into property panels.
    PropertyProbe(CInstCustom* parent, short id) : ProbeInst(parent, id) {
        editor = new CInstCustom(1, parent->GetSynth(), nullptr, 0, 0);
        panel.m_module = editor;
        panel.m_owner = this;
    }
    // The wireless search asks for this value, which LockWitness further down uses as its hook.
    // Here the answer is nonzero and goes with a panel from GetEditObject.
    int GetEditValue() override { return 1; }
    PropertyPanel* GetEditObject() override { return &panel; }

    // Owned by the panel.
    CInstCustom* editor;
    PropertyPanel panel;
};

// Records the stream types that arrive from downstream.
class RetypeProbe : public ProbeInst {
public:
    using ProbeInst::ProbeInst;
    // Kept in order of arrival, so a test can check the value passed on as well as how often it
    // came. An empty list means that nothing was relayed.
    std::vector<int> retypes;
    void R2L_SetInOutType(uint32_t, int type, int) override { retypes.push_back(type); }
};

// The attempt has to come from another thread, because the caller may be running inside the code
// that holds the lock. A lock that was taken is released on the thread that took it, and get()
// waits, so the answer describes the moment of the call.
bool StreamLockHeldElsewhere() {
    return !std::async(std::launch::async, [] {
                const bool taken = TryLockStreamMutex();
                if (taken)
                    UnlockStreamMutex();
                return taken;
            }).get();
}

// ---------------------------------------------------------------------------
// Scope.

// R holds an output "a" and an input beside it; A is plain, B shadows "a"
// with an output of its own, C holds C1 with an outer output "a" beside C2,
// D has an automatic front panel, and property components in A and C have
// editor modules.
class ScopeTree : public WirelessTest {
protected:
    // The order in which components are added matters: the expected target lists below follow it,
    // A before B before C, and a change here changes those lists.
    void SetUp() override {
        WirelessTest::SetUp();
        R = &AddModule(Module(), "R");
        out = &AddOut(*R, "a");
        beside = &AddIn(*R, "a");
        CInstCustom& A = AddModule(*R, "A");
        inA = &AddIn(A, "a");
        // Differs from the searched label only in case, to show that labels are compared
        // case-sensitively.
        AddIn(A, "A");
        inA1 = &AddIn(AddModule(A, "A1"), "a");
        editorInA = &AddIn(*AddProbe<PropertyProbe>(A).editor, "a");
        CInstCustom& B = AddModule(*R, "B");
        outB = &AddOut(B, "a");
        inB = &AddIn(B, "a");
        inB1 = &AddIn(AddModule(B, "B1"), "a");
        CInstCustom& C = AddModule(*R, "C");
        inC = &AddIn(C, "a");
        editorInC = &AddIn(*AddProbe<PropertyProbe>(C).editor, "a");
        CInstCustom& C1 = AddModule(C, "C1");
        // The outer id makes an output that serves the surroundings of its module C1 instead of
        // the contents of C1.
        outer = &AddOut(C1, "a", Type::Float, kOuterWirelessOutputId);
        inC1 = &AddIn(C1, "a");
        inC2 = &AddIn(AddModule(C, "C2"), "a");
        D = &AddModule(*R, "D");
        D->EnsureAutoMGUI();
        // This output and emptyOut below share the empty label in the same module; only their
        // types keep their inputs apart.
        viewOut = &AddOut(*R, "", Type::View);
        inD = &AddIn(*D, "", Type::View);
        inD1 = &AddIn(AddModule(*D, "D1"), "", Type::View);
        emptyOut = &AddOut(*R, "");
        emptyIn = &AddIn(AddModule(*R), "");
    }

    CInstCustom* R = nullptr;
    CInstCustom* D = nullptr;
    CInstWirelessOut* out = nullptr;
    CInstWirelessOut* outB = nullptr;
    CInstWirelessOut* outer = nullptr;
    CInstWirelessOut* viewOut = nullptr;
    CInstWirelessOut* emptyOut = nullptr;
    CInstWirelessIn *beside = nullptr, *inA = nullptr, *inA1 = nullptr, *editorInA = nullptr, *inB = nullptr,
                    *inB1 = nullptr, *inC = nullptr, *editorInC = nullptr, *inC1 = nullptr, *inC2 = nullptr,
                    *inD = nullptr, *inD1 = nullptr, *emptyIn = nullptr;
};

TEST_F(ScopeTree, EachOutputReachesTheInputsOfItsScope) {
    struct Case {
        const char* name;
        CInstWirelessOut* output;
        std::vector<CInstWirelessIn*> expected;
    };
    const Case cases[] = {
        // Not beside it, nor "A" (case), nor deeper than B's own output; in C
        // only C's direct inputs and C1, which holds a matching outer output;
        // the editor module only where the whole module is searched.
        {"home output", out, {inA, inA1, editorInA, inB, inC, inC1}},
        {"shadowing output", outB, {inB1}},
        // Around its own module C is the home of the outer output: its editor
        // modules are searched too.
        {"outer output: siblings of its module, never its module or beside it", outer, {editorInC, inC2}},
        {"automatic front panel takes the view and stops the search", viewOut, {D->GetAutoMGUI()->m_wirelessIn.get(), inD}},
        {"empty label matches only an empty label", emptyOut, {emptyIn}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outputs are relinked one after another and nothing is unlinked in between, so the
        // checks after the loop see the links of all five cases together.
        c.output->Relink();
        EXPECT_EQ(Targets(*c.output), c.expected);
        // A link is stored on both sides, in the targets of the output and the sources of the
        // input, so both are checked.
        for (CInstWirelessIn* target : c.expected)
            EXPECT_TRUE(target->HasSource(c.output));
    }
    // Seen from the inputs that must stay out: one beside its output, one below a module whose
    // front panel ended the search, and one in an editor module that the outer output reaches but
    // the home output does not.
    EXPECT_FALSE(beside->HasSource(out));
    EXPECT_FALSE(inD1->HasSource(viewOut));
    EXPECT_FALSE(editorInC->HasSource(out));
}

TEST_F(ScopeTree, OuterOutputsInTheTopModulesHaveNoTargets) {
    CInstWirelessOut& top = AddOut(Module(), "a", Type::Float, kOuterWirelessOutputId);
    CInstWirelessOut& inRoot = AddOut(*R, "a", Type::Float, kOuterWirelessOutputId);
    // One output sits in the top module itself and the other in a module directly below it. Relink
    // has to accept both and leave their target lists empty; for the first, the search root is
    // null.
    for (CInstWirelessOut* output : {&top, &inRoot}) {
        output->Relink();
        EXPECT_TRUE(output->m_targets.empty());
    }
    EXPECT_EQ(top.GetSearchRoot(), nullptr);
}

TEST_F(ScopeTree, RelinkKeepsLinksThatStayAndDropsThoseThatGo) {
    out->Relink();
    ASSERT_EQ(out->m_targets.size(), 6u);
    // Of the six targets only inA stops matching. The other five must stay linked and keep their
    // relative order.
    inA->SetLabel("gone");
    out->Relink();
    EXPECT_EQ(Targets(*out), (std::vector<CInstWirelessIn*>{inA1, editorInA, inB, inC, inC1}));
    EXPECT_FALSE(inA->HasSource(out));
    // A link that stays is not removed and added again: the source appears once.
    EXPECT_EQ(Sources(*inA1), std::vector<CInstWirelessOut*>{out});
    ExpectConsistent(*out, {beside, inA, inA1, editorInA, inB, inB1, inC, editorInC, inC1, inC2});
}

TEST_F(ScopeTree, HasTemplateWirelessOutLooksAtTheDirectContentsOnly) {
    // C1 holds the outer output directly. C contains it only through C1, and R has plain outputs
    // of its own, so neither of these counts.
    CInstCustom& C1 = *outer->GetParent();
    CInstCustom& C = *C1.GetParent();
    EXPECT_TRUE(C1.HasTemplateWirelessOut());
    EXPECT_FALSE(C.HasTemplateWirelessOut());
    EXPECT_FALSE(R->HasTemplateWirelessOut());
}

// ---------------------------------------------------------------------------
// RelinkWireless after edits.

class RelinkAfterEdit : public WirelessTest {
protected:
    void SetUp() override {
        WirelessTest::SetUp();
        R = &AddModule(Module(), "R");
        x = &AddOut(*R, "x");
        y = &AddOut(*R, "y");
        S = &AddModule(*R, "S");
        inS = &AddIn(*S, "x");
        S1 = &AddModule(*S, "S1");
        inS1 = &AddIn(*S1, "y");
        // Links everything once, so each test starts with x feeding inS and y feeding inS1, one
        // level deeper, and changes the tree from there.
        synth.RelinkWireless();
    }
    CInstCustom *R = nullptr, *S = nullptr, *S1 = nullptr;
    CInstWirelessOut *x = nullptr, *y = nullptr;
    CInstWirelessIn *inS = nullptr, *inS1 = nullptr;
};

TEST_F(RelinkAfterEdit, ANewOutputShadowsTheOuterOne) {
    ASSERT_EQ(Targets(*x), std::vector<CInstWirelessIn*>{inS});
    inS1->SetLabel("x");
    // The type and name passed are those from before the edit: with \"y\" the call can find the
    // output that the input leaves, while the input itself already carries the new label.
    S1->RelinkWireless(inS1, Type::Float, "y");
    ASSERT_EQ(Targets(*x), (std::vector<CInstWirelessIn*>{inS, inS1}));

    CInstWirelessOut& inner = AddOut(*S, "x");
    // A new output has no earlier type or name, hence -1 and an empty string. It takes inS1, which
    // lies deeper than S, away from x, while inS stays with x because an output does not feed an
    // input beside it.
    S->RelinkWireless(&inner, -1, CString());
    EXPECT_EQ(Targets(*x), std::vector<CInstWirelessIn*>{inS});
    EXPECT_EQ(Targets(inner), std::vector<CInstWirelessIn*>{inS1});
    EXPECT_EQ(Sources(*inS1), std::vector<CInstWirelessOut*>{&inner});
}

TEST_F(RelinkAfterEdit, ARenamedInputLeavesItsOldOutputAndJoinsTheNewOne) {
    ASSERT_EQ(Targets(*y), std::vector<CInstWirelessIn*>{inS1});
    inS1->SetLabel("x");
    S1->RelinkWireless(inS1, Type::Float, "y");
    EXPECT_TRUE(y->m_targets.empty());
    EXPECT_EQ(Targets(*x), (std::vector<CInstWirelessIn*>{inS, inS1}));
    EXPECT_EQ(Sources(*inS1), std::vector<CInstWirelessOut*>{x});

    // Retyped: the old type and name find the output it leaves.
    inS1->SetOutputType(0, Type::Int);
    S1->RelinkWireless(inS1, Type::Float, "x");
    // No Int output named \"x\" exists, so the input leaves x and ends without any source.
    EXPECT_EQ(Targets(*x), std::vector<CInstWirelessIn*>{inS});
    EXPECT_TRUE(Sources(*inS1).empty());
}

TEST_F(RelinkAfterEdit, ADuplicatedModuleLinksItsUnfedInputs) {
    CInst* copy = S->Duplicate(R);
    ASSERT_NE(copy, nullptr);
    auto* module = static_cast<CInstCustom*>(copy);
    // SetUp added inS first and S1 second, and the copy keeps that order, so the indices 0 and 1
    // are the copies of these two.
    auto* copyInS = static_cast<CInstWirelessIn*>(module->GetContents().m_insts[0]);
    auto* copyS1 = static_cast<CInstCustom*>(module->GetContents().m_insts[1]);
    auto* copyInS1 = static_cast<CInstWirelessIn*>(copyS1->GetContents().m_insts[0]);
    EXPECT_TRUE(copyInS->m_sources.empty());
    std::vector<CInstWirelessIn*> unfed;
    module->CollectUnfedWirelessIns(unfed);
    // The input of the nested module comes first in the list although copyInS stands before copyS1
    // in the contents.
    EXPECT_EQ(unfed, (std::vector<CInstWirelessIn*>{copyInS1, copyInS}));

    // Given the whole module, the call links the inputs inside it at both depths. The copies are
    // placed behind the originals, which keep their links.
    R->RelinkWireless(module, 0, CString());
    EXPECT_EQ(Targets(*x), (std::vector<CInstWirelessIn*>{inS, copyInS}));
    EXPECT_EQ(Targets(*y), (std::vector<CInstWirelessIn*>{inS1, copyInS1}));
}

TEST_F(RelinkAfterEdit, AModuleWithOuterOutputsRelinksThem) {
    CInstCustom& T = AddModule(*R, "T");
    CInstWirelessOut& outer = AddOut(T, "x", Type::Float, kOuterWirelessOutputId);
    CInstWirelessIn& sibling = AddIn(AddModule(*R, "U"), "x");
    // The changed component is T, but the inputs to be found lie in the modules next to it. They
    // are reached in the order of R's contents, S before U; inS1 carries another label and is left
    // out.
    R->RelinkWireless(&T, 0, CString());
    // S holds no outer output: x still reaches inS; the outer output reaches
    // the sibling modules of T.
    EXPECT_EQ(Targets(outer), (std::vector<CInstWirelessIn*>{inS, &sibling}));
}

TEST_F(RelinkAfterEdit, ModuleRelinksCoverContentsAndPanels) {
    CInstCustom& P = AddModule(*R, "P");
    // The panel must exist first, since its own wireless output is one of the two outputs tested
    // here.
    P.EnsureAutoPGUI();
    CInstWirelessOut* properties = P.GetAutoPGUI()->m_wirelessOut.get();
    CInstCustom& inner = AddModule(P);
    // Placed in an inner module because an output does not reach an input beside it in P.
    CInstWirelessIn& view = AddIn(inner, "Properties", Type::View);
    CInstWirelessOut& named = AddOut(P, "Properties", Type::View);
    // One call has to cover two outputs: that of the automatic panel and an ordinary one in P
    // labelled \"Properties\". Both end at the same view input.
    P.RelinkPropertiesWireless();
    EXPECT_EQ(Targets(*properties), std::vector<CInstWirelessIn*>{&view});
    EXPECT_EQ(Targets(named), std::vector<CInstWirelessIn*>{&view});
    // Removes the link that SetUp made, so the check below can pass only if RelinkWirelessOuts
    // links x again.
    x->UnlinkAll();
    R->RelinkWirelessOuts();
    EXPECT_EQ(Targets(*x), std::vector<CInstWirelessIn*>{inS});
}

// ---------------------------------------------------------------------------
// Typing.

TEST_F(WirelessTest, TypingSetsTheFlags) {
    CInstWirelessOut& out = AddOut(Module(), "t");
    CInstWirelessIn& in = AddIn(Module(), "t");
    struct Case {
        int type;
        uint8_t flags;
    };
    // Every type here except Template sets bit 1. Stream adds 2, StreamBoolean 4 and StreamDouble
    // 8, which gives 3, 5 and 9. Template comes last, so the flags must go from 9 back to 0 and
    // not merely start there.
    const Case cases[] = {{Type::Float, 1}, {Type::Stream, 3}, {Type::StreamBoolean, 5}, {Type::StreamDouble, 9}, {Type::Template, 0}};
    for (const Case& c : cases) {
        out.SetInputType(0, c.type);
        in.SetOutputType(0, c.type);
        EXPECT_EQ(out.m_flags, c.flags) << c.type;
        EXPECT_EQ(in.m_flags, c.flags) << c.type;
        EXPECT_EQ(out.GetPinType(), c.type);
        EXPECT_EQ(in.GetPinType(), c.type);
    }
}

TEST_F(WirelessTest, InputRetypesInItsFamilyAndItsSourcesFollow) {
    struct Case {
        int pin;
        uint8_t flags;
        int type;
        int expected;  // -1: nothing changes
    };
    // An accepted type is translated into the group of the pin: 5, 6 and 28 become 25, 31 and 44
    // on a pin from that group, and 46, 47 and 48 on a pin from 45 to 48. With flags 1 the pins 5,
    // 25 and 47 refuse a change, but 39, 44 and 45 accept one. Type 0 and pin 2 change nothing.
    const Case cases[] = {
        {5, 0, 6, 6},
        {5, 1, 6, -1},
        {5, 3, 6, 6},
        {6, 0, 0, -1},
        {28, 0, 5, 5},
        {39, 1, 6, 6},
        {25, 0, 6, 31},
        {31, 0, 5, 25},
        {31, 0, 31, 31},
        {25, 1, 6, -1},
        {31, 3, 6, 31},
        {44, 1, 6, 31},
        {44, 1, 5, 25},
        {44, 1, 28, 44},
        {46, 0, 6, 47},
        {47, 1, 6, -1},
        {45, 1, 6, 47},
        {45, 1, 28, 48},
        {45, 1, 39, 45},
        {48, 0, 5, 46},
        {48, 3, 48, 48},
        {2, 0, 6, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pin " << c.pin << " flags " << int(c.flags) << " type " << c.type);
        CInstCustom& module = AddModule(Module());
        // The pair is linked while both ends are Stream, because Relink matches by type as well as
        // by label. The pin type under test is set only afterwards.
        CInstWirelessOut& source = AddOut(module, "s", Type::Stream);
        RetypeProbe& upstream = AddProbe<RetypeProbe>(module);
        upstream.AddOutput(Type::Stream);
        module.LinkPins(&upstream.Out(0), source.m_inputs[0].get());
        CInstWirelessIn& input = AddIn(AddModule(module), "s", Type::Stream);
        source.Relink();
        ASSERT_TRUE(input.HasSource(&source));
        // Set directly on the pin and in the flags, not through SetOutputType, which would derive
        // the flags from the type and rule out pairs such as pin 5 with flags 0.
        input.m_outputs[0]->SetType(c.pin);
        input.m_flags = c.flags;
        input.R2L_SetInOutType(input.NewTriggerId(), c.type, 0);
        EXPECT_EQ(input.GetPinType(), c.expected < 0 ? c.pin : c.expected);
        // The type travels from the input through its source to the probe, which must see the
        // translated value: pin 25 with type 6 records 31. A type equal to the current one is
        // still passed on, as with pin 31 and type 31.
        EXPECT_EQ(upstream.retypes, c.expected < 0 ? std::vector<int>{} : std::vector<int>{c.expected});
    }
}

TEST_F(WirelessTest, OutputRelaysATypeOnlyFromAStreamPinItMayChange) {
    struct Case {
        int pin;
        uint8_t flags;
        bool relays;
    };
    // With flags 0 the stream pins relay, and with flags 1 none does. Otherwise the second bit
    // must suit the pin: 3 works for 5 and 39 but not for 25 or 47, 5 works for 31 and 44, and 9
    // works for 45 and 48. Pin 2 does not relay even with flags 0.
    const Case cases[] = {
        {39, 3, true},
        {5, 0, true},
        {5, 1, false},
        {5, 3, true},
        {6, 0, true},
        {28, 1, false},
        {44, 5, true},
        {25, 0, true},
        {31, 1, false},
        {31, 5, true},
        {25, 3, false},
        {45, 9, true},
        {46, 0, true},
        {47, 1, false},
        {48, 9, true},
        {47, 3, false},
        {2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pin " << c.pin << " flags " << int(c.flags));
        CInstCustom& module = AddModule(Module());
        CInstWirelessOut& output = AddOut(module, "s");
        RetypeProbe& upstream = AddProbe<RetypeProbe>(module);
        upstream.AddOutput(Type::Stream);
        module.LinkPins(&upstream.Out(0), output.m_inputs[0].get());
        output.m_inputs[0]->SetType(c.pin);
        output.m_flags = c.flags;
        // The output takes the type as it comes, without the translation the input makes: pin 5
        // becomes 31 here, not 6.
        output.R2L_SetInOutType(output.NewTriggerId(), 31, 0);
        EXPECT_EQ(output.GetPinType(), c.relays ? 31 : c.pin);
        EXPECT_EQ(upstream.retypes.size(), c.relays ? 1u : 0u);
    }
}

TEST_F(WirelessTest, DuplicatesKeepTheirKindOfType) {
    CInstCustom& module = AddModule(Module());
    struct Case {
        int type;
        uint8_t flags;
        int outputType;
        uint8_t outputFlags;
        int inputType;
        uint8_t inputFlags;
    };
    // The flags decide. Mono with flags 0 is a type taken over from a link, so the copy, which has
    // no link yet, starts as Template. The rows with flags set keep both type and flags.
    const Case cases[] = {
        {Type::Mono, 0, Type::Template, 0, Type::Template, 0},
        {Type::Stream, 3, Type::Stream, 3, Type::Stream, 3},
        {Type::StreamBoolean, 5, Type::StreamBoolean, 5, Type::StreamBoolean, 5},
        {Type::StreamDouble, 9, Type::StreamDouble, 9, Type::StreamDouble, 9},
        {Type::Float, 1, Type::Float, 1, Type::Float, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CInstWirelessOut& out = AddOut(module, "d");
        // Sets the pin alone, because SetInputType would also set flags and the first row needs a
        // typed pin with flags 0.
        out.m_inputs[0]->SetType(c.type);
        out.m_flags = c.flags;
        CInstWirelessIn& in = AddIn(module, "d");
        in.m_outputs[0]->SetType(c.type);
        in.m_flags = c.flags;
        // A duplicate's key is raised by 30000, so 4 becomes 30004 and the copy sorts behind
        // inputs with ordinary keys.
        in.m_orderKey = 4;
        auto* outCopy = static_cast<CInstWirelessOut*>(out.Duplicate(&module));
        auto* inCopy = static_cast<CInstWirelessIn*>(in.Duplicate(&module));
        ASSERT_NE(outCopy, nullptr);
        ASSERT_NE(inCopy, nullptr);
        EXPECT_EQ(outCopy->GetPinType(), c.outputType);
        EXPECT_EQ(outCopy->m_flags, c.outputFlags);
        EXPECT_EQ(outCopy->m_storedPaths, nullptr);
        EXPECT_EQ(inCopy->GetPinType(), c.inputType);
        EXPECT_EQ(inCopy->m_flags, c.inputFlags);
        EXPECT_EQ(inCopy->m_orderKey, 30004);
    }
}

TEST_F(WirelessTest, AConcreteStreamOutputPushesItsTypeUpstreamOnInit) {
    CInstCustom& module = AddModule(Module());
    CInstWirelessOut& output = AddOut(module, "m", Type::Mono);
    RetypeProbe& upstream = AddProbe<RetypeProbe>(module);
    upstream.AddOutput(Type::Stream);
    module.LinkPins(&upstream.Out(0), output.m_inputs[0].get());
    // The push in OnInit depends on this, so it is asserted before the call; otherwise a missing
    // retype would say nothing about OnInit.
    ASSERT_TRUE(output.IsConcreteFloatStream());
    output.OnInit();
    EXPECT_EQ(upstream.retypes, std::vector<int>{Type::Mono});
    // A generic stream is not concrete and pushes nothing.
    output.SetInputType(0, Type::Stream);
    // Emptied so that the Mono recorded by the first OnInit is not mistaken for a second push.
    upstream.retypes.clear();
    output.OnInit();
    EXPECT_TRUE(upstream.retypes.empty());
}

TEST_F(WirelessTest, LinksTypeAnUntypedPairAndLabelPropertiesViews) {
    CInstCustom& module = AddModule(Module());
    CInstWirelessOut& out = AddOut(module, "", Type::Template);
    ProbeInst& mono = AddProbe(module);
    mono.AddOutput(Type::Mono);
    CLink* link = module.LinkPins(&mono.Out(0), out.m_inputs[0].get());
    out.m_inputs[0]->NotifyLinksChanged();
    EXPECT_EQ(out.GetPinType(), Type::Mono);
    // The flags stay 0 although the pin now has a type. That marks the type as borrowed from the
    // link, and the pin falls back to Template once the link is gone.
    EXPECT_EQ(out.m_flags, 0);
    link->Destroy();
    out.OnInputLinksChanged(0);
    EXPECT_EQ(out.GetPinType(), Type::Template);

    struct Case {
        short farId;
        const char* label;
        const char* expected;
    };
    // A view linked to a component with id 1192 or 400 gets the label \"Properties\", but only
    // while its own label is empty: \"mine\" stays. Id 75 leaves the empty label alone.
    const Case cases[] = {{1192, "", "Properties"}, {400, "", "Properties"}, {75, "", ""}, {1192, "mine", "mine"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.farId);
        CInstWirelessOut& view = AddOut(module, c.label, Type::Template);
        ProbeInst& panel = AddProbe(module, c.farId);
        panel.AddOutput(Type::View);
        module.LinkPins(panel.m_outputs.back().get(), view.m_inputs[0].get());
        view.OnInputLinksChanged(0);
        EXPECT_EQ(view.GetLabel(), c.expected);

        CInstWirelessIn& in = AddIn(module, c.label, Type::View);
        ProbeInst& target = AddProbe(module, c.farId);
        target.AddInput(Type::View);
        module.LinkPins(in.m_outputs[0].get(), target.m_inputs.back().get());
        // The same rule in the other direction: here the component is downstream of the wireless
        // input, and the label must come out the same.
        in.OnOutputLinksChanged(0);
        EXPECT_EQ(in.GetLabel(), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Order of view targets.

class ViewOrder : public WirelessTest {
protected:
    void SetUp() override {
        WirelessTest::SetUp();
        R = &AddModule(Module(), "R");
        out = &AddOut(*R, "v", Type::View);
        S = &AddModule(*R, "S");
        // The keys differ from the order of creation on purpose. Sorted by key the inputs come out
        // as 1, 2, 0, so a list that merely follows the contents is noticed.
        for (short key : {2, 0, 1}) {
            CInstWirelessIn& in = AddIn(*S, "v", Type::View);
            in.m_orderKey = key;
            inputs.push_back(&in);
        }
        out->Relink();
    }
    std::vector<short> Keys() const {
        std::vector<short> keys;
        for (CInstWirelessIn* target : out->m_targets)
            keys.push_back(target->m_orderKey);
        return keys;
    }
    CInstCustom *R = nullptr, *S = nullptr;
    CInstWirelessOut* out = nullptr;
    std::vector<CInstWirelessIn*> inputs;
};

TEST_F(ViewOrder, ASavedOrderComesBackAndPastesAndDuplicatesSortAfterIt) {
    const std::vector<CInstWirelessIn*> order = {inputs[1], inputs[2], inputs[0]};
    ASSERT_EQ(Targets(*out), order);
    EXPECT_EQ(Keys(), (std::vector<short>{0, 1, 2}));

    // Saved and loaded as a whole schematic: the stored paths keep the order.
    const std::vector<uint8_t> bytes = SaveSchematicBytes(*R);
    std::unique_ptr<CInstCustom> loaded = LoadRootModuleFromBytes(bytes, &synth);
    CInstCustom* again = loaded.get();
    // The loaded module joins the tree, so the unique_ptr gives it up; the plain pointer taken
    // before stays usable.
    Module().GetContents().AddInst(loaded.release());
    synth.RelinkWirelessOutputs();
    auto* loadedOut = static_cast<CInstWirelessOut*>(again->GetContents().m_insts[0]);
    auto* loadedS = static_cast<CInstCustom*>(again->GetContents().m_insts[1]);
    std::vector<CInstWirelessIn*> expected;
    // Positions in the contents are the same after loading, so the expected order 1, 2, 0 can be
    // named by index.
    for (int i : {1, 2, 0})
        expected.push_back(static_cast<CInstWirelessIn*>(loadedS->GetContents().m_insts[i]));
    EXPECT_EQ(Targets(*loadedOut), expected);

    // A paste reads its key outside a schematic load (+10000), a duplicate
    // adds 30000: both come after the others once relinked.
    CInstWirelessIn* pasted = static_cast<CInstWirelessIn*>(inputs[1]->CInst::Duplicate(S));
    CInstWirelessIn* duplicate = static_cast<CInstWirelessIn*>(inputs[0]->Duplicate(S));
    EXPECT_EQ(pasted->m_orderKey, 10000);
    EXPECT_EQ(duplicate->m_orderKey, 30002);
    out->Relink();
    EXPECT_EQ(Targets(*out), (std::vector<CInstWirelessIn*>{inputs[1], inputs[2], inputs[0], pasted, duplicate}));
    // Relinking sorts by the raised keys and then numbers the list afresh, so 0, 1, 2, 10000,
    // 30002 turn into 0 to 4.
    EXPECT_EQ(Keys(), (std::vector<short>{0, 1, 2, 3, 4}));
}

TEST_F(ViewOrder, RaisedKeysStopAtTheTopOfTheirRange) {
    // 20000 plus 30000 is 50000, too much for a short. The key has to stop at 32767; wrapped
    // around it would be negative and sort before the others instead of after them.
    inputs[0]->m_orderKey = 20000;
    auto* duplicate = static_cast<CInstWirelessIn*>(inputs[0]->Duplicate(S));
    EXPECT_EQ(duplicate->m_orderKey, 32767);
}

TEST_F(ViewOrder, MoveTargetChangesOnlyForAPlaceInsideTheList) {
    CInstWirelessIn& fourth = AddIn(*S, "v", Type::View);
    fourth.m_orderKey = 3;
    out->Relink();
    CInstWirelessIn* a = out->m_targets[0];
    CInstWirelessIn* b = out->m_targets[1];
    CInstWirelessIn* c = out->m_targets[2];
    CInstWirelessIn* d = out->m_targets[3];
    const std::vector<CInstWirelessIn*> start = {a, b, c, d};
    struct Case {
        const char* name;
        CInstWirelessIn* input;
        int position;
        std::vector<CInstWirelessIn*> expected;
    };
    // The position is an index in the finished list. Moving a to 2 first leaves b, c, d and then
    // inserts a before d, giving b, c, a, d. The highest valid index is 3, so 4 counts as outside
    // and changes nothing.
    const Case cases[] = {
        {"null", nullptr, 1, start},
        {"the same place", b, 1, start},
        {"a negative place", b, -1, start},
        {"the end", b, 4, start},
        {"past the end", b, 9, start},
        {"last but one to last", c, 3, {a, b, d, c}},
        {"forward", a, 2, {b, c, a, d}},
        {"to the front", d, 0, {d, a, b, c}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from the same list. The renumbering goes with it, because the keys left
        // by the case before belong to another order.
        out->m_targets = start;
        out->RenumberTargets();
        out->MoveTarget(k.input, k.position);
        EXPECT_EQ(Targets(*out), k.expected);
        EXPECT_EQ(Keys(), (std::vector<short>{0, 1, 2, 3}));
    }
    EXPECT_TRUE(out->IsLastTarget(out->m_targets[3]));
    EXPECT_TRUE(out->m_targets[0]->IsFirstTarget());

    CInstWirelessOut& single = AddOut(*R, "one", Type::View);
    CInstWirelessIn& only = AddIn(*S, "one", Type::View);
    single.Relink();
    // A key that does not fit the position, so any renumbering would show. Moving the only target
    // to the place it already has must leave the key at 5.
    only.m_orderKey = 5;
    single.MoveTarget(&only, 0);
    EXPECT_EQ(only.m_orderKey, 5);
}

TEST_F(ViewOrder, InsertTargetAtTakesOnlyMatchingInputs) {
    CInstWirelessIn& other = AddIn(*S, "w", Type::View);
    // The label differs, so the input is refused and the list stays as it was.
    EXPECT_FALSE(out->InsertTargetAt(&other, 0));
    CInstWirelessIn& more = AddIn(*S, "v", Type::View);
    // Unlike MoveTarget, an insert accepts a position outside the list and moves it to the nearest
    // end: -4 means the front and 99 the back.
    EXPECT_TRUE(out->InsertTargetAt(&more, -4));
    EXPECT_EQ(out->m_targets.front(), &more);
    CInstWirelessIn& last = AddIn(*S, "v", Type::View);
    EXPECT_TRUE(out->InsertTargetAt(&last, 99));
    EXPECT_EQ(out->m_targets.back(), &last);
}

// ---------------------------------------------------------------------------
// Unplugging and statistics.

TEST_F(WirelessTest, UnpluggedComponentsLeaveAndReturn) {
    CInstCustom& R = AddModule(Module());
    CInstWirelessOut& out = AddOut(R, "u");
    CInstCustom& S = AddModule(R);
    CInstWirelessIn& first = AddIn(S, "u");
    CInstWirelessIn& second = AddIn(S, "u");
    out.Relink();
    // Only the output forgets the link. The input remembers its sources, and Replug uses them to
    // enter the target list again without a relink.
    second.Unplug();
    EXPECT_EQ(Targets(out), std::vector<CInstWirelessIn*>{&first});
    EXPECT_EQ(Sources(second), std::vector<CInstWirelessOut*>{&out}) << "an unplugged input keeps its sources";
    second.m_orderKey = 1;
    second.Replug();
    EXPECT_EQ(Targets(out), (std::vector<CInstWirelessIn*>{&first, &second}));

    // An unplugged output, unlike an input, clears both sides of its links and also leaves the
    // engine's list of outputs.
    out.Unplug();
    EXPECT_TRUE(out.m_targets.empty());
    EXPECT_TRUE(first.m_sources.empty());
    EXPECT_EQ(std::count(synth.m_wirelessOutputs.begin(), synth.m_wirelessOutputs.end(), &out), 0);
    out.Replug();
    // Exactly once: a second entry for the same output would mean that Replug added it without
    // regard to the list.
    EXPECT_EQ(std::count(synth.m_wirelessOutputs.begin(), synth.m_wirelessOutputs.end(), &out), 1);
    synth.RelinkWireless();
    EXPECT_EQ(out.m_targets.size(), 2u);
}

TEST_F(WirelessTest, AnInputReplugsSafelyAfterItsSourceWasDestroyed) {
    CInstCustom& R = AddModule(Module());
    auto* out = &AddOut(R, "gone");
    CInstCustom& S = AddModule(R);
    CInstWirelessIn& in = AddIn(S, "gone");
    CInstWirelessOut& stays = AddOut(R, "gone");
    out->Relink();
    stays.Relink();
    // From here on the input holds pointers to both outputs, and neither of them lists it as a
    // target any more.
    in.Unplug();
    // Taken out of the contents before the delete, so the tree does not keep a pointer to a
    // destroyed component; Renumber then closes the gap.
    std::erase(R.GetContents().m_insts, out);
    R.GetContents().Renumber();
    delete out;
    // One remembered source no longer exists. Replug must drop it without touching it and still
    // link to the other one.
    in.Replug();
    EXPECT_EQ(Sources(in), std::vector<CInstWirelessOut*>{&stays});
    EXPECT_EQ(Targets(stays), std::vector<CInstWirelessIn*>{&in});
    // Unplugged again and destroyed with a dead source in its list.
    CInstWirelessOut* second = &AddOut(R, "gone");
    // Links the input to a second output again, so the next unplug leaves one source that will die
    // and one that stays.
    second->Relink();
    in.Unplug();
    std::erase(R.GetContents().m_insts, second);
    R.GetContents().Renumber();
    delete second;
    std::erase(S.GetContents().m_insts, &in);
    delete &in;
    EXPECT_TRUE(stays.m_targets.empty());
}

TEST_F(WirelessTest, CountingForStatisticsSkipsInputsOfPropertyEditors) {
    CInstCustom& R = AddModule(Module());
    CInstWirelessOut& out = AddOut(R, "c");
    CInstCustom& S = AddModule(R);
    AddIn(S, "c");
    // Switched on only while the next input is created, since that is when the input receives its
    // internal mark. The input made before it stays unmarked.
    synth.m_internalBuild = 1;
    CInstWirelessIn& internal = AddIn(S, "c");
    synth.m_internalBuild = 0;
    EXPECT_TRUE(internal.m_internalMark);
    out.Relink();
    EXPECT_EQ(out.CountWirelessIns(), 2);
    // The links are the same for both counts; only the engine's counting mode changes, and with it
    // the marked input is left out, so 2 becomes 1.
    synth.GetServices()->m_countingStats = 1;
    EXPECT_EQ(out.CountWirelessIns(), 1);
    synth.GetServices()->m_countingStats = 0;
}

// ---------------------------------------------------------------------------
// The engine.

TEST_F(WirelessTest, ARebuildRelinksEveryListedOutputUnderTheStreamLock) {
    // A probe inside the searched module. The search calls GetEditValue as it passes, which lets
    // the test look at the lock in the middle of a rebuild. The result is kept once it is true, so
    // later calls without the lock do not erase it.
    struct LockWitness : ProbeInst {
        using ProbeInst::ProbeInst;
        int GetEditValue() override {
            heldDuringSearch = heldDuringSearch || StreamLockHeldElsewhere();
            return 0;
        }
        bool heldDuringSearch = false;
    };
    CInstCustom& R = AddModule(Module());
    CInstWirelessOut& first = AddOut(R, "r");
    CInstWirelessOut& second = AddOut(R, "q");
    CInstCustom& S = AddModule(R);
    LockWitness& witness = AddProbe<LockWitness>(S);
    CInstWirelessIn& a = AddIn(S, "r");
    CInstWirelessIn& b = AddIn(S, "q");
    // The test itself never calls Relink, so the targets checked below can come only from the
    // rebuild.
    synth.Rebuild(false, true, false);
    EXPECT_EQ(Targets(first), std::vector<CInstWirelessIn*>{&a});
    EXPECT_EQ(Targets(second), std::vector<CInstWirelessIn*>{&b});
    EXPECT_TRUE(witness.heldDuringSearch);
}

// Does without the fixture because the test has to own the engine and destroy it while it can
// still look at the result.
TEST(WirelessEngine, TheEngineUnlinksBeforeItDeletesTheGraph) {
    RegisterAllCreators();
    // The last component of the module, destroyed before the wireless
    // components: by then the engine must have unlinked every output.
    struct Witness : ProbeInst {
        Witness(CInstCustom* parent, bool* unlinked) : ProbeInst(parent), m_unlinked(unlinked) {}
        // Reads both wireless components, so they must still exist here; that is why the witness
        // is added last. The null check gives false if the test ends before the pointers are set.
        ~Witness() override { *m_unlinked = m_output && m_output->m_targets.empty() && !m_input->HasSource(m_output); }
        CInstWirelessOut* m_output = nullptr;
        CInstWirelessIn* m_input = nullptr;
        bool* m_unlinked;
    };
    // Declared before the engine and so destroyed after it. The witness writes to it during
    // teardown, also when a failed assertion leaves the test early.
    bool unlinked = false;
    auto engine = std::make_unique<CSynth>();
    CInstCustom* top = engine->GetTopModule();
    // The ids have to fit the static casts: 401 creates the wireless output, 402 the wireless
    // input and 1 the module.
    auto* out = static_cast<CInstWirelessOut*>(CreateInstById(401, engine.get(), top, 0, 0));
    top->GetContents().AddInst(out);
    auto* module = static_cast<CInstCustom*>(CreateInstById(1, engine.get(), top, 0, 0));
    top->GetContents().AddInst(module);
    auto* in = static_cast<CInstWirelessIn*>(CreateInstById(402, engine.get(), module, 0, 0));
    module->GetContents().AddInst(in);
    auto* unplugged = static_cast<CInstWirelessIn*>(CreateInstById(402, engine.get(), module, 0, 0));
    module->GetContents().AddInst(unplugged);
    auto* witness = new Witness(module, &unlinked);
    module->GetContents().AddInst(witness);
    out->Relink();
    ASSERT_EQ(out->m_targets.size(), 2u);
    // Leaves an input that still remembers the output while the output no longer lists it, so the
    // teardown has to cope with a one-sided link too.
    unplugged->Unplug();
    witness->m_output = out;
    witness->m_input = in;
    // Destroys the engine now and not at the end of the scope, so the witness has reported before
    // the check.
    engine.reset();
    EXPECT_TRUE(unlinked);
}

}  // namespace
