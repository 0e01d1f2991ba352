// Doubles of the stream components that the engine drives, registered under
// the real class names, and a log of what they were asked to do.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/Inst.h"
#include "engine/StreamInterfaces.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"

namespace doubles {

// Being an inline function, it gives all files that include this header the same log. Nothing here
// empties it, so a test comparing the whole content must clear it first.
inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

class SoundProcess : public ISoundProcess {
public:
    void RetireReleasedChannels(int32_t frames) override { Log().push_back("retire " + std::to_string(frames)); }
    void DetachAll() override { Log().push_back("detach"); }
};

// One object plays the component, the host output and its processing part, which is why
// GetOutputProcessing returns the object itself. It announces itself to the engine on construction
// and withdraws on destruction; without an engine both steps are skipped.
class HostOutput : public CInst, public IHostAudioOutput, public IAudioOutputProcessing {
public:
    HostOutput(int16_t id, CSynth* engine, CInstCustom* parent, int16_t x, int16_t y)
        : CInst(id, engine, parent, x, y), m_engine(engine) {
        Last() = this;
        if (m_engine != nullptr) m_engine->SetVstOutput(this);
    }
    ~HostOutput() override {
        if (m_engine != nullptr) m_engine->ClearVstOutput(this);
        // Cleared only if no newer instance has taken the place. After creating A and then B,
        // deleting A leaves B here, and deleting B leaves null rather than going back to A.
        if (Last() == this) Last() = nullptr;
    }
    // Returns a reference to the pointer so that the constructor and destructor can assign through
    // it. Tests can reach an instance this way when the catalogue created it.
    static HostOutput*& Last() {
        static HostOutput* last = nullptr;
        return last;
    }

    int AddAudioInputPin() override {
        // Read before the pin is added, so the first pin gets index 0.
        const int index = GetInputCount();
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, index, 0, 0));
        return index;
    }
    void SetReplacing(bool replacing) override { m_replacing = replacing; }
    // Only the pointer is kept, so the buffers must stay valid for as long as Process writes to
    // them.
    void SetHostOutputs(float** outputs) override { m_hostOutputs = outputs; }
    IAudioOutputProcessing* GetOutputProcessing() override { return this; }

    bool IsProgramReady() override { return m_ready; }
    // Each frame gets its index in the host buffer.
    void Process(int32_t start, int32_t count, int32_t channels) override {
        Log().push_back("process " + std::to_string(start) + " " + std::to_string(count));
        for (int32_t channel = 0; channel < channels; ++channel) {
            // Frames are absolute positions in the host buffer: start 16 and count 8 write the
            // values 16 to 23 into frames 16 to 23 of each channel. A gap or overlap between calls
            // therefore shows in the samples. With zero channels the buffer pointer is not
            // touched.
            for (int32_t frame = start; frame < start + count; ++frame) m_hostOutputs[channel][frame] = static_cast<float>(frame);
        }
        // Advances once per call whatever the number of channels, and also when there are none.
        m_counter += count;
    }
    void BuildStreamProgram() override { Log().push_back("build"); }
    void InitStreamData(uint32_t passId) override { Log().push_back("init data " + std::to_string(passId)); }
    void RunInitCode() override { Log().push_back("init code"); }
    ISoundProcess* GetSoundProcess() override { return m_process; }
    int32_t GetSampleCounter() override { return m_counter; }
    void L2R_ReLink(uint32_t id, int) override { Log().push_back("relink output " + std::to_string(id)); }

    CSynth* m_engine;
    bool m_ready = true;
    bool m_replacing = true;
    float** m_hostOutputs = nullptr;
    // Not owned: the destructor leaves it alone, and it stays null until a test sets it.
    ISoundProcess* m_process = nullptr;
    int32_t m_counter = 0;
};

class HostInput : public CInst, public IHostAudioInput {
public:
    HostInput(int16_t id, CSynth* engine, CInstCustom* parent, int16_t x, int16_t y)
        : CInst(id, engine, parent, x, y), m_engine(engine) {
        if (m_engine != nullptr) m_engine->SetVstInput(this);
    }
    ~HostInput() override {
        if (m_engine != nullptr) m_engine->ClearVstInput(this);
    }
    // Keeps the pointer and logs the range; no samples are read or copied.
    void CopyHostInputs(float** inputs, int32_t first, int32_t count) override {
        m_hostInputs = inputs;
        Log().push_back("inputs " + std::to_string(first) + " " + std::to_string(count));
    }
    int AddAudioOutputPin() override { return m_pins++; }
    void SetChannelLimit(int32_t limit) override { m_limit = limit; }

    CSynth* m_engine;
    float** m_hostInputs = nullptr;
    int m_pins = 0;
    // Stays -1 until SetChannelLimit is called, so a test can tell that from a limit of 0.
    int32_t m_limit = -1;
};

class HostMidiInput : public CInst, public IHostMidiInput {
public:
    HostMidiInput(int16_t id, CSynth* engine, CInstCustom* parent, int16_t x, int16_t y)
        : CInst(id, engine, parent, x, y), m_engine(engine) {}
    // Wraps the message in an event aimed at this component and stamped with the engine's current
    // time, then hands it to the engine's queue. It comes back through T_Event when dispatched. An
    // engine is required here, unlike in the constructor.
    void QueueHostMidi(const MidiMessage& message) override {
        auto* event = new CTimedEventMIDI(this);
        event->m_message = message;
        event->m_time = m_engine->GetCurrentTime();
        m_engine->QueueTimedEvent(event);
    }
    void T_Event(CTimedEventBase* event, int32_t) override {
        // The cast is unchecked: it holds for the events queued above, and anything else sent to
        // this component must be a CTimedEventMIDI too.
        Log().push_back("midi " + std::to_string(static_cast<CTimedEventMIDI*>(event)->m_message.data1));
    }

    CSynth* m_engine;
};

// Once per test program: registration of a class twice throws.
inline void RegisterStreamDoubles() {
    // The three names are registered together, so finding the first one stands for all of them.
    if (IsCreatorRegistered("CInstStreamVstOutput")) return;
    RegisterCreator("CInstStreamVstOutput", CreateInstOfClass<HostOutput>);
    RegisterCreator("CInstStreamVstInput", CreateInstOfClass<HostInput>);
    RegisterCreator("CInstMidiVstInput", CreateInstOfClass<HostMidiInput>);
}

}  // namespace doubles
