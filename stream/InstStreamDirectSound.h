// The looping-ring sound device components: a stereo input whose two outputs
// are Mono streams, and a stereo output whose two Mono inputs go to the
// device, both listing the devices of their kind as options; and the hosted
// stereo input of one particular host, which nothing in this library feeds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "asm/image/AsmMem.h"
#include "stream/AudioOutputProcessing.h"
#include "stream/InstOptionSelector.h"
#include "stream/InstStreamBase.h"

class CInstStreamDirectSoundIn : public CInstOptionSelector {
public:
    // Interleaved stereo floats: 8192 frames.
    static constexpr int32_t kBufferFloats = 16384;

    CInstStreamDirectSoundIn(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
    ~CInstStreamDirectSoundIn() override;

    CString GetEmptyListText() override { return "<no devices>"; }
    int GetMinHeight() override;
    CSynth* GetSynth() override { return m_engine != nullptr ? m_engine : CInst::GetSynth(); }
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnOutputLinksChanged(int) override {}
    void SelectOption(int index, bool byUser) override;
    void DeselectOption(int index) override;
    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    void R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    int32_t R2L_GetOffset(uint32_t id, int pin) override;

    int32_t GetSelectedDeviceId() const;
    // Under the stream lock, before the block renders.
    void SetInputBlock(const int16_t* samples, int32_t frames);
    void ClearSelection();

    int32_t GetReadCounter() const { return m_readCounter; }
    const float* GetSampleBuffer() const { return m_samples.get(); }
    const std::vector<int32_t>& GetDeviceIds() const { return m_deviceIds; }
    CAsmMem* GetImage() const { return m_image.get(); }

private:
    void LoadCodeTemplate();

    CSynth* m_engine;
    std::unique_ptr<CAsmMem> m_image;
    int32_t m_layoutPassId = -1;
    int32_t m_initDataPassId = -1;
    int32_t m_compilePassIds[4] = {-1, -1, -1, -1};
    std::vector<int32_t> m_outputOffsets;
    std::unique_ptr<float[]> m_samples;
    int32_t m_readCounter = 0;
    std::vector<int32_t> m_deviceIds;
};

class CInstStreamDirectSoundOut : public CInstOptionSelector, public CAudioOutputProcessing {
public:
    static constexpr int32_t kBufferFloats = 16384;

    CInstStreamDirectSoundOut(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstStreamDirectSoundOut() override;

    CString GetEmptyListText() override { return "<no devices>"; }
    int GetMinHeight() override;
    CSynth* GetSynth() override { return m_engine != nullptr ? m_engine : CInst::GetSynth(); }
    void OnInit() override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void SelectOption(int index, bool byUser) override;
    void DeselectOption(int index) override;
    void L2R_ReLink(uint32_t id, int pin) override;
    void L2R_SetStreamId(uint32_t id, int pin) override;
    bool L2R_StreamIsActive(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;

    CInst* GetOwner() override { return this; }
    bool GenerateStreamProgram(uint32_t passId) override;
    void BuildStreamProgram() override;
    void OutputSample(int32_t index, int32_t channels) override;

    int32_t GetSelectedDeviceId() const;
    // Under the stream lock, after the block rendered: the captured floats
    // as 16-bit samples, limited to full scale.
    void ConvertBlockToSamples(int16_t* samples, int32_t frames);
    void ClearSelection();

    const float* GetCapture() const { return m_capture.get(); }
    float* GetCaptureForTest() { return m_capture.get(); }
    const std::vector<int32_t>& GetDeviceIds() const { return m_deviceIds; }

private:
    CSynth* m_engine;
    float* m_sources[2] = {};
    std::unique_ptr<float[]> m_capture;
    int32_t m_relinkPassId = -1;
    std::vector<int32_t> m_deviceIds;
};

class CInstStreamFruityIn : public CInstStreamBase {
public:
    static constexpr int32_t kBufferFloats = 16384;

    CInstStreamFruityIn(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
    ~CInstStreamFruityIn() override;

    void Unplug() override;
    void OnUnplug() override;
    void OnReplug() override;

    const float* GetChannelBuffer(int channel) const { return m_buffers[channel].get(); }
    int32_t GetReadCounter() const { return m_readCounter; }

private:
    std::unique_ptr<float[]> m_buffers[2];
    int32_t m_readCounter = 0;
};

// 16-bit full scale of a float: limited to [-1, 1] (NaN is 0) and truncated.
int16_t FloatToSample16(float value);

void RegisterDirectSoundStreamCreators();
