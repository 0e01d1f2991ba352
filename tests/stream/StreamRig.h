// An engine with the real host components, and small stream components for tests.
#pragma once

#include <memory>
#include <vector>

#include "asm/image/Var.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/RunMode.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "stream/HostComponents.h"
#include "stream/InstStreamBase.h"
#include "stream/SoundProcess.h"

namespace streamtest {

// A stream component with the pins and the code the test gives it.
class TestStream : public CInstStreamBase {
public:
    TestStream(CSynth* engine, CInstCustom* parent, const std::vector<int>& inputs, const std::vector<int>& outputs)
        : CInstStreamBase(0, engine, parent, 0, 0) {
        for (int type : outputs) {
            auto pin = std::make_unique<CConnectorOut>(this, GetOutputCount(), 0, 0);
            pin->SetType(type);
            m_outputs.push_back(std::move(pin));
        }
        for (int type : inputs) {
            auto pin = std::make_unique<CConnectorIn>(this, GetInputCount(), 0, 0);
            pin->SetType(type);
            m_inputs.push_back(std::move(pin));
        }
    }
    void UseCode(const CString& key, const CString& text) { SetCodeTemplate(key, text); }
    int32_t VarOffset(const char* name) const {
        CVar* var = GetImage() != nullptr ? GetImage()->FindVar(name) : nullptr;
        return var != nullptr ? var->GetDataOffset() : -1;
    }
};

class Rig {
public:
    Rig() {
        RegisterAllCreators();
        m_engine.SetSampleRate(48000, true);
    }
    CInstCustom* Top() { return m_engine.GetTopModule(); }
    template <typename T>
    T* Add(T* component) {
        Top()->GetContents().AddInst(component);
        return component;
    }
    CInst* Create(int id) { return Add(CreateInstById(id, &m_engine, Top(), 50, 10)); }
    TestStream* AddTest(const std::vector<int>& inputs, const std::vector<int>& outputs) {
        return Add(new TestStream(&m_engine, Top(), inputs, outputs));
    }
    void Link(CInst* from, int output, CInst* to, int input) { Top()->LinkInsts(from, to, output, input); }
    CInstStreamVstInput* HostInput() { return dynamic_cast<CInstStreamVstInput*>(m_engine.m_vstInput); }
    CInstStreamVstOutput* HostOutput() { return dynamic_cast<CInstStreamVstOutput*>(m_engine.GetActiveOutput()); }
    // Host input 0 -> the component's input 0, its output 1 -> host output 0, then a
    // new stream program; nothing when the component lacks the pins.
    void WireBetweenHost(CInst* component) {
        if (component == nullptr || component->GetInputCount() < 1 || component->GetOutputCount() < 2)
            return;
        Link(HostInput(), 0, component, 0);
        Link(component, 1, HostOutput(), 0);
        m_engine.RegenerateStreams(false);
    }
    bool IsProgramReady() { return HostOutput() != nullptr && HostOutput()->IsProgramReady(); }

    ManualMode m_manual;
    CSynth m_engine;
};

}  // namespace streamtest
