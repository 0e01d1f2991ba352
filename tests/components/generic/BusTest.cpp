// The bus group and the bus end: names and member pins (pooling, reuse),
// values and triggers by name, stream passes routed by member, the end's
// stream slots and glue, and a bus across a module border.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/generic/InstBusEnd.h"
#include "components/generic/InstBusGroup.h"
#include "core/Link.h"
#include "core/ModulePorts.h"
#include "stream/PolyInitRecord.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/generic/RoutingDoubles.h"
#include "tests/core/StreamPassDoubles.h"

namespace {

namespace CT = ConnectorType;
using routing::DownstreamDouble;
using routing::Log;
using routing::UpstreamDouble;
using streampass::RecordingWriter;

// The ids under which the creation table makes the two components.
constexpr int kGroup = 134;
constexpr int kEnd = 200;
// The name a member pin takes when its own name is gone but a link, on it or on a later pin, still
// holds it in place.
const char* const kNotApplicable = "*not applicable";

// Each group or end made here gets its own text source for the names, kept in a map so that a test
// can rename the component later without holding on to the source.
class Buses : public ::testing::Test {
protected:
    // A group whose names come from a text source, named at once.
    CInstBusGroup* Group(const char* names) {
        auto* group = bench.Create<CInstBusGroup>(kGroup);
        m_names[group] = bench.Feed(group, 0, CT::String);
        Rename(group, names);
        return group;
    }
    // A null bus leaves input 1 open, for a test that links the bus itself. Otherwise the bus is
    // joined before the names arrive.
    CInstBusEnd* End(const char* names, CInst* bus) {
        auto* end = bench.Create<CInstBusEnd>(kEnd);
        m_names[end] = bench.Feed(end, 0, CT::String);
        if (bus)
            bench.Join(bus, 0, end, 1);
        Rename(end, names);
        return end;
    }
    // A new names text arrives with a trigger on input 0.
    uint32_t Rename(CInst* component, const char* names) {
        // The component must come from Group or End: the map would otherwise create a null entry,
        // and this line would follow it. The returned value is the id of the trigger, which tests
        // compare with the ids that come out.
        m_names[component]->stringValue = names;
        return m_names[component]->Fire();
    }
    // Input 0 takes the names text and is no member, so inputs are listed from 1; an end's outputs
    // are all members and are listed from 0.
    std::vector<CString> PinNames(CInst* component, bool inputs) {
        std::vector<CString> names;
        const int count = inputs ? component->GetInputCount() : component->GetOutputCount();
        for (int i = inputs ? 1 : 0; i < count; ++i)
            names.push_back(inputs ? component->m_inputs[i]->GetName() : component->m_outputs[i]->GetName());
        return names;
    }

    ComponentBench bench;
    // Borrowed pointers, used only to find the source that belongs to a component.
    std::map<CInst*, BenchSource*> m_names;
};

// ---------------------------------------------------------------------------
// Names and member pins.

TEST_F(Buses, NamesGiveMemberInputsInOrder) {
    struct Case {
        const char* names;
        std::vector<CString> members;
    };
    // Blanks around a name are dropped, an empty name between two commas is still a member, a
    // carriage return with its line feed separates once, and an empty text gives no members at
    // all.
    const Case cases[] = {
        {"a, b ,c", {"a", "b", "c"}},
        {"a,,c", {"a", "", "c"}},
        {"x\r\ny", {"x", "y"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        CInstBusGroup* group = Group(c.names);
        EXPECT_EQ(group->GetNames(), c.members);
        EXPECT_EQ(PinNames(group, true), c.members);
        // Member k sits on input k, because input 0 is the names. Its height follows from the
        // index: member 1 is at 5, member 2 at 7. With nothing linked the type is still Template.
        for (int k = 1; k < group->GetInputCount(); ++k) {
            EXPECT_EQ(group->m_inputs[k]->GetIndex(), k);
            EXPECT_EQ(group->m_inputs[k]->m_x, 0);
            EXPECT_EQ(group->m_inputs[k]->m_y, 2 * k + 3);
            EXPECT_EQ(group->m_inputs[k]->GetType(), CT::Template);
        }
    }
}

// Follows three pins by address through a shrink, an unlink and a growth. The raw pointers stay
// usable because a trimmed pin moves to the pool and is not destroyed.
TEST_F(Buses, TrimmedMembersArePooledAndComeBackFirst) {
    CInstBusGroup* group = Group("a,b,c");
    ASSERT_EQ(group->GetInputCount(), 4);
    CConnectorIn* second = group->m_inputs[2].get();
    CConnectorIn* third = group->m_inputs[3].get();
    BenchSource* source = bench.AddSource(CT::Float);
    // The link gives the pin its type, and it is also what keeps inputs 2 and 3 from being trimmed
    // below.
    CLink* link = bench.Link(source, 0, group, 3);
    EXPECT_EQ(third->GetType(), CT::Float);

    // Input 2 stays too: it stands before a linked pin.
    Rename(group, "a");
    ASSERT_EQ(group->GetInputCount(), 4);
    EXPECT_EQ(PinNames(group, true), (std::vector<CString>{"a", kNotApplicable, kNotApplicable}));
    EXPECT_EQ(second->GetType(), CT::Template);
    // The pin goes back to Template although its link is still there, since it no longer stands
    // for a member.
    EXPECT_EQ(third->GetType(), CT::Template);
    EXPECT_TRUE(group->GetPinPool().empty());

    // Removing the last link is what lets the trim go through, without a new names text: both idle
    // pins move to the pool in pin order.
    bench.Unlink(link);
    EXPECT_EQ(group->GetInputCount(), 2);
    ASSERT_EQ(group->GetPinPool().size(), 2u);
    EXPECT_EQ(group->GetPinPool()[0].get(), second);
    EXPECT_EQ(group->GetPinPool()[1].get(), third);
    // A load reaches pooled pins past the inputs.
    EXPECT_EQ(group->GetInput(2), second);
    EXPECT_EQ(group->GetInput(3), third);
    EXPECT_EQ(group->GetInput(4), nullptr);

    // The pool is emptied from the front, so "b" and "c" get their former pins and only "d" needs
    // a new one.
    Rename(group, "a,b,c,d");
    ASSERT_EQ(group->GetInputCount(), 5);
    EXPECT_EQ(group->m_inputs[2].get(), second);
    EXPECT_EQ(group->m_inputs[3].get(), third);
    EXPECT_EQ(third->GetIndex(), 3);
    EXPECT_TRUE(group->GetPinPool().empty());
    EXPECT_EQ(PinNames(group, true), (std::vector<CString>{"a", "b", "c", "d"}));
}

// The same pooling as for the group, on the output side. Here the type comes from the component
// linked after the output, and it too falls back to Template when the name goes.
TEST_F(Buses, EndOutputsArePooledAndTypedFromDownstream) {
    CInstBusGroup* group = Group("a,b");
    CInstBusEnd* end = End("a,b,c", group);
    ASSERT_EQ(end->GetOutputCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // Outputs stand on the right edge, at the least width of 6, and start at height 3 because
        // no names pin comes before them on this side.
        EXPECT_EQ(end->m_outputs[i]->m_x, 6);
        EXPECT_EQ(end->m_outputs[i]->m_y, 2 * i + 3);
    }
    Log log;
    auto* sink = new DownstreamDouble(&bench.Root(), CT::Float, log, "sink");
    bench.Link(end, 2, sink, 0);
    EXPECT_EQ(end->m_outputs[2]->GetType(), CT::Float);
    CConnectorOut* second = end->m_outputs[1].get();
    Rename(end, "a");
    EXPECT_EQ(PinNames(end, false), (std::vector<CString>{"a", kNotApplicable, kNotApplicable}));
    EXPECT_EQ(end->m_outputs[2]->GetType(), CT::Template);
    // This link was all that held outputs 1 and 2, so only "a" remains and two pins are pooled.
    bench.Unlink(end->m_outputs[2]->GetLink(0));
    EXPECT_EQ(end->GetOutputCount(), 1);
    ASSERT_EQ(end->GetPinPool().size(), 2u);
    Rename(end, "a,b");
    // The same object as before, not merely a pin with the same name.
    EXPECT_EQ(end->m_outputs[1].get(), second);
}

// ---------------------------------------------------------------------------
// Values and triggers by name.

TEST_F(Buses, AnEndDeliversTheMembersItNames) {
    CInstBusGroup* group = Group("a,b,c");
    std::vector<BenchSource*> inputs;
    for (int k = 1; k <= 3; ++k) {
        inputs.push_back(bench.AddSource(CT::Float));
        inputs.back()->floatValue = 10.0f * static_cast<float>(k);
        bench.Link(inputs.back(), 0, group, k);
    }
    CInstBusEnd* end = End("c,a,x", group);
    struct Case {
        int output;
        float value;
    };
    // Output 0 is "c", fed with 10 * 3 = 30, and output 1 is "a", fed with 10. Output 2 names a
    // member the group lacks and output 3 does not exist; both read as 0.
    const Case cases[] = {{0, 30.0f}, {1, 10.0f}, {2, 0.0f}, {3, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(end->R2L_GetFloat(bench.NewTriggerId(), c.output), c.value);
    }
    // The group pulls its member with a fresh id, not the end's.
    const uint32_t id = bench.NewTriggerId();
    // The reads above already pulled these sources, so the record is emptied to count the next
    // call alone.
    inputs[1]->ClearPulls();
    EXPECT_EQ(group->R2L_BusGetFloat("b", id, 0), 20.0f);
    EXPECT_EQ(inputs[1]->GetPullCount(), 1);
    EXPECT_EQ(inputs[1]->GetPullCount(id), 0);
    // An unknown name is answered with the empty value of the kind asked for: 0, an empty string,
    // or null for an array.
    EXPECT_EQ(group->R2L_BusGetFloat("x", id, 0), 0.0f);
    EXPECT_EQ(group->R2L_BusGetString("x", id, 0), CString());
    EXPECT_EQ(group->R2L_BusGetFloatArray("x", id, 0), nullptr);
}

TEST_F(Buses, ValuesOfEveryKindTravelByName) {
    CInstBusGroup* group = Group("i,t,fa,ia,ta,ar,co");
    const int types[] = {CT::Int, CT::String, CT::FloatArray, CT::IntArray, CT::StringArray, CT::Area, CT::Colour};
    std::vector<BenchSource*> sources;
    for (int k = 1; k <= 7; ++k) {
        // The table of types starts at 0 while members start at input 1, hence k - 1.
        sources.push_back(bench.AddSource(types[k - 1]));
        bench.Link(sources.back(), 0, group, k);
    }
    sources[0]->intValue = -4;
    sources[1]->stringValue = "word";
    sources[2]->floatArray = std::vector<float>{1.5f};
    sources[3]->intArray = std::vector<int32_t>{3, 4};
    sources[4]->stringArray = std::vector<CString>{"p"};
    sources[5]->area = Gdiplus::RectF{1, 2, 3, 4};
    sources[6]->colour = 0xFF102030u;
    CInstBusEnd* end = End("i,t,fa,ia,ta,ar,co", group);
    const uint32_t id = bench.NewTriggerId();
    EXPECT_EQ(end->R2L_GetInt(id, 0), -4);
    // The same member read as a boolean: -4 counts as true because it is not zero.
    EXPECT_TRUE(end->R2L_GetBoolean(id, 0));
    EXPECT_EQ(end->R2L_GetString(id, 1), "word");
    EXPECT_EQ(*end->R2L_GetFloatArray(id, 2), std::vector<float>{1.5f});
    EXPECT_EQ(*end->R2L_GetIntArray(id, 3), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(*end->R2L_GetStringArray(id, 4), std::vector<CString>{"p"});
    // The third of the four numbers given is the width, so 3.
    EXPECT_EQ(end->R2L_GetArea(id, 5)->Width, 3.0f);
    EXPECT_EQ(*end->R2L_GetColor(id, 6, 0), 0xFF102030u);
    // Output 9 is past the seven members and reads as false.
    EXPECT_FALSE(end->R2L_GetBoolean(id, 9));
}

TEST_F(Buses, TriggersTravelByNameOncePerIdAtTheEnd) {
    CInstBusGroup* group = Group("a,b,c");
    Log log;
    auto* probe = new DownstreamDouble(&bench.Root(), CT::Bus, log, "bus");
    bench.Join(group, 0, probe, 0);
    // Input 2 is the second member, so the trigger leaves on the bus under the name "b".
    group->L2R_TriggerId(9, 2);
    EXPECT_EQ(log, Log{"bus bus trigger b"});

    CInstBusEnd* end = End("c,a", group);
    TriggerRecorder* out = bench.Watch(end, {0, 1});
    struct Step {
        const char* member;
        uint32_t id;
        std::vector<int> pins;
    };
    // The steps build on each other. Id 5 passes once and is dropped when repeated, while id 6
    // passes for "a" and again for "c", so the end remembers the last id for each output
    // separately. A name the end does not have reaches no output.
    const Step steps[] = {
        {"a", 5, {1}},
        {"a", 5, {}},
        {"a", 6, {1}},
        {"c", 6, {0}},
        {"x", 7, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.member + std::to_string(step.id));
        out->Clear();
        end->L2R_BusTriggerId(step.member, step.id, 1);
        EXPECT_EQ(out->Pins(), step.pins);
        for (uint32_t id : out->Ids())
            EXPECT_EQ(id, step.id);
    }
    // Through the group, the id unchanged.
    out->Clear();
    // Input 3 is "c", which the end hands out on output 0.
    group->L2R_TriggerId(77, 3);
    EXPECT_EQ(out->Pins(), std::vector<int>{0});
    EXPECT_EQ(out->Ids(), std::vector<uint32_t>{77});
}

TEST_F(Buses, ANamesChangeSendsTheIdFromEveryNamedOutput) {
    CInstBusGroup* group = Group("a,b");
    CInstBusEnd* end = End("a", group);
    // Only output 0 exists while the end has one name, so the other two get their recorder after
    // the rename.
    TriggerRecorder* out = bench.AddRecorder(1);
    bench.Join(end, 0, out, 0);
    m_names[end]->stringValue = "a,b,zz";
    const uint32_t id = m_names[end]->Fire();
    ASSERT_EQ(end->GetOutputCount(), 3);
    // The id of the names trigger itself is passed on, not a new one.
    EXPECT_EQ(out->Ids(), std::vector<uint32_t>{id});
    TriggerRecorder* more = bench.Watch(end, {1, 2});
    // The same text again still sends a trigger from every output. Output 2 takes part although
    // the group has no "zz", since it is the end's own names that count.
    const uint32_t again = Rename(end, "a,b,zz");
    EXPECT_EQ(more->Ids(), (std::vector<uint32_t>{again, again}));
    // A trigger at the bus input goes out of every named output.
    out->Clear();
    more->Clear();
    end->L2R_TriggerId(31, 1);
    // One trigger from each of the three outputs: one in the first recorder, two in the other.
    EXPECT_EQ(out->Ids().size() + more->Ids().size(), 3u);
}

// ---------------------------------------------------------------------------
// Stream passes through the group, by member.

TEST_F(Buses, StreamPassesReachTheNamedMembers) {
    // The name "a" is given twice on purpose: a pass for "a" has to reach inputs 1 and 3.
    CInstBusGroup* group = Group("a,b,a");
    Log log;
    std::vector<UpstreamDouble*> sources;
    for (int k = 1; k <= 3; ++k) {
        sources.push_back(new UpstreamDouble(&bench.Root(), CT::Mono, log, "in" + std::to_string(k)));
        bench.Link(sources.back(), 0, group, k);
    }
    struct Case {
        const char* what;
        // The passes are stored as functions that refer to the local variables, so those must
        // outlive the table, and each id is made when its pass runs.
        std::function<void()> pass;
        Log expected;
    };
    int cursor = 1000;
    RecordingWriter writer;
    uint32_t id = 500;
    // An empty name means the whole bus for the layout and the end points, but no member for the
    // compile. The 47 in the retype entry is how the double logs CT::MonoDouble.
    const Case cases[] = {
        {"layout of a", [&] { group->R2L_BusAllocateOffsets("a", ++id, cursor, 0); }, {"in1 layout", "in3 layout"}},
        {"layout of the whole bus",
         [&] { group->R2L_BusAllocateOffsets("", ++id, cursor, 0); },
         {"in1 layout", "in2 layout", "in3 layout"}},
        {"compile of b", [&] { group->R2L_BusCompile("b", ++id, nullptr, 1, writer, 0); }, {"in2 compile 1"}},
        {"compile of nobody", [&] { group->R2L_BusCompile("", ++id, nullptr, 1, writer, 0); }, {}},
        {"init data of a",
         [&] { group->R2L_BusInitData("a", ++id, nullptr, 0); },
         {"in1 init data", "in3 init data"}},
        {"retype of b", [&] { group->R2L_BusSetInOutType("b", ++id, CT::MonoDouble, 0); }, {"in2 set type 47"}},
        {"end points of the whole bus",
         [&] {
             std::vector<IPolyStreamEndPoint*> points;
             group->R2L_BusGetPolyStreamEndPoints("", ++id, points, 0);
         },
         {"in1 end points", "in2 end points", "in3 end points"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        c.pass();
        EXPECT_EQ(log, c.expected);
    }
    // The retype changed the group's own pin as well as going on to the source behind it.
    EXPECT_EQ(group->m_inputs[2]->GetType(), CT::MonoDouble);
    // The first member of a name answers the offset.
    sources[0]->offset = 1111;
    // The two members called "a" are given different offsets so that the answer shows which one
    // was asked.
    sources[2]->offset = 3333;
    EXPECT_EQ(group->R2L_BusGetOffset("a", ++id, 0), 1111);
    EXPECT_EQ(group->R2L_BusGetOffset("x", ++id, 0), 0);
}

// A restricted init-sound pass marks the members it reached; the whole-bus
// pass that follows lets only those collect, and none when nothing is marked.
TEST_F(Buses, InitSoundCollectsOnlyThroughMarkedMembers) {
    // The marks travel in the group, not in the record: the first pass reaches only "b" and marks
    // it, and the second, with an empty name, shows collecting as 0 to "a" and 1 to "b".
    CInstBusGroup* group = Group("a,b");
    Log log;
    std::vector<UpstreamDouble*> sources;
    for (int k = 1; k <= 2; ++k) {
        sources.push_back(new UpstreamDouble(&bench.Root(), CT::Poly, log, "in" + std::to_string(k)));
        bench.Link(sources.back(), 0, group, k);
    }
    PolyInitRecord record;
    record.collecting = 1;
    // Set for the restricted pass and cleared before the whole-bus passes.
    record.reset = 1;
    record.passId = 40;
    group->R2L_BusInitSound("b", 40, &record, 0);
    record.reset = 0;
    group->R2L_BusInitSound("", 41, &record, 0);
    EXPECT_EQ(sources[0]->collectingSeen, std::vector<uint8_t>{0});
    // Two entries, one from the restricted pass and one from the whole-bus pass. The source of "a"
    // has a single entry because the first pass never reached it.
    EXPECT_EQ(sources[1]->collectingSeen, (std::vector<uint8_t>{1, 1}));
    // The group lowers the flag only while it visits an unmarked member, so the caller finds its
    // record as it was.
    EXPECT_EQ(record.collecting, 1);

    // The marks were used up: a second whole-bus pass collects nowhere.
    group->R2L_BusInitSound("", 42, &record, 0);
    EXPECT_EQ(sources[0]->collectingSeen.back(), 0);
    EXPECT_EQ(sources[1]->collectingSeen.back(), 0);
}

TEST_F(Buses, MemberNoticesLeaveTheGroupByName) {
    CInstBusGroup* group = Group("a,b");
    Log log;
    auto* probe = new DownstreamDouble(&bench.Root(), CT::Bus, log, "bus");
    bench.Join(group, 0, probe, 0);
    group->L2R_ReLink(60, 2);
    // The same id a second time, from another member. The log below has just one relink, so this
    // notice passes once per id for the whole group.
    group->L2R_ReLink(60, 1);
    group->L2R_OffsetChange(61, nullptr, 1);
    // The group has inputs 0 to 2, so a notice from input 5 names no member and is dropped.
    group->L2R_OffsetChange(62, nullptr, 5);
    std::vector<IPolyStreamEndPoint*> points;
    group->L2R_GetPolyStreamEndPoints(63, points, 2);
    EXPECT_EQ(log, (Log{"bus bus relink b", "bus bus offset change a", "bus bus end points b"}));
    std::vector<CString> names;
    group->R2L_BusGetNames(64, names, 0);
    // The names come in the order of the inputs.
    EXPECT_EQ(names, (std::vector<CString>{"a", "b"}));
}

// ---------------------------------------------------------------------------
// The end's stream slots and glue.

struct GlueCase {
    int memberType;
    int memberOffset;
};

TEST_F(Buses, TheEndLaysOutItsSlotsAndCopiesStreamMembers) {
    CInstBusGroup* group = Group("v,f,d");
    Log log;
    auto* value = bench.AddSource(CT::Float);
    auto* floats = new UpstreamDouble(&bench.Root(), CT::Mono, log, "f");
    auto* doubles = new UpstreamDouble(&bench.Root(), CT::MonoDouble, log, "d");
    bench.Link(value, 0, group, 1);
    bench.Link(floats, 0, group, 2);
    bench.Link(doubles, 0, group, 3);
    CInstBusEnd* end = End("v,f,d", group);
    const int sinkTypes[] = {CT::Float, CT::Mono, CT::MonoDouble};
    for (int i = 0; i < 3; ++i)
        bench.Link(end, i, new DownstreamDouble(&bench.Root(), sinkTypes[i], log, "sink"), 0);
    // The slots depend on these types, so there is no point in going on if a sink did not pass its
    // type up.
    ASSERT_EQ(end->m_outputs[1]->GetType(), CT::Mono);
    ASSERT_EQ(end->m_outputs[2]->GetType(), CT::MonoDouble);

    // Every member takes 32 bytes here: the slots start at 1000, 1032 and 1064 and end at 1096.
    // The two sources follow at 1096 and 1128, which leaves the cursor at 1128 + 32 = 1160.
    int cursor = 1000;
    end->R2L_AllocateOffsets(700, cursor, 1);
    EXPECT_EQ(end->GetBaseOffset(), 1000);
    EXPECT_EQ(end->R2L_GetOffset(700, 1), 1032);
    EXPECT_EQ(end->R2L_GetOffset(700, 2), 1064);
    // The member sources were laid out after the end's slots.
    EXPECT_EQ(floats->offset, 1096);
    EXPECT_EQ(doubles->offset, 1128);
    EXPECT_EQ(cursor, 1160);

    RecordingWriter writer;
    // Drops what the layout pass logged, so that the next check sees the compile alone.
    log.clear();
    end->R2L_Compile(701, nullptr, 1, writer, 1);
    end->R2L_Compile(701, nullptr, 1, writer, 2);
    // There is no output 5, and the call adds neither a log entry nor a piece of code.
    end->R2L_Compile(701, nullptr, 1, writer, 5);
    EXPECT_EQ(log, (Log{"f compile 1", "d compile 1"}));
    // For each stream member a load from the source's place and a store into the end's slot: 1096
    // to 1032 for the float stream, 1128 to 1064 for the double stream. The plain value "v" is not
    // copied.
    const std::vector<RecordingWriter::Piece> expected = {
        {"load", CT::Mono, CT::Mono, 1096, -1, 1},
        {"store", 0, CT::Mono, 1032, 0, 1},
        {"load", CT::MonoDouble, CT::MonoDouble, 1128, -1, 1},
        {"store", 0, CT::MonoDouble, 1064, 0, 1},
    };
    EXPECT_EQ(writer.pieces, expected);
}

TEST_F(Buses, TheEndsOtherPassesTravelByName) {
    Log log;
    // A recorder stands in for the group, so the log shows exactly which name the end puts on each
    // pass.
    auto* bus = new UpstreamDouble(&bench.Root(), CT::Bus, log, "bus");
    CInstBusEnd* end = End("p,q", bus);
    // A second log for the far side: passes towards the bus land in one, notices towards the sinks
    // in the other.
    Log sinks;
    for (int i = 0; i < 2; ++i)
        bench.Link(end, i, new DownstreamDouble(&bench.Root(), CT::Mono, sinks, "sink" + std::to_string(i)), 0);
    // Linking may already have logged something, so both start empty here.
    log.clear();
    sinks.clear();
    PolyInitRecord record;
    end->R2L_InitData(800, nullptr, 1);
    // Without reset the pass goes out for the whole bus, with an empty name; with reset set, the
    // next call goes out for "p" alone. Output 4 does not exist, so the third call is not passed
    // on.
    end->R2L_InitSound(801, &record, 0);
    record.reset = 1;
    end->R2L_InitSound(802, &record, 0);
    end->R2L_InitSound(803, &record, 4);
    std::vector<IPolyStreamEndPoint*> points;
    end->R2L_GetPolyStreamEndPoints(804, points, 1);
    end->R2L_SetInOutType(805, CT::Poly, 0);
    // The same id again, for the other output. It is not passed on, so only "p" shows up in the
    // log.
    end->R2L_SetInOutType(805, CT::Poly, 1);
    EXPECT_EQ(log, (Log{"bus bus init data q", "bus bus init sound ", "bus bus init sound p", "bus bus end points q",
                        "bus bus set type p 5"}));
    EXPECT_EQ(end->m_outputs[0]->GetType(), CT::Poly);

    end->L2R_BusOffsetChange(806, nullptr, "q", 1);
    // A relink ignores the name and goes out of both outputs, whereas the offset change before it
    // went to "q" only.
    end->L2R_BusReLink("anything", 807, 1);
    end->L2R_BusGetPolyStreamEndPoints("", 808, points, 1);
    // The bus source hands the end-point walk back down the bus: member q only.
    EXPECT_EQ(sinks, (Log{"sink1 end points", "sink1 offset change", "sink0 relink", "sink1 relink", "sink0 end points",
                          "sink1 end points"}));
    // Output "q" still has the type of its sink, as the second retype did not get through. A name
    // the end lacks has type 0.
    EXPECT_EQ(end->L2R_BusGetInputType("q", 809, 1), CT::Mono);
    EXPECT_EQ(end->L2R_BusGetInputType("z", 810, 1), 0);
}

// ---------------------------------------------------------------------------
// Across a module border: the group inside, its bus leaving through an
// output port, the end outside.

TEST_F(Buses, ABusCrossesAModuleBorder) {
    auto* module = bench.Create<CInstCustom>(1);
    ASSERT_NE(module, nullptr);
    // Made with the module as its parent and then added to its contents by hand, because the
    // bench's own Create is used here for components outside the module.
    auto* group = static_cast<CInstBusGroup*>(CreateInstById(kGroup, &bench.Engine(), module, 2, 2));
    module->GetContents().AddInst(group);
    auto* names = new BenchSource(module, CT::String);
    module->GetContents().AddInst(names);
    auto* value = new BenchSource(module, CT::Float);
    module->GetContents().AddInst(value);
    auto* trigger = new BenchSource(module, CT::Trigger);
    module->GetContents().AddInst(trigger);
    CInst* port = CreateInstById(139, &bench.Engine(), module, 40, 2);
    module->GetContents().AddInst(port);
    module->LinkInsts(names, group, 0, 0);
    names->stringValue = "level,go";
    // The names have to arrive before the links below, since inputs 1 and 2 do not exist until
    // then.
    names->Fire();
    ASSERT_EQ(group->GetInputCount(), 3);
    module->LinkInsts(value, group, 0, 1);
    module->LinkInsts(trigger, group, 0, 2);
    module->LinkInsts(group, port, 0, 0);
    // The port is linked inside first, and the module's own output is checked two lines on,
    // because the end outside is linked to that output.
    module->ArrangePorts();
    port->m_inputs[0]->NotifyLinksChanged();
    ASSERT_EQ(module->GetOutputCount(), 1);

    // The names are in the opposite order to the group's, so a match by position would fail:
    // output 0 is "go" and output 1 is "level". No bus is given, because the link to the module is
    // made next.
    CInstBusEnd* end = End("go,level", nullptr);
    bench.Link(module, 0, end, 1);
    TriggerRecorder* out = bench.Watch(end, {0});
    value->floatValue = 0.25f;
    EXPECT_EQ(end->R2L_GetFloat(bench.NewTriggerId(), 1), 0.25f);
    // The source is linked to member "go", and its id comes out of output 0 unchanged, through
    // both the group and the module border.
    trigger->FireWith(4321);
    EXPECT_EQ(out->Ids(), std::vector<uint32_t>{4321});

    // The group's names change: the value is now member "go", which the end
    // hands out on output 0; "level" is the trigger source's.
    names->stringValue = "go,level";
    names->Fire();
    // The end was neither renamed nor linked again, so it looks the name up in the group when it
    // is read. Output 1 is now fed by the trigger source, which gives 0 as a float.
    EXPECT_EQ(end->R2L_GetFloat(bench.NewTriggerId(), 0), 0.25f);
    EXPECT_EQ(end->R2L_GetFloat(bench.NewTriggerId(), 1), 0.0f);
}

}  // namespace
