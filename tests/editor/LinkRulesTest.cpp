// Link rules of the schematic modifier, the type table judged by
// tests/oracles/link_rules.py, and the links it proposes by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GraphFixture.h"
#include "editor/SchematicModifier.h"
#include "engine/StreamInterfaces.h"
#include "platform/win/WindowInput.h"
#include "support/TemporaryFolder.h"

namespace {

using Gdiplus::RectF;
namespace T = ConnectorType;

// A box of grid units with pins at chosen heights: inputs on its left
// edge, outputs on its right edge, and template lists of its own.
class PinBox : public ProbeInst {
public:
    PinBox(CInstCustom* parent, short) : ProbeInst(parent) {}
    // Position and size are both scaled by the zoom: at zoom 8 a box at x 10 and 4 wide spans 80
    // to 112.
    RectF GetBoundsRect(float zoom) override {
        return {m_x * zoom, m_y * zoom, static_cast<float>(width) * zoom, static_cast<float>(height) * zoom};
    }
    std::vector<int32_t> GetInputTypeChoices(int) override { return choices; }
    std::vector<int32_t> GetOutputTypeChoices(int) override { return choices; }

    // The pin's index is the number of inputs before the push, so the first gets 0. Returning the
    // box lets calls be chained to add several pins in one statement.
    PinBox& AddIn(int type, short y) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, GetInputCount(), 0, y));
        m_inputs.back()->SetType(type);
        return *this;
    }
    PinBox& AddOut(int type, short y) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, GetOutputCount(), static_cast<short>(width), y));
        m_outputs.back()->SetType(type);
        return *this;
    }

    int width = 4;
    int height = 4;
    std::vector<int32_t> choices;
};

// The end of a poly section: observers are the boundaries of kind 1.
class EndBox : public PinBox, public IPolyStreamEndPoint {
public:
    EndBox(CInstCustom* parent, bool observer) : PinBox(parent, 0), m_observer(observer) {}
    bool IsObserver() override { return m_observer; }
    // Adds itself and asks no further component, which makes it the end of a section. The search
    // keeps it single in the list when the same end is reached by more than one way.
    void L2R_GetPolyStreamEndPoints(uint32_t, std::vector<IPolyStreamEndPoint*>& points, int) override {
        if (std::find(points.begin(), points.end(), this) == points.end())
            points.push_back(this);
    }

private:
    bool m_observer;
};

class LinkRulesTest : public GraphTest {
protected:
    // Key state lives outside the fixture, so it is reset both before and after a test; a Shift
    // left down would let refused pairs through in the next one. TearDown detaches the engine
    // before the base class takes the graph down.
    void SetUp() override {
        GraphTest::SetUp();
        ResetKeyState();
        modifier.SetEngine(&synth);
    }
    void TearDown() override {
        ResetKeyState();
        modifier.SetEngine(nullptr);
        GraphTest::TearDown();
    }

    PinBox& Box(short x, short y, int height = 4) {
        auto* box = new PinBox(&Module(), 0);
        box->m_x = x;
        box->m_y = y;
        box->height = height;
        Module().GetContents().AddInst(box);
        return *box;
    }

    // Sends a key event through UpdateKeyState with key and modifier bits in agreement. The state
    // lasts until the next event or reset, so a held Shift must be released again.
    static void HoldShift(bool held) {
        WindowInput input;
        input.kind = held ? WindowInput::Kind::KeyDown : WindowInput::Kind::KeyUp;
        input.virtualKey = VK_SHIFT;
        input.modifiers = held ? static_cast<unsigned>(kInputShift) : 0u;
        UpdateKeyState(input);
    }

    // Builds a fresh pair of boxes, asks, and empties the module again, so pairs do not affect one
    // another. The answer is stored first because the handles need the boxes.
    bool Allowed(int out, int in) {
        PinBox& source = Box(0, 0).AddOut(out, 1);
        PinBox& target = Box(10, 0).AddIn(in, 1);
        const bool allowed = modifier.CanLink(CInstHandle(&source), 0, CInstHandle(&target), 0);
        Module().GetContents().DeleteAll();
        return allowed;
    }

    CSchematicModifier modifier;
};

TEST_F(LinkRulesTest, TypeTableAgreesWithOracle) {
    PinBox& sources = Box(0, 0);
    PinBox& targets = Box(10, 0);
    // Pin index equals type number on both boxes, so out and in below serve as pin indices and as
    // types at once.
    for (int type = 0; type < kConnectorTypeCount; ++type) {
        sources.AddOut(type, static_cast<short>(type));
        targets.AddIn(type, static_cast<short>(type));
    }
    // A connector keeps only the types of the type table's symbols.
    const auto kept = [&](int type) { return CInstHandle(&targets).GetInputType(type) == type; };
    // Three types have to be kept for certain; otherwise the comparison could pass with nothing
    // but dashes on both sides.
    ASSERT_TRUE(kept(T::Value) && kept(T::MemMono) && kept(T::Template));
    std::string expected;
    ASSERT_EQ(CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/link_rules.py").string(), expected), 0);
    // One row for each output type, holding a character for each input type and a newline: 3 types
    // would give 3 * 4 = 12. The check must come before expected is indexed below.
    ASSERT_EQ(expected.size(), static_cast<size_t>(kConnectorTypeCount * (kConnectorTypeCount + 1)));
    std::string matrix;
    for (int out = 0; out < kConnectorTypeCount; ++out) {
        for (int in = 0; in < kConnectorTypeCount; ++in) {
            // The matrix grows in step with expected, so its size is the index of the current
            // cell. Where either type was not kept, both texts get a dash and the cell drops out
            // of the comparison. The newline keeps the rows aligned.
            const size_t at = matrix.size();
            if (!kept(out) || !kept(in))
                expected[at] = '-';
            if (!kept(out) || !kept(in))
                matrix += '-';
            else
                matrix += modifier.CanLink(CInstHandle(&sources), out, CInstHandle(&targets), in) ? '1' : '0';
        }
        matrix += '\n';
    }
    EXPECT_EQ(matrix, expected);
}

TEST_F(LinkRulesTest, NamedPairs) {
    const struct Case {
        int out, in;
        bool allowed;
    } cases[] = {
        {T::Float, T::Boolean, true},
        {T::String, T::Trigger, true},
        {T::Trigger, T::Float, true},
        {T::Poly, T::Mono, false},
        {T::Stream, T::Mono, true},
        {T::Mono, T::Poly, false},
        {T::Float, T::Poly, true},
        {T::Float, T::StreamDouble, true},
        {T::String, T::Mono, false},
        {T::MemArray, T::Mem, false},
        {T::Mem, T::Trigger, true},
        {T::FloatArray, T::String, true},
        {T::FloatArray, T::Int, true},
        {T::String, T::FloatArray, true},
        {T::Poly, T::Bitmap, false},
        {T::MemArray, T::Trigger, false},
        {T::Trigger, T::Mono, false},
        {T::Bitmap, T::Trigger, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Allowed(c.out, c.in), c.allowed) << c.out << " -> " << c.in;
    // Repeats two pairs refused above, then releases Shift to show that the refusal returns.
    HoldShift(true);
    EXPECT_TRUE(Allowed(T::Poly, T::Bitmap)) << "Shift allows every pair";
    EXPECT_TRUE(Allowed(T::MemArray, T::Mem));
    HoldShift(false);
    EXPECT_FALSE(Allowed(T::Poly, T::Bitmap));
}

TEST_F(LinkRulesTest, TemplateLists) {
    struct Case {
        const char* what;
        std::vector<int32_t> choices;
        bool templateIsInput;
        int other;
        bool allowed;
    };
    const Case cases[] = {
        {"Float into {2, 3}", {2, 3}, true, T::Float, true},
        {"Int into {2, 3}", {2, 3}, true, T::Int, true},
        {"String into {2, 3}", {2, 3}, true, T::String, false},
        {"anything into an empty list", {}, true, T::Bitmap, true},
        {"template output to a listed input", {1}, false, T::String, true},
        {"template output to an unlisted input", {1}, false, T::Mono, false},
        {"both template", {2}, true, T::Template, true},
    };
    for (const Case& c : cases) {
        PinBox& source = Box(0, 0);
        PinBox& target = Box(10, 0);
        // One side is a template and carries the list, the other has the type given in the row. In
        // the last row both are templates, and only the target has a list; the source's stays
        // empty.
        source.AddOut(c.templateIsInput ? c.other : T::Template, 1);
        target.AddIn(c.templateIsInput ? T::Template : c.other, 1);
        (c.templateIsInput ? target : source).choices = c.choices;
        EXPECT_EQ(modifier.CanLink(CInstHandle(&source), 0, CInstHandle(&target), 0), c.allowed) << c.what;
        Module().GetContents().DeleteAll();
    }
}

// S's poly output feeds an end of kind 0. The other end, of the row's kind,
// hangs on U's output, which feeds the target's input, or on S's output.
TEST_F(LinkRulesTest, PolyBoundaryConflict) {
    enum class Other { OnFeeder,
                       OnSource,
                       Unlinked };
    struct Case {
        const char* what;
        int targetType;
        bool otherEndObserves;
        Other other;
        bool shift;
        bool allowed;
    };
    // In the first row the source reaches kind 0 through polyEnd, and the target's input is
    // already fed by an output that reaches kind 1; the new link would bring both kinds together
    // and is refused. In the second row both ends are of kind 0, so the link is allowed.
    const Case cases[] = {
        {"poly into a stream reaching both kinds", T::Stream, true, Other::OnFeeder, false, false},
        {"poly into a stream reaching one kind", T::Stream, false, Other::OnFeeder, false, true},
        {"poly into a stream reaching no other end", T::Stream, true, Other::Unlinked, false, true},
        {"poly reaching both kinds into a template", T::Template, true, Other::OnSource, false, false},
        {"poly into poly is not tested", T::Poly, true, Other::OnFeeder, false, true},
        {"Shift allows the conflict", T::Stream, true, Other::OnFeeder, true, true},
    };
    for (const Case& c : cases) {
        PinBox& source = Box(0, 0).AddOut(T::Poly, 1);
        PinBox& target = Box(20, 0).AddIn(c.targetType, 1);
        // Poly for a poly target and Stream otherwise. The feeder stays unjoined unless the row
        // says OnFeeder.
        PinBox& feeder = Box(10, 10).AddOut(c.targetType == T::Poly ? T::Poly : T::Stream, 11);
        auto* polyEnd = new EndBox(&Module(), false);
        auto* otherEnd = new EndBox(&Module(), c.otherEndObserves);
        for (EndBox* end : {polyEnd, otherEnd}) {
            end->AddIn(T::Poly, 1);
            Module().GetContents().AddInst(end);
        }
        Join(source.Out(0), polyEnd->In(0));
        if (c.other == Other::OnSource)
            Join(source.Out(0), otherEnd->In(0));
        if (c.other == Other::OnFeeder) {
            Join(feeder.Out(0), target.In(0));
            Join(feeder.Out(0), otherEnd->In(0));
        }
        HoldShift(c.shift);
        EXPECT_EQ(modifier.CanLink(CInstHandle(&source), 0, CInstHandle(&target), 0), c.allowed) << c.what;
        HoldShift(false);
        // CanLink allowed this pair, yet the handle's test reports a mix: the exemption for poly
        // into poly is made by the modifier, not by WouldMixPolyBoundaries.
        if (c.targetType == T::Poly) {
            EXPECT_TRUE(CInstHandle(&source).WouldMixPolyBoundaries(0, CInstHandle(&target), 0))
                << "the handle's own test counts poly to poly";
        }
        Module().GetContents().DeleteAll();
    }
}

TEST_F(LinkRulesTest, CanLinkAtPoints) {
    PinBox& source = Box(0, 0).AddOut(T::Float, 1);
    PinBox& target = Box(10, 0).AddIn(T::Float, 1).AddIn(T::Invisible, 3);
    const float z = modifier.GetZoom();
    // Points are grid positions times the zoom, half a unit inside the edge that carries the pin:
    // 3.5 in a box reaching from 0 to 4, and 10.5 in one starting at 10.
    const Gdiplus::PointF out{3.5f * z, 1 * z}, in{10.5f * z, 1 * z}, hidden{10.5f * z, 3 * z}, empty{50 * z, 50 * z};
    EXPECT_TRUE(modifier.CanLinkAt(out, in, false));
    EXPECT_FALSE(modifier.CanLinkAt(out, hidden, false)) << "an invisible pin never counts";
    EXPECT_FALSE(modifier.CanLinkAt(out, empty, false));
    EXPECT_FALSE(modifier.CanLinkAt(in, out, false)) << "an input is no source";
    Join(source.Out(0), target.In(0));
    EXPECT_FALSE(modifier.CanLinkAt(out, in, false)) << "the same link twice";
    EXPECT_TRUE(modifier.CanLinkAt(out, in, true));
}

// C at x 10 with inputs at heights 1 and 3; sources on its left.
TEST_F(LinkRulesTest, AutoLinkProposals) {
    PinBox& c = Box(10, 0).AddIn(T::Float, 1).AddIn(T::Float, 3);
    PinBox& far = Box(0, 0).AddOut(T::Float, 1);                       // gap 6, same heights
    PinBox& near = Box(4, 0).AddOut(T::Float, 2).AddOut(T::Float, 3);  // gap 2, one match at 3
    PinBox& below = Box(4, 4).AddOut(T::Float, 5);                     // touches C's bottom edge only
    // Narrows the gap from 6 to 10 - (2 + 4) = 4. At 6 far would not count, as the last check of
    // this test shows for near.
    far.m_x = 2;
    const std::vector<LinkProposal> inputs = modifier.FindAutoLinksForInputs(CInstHandle(&c));
    // The box near wins with a gap of 2 against 4. Its output at height 3 meets C's input at 3,
    // giving pins 1 and 1, while its output at 2 meets nothing; far's match at height 1 is not
    // offered alongside.
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0], (LinkProposal{CInstHandle(&near), CInstHandle(&c), 1, 1}))
        << "nearest candidate, only pins with equal top edges";

    Join(near.Out(1), c.In(1));
    const std::vector<LinkProposal> next = modifier.FindAutoLinksForInputs(CInstHandle(&c));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0], (LinkProposal{CInstHandle(&far), CInstHandle(&c), 0, 0})) << "an existing link is skipped";

    const std::vector<LinkProposal> outputs = modifier.FindAutoLinksForOutputs(CInstHandle(&far));
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0], (LinkProposal{CInstHandle(&far), CInstHandle(&c), 0, 0}));
    EXPECT_TRUE(modifier.FindAutoLinksForOutputs(CInstHandle(&below)).empty()) << "no pin at its height";
    // The same link is found twice, once from C's input and once from far's output; the two
    // proposals are not merged.
    EXPECT_EQ(modifier.FindAutoLinks({CInstHandle(&c), CInstHandle(&far)}).size(), 2u);

    // The gaps become 12 - (0 + 4) = 8 for far and 12 - (2 + 4) = 6 for near, and both fall
    // outside.
    far.m_x = 0;
    c.m_x = 12;
    near.m_x = 2;
    EXPECT_TRUE(modifier.FindAutoLinksForInputs(CInstHandle(&c)).empty()) << "a gap of the proximity itself is too far";
}

// Two sources over each other at x 0 and two targets at x 20.
TEST_F(LinkRulesTest, LinkSelectedColumns) {
    PinBox& s1 = Box(0, 0).AddOut(T::Float, 1);
    PinBox& s2 = Box(0, 10).AddOut(T::Float, 11);
    PinBox& t1 = Box(20, 0).AddIn(T::Float, 1);
    PinBox& t2 = Box(20, 10).AddIn(T::Float, 11);
    // The boxes are selected in a mixed order, yet the proposals come out by position from the top
    // down, so selection order plays no part.
    for (PinBox* box : {&t2, &s2, &t1, &s1})
        modifier.AddToSelection(CInstHandle(box));
    const std::vector<LinkProposal> expected{
        {CInstHandle(&s1), CInstHandle(&t1), 0, 0},
        {CInstHandle(&s2), CInstHandle(&t1), 0, 0},
        {CInstHandle(&s2), CInstHandle(&t2), 0, 0},
    };
    EXPECT_EQ(modifier.LinkSelected(), expected);
}

TEST_F(LinkRulesTest, FirstFreePinPair) {
    PinBox& multi = Box(0, 0).AddOut(T::Invisible, 1).AddOut(T::Float, 2).AddOut(T::Float, 3).AddOut(T::Float, 4);
    PinBox& wide = Box(10, 0).AddIn(T::Float, 1).AddIn(T::Float, 2);
    PinBox& single = Box(10, 10).AddIn(T::Float, 11);
    PinBox& lone = Box(0, 10).AddOut(T::String, 11);
    PinBox& other = Box(20, 0).AddOut(T::Float, 1);
    // Leaves wide with input 0 as its only free one, and multi with outputs 1 and 2, since output
    // 0 is invisible.
    Join(multi.Out(3), wide.In(1));
    std::vector<LinkProposal> sofar;
    // A found pair is added to sofar, so the next call treats its pins as used although no link
    // was made. A failed search adds nothing.
    const auto next = [&](PinBox& a, PinBox& b) {
        LinkProposal proposal;
        if (!modifier.FindFirstFreePinPair(CInstHandle(&a), CInstHandle(&b), sofar, proposal))
            return std::string("none");
        sofar.push_back(proposal);
        return std::to_string(proposal.sourcePin) + ">" + std::to_string(proposal.targetPin);
    };
    EXPECT_EQ(next(multi, wide), "1>0") << "invisible and linked pins are skipped";
    EXPECT_EQ(next(multi, wide), "none") << "wide's only free input is used";
    // Output 1 was handed out by the first call, so output 2 is next.
    EXPECT_EQ(next(multi, single), "2>0") << "a used output of a multi-output component is not reused";
    EXPECT_EQ(next(lone, single), "0>0") << "several links may go into a single input";
    EXPECT_EQ(next(lone, single), "0>0") << "a single output may be reused";
    EXPECT_EQ(next(single, wide), "none") << "no outputs";
    EXPECT_EQ(next(other, other), "none") << "no inputs";
}

}  // namespace
