// One stream primitive of a given id in an engine, through its real creator:
// every stream input is fed from a slot the rig writes before each sample,
// every value, trigger and MIDI input from a small source component, and
// every output is gathered into the host output so that the real passes
// build its program. Samples render one at a time through CSynth::Process.
#pragma once

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "asm/templates/CodeTemplates.h"
#include "asm/wavetables/WaveTables.h"
#include "base/RunMode.h"
#include "core/MemBlock.h"
#include "engine/MidiMessage.h"
#include "tests/stream/StreamRig.h"

namespace streamtest {

inline bool IsStreamPin(int type) {
    return IsConnectorTypeOfKind(type, ConnectorTypeKind::AnyStream);
}

inline int LaneBytes(int type) {
    return GetStreamValueKind(type) == 1 ? 8 : 4;
}

// A stream source without code: its output slot holds what the rig wrote.
class StreamFeeder : public CInstStreamBase {
public:
    StreamFeeder(CSynth* engine, CInstCustom* parent, int type) : CInstStreamBase(0, engine, parent, 0, 0) {
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(type);
        m_outputs.push_back(std::move(pin));
    }
    std::array<uint8_t, 32> m_lanes{};
};

// The source of a value, trigger or MIDI input.
class ValueFeeder : public CInst {
public:
    ValueFeeder(CInstCustom* parent, int type) : CInst(0, nullptr, parent, 0, 0) {
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(type);
        m_outputs.push_back(std::move(pin));
    }
    int32_t R2L_GetInt(uint32_t, int) override { return m_int; }
    float R2L_GetFloat(uint32_t, int) override { return m_float; }
    std::vector<float>* R2L_GetFloatArray(uint32_t, int) override { return m_hasArray ? &m_array : nullptr; }
    // A Mem source double: the block and block list the test owns.
    MemBlock* R2L_GetMem(uint32_t, int) override { return m_mem; }
    std::vector<MemBlock*>* R2L_GetMemArray(uint32_t, int) override { return m_memArray; }

    int32_t m_int = 0;
    float m_float = 0.0f;
    bool m_hasArray = false;
    std::vector<float> m_array;
    MemBlock* m_mem = nullptr;
    std::vector<MemBlock*>* m_memArray = nullptr;
};

// Takes every output of the primitive; its one output feeds the host.
class OutputSink : public CInstStreamBase {
public:
    OutputSink(CSynth* engine, CInstCustom* parent, const std::vector<int>& types)
        : CInstStreamBase(0, engine, parent, 0, 0) {
        for (int type : types) {
            auto pin = std::make_unique<CConnectorIn>(this, GetInputCount(), 0, 0);
            pin->SetType(type);
            m_inputs.push_back(std::move(pin));
        }
        auto out = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        out->SetType(ConnectorType::Stream);
        m_outputs.push_back(std::move(out));
    }
};

// Run mode 2 without cache files: the band-limited tables are built at once.
class PluginTables {
public:
    PluginTables() : m_runMode(RunMode.load()), m_noFiles(NoWaveTableFiles.load()) {
        RunMode.store(2);
        NoWaveTableFiles.store(true);
    }
    ~PluginTables() {
        RunMode.store(m_runMode);
        NoWaveTableFiles.store(m_noFiles);
    }

private:
    int32_t m_runMode;
    bool m_noFiles;
};

class PrimitiveRig {
public:
    explicit PrimitiveRig(int id, int sampleRate = 48000) : PrimitiveRig(id, nullptr, sampleRate) {}

    // prepare runs on the new component before anything is linked to it: a
    // code component takes its text, and with it its pins, there.
    PrimitiveRig(int id, const std::function<void(CInst&)>& prepare, int sampleRate = 48000) {
        m_tables.emplace();
        m_rig.m_engine.SetSampleRate(sampleRate, true);
        m_rig.m_engine.AddHostAudioOutput(0);
        m_primitive = CreateInstById(id, &m_rig.m_engine, m_rig.Top(), 50, 10);
        if (m_primitive == nullptr)
            throw std::runtime_error("no component for id " + std::to_string(id));
        m_rig.Top()->GetContents().AddInst(m_primitive);
        if (prepare)
            prepare(*m_primitive);
        for (int pin = 0; pin < m_primitive->GetInputCount(); ++pin)
            AddSource(pin);
        std::vector<int> types;
        for (int pin = 0; pin < m_primitive->GetOutputCount(); ++pin)
            types.push_back(m_primitive->m_outputs[pin]->GetType());
        m_sink = m_rig.Add(new OutputSink(&m_rig.m_engine, m_rig.Top(), types));
        for (int pin = 0; pin < m_primitive->GetOutputCount(); ++pin)
            m_rig.Link(m_primitive, pin, m_sink, pin);
        m_rig.Link(m_sink, 0, m_rig.HostOutput(), 0);
        m_primitive->OnInit();
        Rebuild();
    }

    // A new stream program: template variables return to their initial values.
    void Rebuild() { m_rig.m_engine.RegenerateStreams(false); }
    bool IsReady() { return m_rig.IsProgramReady(); }
    CSynth& Engine() { return m_rig.m_engine; }
    Rig& GetRig() { return m_rig; }
    CInst* Primitive() const { return m_primitive; }
    int InputType(int pin) const { return m_primitive->m_inputs[pin]->GetType(); }
    int OutputType(int pin) const { return m_primitive->m_outputs[pin]->GetType(); }
    int OutputCount() const { return m_primitive->GetOutputCount(); }

    // Lanes of a stream input from the next sample on (4 floats or 4 doubles).
    void SetLanes(int pin, const void* lanes) {
        std::memcpy(m_streams.at(pin)->m_lanes.data(), lanes, 4 * LaneBytes(InputType(pin)));
    }
    template <typename T>
    void SetLanes(int pin, std::array<T, 4> lanes) {
        SetLanes(pin, lanes.data());
    }
    ValueFeeder& Value(int pin) { return *m_values.at(pin); }
    void Trigger(int pin) { Value(pin).m_outputs[0]->SendTrigger(Value(pin).NewTriggerId()); }
    void Midi(int pin, uint8_t status, uint8_t data1, uint8_t data2) {
        const MidiMessage message(status, 1, data1, data2);
        Value(pin).m_outputs[0]->L2R_Midi(Value(pin).NewTriggerId(), message);
    }

    // Writes the stream inputs and renders one sample.
    void Step() {
        CSoundProcess* process = m_rig.HostOutput()->GetProcess();
        if (process == nullptr)
            throw std::runtime_error("no sound process");
        for (StreamFeeder* feeder : m_streams) {
            if (feeder != nullptr && !feeder->GetOutputOffsets().empty())
                std::memcpy(process->GetDataMemory() + feeder->GetOutputOffsets()[0], feeder->m_lanes.data(),
                            4 * LaneBytes(feeder->m_outputs[0]->GetType()));
        }
        float in0 = 0.0f, in1 = 0.0f, out0 = 0.0f, out1 = 0.0f;
        float* inputs[2] = {&in0, &in1};
        float* outputs[2] = {&out0, &out1};
        m_rig.m_engine.Process(inputs, outputs, 0, 1, true);
    }

    // The output's data slot: 16 bytes, 32 for double streams.
    const uint8_t* OutputSlot(int pin) {
        CSoundProcess* process = m_rig.HostOutput()->GetProcess();
        return process->GetDataMemory() + m_primitive->R2L_GetOffset(0, pin);
    }
    template <typename T>
    std::array<T, 4> Output(int pin) {
        std::array<T, 4> lanes;
        std::memcpy(lanes.data(), OutputSlot(pin), sizeof lanes);
        return lanes;
    }

private:
    void AddSource(int pin) {
        const int type = InputType(pin);
        m_streams.resize(static_cast<size_t>(pin) + 1, nullptr);
        m_values.resize(static_cast<size_t>(pin) + 1, nullptr);
        if (IsStreamPin(type)) {
            m_streams[pin] = m_rig.Add(new StreamFeeder(&m_rig.m_engine, m_rig.Top(), type));
            m_rig.Link(m_streams[pin], 0, m_primitive, pin);
        } else {
            m_values[pin] = m_rig.Add(new ValueFeeder(m_rig.Top(), type));
            m_rig.Link(m_values[pin], 0, m_primitive, pin);
        }
    }

    Rig m_rig;
    std::optional<PluginTables> m_tables;
    CInst* m_primitive = nullptr;
    OutputSink* m_sink = nullptr;
    std::vector<StreamFeeder*> m_streams;
    std::vector<ValueFeeder*> m_values;
};

}  // namespace streamtest
