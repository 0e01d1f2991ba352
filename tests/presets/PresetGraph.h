// A small schematic for the preset tests: an engine, its preset manager,
// preset components wired to the manager's Preset output, and value sources
// whose answers the test sets.
#pragma once

#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/system/InstPresetFloat.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "presets/InstPresetManager.h"

// One output of the given type answering what the test sets.
class ValueSource : public CInst {
public:
    ValueSource(CInstCustom* parent, int type) : CInst(0, nullptr, parent, 0, 0) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(type);
    }

    bool R2L_GetBoolean(uint32_t, int) override { return boolValue; }
    int32_t R2L_GetInt(uint32_t, int) override { return intValue; }
    float R2L_GetFloat(uint32_t, int) override { return floatValue; }
    CString R2L_GetString(uint32_t, int) override { return stringValue; }

    // Sends a trigger with a fresh id; returns the id.
    uint32_t Fire() {
        const uint32_t id = NewTriggerId();
        m_outputs[0]->SendTrigger(id);
        return id;
    }
    void FireWith(uint32_t id) { m_outputs[0]->SendTrigger(id); }

    bool boolValue = false;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    CString stringValue;
};

// Counts the triggers arriving at each of its inputs.
class TriggerProbe : public CInst {
public:
    TriggerProbe(CInstCustom* parent, int inputs) : CInst(0, nullptr, parent, 0, 0) {
        for (int i = 0; i < inputs; ++i) {
            m_inputs.push_back(std::make_unique<CConnectorIn>(this, i, 0, 0));
            m_inputs.back()->SetType(ConnectorType::Trigger);
        }
        counts.assign(static_cast<size_t>(inputs), 0);
    }
    void L2R_TriggerId(uint32_t, int pin) override {
        ++counts[static_cast<size_t>(pin)];
        order.push_back(pin);
    }
    std::vector<int> counts;
    std::vector<int> order;
};

class PresetGraph {
public:
    PresetGraph() {
        RegisterAllCreators();
        manager = Create<CInstPresetManager>(190);
    }

    CInstCustom& Module() { return *synth.GetTopModule(); }

    template <typename T>
    T* Create(int id) {
        auto* component = static_cast<T*>(CreateInstById(id, &synth, &Module(), 0, 0));
        Module().GetContents().AddInst(component);
        return component;
    }

    // A component of the caller's making, wired to the manager.
    template <typename T>
    T* AddPreset(T* component) {
        Module().GetContents().AddInst(component);
        Module().LinkInsts(manager, component, 0, 0);
        manager->OnOutputLinksChanged(0);
        return component;
    }

    CInstPresetFloat* AddFloat(float orderKey = 0.0f) {
        auto* component = Create<CInstPresetFloat>(189);
        component->SetOrderKey(orderKey);
        Module().LinkInsts(manager, component, 0, 0);
        manager->OnOutputLinksChanged(0);
        return component;
    }

    ValueSource* Feed(CInst* target, int pin, int type) {
        auto* source = new ValueSource(&Module(), type);
        Module().GetContents().AddInst(source);
        Module().LinkInsts(source, target, 0, pin);
        return source;
    }

    TriggerProbe* Watch(CInst* source, std::vector<int> outputs) {
        auto* probe = new TriggerProbe(&Module(), static_cast<int>(outputs.size()));
        Module().GetContents().AddInst(probe);
        for (size_t i = 0; i < outputs.size(); ++i)
            Module().LinkInsts(source, probe, outputs[i], static_cast<int>(i));
        return probe;
    }

    // Programs through the manager's count input.
    void SetProgramCount(int count) {
        if (!programCount)
            programCount = Feed(manager, 0, ConnectorType::Int);
        programCount->intValue = count;
        programCount->Fire();
    }

    CSynth synth;
    CInstPresetManager* manager = nullptr;
    ValueSource* programCount = nullptr;
};
