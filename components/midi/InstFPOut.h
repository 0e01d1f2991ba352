// The components of the hosted run modes: the audio output that renders
// into two buffers for the hosting side (primitive id 487) and the
// controller that publishes a named value to the host (538).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/Inst.h"
#include "engine/StreamInterfaces.h"
#include "stream/AudioOutputProcessing.h"

class CInstFPOut : public CInst, public IHostedAudioOutput, public CAudioOutputProcessing {
public:
    // The first sound process, before a build lays out the real size.
    static constexpr int64_t kInitialDataSize = 120000;
    static constexpr int kListingInstructions = 400;

    CInstFPOut(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstFPOut() override;

    IAudioOutputProcessing* GetOutputProcessing() override { return this; }
    const float* GetBuffer(int channel) const override;

    CInst* GetOwner() override { return this; }
    bool GenerateStreamProgram(uint32_t passId) override;
    void BuildStreamProgram() override;
    void OutputSample(int32_t index, int32_t channels) override;
    void OutputSilence(int32_t index, int32_t channels) override;

    CSynth* GetSynth() override { return m_engine != nullptr ? m_engine : CInst::GetSynth(); }
    void OnInit() override;
    void OnUnplug() override;
    void OnReplug() override;
    void L2R_ReLink(uint32_t id, int pin) override;
    void L2R_SetStreamId(uint32_t id, int pin) override;
    bool L2R_StreamIsActive(uint32_t, int) override { return true; }
    CString R2L_GetString(uint32_t id, int pin) override;

private:
    // The input's offset in the program last generated; -1 without a link.
    int32_t GetInputOffset(size_t input);
    void SetValuePointers(uint32_t passId);

    CSynth* m_engine;
    // Where each input's value lies in the process's data memory; none
    // without one, and then the buffer stays silent.
    std::array<const float*, 2> m_values{};
    std::array<std::vector<float>, 2> m_buffers;
    uint32_t m_generationPassId = 0;
};

class CInstFPController : public CInst {
public:
    // The hosted-mode callback's code for a controller.
    static constexpr int kControllerCode = 12;

    CInstFPController(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void OnUnplug() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    const CString& GetName() const { return m_name; }
    float GetValue() const { return m_value; }
    int32_t GetHostIndex() const { return m_hostIndex; }

private:
    void TellHost(const CString& oldName, const CString& newName);

    CString m_name;
    float m_value = 0.0f;
    int32_t m_hostIndex = -1;
};
