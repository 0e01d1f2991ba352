// An engine with the real host components, and small stream components for tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "asm/image/Var.h"
#include "asm/templates/CodeTemplates.h"
#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "engine/MidiMessage.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "stream/HostComponents.h"
#include "stream/InstStreamBase.h"
#include "stream/SoundProcess.h"
#include "stream/StreamTemplateTable.h"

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
    // A test's own key has no row in the template table; its text uses no
    // address constant or 64-bit register, so each build assembles it as given.
    void UseCode(const CString& key, const CString& text) {
        if (FindStreamTemplateRow(key.GetString()) != nullptr) {
            SetCodeTemplate(key, text);
            return;
        }
        StreamLockGuard streamLock;
        const CAsmMem* found = FindCodeTemplate(key);
        if (found == nullptr)
            found = CompileCodeTemplate(key, text);
        SetImage(found != nullptr ? found->Clone() : nullptr);
    }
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

// MIDI in, the note number as a float out: how a value reaches a stream.
class NoteToFloat : public CInst {
public:
    NoteToFloat(CSynth* engine, CInstCustom* parent) : CInst(0, engine, parent, 0, 0) {
        auto in = std::make_unique<CConnectorIn>(this, 0, 0, 0);
        in->SetType(ConnectorType::Midi);
        m_inputs.push_back(std::move(in));
        auto out = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        out->SetType(ConnectorType::Float);
        m_outputs.push_back(std::move(out));
    }
    void L2R_Midi(uint32_t, const MidiMessage& message, int) override {
        m_value = static_cast<float>(message.data1);
        m_outputs[0]->SendTrigger(NewTriggerId());
    }
    float R2L_GetFloat(uint32_t, int) override { return m_value; }
    float m_value = 3.0f;
};

// A text that the test sets, on one String output.
class TextSource : public CInst {
public:
    TextSource(CSynth* engine, CInstCustom* parent, const CString& text) : CInst(0, engine, parent, 0, 0), m_text(text) {
        auto out = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        out->SetType(ConnectorType::String);
        m_outputs.push_back(std::move(out));
    }
    CString R2L_GetString(uint32_t, int) override { return m_text; }
    CString m_text;
};

constexpr int kLength = 48000;

struct Signals {
    std::vector<float> a, b, prefill;
    Signals() : a(kLength), b(kLength), prefill(kLength) {
        std::mt19937 random(20261214);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        for (int i = 0; i < kLength; ++i) {
            a[i] = value(random);
            b[i] = value(random);
            prefill[i] = value(random);
        }
        // Equal pairs make the comparison rows meet their edge.
        for (int i = 0; i < kLength; i += 97)
            b[i] = a[i];
    }
};

// Renders the whole length through CSynth::Process in pieces of random
// length 1..4096 into the host output channels; before a piece that starts
// at the frame `nextBreak` names, `atBreak` may act (it gets the frame).
inline void Render(Rig& rig, Signals& signals, const std::vector<float*>& outputs, bool replace,
                   const std::function<int(int)>& nextBreak = {}, const std::function<void(int)>& atBreak = {}) {
    float* inputs[2] = {signals.a.data(), signals.b.data()};
    std::vector<float*> channels = outputs;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(1, 4096);
    int first = 0;
    while (first < kLength) {
        int count = std::min(length(random), kLength - first);
        if (nextBreak) {
            const int limit = nextBreak(first);
            if (limit > first && limit < first + count)
                count = limit - first;
            if (limit == first && atBreak)
                atBreak(first);
        }
        rig.m_engine.Process(inputs, channels.data(), first, count, replace);
        first += count;
    }
}

inline void Render(Rig& rig, Signals& signals, std::vector<float>& out, bool replace,
                   const std::function<int(int)>& nextBreak = {}, const std::function<void(int)>& atBreak = {}) {
    Render(rig, signals, std::vector<float*>{out.data()}, replace, nextBreak, atBreak);
}

inline void ExpectBits(const std::vector<float>& out, const std::function<float(int)>& expected) {
    int wrong = 0;
    for (int i = 0; i < kLength && wrong < 5; ++i) {
        const float want = expected(i);
        if (std::bit_cast<uint32_t>(out[i]) != std::bit_cast<uint32_t>(want)) {
            ADD_FAILURE() << "frame " << i << ": " << out[i] << " instead of " << want;
            ++wrong;
        }
    }
}

}  // namespace streamtest
