// The value component pattern: pulls, trigger pass-on (once per id or on
// every arrival), and the logic components, edge detectors and
// integer-to-text converters built on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

// Written as a subtraction because 2147483648 does not fit an int, so a minus sign in front of it
// would give an expression of a wider type.
constexpr int32_t kLogicIntMin = -2147483647 - 1;
constexpr int32_t kLogicIntMax = 2147483647;

// Creates components by their catalogue id, feeds them from bench sources and checks two separate
// paths. Values are pulled: a test sets the sources and asks an output, which reads its inputs at
// that moment without a trigger. Triggers are pushed: a source fires an id and a recorder notes
// what comes out of the component. The edge detectors join both, as an arriving trigger makes them
// read their input and compare it with the state they keep.
class ValuePattern : public ::testing::Test {
protected:
    ComponentBench bench;
};

// Every class of this family answers for every id of its table.
TEST_F(ValuePattern, EveryIdCreatesItsClass) {
    struct Case {
        int id;
        const char* className;
    };
    const Case cases[] = {
        {439, "CInstBooleanAnd"},
        {440, "CInstBooleanOr"},
        {1020, "CInstBooleanXOr"},
        {256, "CInstBoolNot"},
        {197, "CInstBoolToTrue"},
        {198, "CInstBoolToFalse"},
        {507, "CInstIntAnd"},
        {1022, "CInstIntOr"},
        {1021, "CInstIntXOr"},
        {1023, "CInstIntNot"},
        {303, "CInstIntInv"},
        {431, "CInstAsciiToString"},
        {510, "CInstIntToHex"},
        {326, "CInstCounter"},
        {257, "CInstCounterUpDown"},
        {272, "CInstIntLoop"},
        {266, "CInstIntTransition"},
        {435, "CInstStringFind"},
        {437, "CInstStringReplace"},
        {436, "CInstStringSplit"},
        {433, "CInstStringSubStr"},
        {249, "CInstStringNewLine"},
        {432, "CInstStringToAscii"},
        {592, "CInstStringToHex"},
        {593, "CInstHexToString"},
        {1000, "CInstStringBinaryToHex"},
        {1001, "CInstHexToBinary"},
        {511, "CInstHexToInt"},
        {267, "CInstNoteNameToInt"},
        {508, "CInstIntShiftLeft"},
        {509, "CInstIntShiftRight"},
    };
    for (const Case& c : cases) {
        // Checked before creating, so that an id without a factory entry is reported as such and
        // not as a failed creation.
        ASSERT_NE(GetFactoryEntry(c.id), nullptr) << c.id;
        CInst* component = bench.Create(c.id);
        ASSERT_NE(component, nullptr) << c.id;
        EXPECT_EQ(component->GetRuntimeClassName(), c.className) << c.id;
        EXPECT_EQ(component->GetPrimitiveId(), c.id);
        // Id 267 is the one in this table that starts from -2; the others start from -1.
        EXPECT_EQ(component->m_lastTriggerId, c.id == 267 ? -2 : -1) << c.id;
        // Titles and help texts wait for texts of our own.
        EXPECT_TRUE(component->GetTitle().IsEmpty()) << c.id;
    }
}

TEST_F(ValuePattern, UnlinkedGatesAnswerFromFalseAndZero) {
    struct Case {
        int id;
        int32_t expected;
    };
    // Missing inputs count as false or 0, so the results other than zero come from the inverting
    // gates: not false is true, and ~0 is -1.
    const Case booleans[] = {{439, 0}, {440, 0}, {1020, 0}, {256, 1}};
    for (const Case& c : booleans)
        EXPECT_EQ(bench.PullBoolean(bench.Create(c.id), 0), c.expected != 0) << c.id;
    const Case integers[] = {{507, 0}, {1022, 0}, {1021, 0}, {1023, -1}, {303, 0}};
    for (const Case& c : integers)
        EXPECT_EQ(bench.PullInt(bench.Create(c.id), 0), c.expected) << c.id;
}

TEST_F(ValuePattern, BooleanGates) {
    struct Case {
        bool a;
        bool b;
        bool andResult;
        bool orResult;
        bool xorResult;
    };
    const Case cases[] = {
        {false, false, false, false, false},
        {false, true, false, true, true},
        {true, false, false, true, true},
        {true, true, true, true, false},
    };
    // The two sources are shared by the gates, so one assignment changes the inputs of all of them
    // and each row is checked by pulling alone.
    CInst* gates[] = {bench.Create(439), bench.Create(440), bench.Create(1020)};
    CInst* notGate = bench.Create(256);
    BenchSource* a = bench.AddSource(ConnectorType::Boolean);
    BenchSource* b = bench.AddSource(ConnectorType::Boolean);
    for (CInst* gate : gates) {
        bench.Join(a, 0, gate, 0);
        bench.Join(b, 0, gate, 1);
    }
    bench.Join(a, 0, notGate, 0);
    for (const Case& c : cases) {
        a->boolValue = c.a;
        b->boolValue = c.b;
        EXPECT_EQ(bench.PullBoolean(gates[0], 0), c.andResult) << c.a << c.b;
        EXPECT_EQ(bench.PullBoolean(gates[1], 0), c.orResult) << c.a << c.b;
        EXPECT_EQ(bench.PullBoolean(gates[2], 0), c.xorResult) << c.a << c.b;
        EXPECT_EQ(bench.PullBoolean(notGate, 0), !c.a) << c.a;
    }
}

// And pulls input 1 only when input 0 is true, Or only when it is false; the
// pull id reaches the sources unchanged.
TEST_F(ValuePattern, GatesPullTheSecondInputOnlyWhenNeeded) {
    struct Case {
        int id;
        bool first;
        int secondPulls;
    };
    // For Xor the first input cannot settle the result, so the second is pulled even when the
    // first is true.
    const Case cases[] = {{439, false, 0}, {439, true, 1}, {440, true, 0}, {440, false, 1}, {1020, true, 1}};
    for (const Case& c : cases) {
        CInst* gate = bench.Create(c.id);
        BenchSource* first = bench.Feed(gate, 0, ConnectorType::Boolean);
        BenchSource* second = bench.Feed(gate, 1, ConnectorType::Boolean);
        first->boolValue = c.first;
        const uint32_t id = bench.NewTriggerId();
        // Called directly with an id made here, so that the pulls at the sources can be counted
        // for exactly this id.
        gate->R2L_GetBoolean(id, 0);
        EXPECT_EQ(first->GetPullCount(id), 1) << c.id;
        EXPECT_EQ(second->GetPullCount(id), c.secondPulls) << c.id << ' ' << c.first;
        // The count over all ids must match the count for this id, which rules out a further pull
        // under another one.
        EXPECT_EQ(second->GetPullCount(), c.secondPulls) << c.id;
    }
}

TEST_F(ValuePattern, IntegerBitLogicWraps) {
    struct Case {
        int32_t a;
        int32_t b;
    };
    // The pair 12 and 10 gives 8, 14 and 6 for and, or and xor. The remaining rows cover sign bits
    // and the ends of the range.
    const Case cases[] = {{0, 0}, {12, 10}, {-1, 0x0F0F0F0F}, {kLogicIntMin, -1}, {kLogicIntMax, kLogicIntMin}, {5, -5}};
    CInst* andGate = bench.Create(507);
    CInst* orGate = bench.Create(1022);
    CInst* xorGate = bench.Create(1021);
    CInst* notGate = bench.Create(1023);
    CInst* negation = bench.Create(303);
    BenchSource* a = bench.AddSource(ConnectorType::Int);
    BenchSource* b = bench.AddSource(ConnectorType::Int);
    for (CInst* gate : {andGate, orGate, xorGate}) {
        bench.Join(a, 0, gate, 0);
        bench.Join(b, 0, gate, 1);
    }
    bench.Join(a, 0, notGate, 0);
    bench.Join(a, 0, negation, 0);
    for (const Case& c : cases) {
        a->intValue = c.a;
        b->intValue = c.b;
        EXPECT_EQ(bench.PullInt(andGate, 0), c.a & c.b);
        EXPECT_EQ(bench.PullInt(orGate, 0), c.a | c.b);
        EXPECT_EQ(bench.PullInt(xorGate, 0), c.a ^ c.b);
        EXPECT_EQ(bench.PullInt(notGate, 0), ~c.a);
        // The smallest integer has no positive counterpart and has to come back unchanged. The
        // expected value is chosen separately because negating it here would overflow, which is
        // undefined for a signed int.
        EXPECT_EQ(bench.PullInt(negation, 0), c.a == kLogicIntMin ? kLogicIntMin : -c.a) << c.a;
    }
}

TEST_F(ValuePattern, IntegerToText) {
    struct Case {
        int32_t value;
        std::string hex;
        std::string character;
    };
    // Hex text has an even number of upper-case digits, at least two, so 256 gives 0100 and
    // 0x12345 gives 012345; negative values show their 32 bits. The character is the lowest byte:
    // 321 is 0x141, which leaves 0x41, the letter A. A zero byte is still one character, hence the
    // strings built with a length, as a plain literal would end before it.
    const Case cases[] = {
        {10, "0A", "\n"},
        {255, "FF", "\xFF"},
        {256, "0100", std::string(1, '\0')},
        {0, "00", std::string(1, '\0')},
        {-1, "FFFFFFFF", "\xFF"},
        {kLogicIntMin, "80000000", std::string(1, '\0')},
        {65, "41", "A"},
        {321, "0141", "A"},
        {0x12345, "012345", "E"},
    };
    CInst* hex = bench.Create(510);
    CInst* character = bench.Create(431);
    BenchSource* value = bench.Feed(hex, 0, ConnectorType::Int);
    bench.Join(value, 0, character, 0);
    for (const Case& c : cases) {
        value->intValue = c.value;
        EXPECT_EQ(bench.PullString(hex, 0).Bytes(), c.hex) << c.value;
        EXPECT_EQ(bench.PullString(character, 0).Bytes(), c.character) << c.value;
    }
}

// A trigger reaching a component by two paths with one id: forward-once
// components send it once (and again for a new id), forward-always ones on
// every arrival, the split from both outputs in order.
TEST_F(ValuePattern, TriggerPassOnOncePerIdOrAlways) {
    struct Case {
        int id;
        int sendsPerArrival;  // 0: once per id
    };
    const Case cases[] = {
        {439, 0},
        {440, 0},
        {1020, 0},
        {256, 0},
        {507, 0},
        {1022, 0},
        {1021, 0},
        {1023, 0},
        {303, 0},
        {431, 0},
        {510, 0},
        {592, 0},
        {593, 0},
        {1000, 0},
        {1001, 0},
        {511, 0},
        {508, 0},
        {509, 0},
        {435, 1},
        {437, 1},
        {433, 1},
        {432, 1},
    };
    for (const Case& c : cases) {
        CInst* component = bench.Create(c.id);
        BenchSource* source = bench.AddSource(ConnectorType::Trigger);
        // One source at all inputs makes a single Fire arrive once per input with the same id, as
        // when several paths lead to one component.
        for (int input = 0; input < component->GetInputCount(); ++input)
            bench.Join(source, 0, component, input);
        TriggerRecorder* recorder = bench.Watch(component, {0});
        const int inputs = component->GetInputCount();
        const uint32_t first = source->Fire();
        source->FireWith(first);
        const uint32_t second = source->Fire();
        // The first id is fired twice and the second once. A component that forwards once sends
        // two ids in total. One that forwards each arrival and has three inputs sends the first id
        // six times and then the second three times.
        std::vector<uint32_t> expected;
        if (c.sendsPerArrival == 0)
            expected = {first, second};
        else
            expected = std::vector<uint32_t>(static_cast<size_t>(2 * inputs), first);
        if (c.sendsPerArrival != 0)
            expected.insert(expected.end(), static_cast<size_t>(inputs), second);
        EXPECT_EQ(recorder->Ids(), expected) << c.id;
    }
}

TEST_F(ValuePattern, SplitSendsHeadThenTailOnEveryArrival) {
    CInst* split = bench.Create(436);
    BenchSource* source = bench.Feed(split, 1, ConnectorType::Trigger);
    TriggerRecorder* recorder = bench.Watch(split, {0, 1});
    const uint32_t id = source->Fire();
    source->FireWith(id);
    using Arrival = TriggerRecorder::Arrival;
    // The order matters as well as the number: each arrival finishes both outputs, 0 and then 1,
    // before the next one begins.
    EXPECT_EQ(recorder->arrivals, (std::vector<Arrival>{{id, 0}, {id, 1}, {id, 0}, {id, 1}}));
}

// ForwardTriggerOnce keeps the last id: a loop back into the component stops.
TEST_F(ValuePattern, ForwardOnceStopsALoop) {
    CInst* first = bench.Create(256);
    CInst* second = bench.Create(256);
    bench.Join(first, 0, second, 0);
    bench.Join(second, 0, first, 0);
    TriggerRecorder* recorder = bench.Watch(second, {0});
    const uint32_t id = bench.NewTriggerId();
    // The id goes from first to second and from there both to the recorder and back to first,
    // which must drop it. That return happens while first is still sending, so the id has to be
    // stored before it is passed on; otherwise the two would call each other without end.
    first->L2R_TriggerId(id, 0);
    EXPECT_EQ(recorder->Ids(), std::vector<uint32_t>{id});
}

class EdgeDetector : public ValuePattern {
protected:
    struct Step {
        bool input;
        bool fires;
    };

    // Plays the steps in order on one detector, so what a step expects depends on the inputs
    // before it. The input is set before firing because the detector reads it when the trigger
    // arrives. Clearing the recorder each time ties an arrival to its own step.
    void Run(CInst* detector, BenchSource* input, TriggerRecorder* recorder, const std::vector<Step>& steps) {
        for (size_t i = 0; i < steps.size(); ++i) {
            recorder->Clear();
            input->boolValue = steps[i].input;
            const uint32_t id = input->Fire();
            EXPECT_EQ(recorder->Ids(), steps[i].fires ? std::vector<uint32_t>{id} : std::vector<uint32_t>{})
                << detector->GetRuntimeClassName() << " step " << i;
        }
    }
};

TEST_F(EdgeDetector, FiresOnTheEdgeItWatches) {
    struct Case {
        int id;
        std::vector<Step> steps;
    };
    // Id 197 fires when the input turns true and 198 when it turns false. Both start from false,
    // so 197 fires on a first true while 198 stays quiet on a first false. Repeating a value fires
    // nothing.
    const Case cases[] = {
        {197, {{true, true}, {true, false}, {false, false}, {true, true}, {false, false}}},
        {198, {{false, false}, {true, false}, {false, true}, {false, false}, {true, false}, {false, true}}},
    };
    for (const Case& c : cases) {
        CInst* detector = bench.Create(c.id);
        BenchSource* input = bench.Feed(detector, 0, ConnectorType::Boolean);
        Run(detector, input, bench.Watch(detector, {0}), c.steps);
    }
}

// A repeated id is not filtered: the second arrival finds the state unchanged.
TEST_F(EdgeDetector, RepeatedIdIsNotFiltered) {
    CInst* detector = bench.Create(198);
    BenchSource* input = bench.Feed(detector, 0, ConnectorType::Boolean);
    TriggerRecorder* recorder = bench.Watch(detector, {0});
    input->boolValue = true;
    const uint32_t id = input->Fire();
    input->boolValue = false;
    // The falling edge arrives with the id already used for the true value. A filter on repeated
    // ids would swallow it and leave the recorder empty.
    input->FireWith(id);
    input->FireWith(id);
    // One entry for three arrivals: the first only stores true, the second is the edge, and the
    // third finds false already stored.
    EXPECT_EQ(recorder->Ids(), std::vector<uint32_t>{id});
}

// The state is stored: after a round trip with the input still true the
// rising edge does not fire again; a record older than version 40 starts false.
TEST_F(EdgeDetector, StateSurvivesSaveAndLoad) {
    CInst* original = bench.Create(197);
    BenchSource* input = bench.Feed(original, 0, ConnectorType::Boolean);
    input->boolValue = true;
    input->Fire();
    for (const short version : {short{40}, short{156}}) {
        CInst* copy = bench.RoundTrip(original, version);
        bench.Join(input, 0, copy, 0);
        // The first step tells a restored state from a lost one: a copy that started from false
        // would fire on this true.
        Run(copy, input, bench.Watch(copy, {0}), {{true, false}, {false, false}, {true, true}});
    }
    CInst* old = bench.LoadData(198, std::vector<uint8_t>{}, 39);
    bench.Join(input, 0, old, 0);
    // A stored true would make the first false an edge and fire, so the quiet first step shows the
    // start from false.
    Run(old, input, bench.Watch(old, {0}), {{false, false}, {true, false}, {false, true}});
}

}  // namespace
