// The state machine: its definition language, steps, resets and loads.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstStateMachine.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Arrival = TriggerRecorder::Arrival;

// "number:input>target,input>target|number:..." in list order.
std::string Dump(const CInstStateMachine& machine) {
    std::string text;
    for (const auto& state : machine.GetStates()) {
        // Each state adds at least its number and a colon, so the text is empty only before the
        // first one.
        if (!text.empty())
            text += '|';
        text += std::to_string(state->m_number) + ':';
        bool first = true;
        for (const auto& transition : state->m_transitions) {
            // exchange returns the old value, so the first transition gets no comma and the later
            // ones do.
            if (!std::exchange(first, false))
                text += ',';
            text += std::to_string(transition->m_inputValue) + '>' + std::to_string(transition->m_target);
        }
    }
    return text;
}

// Fixture that drives state machines through their pins. Input 0 takes the event value, input 1
// the definition text and input 2 the reset; output 0 reports the state number and output 1
// whether the text was valid.
class StateMachine : public ::testing::Test {
protected:
    // A machine with its own sources and recorder, so that a test can run several on one bench.
    struct Station {
        CInstStateMachine* machine;
        BenchSource* event;
        BenchSource* definition;
        BenchSource* reset;
        TriggerRecorder* outputs;
    };

    Station Make() {
        Station station{};
        station.machine = bench.Create<CInstStateMachine>(268);
        station.event = bench.Feed(station.machine, 0, ConnectorType::Int);
        station.definition = bench.Feed(station.machine, 1, ConnectorType::String);
        station.reset = bench.Feed(station.machine, 2, ConnectorType::Trigger);
        station.outputs = bench.Watch(station.machine, {0, 1});
        return station;
    }

    void Load(const Station& station, std::string_view text) {
        // The text keeps its full length, embedded zero bytes included. The case with a \0 depends
        // on this: cut at that byte it would read as a valid "s 1;".
        station.definition->stringValue = CString(text);
        station.definition->Fire();
    }

    // The event's trigger id.
    uint32_t Event(const Station& station, int32_t value) {
        // The value must be in place before the source fires, as the machine steps during Fire.
        station.event->intValue = value;
        return station.event->Fire();
    }

    int32_t Reported(const Station& station) { return bench.PullInt(station.machine, 0); }
    bool Valid(const Station& station) { return bench.PullBoolean(station.machine, 1); }

    ComponentBench bench;
    // Must stay below bench: members are initialised in order of declaration, and Make uses the
    // bench.
    Station sm = Make();
};

TEST_F(StateMachine, DefinitionsAndTheirValidity) {
    struct Case {
        std::string text;
        bool valid;
        std::string states;
    };
    // An invalid text keeps what was read before the error, so a missing last semicolon loses only
    // that statement. Text left after the last statement makes it invalid, even a newline, yet a
    // text of nothing but whitespace is valid. A transition ahead of the first state is dropped
    // without an error, and states with equal numbers are both kept. Numbers must fit 32 signed
    // bits: -2147483648 is read, 2147483648 is refused.
    const Case cases[] = {
        {"s 0; 1 -> 2; s 2; 1 -> 0;", true, "0:1>2|2:1>0"},
        {"s0;1->2;s2;1->0;", true, "0:1>2|2:1>0"},
        {"s 0; 1 -> 2; s 2; 1 -> 0;\n", false, "0:1>2|2:1>0"},
        {"\n\t s 0;", true, "0:"},
        {"s 0; 1 -> 2", false, "0:"},
        {"1 -> 2; s 0;", true, "0:"},
        {"S 0;", false, ""},
        {"s -4; -1 -> +4;", true, "-4:-1>4"},
        {"", true, ""},
        {" \r\n", true, ""},
        {"s 1; s 1;", true, "1:|1:"},
        {"s 1 ; 2->3 ;", true, "1:2>3"},
        {"s 1; 2 - > 3;", false, "1:"},
        {"s 1; 2 -> 3; x", false, "1:2>3"},
        {"s 2147483647; -2147483648 -> 0;", true, "2147483647:-2147483648>0"},
        {"s 2147483648;", false, ""},
        {"s 1; 1 -> 99999999999;", false, "1:"},
        {"s - 1;", false, ""},
        {"s 1;; s 2;", false, "1:"},
        {std::string("s 1;\0s 2;", 9), false, "1:"},
        {"s 1;\xA0s 2;", false, "1:"},
    };
    for (const Case& c : cases) {
        // The same machine takes all the texts in turn, so each load must also remove the states
        // of the one before.
        Load(sm, c.text);
        EXPECT_EQ(Valid(sm), c.valid) << "'" << c.text << "'";
        EXPECT_EQ(Dump(*sm.machine), c.states) << "'" << c.text << "'";
        // The initial state is the first in the list, whatever its number, and null when there are
        // no states.
        EXPECT_EQ(sm.machine->GetInitialState(),
                  sm.machine->GetStates().empty() ? nullptr : sm.machine->GetStates().front().get());
    }
}

TEST_F(StateMachine, DefinitionsReadTheSameInAGermanLocale) {
    // Needs the German locale installed on the system. The setting holds for the whole process, so
    // it goes back to "C" before the checks.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    Load(sm, "s 0; 1 -> 2;\v s 2; 1 -> 0;");
    std::setlocale(LC_ALL, "C");
    EXPECT_TRUE(Valid(sm));
    EXPECT_EQ(Dump(*sm.machine), "0:1>2|2:1>0");
}

TEST_F(StateMachine, EventsStepAndReportWithTheirOwnIds) {
    Load(sm, "s 0; 1 -> 2; s 2; 1 -> 0;");
    // Drops what the load sent on output 1, so that only the steps are compared.
    sm.outputs->Clear();
    std::vector<Arrival> expected;
    for (const int32_t state : {2, 0, 2}) {
        expected.push_back({Event(sm, 1), 0});
        EXPECT_EQ(Reported(sm), state);
    }
    // No transition of state 2 takes 5, so the number stays and the list of arrivals does not
    // grow.
    Event(sm, 5);
    EXPECT_EQ(Reported(sm), 2);
    EXPECT_EQ(sm.outputs->arrivals, expected);
}

TEST_F(StateMachine, StepSequences) {
    struct Case {
        std::string text;
        // An event value, or 'R' for a reset trigger.
        std::vector<int> events;
        std::vector<int> reported;
    };
    // 'R' is 82 as a number, so no case can use 82 as an event value.
    constexpr int R = 'R';
    // In the second case, event 2 finds nothing in the first state 1, and event 1 then moves to
    // the second state 1. There 2 leads to 3, which is no state, so the next 1 finds no match and
    // 3 stays. The reset returns to the first state 1, where event 1 matches again. The last case
    // shows that an invalid text still runs with the states read from it.
    const Case cases[] = {
        // No state 7: the number moves, the transitions in use stay state 0's.
        {"s 0; 1 -> 7;", {1, 1, R}, {7, 7, 0}},
        // Two states numbered 1: stepping takes the last one.
        {"s 1; 1 -> 1; s 1; 2 -> 3;", {2, 1, 2, 1, R, 1}, {0, 1, 3, 3, 1, 1}},
        // Loading keeps the reported number until a step or a reset.
        {"s 3; 4 -> 5; s 5;", {9, R, 4, 4}, {0, 3, 5, 5}},
        {"", {1, R}, {0, 0}},
        {"1 -> 2;", {1, R}, {0, 0}},
        {"s 0; 1 -> 2; s 2; 1 -> 0;\n", {1, 1}, {2, 0}},
    };
    for (const Case& c : cases) {
        // A new machine for each case, because a load would keep the number reported at the end of
        // the case before.
        Station station = Make();
        Load(station, c.text);
        std::vector<int> reported;
        for (const int event : c.events) {
            if (event == R)
                station.reset->Fire();
            else
                Event(station, event);
            reported.push_back(Reported(station));
        }
        EXPECT_EQ(reported, c.reported) << "'" << c.text << "'";
    }
}

TEST_F(StateMachine, UnmatchedEventsSendNothingWhileResetsAlwaysSend) {
    Load(sm, "");
    sm.outputs->Clear();
    Event(sm, 1);
    EXPECT_TRUE(sm.outputs->arrivals.empty());
    // With no states at all, a reset still sends its own id on output 0 and reports 0.
    const uint32_t id = sm.reset->Fire();
    EXPECT_EQ(sm.outputs->arrivals, (std::vector<Arrival>{{id, 0}}));
    EXPECT_EQ(Reported(sm), 0);
}

TEST_F(StateMachine, LoadSendsAFreshIdOnValidOnly) {
    const uint32_t id = bench.NewTriggerId();
    sm.definition->stringValue = "s 4;";
    sm.definition->FireWith(id);
    // Nothing arrives on output 0, although the initial state is now 4: a load does not report the
    // state.
    ASSERT_EQ(sm.outputs->Pins(), (std::vector<int>{1}));
    EXPECT_NE(sm.outputs->arrivals[0].id, id);
    EXPECT_EQ(sm.definition->GetPullCount(id), 1);
}

TEST_F(StateMachine, StartsWithTheDefaultMachineAndLoadsItsTextAtInit) {
    // Before any text is loaded the machine already has two states and steps through them, yet its
    // valid output is false.
    EXPECT_EQ(Dump(*sm.machine), "0:1>2|2:1>0");
    Event(sm, 1);
    EXPECT_EQ(Reported(sm), 2);
    EXPECT_FALSE(Valid(sm));

    auto* loaded = bench.CreateAsLoaded<CInstStateMachine>(268);
    BenchSource* definition = bench.Feed(loaded, 1, ConnectorType::String);
    // The source is not fired, so the text can only be read by the pending init.
    definition->stringValue = "s 9; 1 -> 9;";
    bench.RunPendingInits();
    EXPECT_EQ(Dump(*loaded), "9:1>9");
    EXPECT_TRUE(bench.PullBoolean(loaded, 1));
}

TEST_F(StateMachine, LinkingATextLoadsIt) {
    BenchSource* text = bench.AddSource(ConnectorType::String);
    // Set before the link and never fired, so that linking alone has to load it.
    text->stringValue = "s 6;";
    CInstStateMachine* machine = bench.Create<CInstStateMachine>(268);
    bench.Link(text, 0, machine, 1);
    EXPECT_EQ(Dump(*machine), "6:");
}

TEST_F(StateMachine, TwoMachinesResetToTheirOwnInitialStates) {
    Station other = Make();
    Load(sm, "s 4; s 5;");
    Load(other, "s 7;");
    // Loading left both reported numbers as they were; the resets bring in 4 and 7, each from its
    // own list.
    sm.reset->Fire();
    other.reset->Fire();
    EXPECT_EQ(Reported(sm), 4);
    EXPECT_EQ(Reported(other), 7);
}

TEST_F(StateMachine, StepInsideTheLoadTriggerFindsTheNewStates) {
    // The callback runs while the load is still sending, so the event steps a machine whose Fire
    // has not returned. The new states must be in use before output 1 sends, and the load must not
    // set the current state afterwards, or the step to 2 would be lost. The count limits this to
    // the first arrival.
    sm.outputs->onArrival = [this](uint32_t, int pin) {
        if (pin == 1 && sm.outputs->CountAt(1) == 1)
            Event(sm, 1);
    };
    Load(sm, "s 0; 1 -> 2; s 2; 3 -> 0;");
    EXPECT_EQ(Reported(sm), 2);
    ASSERT_NE(sm.machine->GetCurrentState(), nullptr);
    EXPECT_EQ(sm.machine->GetCurrentState(), sm.machine->GetStates().back().get());
    Event(sm, 3);
    EXPECT_EQ(Reported(sm), 0);
}

TEST_F(StateMachine, ReloadInsideAStepTriggerLeavesNothingDangling) {
    // The load replaces the state list while the step that sent the trigger is still running, so
    // the step must not rely on its old state after sending.
    sm.outputs->onArrival = [this](uint32_t, int pin) {
        if (pin == 0 && sm.outputs->CountAt(0) == 1)
            Load(sm, "s 8;");
    };
    Load(sm, "s 0; 1 -> 2; s 2;");
    Event(sm, 1);
    EXPECT_EQ(Dump(*sm.machine), "8:");
    // The number is held apart from the states: 2 is still reported though only state 8 exists.
    EXPECT_EQ(Reported(sm), 2);
}

}  // namespace
