/*
 * Reads a small text language into a list of numbered states with their transitions, then walks
 * that list as integer events arrive. ParseDefinition runs the grammar, whose actions fill a
 * DefinitionContext reached through a thread-local pointer, and takes over the finished states.
 * Step and ResetToInitial then move m_current, a plain pointer into m_states, so the list and the
 * pointers must be replaced together. The reported number is kept apart from m_current, because a
 * transition may name a state that does not exist.
 */
#include "components/values/RuleScanner.h"

#include "components/values/InstStateMachine.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

using namespace rules;

namespace {

enum StateMachinePin : int {
    kEventPin = 0,
    kDefinitionPin = 1,
    kStateMachineResetPin = 2,
};

enum StateMachineOutput : int {
    kStateOutput = 0,
    kValidOutput = 1,
};

// What the grammar's actions collect during one parse: the states so far, the
// state that transitions go to, and the integers of the statement being read.
struct DefinitionContext {
    StateList states;
    // Stays valid while states grows, since the vector moves the owning pointers and not the
    // states themselves.
    CSMachState* latest = nullptr;
    int32_t first = 0;
    int32_t second = 0;
};

// The grammar is built once per scanner type and shared; its actions find the
// parse they belong to here.
thread_local DefinitionContext* t_definition = nullptr;

// Makes a context the current one for the length of a parse and puts the previous one back on
// every way out, so one parse started inside another does not lose its context.
class DefinitionScope {
public:
    explicit DefinitionScope(DefinitionContext& context) : m_previous(std::exchange(t_definition, &context)) {}
    ~DefinitionScope() { t_definition = m_previous; }
    DefinitionScope(const DefinitionScope&) = delete;
    DefinitionScope& operator=(const DefinitionScope&) = delete;

private:
    DefinitionContext* m_previous;
};

// Runs as soon as the integer matches, even if the statement fails later. That does no harm: the
// value is used only after a complete statement, which has stored its own.
struct KeepFirst {
    void operator()(int value) const { t_definition->first = value; }
};

struct KeepSecond {
    void operator()(int value) const { t_definition->second = value; }
};

// Statement effects run only once the whole statement matched.
struct AddState {
    void operator()(Iterator, Iterator) const {
        DefinitionContext& context = *t_definition;
        context.states.push_back(std::make_unique<CSMachState>(context.first));
        context.latest = context.states.back().get();
    }
};

struct AddTransition {
    void operator()(Iterator, Iterator) const {
        DefinitionContext& context = *t_definition;
        // A transition ahead of the first state has no owner and is dropped, though the statement
        // still counts as well formed.
        if (context.latest)
            context.latest->AddTransition(context.first, context.second);
    }
};

}  // namespace

// The text "s0; 1->2; s2; 1->0;" gives state 0 going to 2 on event 1, and state 2 going back to 0.
// A transition belongs to the state statement last read before it.
struct CInstStateMachine::calculator : sp::grammar<calculator> {
    template <typename ScannerT>
    struct definition {
        explicit definition(const calculator&) {
            // The parentheses tie AddState to the whole sequence, semicolon included, and not to
            // its last element.
            state = (sp::ch_p('s') >> IntegerParser{}[KeepFirst()] >> ';')[AddState()];
            transition = (IntegerParser{}[KeepFirst()] >> sp::str_p("->") >> IntegerParser{}[KeepSecond()] >> ';')[AddTransition()];
            // Zero statements match too, so an empty text is well formed and defines no states.
            statements = *(state | transition);
        }

        const sp::rule<ScannerT>& start() const { return statements; }

        sp::rule<ScannerT> state;
        sp::rule<ScannerT> transition;
        sp::rule<ScannerT> statements;
    };
};

namespace {

// True when the statements reach exactly the end of the text.
bool ReadDefinition(std::string_view text, DefinitionContext& context) {
    const DefinitionScope scope(context);
    Iterator first = text.data();
    const Iterator last = first + text.size();
    while (first != last && CrtIsSpace(*first))
        ++first;
    return sp::parse(first, last, CInstStateMachine::calculator(), WhiteSpaceParser()).full;
}

}  // namespace

void CSMachState::AddTransition(int32_t inputValue, int32_t target) {
    m_transitions.push_back(std::make_unique<CSMachTransition>(inputValue, target));
}

// Starts with a two-state toggle: event 1 leads from 0 to 2 and from 2 to 0. The queued OnInit
// later replaces it with what the definition input holds.
CInstStateMachine::CInstStateMachine(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    m_states.push_back(std::make_unique<CSMachState>(0));
    m_states.back()->AddTransition(1, 2);
    m_states.push_back(std::make_unique<CSMachState>(2));
    m_states.back()->AddTransition(1, 0);
    m_current = m_initial = m_states.front().get();
    QueueInitAfterLoad();
}

CInstStateMachine::~CInstStateMachine() = default;

void CInstStateMachine::OnInit() {
    ParseDefinition(m_inputs[kDefinitionPin]->GetString(NewTriggerId()));
}

bool CInstStateMachine::R2L_GetBoolean(uint32_t, int) {
    return m_valid;
}

int32_t CInstStateMachine::R2L_GetInt(uint32_t, int) {
    return m_currentNumber;
}

void CInstStateMachine::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case kEventPin:
            Step(id);
            break;
        case kDefinitionPin:
            ParseDefinition(m_inputs[kDefinitionPin]->GetString(id));
            break;
        case kStateMachineResetPin:
            ResetToInitial(id);
            break;
        default:
            break;
    }
}

void CInstStateMachine::ParseDefinition(const CString& text) {
    // Cleared ahead of the list, as both pointers lead into states that the next line deletes.
    m_current = m_initial = nullptr;
    m_states.clear();
    DefinitionContext context;
    m_valid = ReadDefinition(text.View(), context);
    m_states = std::move(context.states);
    m_current = m_initial = m_states.empty() ? nullptr : m_states.front().get();
    // The states are in place before anyone hears of the load: a step made
    // by a receiver of this trigger finds them.
    m_outputs[kValidOutput]->SendTrigger(NewTriggerId());
}

void CInstStateMachine::Step(uint32_t id) {
    const int32_t value = m_inputs[kEventPin]->GetInt(id);
    if (!m_current)
        return;
    const auto& transitions = m_current->m_transitions;
    // The first match in definition order wins: with 1->2 and 1->3 in one state, event 1 goes to
    // 2. An event without a match changes and sends nothing.
    const auto taken = std::find_if(transitions.begin(), transitions.end(),
                                    [value](const auto& transition) { return transition->m_inputValue == value; });
    if (taken == transitions.end())
        return;
    const int32_t target = (*taken)->m_target;
    m_currentNumber = target;
    // The last state with the number; none leaves the current state in use.
    const auto found = std::find_if(m_states.rbegin(), m_states.rend(),
                                    [target](const auto& state) { return state->m_number == target; });
    if (found != m_states.rend())
        m_current = found->get();
    // Sent last, so a receiver that pulls the number or sends another event meets the finished
    // step.
    m_outputs[kStateOutput]->SendTrigger(id);
}

// Without states the number stays as it was, but the trigger is still sent.
void CInstStateMachine::ResetToInitial(uint32_t id) {
    m_current = m_initial;
    if (m_initial)
        m_currentNumber = m_initial->m_number;
    m_outputs[kStateOutput]->SendTrigger(id);
}
