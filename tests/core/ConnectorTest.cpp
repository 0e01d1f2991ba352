/*
 * Checks how pins pass triggers, mouse events and timed events along their links, and how an input
 * merges what several sources answer. The sending tests call an output pin directly and then read
 * what the target probes recorded. The combining tests set answers on the source probes and pull
 * input 0 of the target they share. The graphs are built through Join, and the order of joining
 * sets the order of links at a pin until one is detached or moved. gtest builds a new fixture for
 * each test, so no graph carries over to the next one.
 */
#include "GraphFixture.h"
#include "core/GuiMouseEvent.h"
#include "engine/TimedEvent.h"

namespace {

using ConnectorTest = GraphTest;

// ---------------------------------------------------------------------------
// Sending.

TEST_F(ConnectorTest, TriggerReachesTargetsInLinkOrderInsideTheFanOut) {
    ProbeInst& source = Add();
    source.AddOutput(ConnectorType::Trigger);
    std::vector<ProbeInst*> targets;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        ProbeInst& target = Add();
        target.AddInput(ConnectorType::Trigger);
        // The index is captured by value because the loop variable is gone when the trigger is
        // sent. The shared list is captured by reference and outlives the send.
        target.onTrigger = [&order, i](uint32_t, int) { order.push_back(i); };
        targets.push_back(&target);
    }
    // Joined 2, 0, 1: the link order is the order of joining.
    for (int i : {2, 0, 1})
        Join(source.Out(0), targets[i]->In(0));

    source.Out(0).SendTrigger(9);
    EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
    for (ProbeInst* target : targets) {
        ASSERT_EQ(target->triggers.size(), 1u);
        EXPECT_EQ(target->triggers[0].id, 9u);
        EXPECT_TRUE(target->triggers[0].inFanOut);
    }
    // The depth is back at zero once the send returns, so the fan-out spans just the calls made
    // during it.
    EXPECT_EQ(synth.m_fanOutDepth, 0);
    // One send counts once at the output although three links carry it, while an input counts its
    // own arrival.
    EXPECT_EQ(source.Out(0).GetTriggerCount(), 1u);
    EXPECT_EQ(targets[0]->In(0).GetTriggerCount(), 1u);
}

TEST_F(ConnectorTest, SingleLinkIsNoFanOut) {
    ProbeInst& source = Add();
    ProbeInst& target = Add();
    source.AddOutput(ConnectorType::Trigger);
    target.AddInput(ConnectorType::Trigger);
    Join(source.Out(0), target.In(0));
    source.Out(0).SendTrigger(3);
    ASSERT_EQ(target.triggers.size(), 1u);
    // The probe reads the flag while the trigger arrives. One link leaves it false, where three
    // links in the test above set it.
    EXPECT_FALSE(target.triggers[0].inFanOut);
}

TEST_F(ConnectorTest, RemovingALinkRenumbersTheOthers) {
    ProbeInst& source = Add();
    ProbeInst& target = Add();
    source.AddOutput(ConnectorType::Float);
    target.AddInput(ConnectorType::Float);
    target.AddInput(ConnectorType::Float);
    target.AddInput(ConnectorType::Float);
    CLink* a = Join(source.Out(0), target.In(0));
    CLink* b = Join(source.Out(0), target.In(1));
    CLink* c = Join(source.Out(0), target.In(2));
    // The order is a zero-based place in the output's link list, so a, b and c start as 0, 1 and
    // 2.
    EXPECT_EQ(c->m_sourceOrder, 2);

    // Taking out a closes the gap: b goes from 1 to 0 and c from 2 to 1. The link object itself
    // stays alive, which the Reattach below relies on.
    a->Detach(false);
    EXPECT_EQ(b->m_sourceOrder, 0);
    EXPECT_EQ(c->m_sourceOrder, 1);
    // The link returns to its old place 0 instead of going to the end, which pushes c back to 2.
    a->Reattach();
    EXPECT_EQ(source.Out(0).GetLinks(), (std::vector<CLink*>{a, b, c}));
    EXPECT_EQ(c->m_sourceOrder, 2);
}

TEST_F(ConnectorTest, MouseEventsGoFromTheLastLinkAndStopWhenHandled) {
    // The tag is logged before the stop flag is written, so the probe that ends the walk shows up
    // in the log too.
    struct MouseProbe : ProbeInst {
        using ProbeInst::ProbeInst;
        std::vector<int>* order = nullptr;
        int tag = 0;
        bool handles = false;
        void L2R_Mouse(uint32_t, GuiMouseEvent* event, int) override {
            order->push_back(tag);
            // The flag is written on each call, so a probe that doesn't handle the event leaves it
            // false and the next link gets its turn.
            event->stop = handles;
        }
    };
    std::vector<int> order;
    ProbeInst& source = Add();
    source.AddOutput(ConnectorType::Mouse);
    std::vector<MouseProbe*> targets;
    for (int i = 0; i < 3; ++i) {
        // Built by hand because Add makes a plain ProbeInst. The contents receive the raw pointer,
        // and the test doesn't delete it.
        auto* target = new MouseProbe(&Module());
        Module().GetContents().AddInst(target);
        target->AddInput(ConnectorType::Mouse);
        target->order = &order;
        target->tag = i;
        Join(source.Out(0), target->In(0));
        targets.push_back(target);
    }
    // The walk runs backwards from tag 2. Tag 1 stops it, so tag 0, the first one joined, gets no
    // event.
    targets[1]->handles = true;
    GuiMouseEvent event;
    event.kind = GuiMouseEvent::kMove;
    source.Out(0).L2R_Mouse(1, &event);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST_F(ConnectorTest, InputTypeAskedDownstreamSkipsOpenTypes) {
    ProbeInst& source = Add();
    ProbeInst& open = Add();
    ProbeInst& fixed = Add();
    source.AddOutput(ConnectorType::Template);
    open.AddInput(ConnectorType::Template);
    fixed.AddInput(ConnectorType::Int);
    Join(source.Out(0), open.In(0));
    // The only link leads to an open Template input, which has no definite type to report, so the
    // answer is 0.
    EXPECT_EQ(source.Out(0).L2R_GetInputType(1), 0);
    // The open input is still first in link order, but the search passes over it and takes Int
    // from the second link.
    Join(source.Out(0), fixed.In(0));
    EXPECT_EQ(source.Out(0).L2R_GetInputType(1), ConnectorType::Int);
}

TEST_F(ConnectorTest, TimedEventOverSeveralLinksCallsItsHooks) {
    // Both hooks write to one log, so a single comparison covers how often they ran and in which
    // order.
    struct CountingEvent : CTimedEventMIDI {
        using CTimedEventMIDI::CTimedEventMIDI;
        std::vector<char>* log = nullptr;
        void OnBeforeExecute() override { log->push_back('B'); }
        void OnAfterExecute() override { log->push_back('A'); }
    };
    ProbeInst& source = Add();
    source.AddOutput(ConnectorType::Midi);
    ProbeInst& first = Add();
    ProbeInst& second = Add();
    first.AddInput(ConnectorType::Midi);
    second.AddInput(ConnectorType::Midi);
    std::vector<char> log;
    // The event lives on the stack and is executed twice, so executing it must not delete it.
    CountingEvent event(nullptr);
    // The hooks use this pointer unchecked, so it has to be set before the event is executed.
    event.log = &log;
    event.m_message = MidiMessage(0x90, 1, 64, 1);

    Join(source.Out(0), first.In(0));
    // With a single link the message arrives, but neither hook runs.
    source.Out(0).ExecuteTimedEvent(&event);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(first.midiArrivals, (std::vector<std::pair<int, int>>{{64, 0}}));

    Join(source.Out(0), second.In(0));
    // With two links the before hook runs once and the after hook once per link, which gives B, A,
    // A.
    source.Out(0).ExecuteTimedEvent(&event);
    EXPECT_EQ(log, (std::vector<char>{'B', 'A', 'A'}));
    EXPECT_EQ(second.midiArrivals.size(), 1u);
}

// ---------------------------------------------------------------------------
// Combining several links at an input.

struct Sources {
    // These are plain pointers to components placed in the module; the struct owns none of them.
    ProbeInst* target;
    // The index here equals the link's index at the target's input 0, until a test moves or
    // removes a link.
    std::vector<ProbeInst*> sources;
};

class InputTest : public GraphTest {
protected:
    // One source per link into input 0 of a new target.
    Sources Fan(int count, int type) {
        // A count of 0 is allowed and gives an input without links, for checking the neutral
        // answer.
        Sources result{&Add(), {}};
        result.target->AddInput(type);
        for (int i = 0; i < count; ++i) {
            ProbeInst& source = Add();
            source.AddOutput(type);
            Join(source.Out(0), result.target->In(0));
            result.sources.push_back(&source);
        }
        return result;
    }
};

TEST_F(InputTest, IntegersAddWithWrapAround) {
    Sources three = Fan(3, ConnectorType::Int);
    // The sources answer 1, 2 and 3, which add up to 6.
    for (int i = 0; i < 3; ++i)
        three.sources[i]->intValue = i + 1;
    EXPECT_EQ(three.target->In(0).GetInt(1), 6);

    Sources two = Fan(2, ConnectorType::Int);
    // INT32_MAX plus 1 has to come out as INT32_MIN. Plain signed addition doesn't guarantee that
    // in C++, because its overflow is undefined.
    two.sources[0]->intValue = INT32_MAX;
    two.sources[1]->intValue = 1;
    EXPECT_EQ(two.target->In(0).GetInt(1), INT32_MIN);
    EXPECT_EQ(Fan(0, ConnectorType::Int).target->In(0).GetInt(1), 0);
}

TEST_F(InputTest, FloatsAdd) {
    Sources two = Fan(2, ConnectorType::Float);
    two.sources[0]->floatValue = 1.5f;
    two.sources[1]->floatValue = -0.25f;
    EXPECT_FLOAT_EQ(two.target->In(0).GetFloat(1), 1.25f);
}

TEST_F(InputTest, TextsJoinInLinkOrderAndMoveLinkReorders) {
    Sources two = Fan(2, ConnectorType::String);
    two.sources[0]->stringValue = "ab";
    two.sources[1]->stringValue = "cd";
    CConnectorIn& input = two.target->In(0);
    EXPECT_EQ(input.GetString(1), "abcd");
    // The second link moves to the front, so the same two answers now read "cd" before "ab".
    EXPECT_TRUE(input.MoveLink(1, 0));
    EXPECT_EQ(input.GetString(1), "cdab");
    // The position stored in a link must follow the move, so that it equals the link's index
    // again.
    EXPECT_EQ(input.GetLink(0)->m_targetOrder, 0);
    EXPECT_EQ(input.GetLink(1)->m_targetOrder, 1);
}

TEST_F(InputTest, MoveLinkArguments) {
    struct Case {
        int from, to;
        bool answer;
        std::vector<int> order;  // sources in link order afterwards
    };
    // An index of -1 means the last place on either side: from -1 to 0 brings link 2 to the front,
    // and from 0 to -1 sends link 0 to the end. Moving a link onto itself succeeds and changes
    // nothing. With three links, 3 is past the end and -2 has no special meaning, so those calls
    // fail and leave the order alone.
    const Case cases[] = {
        {0, 2, true, {1, 2, 0}},
        {-1, 0, true, {2, 0, 1}},
        {0, -1, true, {1, 2, 0}},
        {1, 1, true, {0, 1, 2}},
        {3, 0, false, {0, 1, 2}},
        {0, 3, false, {0, 1, 2}},
        {-2, 0, false, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // A new fan per row makes the order start at 0, 1, 2 again. Each source answers its own
        // digit, so the joined text spells out the link order, such as "120" for 1, 2, 0.
        Sources three = Fan(3, ConnectorType::String);
        for (int i = 0; i < 3; ++i)
            three.sources[i]->stringValue = CString(static_cast<TCHAR>('0' + i));
        EXPECT_EQ(three.target->In(0).MoveLink(c.from, c.to), c.answer);
        CString expected;
        for (int i : c.order)
            expected += static_cast<TCHAR>('0' + i);
        EXPECT_EQ(three.target->In(0).GetString(1), expected);
    }
    // Without links there is no last one for -1 to name, so the move fails.
    EXPECT_FALSE(Fan(0, ConnectorType::String).target->In(0).MoveLink(-1, -1));
}

TEST_F(InputTest, BooleanStopsAtTheFirstTrue) {
    Sources two = Fan(2, ConnectorType::Boolean);
    two.sources[0]->boolValue = true;
    EXPECT_TRUE(two.target->In(0).GetBoolean(1));
    // The first true settles the answer, so the second source must not even be asked.
    EXPECT_EQ(two.sources[1]->pulls, 0);
    two.sources[0]->boolValue = false;
    EXPECT_FALSE(two.target->In(0).GetBoolean(1));
    EXPECT_EQ(two.sources[1]->pulls, 1);
}

TEST_F(InputTest, ArraysCombineElementWise) {
    Sources floats = Fan(3, ConnectorType::FloatArray);
    floats.sources[0]->floatArray = std::make_unique<std::vector<float>>(std::vector<float>{1, 2, 3});
    // Source 1 keeps its null array and adds nothing. The sum is as long as the longest array: 1 +
    // 10 gives 11, while 2 and 3 have no partner and pass unchanged.
    floats.sources[2]->floatArray = std::make_unique<std::vector<float>>(std::vector<float>{10});
    const std::vector<float>* sum = floats.target->In(0).GetFloatArray(1);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(*sum, (std::vector<float>{11, 2, 3}));

    Sources texts = Fan(2, ConnectorType::StringArray);
    texts.sources[0]->stringArray = std::make_unique<std::vector<CString>>(std::vector<CString>{"a", "b"});
    texts.sources[1]->stringArray = std::make_unique<std::vector<CString>>(std::vector<CString>{"c"});
    const std::vector<CString>* joined = texts.target->In(0).GetStringArray(1);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(*joined, (std::vector<CString>{"ac", "b"}));

    Sources ints = Fan(2, ConnectorType::IntArray);
    // Wrapping applies per element: INT32_MAX + 1 gives INT32_MIN, and the 5 stands alone.
    ints.sources[0]->intArray = std::make_unique<std::vector<int32_t>>(std::vector<int32_t>{INT32_MAX});
    ints.sources[1]->intArray = std::make_unique<std::vector<int32_t>>(std::vector<int32_t>{1, 5});
    EXPECT_EQ(*ints.target->In(0).GetIntArray(1), (std::vector<int32_t>{INT32_MIN, 5}));
}

TEST_F(InputTest, OneLinkGivesTheSourcesOwnArrayAndNoneGivesNull) {
    Sources one = Fan(1, ConnectorType::FloatArray);
    one.sources[0]->floatArray = std::make_unique<std::vector<float>>(std::vector<float>{4});
    // This compares addresses, not contents: with one link the source's array is handed through
    // without a copy.
    EXPECT_EQ(one.target->In(0).GetFloatArray(1), one.sources[0]->floatArray.get());
    CLink* link = one.target->In(0).GetLink(0);
    // The link must leave its pins before it is deleted, or they would keep a dangling pointer.
    link->Detach(false);
    delete link;
    EXPECT_EQ(one.target->In(0).GetFloatArray(1), nullptr);
    EXPECT_EQ(one.target->In(0).m_mix, nullptr);
}

TEST_F(InputTest, LinkingAValueInputTriggersIt) {
    struct Case {
        int type;
        bool triggerOnLink;
        size_t triggers;
    };
    // The target is triggered when its type carries a pulled value and the component agrees.
    // Stream, Mono and Template stay silent even though the component agrees.
    const Case cases[] = {
        {ConnectorType::Float, true, 1},
        {ConnectorType::Float, false, 0},
        {ConnectorType::Stream, true, 0},
        {ConnectorType::Mono, true, 0},
        {ConnectorType::Template, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // New components for each row keep the recorded triggers and link changes from adding up
        // across rows.
        ProbeInst& source = Add();
        ProbeInst& target = Add();
        source.AddOutput(c.type);
        target.AddInput(c.type);
        target.triggerOnLink = c.triggerOnLink;
        CLink* link = Join(source.Out(0), target.In(0));
        // The join and this call together must leave exactly one link change, for pin 0.
        target.In(0).NotifyLinksChanged();
        EXPECT_EQ(target.triggers.size(), c.triggers);
        EXPECT_EQ(target.linkChanges, std::vector<int>{0});
        // Losing the last link sends nothing.
        link->Detach(true);
        EXPECT_EQ(target.triggers.size(), c.triggers);
        delete link;
    }
}

TEST_F(InputTest, SourceTypeIsTheFirstLinksOutputType) {
    ProbeInst& target = Add();
    target.AddInput(ConnectorType::Template);
    EXPECT_EQ(target.In(0).GetSourceType(), 0);
    ProbeInst& source = Add();
    source.AddOutput(ConnectorType::Bitmap);
    Join(source.Out(0), target.In(0));
    // The type is read from the output at the far end, not from the input's own Template type.
    EXPECT_EQ(target.In(0).GetSourceType(), ConnectorType::Bitmap);
}

}  // namespace
