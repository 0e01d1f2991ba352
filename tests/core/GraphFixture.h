// Small components for the graph tests: pins made by hand, answers set by
// the test, and a record of what arrived.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GraphState.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "engine/MidiMessage.h"
#include "engine/Synth.h"
#include "support/ProcessState.h"

// A component without a catalogue entry whose pins and answers the test sets.
class ProbeInst : public CInst {
public:
    explicit ProbeInst(CInstCustom* parent, short primitiveId = 0) : CInst(primitiveId, nullptr, parent, 0, 0) {}

    CConnectorIn* AddInput(int type) {
        // The count is read before the new pin is stored, so the first pin gets index 0 and later
        // ones their place in the vector.
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, GetInputCount(), 0, 0));
        m_inputs.back()->SetType(type);
        return m_inputs.back().get();
    }

    CConnectorOut* AddOutput(int type) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, GetOutputCount(), 0, 0));
        m_outputs.back()->SetType(type);
        // The pointer stays valid when more pins are added, because the vector moves the
        // unique_ptr and not the pin.
        return m_outputs.back().get();
    }

    // The index isn't checked, so the pin must have been added first.
    CConnectorIn& In(int i) { return *m_inputs[i]; }
    CConnectorOut& Out(int i) { return *m_outputs[i]; }

    // Answers of the value pulls; every pull is counted.
    bool boolValue = false;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    CString stringValue;
    // The arrays start as null, which is how a source says that it has none.
    std::unique_ptr<std::vector<float>> floatArray;
    std::unique_ptr<std::vector<int32_t>> intArray;
    std::unique_ptr<std::vector<CString>> stringArray;
    // All kinds of pull share this count, and the tests use it to see whether a source was asked
    // at all.
    int pulls = 0;

    // The pin number is ignored in the value pulls, so all outputs of one probe give the same
    // answer per kind.
    bool R2L_GetBoolean(uint32_t, int) override {
        ++pulls;
        return boolValue;
    }
    int32_t R2L_GetInt(uint32_t, int) override {
        ++pulls;
        return intValue;
    }
    float R2L_GetFloat(uint32_t, int) override {
        ++pulls;
        return floatValue;
    }
    CString R2L_GetString(uint32_t, int) override {
        ++pulls;
        return stringValue;
    }
    // The probe keeps the array and lends a plain pointer, which ends when the test resets or
    // replaces it.
    std::vector<float>* R2L_GetFloatArray(uint32_t, int) override {
        ++pulls;
        return floatArray.get();
    }
    std::vector<int32_t>* R2L_GetIntArray(uint32_t, int) override {
        ++pulls;
        return intArray.get();
    }
    std::vector<CString>* R2L_GetStringArray(uint32_t, int) override {
        ++pulls;
        return stringArray.get();
    }

    // Triggers that arrived: (id, pin); the hook runs after recording.
    struct Arrival {
        uint32_t id;
        int pin;
        bool inFanOut;
    };
    std::vector<Arrival> triggers;
    std::function<void(uint32_t, int)> onTrigger;

    void L2R_TriggerId(uint32_t id, int pin) override {
        // The fan-out state has to be read now, since it is over once the send returns. Recording
        // before the hook lets the hook find its own arrival in the list.
        triggers.push_back({id, pin, InTriggerFanOut()});
        // Calling an empty std::function would throw, so a probe without a hook just records.
        if (onTrigger)
            onTrigger(id, pin);
    }

    std::vector<std::pair<int, int>> midiArrivals;  // (data1, pin)
    bool queueMidi = false;
    // The probe just gives the answer set by the test and doesn't store the message itself.
    bool QueueMidiAsEvent(const MidiMessage&, int, int) override { return queueMidi; }
    void L2R_Midi(uint32_t, const MidiMessage& message, int pin) override {
        midiArrivals.emplace_back(message.data1, pin);
    }

    std::vector<int> linkChanges;
    void OnInputLinksChanged(int pin) override { linkChanges.push_back(pin); }

    bool triggerOnLink = true;
    bool TriggerOnLink(int) override { return triggerOnLink; }

    std::vector<uint32_t> streamIds;
    void L2R_SetStreamId(uint32_t id, int pin) override {
        streamIds.push_back(id);
        // The base class still has to do its own work with the id; the override merely records it
        // first.
        CInst::L2R_SetStreamId(id, pin);
    }
};

// An engine with its top module, and components placed in that module.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine is a member, so it is built before this reset and destroyed after the one in
        // TearDown. Both resets therefore run while it exists.
        ResetProcessState();
    }

    void TearDown() override { ResetProcessState(); }

    CInstCustom& Module() { return *synth.GetTopModule(); }

    ProbeInst& Add(short primitiveId = 0) {
        auto* component = new ProbeInst(&Module(), primitiveId);
        // The component has to be in the contents before a test links its pins through the module.
        Module().GetContents().AddInst(component);
        return *component;
    }

    // The new link goes to the end of the lists of both pins, so the order of these calls sets the
    // link order the tests check.
    CLink* Join(CConnectorOut& from, CConnectorIn& to) { return Module().LinkPins(&from, &to); }

    CSynth synth;
};
