// Links through handles: creating at given places, detaching and putting
// back, moving ends and places, selection link sets, copying a selection
// with its links, and walking wireless partners.
#include <gtest/gtest.h>

#include "core/SchematicIO.h"
#include "core/WirelessFixture.h"
#include "editor/LinkHandle.h"
#include "editor/SelectionLinks.h"

namespace {

// The tests build small graphs in Module(), act on them through handles, then compare the raw
// m_links vectors. These hold pointers, so a changed order or a recreated link fails as well as a
// missing one.
class LinkOperationsTest : public WirelessTest {
protected:
    ProbeInst& Source(int type = ConnectorType::Float) {
        ProbeInst& source = Add();
        source.AddOutput(type);
        return source;
    }

    // Gives a braced list a type, and its parentheses shield the commas from the preprocessor;
    // EXPECT_EQ could not take a bare {a, b} as one argument.
    static std::vector<CLink*> Links(std::initializer_list<CLink*> links) { return links; }
};

// A link taken out of the middle of an input's list and put back pulls the
// same value, and stands where it stood in every list.
TEST_F(LinkOperationsTest, DetachAndReattachInTheMiddleOfAnInput) {
    struct Case {
        int type;
        const char* what;
    };
    for (const Case c : {Case{ConnectorType::Float, "summed"}, Case{ConnectorType::String, "joined"}}) {
        ProbeInst& reader = Add();
        reader.AddInput(c.type);
        ProbeInst* sources[3];
        const char* texts[3] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            sources[i] = &Source(c.type);
            // The floats are 1.5, 3 and 4.5, so a sum drops from 9 to 6 without the middle link.
            // The texts differ as well, so a joined string shows a wrong order that a sum would
            // hide.
            sources[i]->floatValue = static_cast<float>(i + 1) * 1.5f;
            sources[i]->stringValue = texts[i];
            Join(sources[i]->Out(0), reader.In(0));
        }
        const std::vector<CLink*> inputLinks = reader.In(0).m_links;
        const std::vector<CLink*> moduleLinks = Module().GetContents().m_links;
        const CString before = reader.In(0).GetValueText();
        const std::vector<uint8_t> saved = SaveSchematicBytes(Module());

        const CInstHandle handle(&reader);
        EXPECT_EQ(handle.FindLinkPosFrom(0, CInstHandle(sources[1]), 0), 1);
        // Detaching unhooks the link but leaves it alive, as the same pointer goes to Reattach
        // below. The ASSERT stops the test before a wrong or null link could be put back.
        CLink* middle = handle.DetachLinkFrom(0, CInstHandle(sources[1]), 0);
        ASSERT_EQ(middle, inputLinks[1]);
        EXPECT_EQ(reader.In(0).GetLinkCount(), 2);
        EXPECT_NE(reader.In(0).GetValueText(), before) << c.what;
        // Only the link is passed, no place, yet it has to land at index 1 again. Appending it
        // would give the same sum but fail the list comparisons.
        EXPECT_TRUE(CLinkHandle::Reattach(middle));
        EXPECT_EQ(reader.In(0).m_links, inputLinks) << c.what;
        EXPECT_EQ(Module().GetContents().m_links, moduleLinks) << c.what;
        EXPECT_EQ(reader.In(0).GetValueText(), before) << c.what;
        EXPECT_EQ(SaveSchematicBytes(Module()), saved) << c.what;
        EXPECT_EQ(handle.FindLinkPosFrom(0, CInstHandle(&reader), 0), -1);
    }
}

// A component taken out of its module and put back brings every link back
// to its place in each pin's list and in the module's list.
TEST_F(LinkOperationsTest, RemovedComponentComesBackWithItsLinksInPlace) {
    ProbeInst& p = Source();
    ProbeInst& middle = Add();
    middle.AddInput(ConnectorType::Float);
    middle.AddInput(ConnectorType::Float);
    middle.AddOutput(ConnectorType::Float);
    ProbeInst& q = Add();
    q.AddInput(ConnectorType::Float);
    // Numbered in join order, the links are 1 p-q, 2 p-middle, 3 middle-q, 4 p-middle, 5 p-q, 6
    // middle-middle. Removing middle takes out 2, 3, 4 and 6, so p's list 1, 2, 4, 5 and q's list
    // 1, 3, 5 both have gaps to fill between links that stay. Links 1 and 5 join the same pins and
    // are told apart only by pointer.
    Join(p.Out(0), q.In(0));
    Join(p.Out(0), middle.In(0));
    Join(middle.Out(0), q.In(0));
    Join(p.Out(0), middle.In(1));
    Join(p.Out(0), q.In(0));
    Join(middle.Out(0), middle.In(1));
    const std::vector<CLink*> moduleLinks = Module().GetContents().m_links;
    const std::vector<CLink*> pLinks = p.Out(0).m_links;
    const std::vector<CLink*> qLinks = q.In(0).m_links;
    const std::vector<uint8_t> saved = SaveSchematicBytes(Module());
    // RemoveInst leaves the component alive, since the same object is handed to ReinsertInst. That
    // call gets no places, so the old order must have been kept from the removal.
    Module().GetContents().RemoveInst(&middle);
    Module().GetContents().ReinsertInst(&middle);
    EXPECT_EQ(Module().GetContents().m_links, moduleLinks);
    EXPECT_EQ(p.Out(0).m_links, pLinks);
    EXPECT_EQ(q.In(0).m_links, qLinks);
    EXPECT_EQ(SaveSchematicBytes(Module()), saved);
}

TEST_F(LinkOperationsTest, CreateLinkAtGivenPlaces) {
    ProbeInst& source = Source();
    ProbeInst& reader = Add();
    reader.AddInput(ConnectorType::Float);
    reader.AddInput(ConnectorType::Float);
    const CInstHandle from(&source);
    const CInstHandle to(&reader);
    // The last two arguments are places, used because the flag before them is true. Place 3 is
    // asked for in empty lists, so x lands at index 0 but still counts as 3; y with place 1 then
    // goes in front of it.
    CLink* x = from.CreateLink(0, to, 0, true, 3, 3);
    CLink* y = from.CreateLink(0, to, 0, true, 1, 1);
    CLink* z = from.CreateLink(0, to, 0, false);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(source.Out(0).m_links, Links({y, x, z})) << "sorted by the places they record, the last appended";
    EXPECT_EQ(reader.In(0).m_links, Links({y, x, z}));
    EXPECT_EQ(Module().GetContents().m_links, Links({x, y, z}));
    EXPECT_EQ(x->m_parent, &Module());
    // Calls that cannot make a link return null: the source has only output 0, the reader has no
    // outputs, input 2 lies past 0 and 1, and an empty handle names no component.
    EXPECT_EQ(from.CreateLink(1, to, 0, false), nullptr) << "no such output";
    EXPECT_EQ(to.CreateLink(0, from, 0, false), nullptr) << "an input is no start";
    EXPECT_EQ(from.CreateLink(0, to, 2, false), nullptr);
    EXPECT_EQ(CInstHandle().CreateLink(0, to, 0, false), nullptr);
    EXPECT_FALSE(reader.linkChanges.empty()) << "notified";
}

TEST_F(LinkOperationsTest, LastLinksAndMovingPlaces) {
    ProbeInst& reader = Add();
    reader.AddInput(ConnectorType::Float);
    reader.AddInput(ConnectorType::Float);
    CLink* a = Join(Source().Out(0), reader.In(0));
    CLink* b = Join(Source().Out(0), reader.In(0));
    CLink* c = Join(Source().Out(0), reader.In(0));
    const CInstHandle handle(&reader);
    EXPECT_EQ(handle.GetLastLink(0).Get(), c);
    EXPECT_TRUE(handle.GetLastLink(1).IsEmpty());
    // The arguments are the input, the place moved from and the place moved to, with -1 for the
    // last place. Moving -1 to 0 turns a, b, c into c, a, b; moving 0 to -1 undoes it.
    EXPECT_TRUE(handle.MoveLinkOnInput(0, -1, 0));
    EXPECT_EQ(reader.In(0).m_links, Links({c, a, b})) << "the most recent first";
    EXPECT_TRUE(handle.MoveLinkOnInput(0, 0, -1));
    EXPECT_EQ(reader.In(0).m_links, Links({a, b, c}));
    EXPECT_FALSE(handle.MoveLinkOnInput(0, 3, 0));
    EXPECT_FALSE(handle.MoveLinkOnInput(1, -1, 0)) << "no links";

    // No link is named, so the last one on the input, c, is meant. Its present pin is refused as a
    // target, while input 1 of the same component is accepted.
    EXPECT_FALSE(handle.MoveLinkEnd(0, handle, 0));
    EXPECT_TRUE(handle.MoveLinkEnd(0, handle, 1));
    EXPECT_EQ(reader.In(0).m_links, Links({a, b}));
    EXPECT_EQ(reader.In(1).m_links, Links({c}));
    EXPECT_EQ(c->m_target, &reader.In(1));
    EXPECT_EQ(std::count(Module().GetContents().m_links.begin(), Module().GetContents().m_links.end(), c), 1);

    EXPECT_EQ(handle.DetachLastLink(0), b);
    EXPECT_EQ(reader.In(0).m_links, Links({a}));
    EXPECT_TRUE(CLinkHandle::Reattach(b));
    EXPECT_EQ(reader.In(0).m_links, Links({a, b}));
}

TEST_F(LinkOperationsTest, SelfFeedingComponentListsItsLinkOnce) {
    ProbeInst& loop = Add();
    loop.AddInput(ConnectorType::Float);
    loop.AddOutput(ConnectorType::Float);
    ProbeInst& reader = Add();
    reader.AddInput(ConnectorType::Float);
    CLink* self = Join(loop.Out(0), loop.In(0));
    CLink* out = Join(loop.Out(0), reader.In(0));
    const CInstHandle handle(&loop);
    // The link self is met on both the input and the output of loop. Asking for both sides must
    // not list it twice, yet it still counts when only one side is asked for.
    EXPECT_EQ(handle.GetLinks(true, true), Links({self, out}));
    EXPECT_EQ(handle.GetLinks(true, false), Links({self}));
    EXPECT_EQ(handle.GetLinks(false, true), Links({self, out}));
}

// Components a, b inside, p and q outside; p feeds a and b, a and b feed q.
TEST_F(LinkOperationsTest, SelectionLinkSets) {
    ProbeInst& p = Add();
    p.AddOutput(ConnectorType::Float);
    ProbeInst& q = Add();
    q.AddInput(ConnectorType::Float);
    ProbeInst& a = Add();
    a.AddInput(ConnectorType::Float);
    a.AddOutput(ConnectorType::Float);
    ProbeInst& b = Add();
    b.AddInput(ConnectorType::Float);
    b.AddOutput(ConnectorType::Float);
    // The joins reach b before a, so p's output lists pb, pa and q's input lists bq, aq. The
    // selection names a first, which makes the two possible orders differ.
    CLink* pb = Join(p.Out(0), b.In(0));
    CLink* pa = Join(p.Out(0), a.In(0));
    CLink* ab = Join(a.Out(0), b.In(0));
    CLink* bq = Join(b.Out(0), q.In(0));
    CLink* aq = Join(a.Out(0), q.In(0));
    const std::vector<CInstHandle> selection{CInstHandle(&a), CInstHandle(&b)};
    EXPECT_EQ(IndexOfHandle(CInstHandle(&b), selection), 1);
    EXPECT_EQ(IndexOfHandle(CInstHandle(&p), selection), -1);
    // Walks a, then b, inputs before outputs: a gives pa, ab, aq, and b gives pb, ab, bq. The
    // second ab is left out because it is listed already.
    EXPECT_EQ(GetLinksOfSet(selection), Links({pa, ab, aq, pb, bq}));
    EXPECT_EQ(GetInternalLinks(selection), Links({ab}));
    EXPECT_EQ(GetIncomingLinks(selection), Links({pa, pb}));
    EXPECT_EQ(GetOutgoingLinks(selection), Links({aq, bq}));
    EXPECT_EQ(GetBoundaryLinks(selection, false), Links({pa, pb, aq, bq}));
    EXPECT_EQ(GetBoundaryLinks(selection, true), Links({pb, pa, bq, aq})) << "each outside pin's own order";
}

// Works with wireless components because DuplicateSelection can copy them, while a ProbeInst
// serves below as the member it cannot copy.
class DuplicationTest : public LinkOperationsTest {
protected:
    CInstWirelessIn& Sender(short x) {
        CInstWirelessIn& in = AddIn(Module(), "send");
        in.m_x = x;
        return in;
    }
    CInstWirelessOut& Receiver(short x) {
        CInstWirelessOut& out = AddOut(Module(), "receive");
        out.m_x = x;
        return out;
    }
};

TEST_F(DuplicationTest, CopiesKeepInternalLinksWithTheirShape) {
    CInstWirelessIn& a = Sender(2);
    CInstWirelessOut& b = Receiver(12);
    CInstWirelessOut& outside = Receiver(20);
    CLink* inner = Join(*a.m_outputs[0], *b.m_inputs[0]);
    Join(*a.m_outputs[0], *outside.m_inputs[0]);
    std::vector<Gdiplus::PointF> bends{{5, 9}, {8, 1}};
    CLinkHandle(inner).SetBendPoints(bends, 1);
    CLinkHandle(inner).ToggleStraight();
    CInstCustom& target = AddModule(Module());

    const std::vector<CInstHandle> copies =
        DuplicateSelection({CInstHandle(&a), CInstHandle(&b)}, CInstHandle(&target));
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_EQ(target.GetContents().m_links.size(), 1u) << "the link to the outside stays behind";
    const CLinkHandle copy(target.GetContents().m_links[0]);
    EXPECT_EQ(copy.GetStartHandle(), copies[0]);
    EXPECT_EQ(copy.GetEndHandle(), copies[1]);
    EXPECT_EQ(copy.GetBendPoints(1), (std::vector<Gdiplus::PointF>{{5, 9}, {8, 1}}));
    EXPECT_TRUE(copy.IsStraight());
}

// A member that cannot be copied takes no links of the others with it: the
// link x -> z joins the copies of x and z, and the link x -> u none.
TEST_F(DuplicationTest, Mends_UncopyableMemberKeepsCopiesPaired) {
    CInstWirelessIn& x = Sender(2);
    ProbeInst& u = Add();
    u.AddInput(ConnectorType::Float);
    CInstWirelessOut& y = Receiver(12);
    CInstWirelessOut& z = Receiver(20);
    Join(*x.m_outputs[0], u.In(0));
    Join(*x.m_outputs[0], *z.m_inputs[0]);
    CInstCustom& target = AddModule(Module());

    // Three of the four members are copied, so places shift: z is member 3 but copy 2. Pairing
    // links by place in the selection would take copy 1, made from y, for u, and look for z past
    // the end.
    const std::vector<CInstHandle> copies = DuplicateSelection(
        {CInstHandle(&x), CInstHandle(&u), CInstHandle(&y), CInstHandle(&z)}, CInstHandle(&target));
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[2].Get()->m_x, 20);
    ASSERT_EQ(target.GetContents().m_links.size(), 1u);
    const CLinkHandle copy(target.GetContents().m_links[0]);
    EXPECT_EQ(copy.GetStartHandle(), copies[0]);
    EXPECT_EQ(copy.GetEndHandle(), copies[2]);
}

// An output W with targets A and B in a module below it.
TEST_F(LinkOperationsTest, WirelessPartnersCycle) {
    CInstWirelessOut& w = AddOut(Module(), "bus");
    CInstCustom& inner = AddModule(Module());
    CInstWirelessIn& a = AddIn(inner, "bus");
    CInstWirelessIn& b = AddIn(inner, "bus");
    w.Relink();
    ASSERT_EQ(Targets(w), (std::vector<CInstWirelessIn*>{&a, &b}));
    const CInstHandle W(&w), A(&a), B(&b);
    // Partners form a ring with the component itself: W, A, B and back to W. Stepping backwards
    // takes it in reverse.
    EXPECT_EQ(W.NextWirelessPartner(W), A);
    EXPECT_EQ(W.NextWirelessPartner(A), B);
    EXPECT_EQ(W.NextWirelessPartner(B), W);
    EXPECT_EQ(W.PreviousWirelessPartner(W), B);
    EXPECT_EQ(W.PreviousWirelessPartner(B), A);
    EXPECT_EQ(W.PreviousWirelessPartner(A), W);
    EXPECT_TRUE(W.NextWirelessPartner(CInstHandle(&Module())).IsEmpty());
    EXPECT_EQ(A.NextWirelessPartner(A), W) << "an input's partners are its sources";
    EXPECT_EQ(A.NextWirelessPartner(W), A);
    // Both values start out different from what is expected, so a call that left them unwritten
    // would fail.
    int count = 0;
    bool isInput = true;
    // Index 0 is the component asked, and its partners count from 1, so B is 2. The count covers
    // the partners A and B, not W itself.
    EXPECT_EQ(W.GetWirelessPartnerIndex(B, count, isInput), 2);
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(isInput);
    EXPECT_EQ(A.GetWirelessPartnerIndex(A, count, isInput), 0);
    EXPECT_TRUE(isInput);
    EXPECT_EQ(CInstHandle(&Module()).GetWirelessPartnerIndex(A, count, isInput), -1);
    EXPECT_TRUE(CInstHandle(&Module()).NextWirelessPartner(A).IsEmpty());

    // A is a stranger to lonely, but with no partners to step through the answer is lonely itself
    // rather than an empty handle.
    CInstWirelessOut& lonely = AddOut(Module(), "nobody");
    lonely.Relink();
    EXPECT_EQ(CInstHandle(&lonely).NextWirelessPartner(A), CInstHandle(&lonely)) << "no partners: itself";
}

TEST_F(LinkOperationsTest, WirelessRelinkingThroughHandles) {
    CInstWirelessOut& oldName = AddOut(Module(), "a");
    CInstWirelessOut& newName = AddOut(Module(), "b");
    CInstCustom& inner = AddModule(Module());
    CInstWirelessIn& input = AddIn(inner, "a");
    oldName.Relink();
    newName.Relink();
    ASSERT_EQ(Sources(input), (std::vector<CInstWirelessOut*>{&oldName}));
    // The label changes first, and the old name is then passed in because the input no longer
    // holds it. Relinking must both leave oldName and find newName.
    input.SetLabel("b");
    CInstHandle(&input).RelinkWirelessAfterRename("a");
    EXPECT_EQ(Sources(input), (std::vector<CInstWirelessOut*>{&newName}));
    EXPECT_TRUE(Targets(oldName).empty());

    // A trigger through the input reaches what its output feeds.
    ProbeInst& reader = AddProbe(inner);
    reader.AddInput(ConnectorType::Float);
    inner.LinkPins(input.m_outputs[0].get(), &reader.In(0));
    reader.triggers.clear();
    CInstHandle(&input).RetriggerWirelessInput();
    EXPECT_EQ(reader.triggers.size(), 1u);
    ProbeInst& feeder = AddProbe(Module());
    feeder.AddOutput(ConnectorType::Float);
    Join(feeder.Out(0), *newName.m_inputs[0]);
    reader.triggers.clear();
    CInstHandle(&newName).RetriggerWirelessOutput();
    EXPECT_EQ(reader.triggers.size(), 1u) << "through the output to its target";
    // The triggers are not cleared here: a count still at 1 means that nothing was added. This
    // output has no input links and lost its target above.
    CInstHandle(&oldName).RetriggerWirelessOutput();
    EXPECT_EQ(reader.triggers.size(), 1u) << "an output without links sends nothing";
}

TEST_F(LinkOperationsTest, PropertiesWirelessUnlinkedAndRelinked) {
    CInstCustom& module = AddModule(Module());
    CInstWirelessOut& properties = AddOut(module, "Properties", ConnectorType::View);
    CInstCustom& inner = AddModule(module);
    CInstWirelessIn& view = AddIn(inner, "Properties", ConnectorType::View);
    properties.Relink();
    ASSERT_EQ(Targets(properties), (std::vector<CInstWirelessIn*>{&view}));
    const CInstHandle handle(&inner);
    // Called on inner, it has to find an output that lies in the enclosing module and whose target
    // lies within inner.
    handle.UnlinkPropertiesWireless();
    EXPECT_TRUE(Targets(properties).empty()) << "found from the module up";
    handle.RelinkPropertiesWireless();
    EXPECT_EQ(Targets(properties), (std::vector<CInstWirelessIn*>{&view}));
    CInstHandle(&view).UnlinkPropertiesWireless();
    EXPECT_EQ(Targets(properties).size(), 1u) << "modules only";
}

TEST_F(LinkOperationsTest, WirelessInputsFedByASelection) {
    CInstCustom& inner = AddModule(Module());
    CInstWirelessOut& out = AddOut(inner, "x");
    CInstWirelessIn& fed = AddIn(inner, "x");
    AddIn(inner, "y");
    // This output's id sends it outside: its match is the z input in the module around inner, not
    // one beside it.
    CInstWirelessOut& scoped = AddOut(inner, "z", ConnectorType::Float, kOuterWirelessOutputId);
    CInstWirelessIn& outer = AddIn(Module(), "z");
    const std::vector<CInstHandle> found =
        GetWirelessInsFedBy(CInstHandle(&inner), {CInstHandle(&out), CInstHandle(&scoped)});
    EXPECT_EQ(found, (std::vector<CInstHandle>{CInstHandle(&fed), CInstHandle(&outer)}));
}

}  // namespace
