// A finite-state machine whose numbered states and transitions are read from
// a definition text (input 1); integer events (input 0) step it, a trigger at
// input 2 resets it to its initial state. Output 0 reports the current state
// number, output 1 whether the last definition was well formed.
#pragma once

#include <memory>
#include <vector>

#include "core/Inst.h"

class CSMachTransition : public CObject {
public:
    CSMachTransition(int32_t inputValue, int32_t target) : m_inputValue(inputValue), m_target(target) {}

    int32_t m_inputValue;
    int32_t m_target;
};

class CSMachState : public CObject {
public:
    explicit CSMachState(int32_t number) : m_number(number) {}

    void AddTransition(int32_t inputValue, int32_t target);

    int32_t m_number;
    std::vector<std::unique_ptr<CSMachTransition>> m_transitions;
};

using StateList = std::vector<std::unique_ptr<CSMachState>>;

class CInstStateMachine : public CInst {
public:
    CInstStateMachine(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstStateMachine() override;

    void OnInit() override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    // Replaces the states with those the text defines (up to where it stops
    // being well formed) and makes the first of them current.
    void ParseDefinition(const CString& text);

    const StateList& GetStates() const { return m_states; }
    const CSMachState* GetCurrentState() const { return m_current; }
    const CSMachState* GetInitialState() const { return m_initial; }

    // The definition grammar, in the .cpp.
    struct calculator;

private:
    void Step(uint32_t id);
    void ResetToInitial(uint32_t id);

    StateList m_states;
    CSMachState* m_current = nullptr;
    int32_t m_currentNumber = 0;
    bool m_valid = false;
    CSMachState* m_initial = nullptr;
};
