/*
 * Declares the components that carry audio, MIDI and key presses between host and graph. The audio
 * input shares its counters and buffer pointer with generated code, which reads them and advances
 * the index; the audio output keeps addresses into the process's data memory and the host's buffer
 * pointers, and its rendering methods combine the two. The key components share one implementation
 * and differ in the engine list they join.
 */
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/Inst.h"
#include "engine/StreamInterfaces.h"
#include "stream/AudioOutputProcessing.h"
#include "stream/InstStreamBase.h"

// The host's audio inputs as Mono streams: its code copies one host sample
// per call of the program into all four lanes of each channel's slot.
class CInstStreamVstInput : public CInstStreamBase, public IHostAudioInput {
public:
    // Size of the offset array that the program indexes, and so the upper bound for m_channels.
    static constexpr int kMaxChannels = 64;

    CInstStreamVstInput(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
    ~CInstStreamVstInput() override;

    void CopyHostInputs(float** inputs, int32_t first, int32_t count) override;
    int AddAudioOutputPin() override;
    void SetChannelLimit(int32_t limit) override { m_channelLimit = limit; }
    void OnUnplug() override;
    void OnReplug() override;

    int32_t GetChannelCount() const { return m_channels; }

private:
    // Channels copied per call, as settled by the last CopyHostInputs; it can be lower than the
    // number of pins. The program reads this and the two indices as 32-bit values, so their width
    // must not change.
    int32_t m_channels = 0;
    // Negative means no limit. With 0 no channel is copied, but the program still advances its
    // index.
    int32_t m_channelLimit = -1;
    // Advanced by the program itself, one per call, until it reaches m_lastIndex.
    int32_t m_curIndex = 0;
    int32_t m_lastIndex = 0;
    // While this is null the program returns at once and leaves the index alone.
    float** m_buffers = nullptr;
    // Byte offsets of the channel slots in the data memory; only the first m_channels entries are
    // current.
    std::array<int32_t, kMaxChannels> m_outOffsetArray{};
};

// The host's audio outputs; owns the plug-in's main stream program.
class CInstStreamVstOutput : public CInst, public IHostAudioOutput, public CAudioOutputProcessing {
public:
    CInstStreamVstOutput(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstStreamVstOutput() override;

    int AddAudioInputPin() override;
    void SetReplacing(bool replacing) override { m_replacing = replacing ? 1 : 0; }
    void SetHostOutputs(float** outputs) override { m_hostOutputs = outputs; }
    IAudioOutputProcessing* GetOutputProcessing() override { return this; }

    CInst* GetOwner() override { return this; }
    bool GenerateStreamProgram(uint32_t passId) override;
    void OutputSample(int32_t index, int32_t channels) override;
    void OutputSilence(int32_t index, int32_t channels) override;
    bool PlanSampleCopies(int32_t channels, SampleCopies& copies) override;
    bool PlanSpanHandOver(SpanHandOver& plan) override;
    bool GetSpanDestinations(int32_t channels, int32_t start, float** destinations) override;
    bool RenderHostRun(float** outputs, int32_t first, int32_t count, int32_t channels) override;
    bool PlanHostRun(QuietBlockPlan& plan, int32_t channels) override;
    void FinishFaultedHostRun(float** outputs, int32_t first, int32_t count, int32_t channels,
                              bool clockRuns) override;

    void Unplug() override;
    void Replug() override;
    CSynth* GetSynth() override { return m_engine != nullptr ? m_engine : CInst::GetSynth(); }
    void L2R_ReLink(uint32_t id, int pin) override;
    void L2R_SetStreamId(uint32_t id, int pin) override;
    bool L2R_StreamIsActive(uint32_t, int) override { return true; }

    const std::vector<float*>& GetChannelSources() const { return m_sources; }

private:
    void BindChannelSources(uint32_t passId);

    CSynth* m_engine;
    // One address per input pin as of the last binding, null for a silent one. They point into the
    // process's data memory and must be bound again when that memory changes.
    std::vector<float*> m_sources;
    // Nonzero overwrites the host's buffers, 0 adds to them. Host runs set it to 1 and leave it
    // so.
    uint8_t m_replacing = 1;
    // One buffer per channel, owned by the host; while null, the per-sample methods write nothing.
    float** m_hostOutputs = nullptr;
};

// Host MIDI as timed events leaving output 0 inside the next rendered block.
class CInstMidiVstInput : public CInst, public IHostMidiInput {
public:
    CInstMidiVstInput(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstMidiVstInput() override;
    void QueueHostMidi(const MidiMessage& message) override;
    CSynth* GetSynth() override { return m_engine != nullptr ? m_engine : CInst::GetSynth(); }

private:
    CSynth* m_engine;
};

// Key presses in the plug-in's window as triggers: key code, repeat count, flags.
class CInstKeyDown : public CInst, public IKeyComponent {
public:
    CInstKeyDown(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstKeyDown() override;
    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void OnKey(int virtualKey, int repeat, int flags) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CSynth* GetSynth() override { return m_engine != nullptr ? m_engine : CInst::GetSynth(); }
    bool IsEnabled() const { return m_enabled != 0; }

protected:
    // Decides which engine list receives the component; ReadEnable calls the pair, so a subclass
    // can change lists without repeating the enable logic.
    virtual void AddToList(CSynth* engine);
    virtual void RemoveFromList(CSynth* engine);

private:
    void ReadEnable();

    CSynth* m_engine;
    uint8_t m_enabled = 0;
    int32_t m_keyCode = 0;
    int32_t m_repeat = 0;
    int32_t m_flags = 0;
};

// Key releases: OnKey, the output pins and the enable input are inherited, and only the listener
// list is different.
class CInstKeyUp : public CInstKeyDown {
public:
    using CInstKeyDown::CInstKeyDown;
    ~CInstKeyUp() override;

protected:
    void AddToList(CSynth* engine) override;
    void RemoveFromList(CSynth* engine) override;
};

// The creators of the host components and the stream primitives; once per process.
void RegisterStreamCreators();
