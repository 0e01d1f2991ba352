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
#include "core/InstWireless.h"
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

// Wireless outputs in the top module, labelled "x", and one input in a
// sub-module whose output port leads to host output 0.
struct WirelessRoad {
    // The input's type is chosen as the user would; the outputs take theirs
    // from what feeds them.
    WirelessRoad(Rig& rig, int type) : m_rig(rig) {
        m_sub = static_cast<CInstCustom*>(rig.Create(1));
        m_input = static_cast<CInstWirelessIn*>(CreateInstById(402, &rig.m_engine, m_sub, 2, 2));
        m_input->SetLabel("x");
        m_sub->GetContents().AddInst(m_input);
        m_input->SetOutputType(0, type);
        CInst* port = CreateInstById(139, &rig.m_engine, m_sub, 60, 2);
        m_sub->GetContents().AddInst(port);
        m_sub->LinkInsts(m_input, port, 0, 0);
        m_sub->ArrangePorts();
        port->m_inputs[0]->NotifyLinksChanged();
    }
    CInstWirelessOut* AddOutput(CInst* feed, int pin) {
        auto* output = static_cast<CInstWirelessOut*>(m_rig.Create(401));
        output->SetLabel("x");
        m_rig.Link(feed, pin, output, 0);
        output->m_inputs[0]->NotifyLinksChanged();
        return output;
    }
    // Links the sub-module to host output 0 as the editor does, so that the
    // host output's type travels upstream, and builds the program.
    void Finish() {
        m_rig.m_engine.RelinkWireless();
        m_rig.Link(m_sub, 0, m_rig.HostOutput(), 0);
        m_rig.HostOutput()->m_inputs[0]->NotifyLinksChanged();
        m_rig.m_engine.RegenerateStreams(false);
    }
    Rig& m_rig;
    CInstCustom* m_sub = nullptr;
    CInstWirelessIn* m_input = nullptr;
};

}  // namespace streamtest
