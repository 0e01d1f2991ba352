// The ASIO stream components: the driver's input channels as Mono streams,
// and an audio output whose inputs go to the driver's output channels. Both
// list the installed drivers as options; choosing one starts the device
// through the engine, and the two always show the same driver.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "asm/image/AsmMem.h"
#include "stream/AudioOutputProcessing.h"
#include "stream/InstOptionSelector.h"

class CConnectorIn;
class CConnectorOut;

// What both components share: the option list, the panel button and the
// stored pin count.
class CInstStreamAsioSelector : public CInstOptionSelector {
public:
    // Length of m_sources in the output component, so an index into that array has to stay below
    // 32.
    static constexpr int32_t kMaxChannels = 32;
    // Counted in floats, not bytes: the channel getters of both components multiply by it, so
    // channel 2 starts 65536 floats into the buffer.
    static constexpr int32_t kChannelFrames = 32768;
    static constexpr float kPanelButtonSide = 1.6f;

    CInstStreamAsioSelector(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetEmptyListText() override { return "<no devices>"; }
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point) override;
    void OnGuiMouse(GuiMouseEvent* event) override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, short version) override;
    // Without an engine of its own the component falls back on the base class's answer, so a null
    // m_engine is allowed here.
    CSynth* GetSynth() override { return m_engine != nullptr ? m_engine : CInst::GetSynth(); }

    // The panel button's square, relative to the component's position.
    Gdiplus::RectF GetPanelButtonRect();
    bool InsidePanelButton(const Gdiplus::PointF& point);
    void DrawPanelButton(Gdiplus::Graphics& graphics, float x, float y, float zoom);

protected:
    // The channel pins: the outputs of the input component, the inputs of the output component.
    virtual int GetChannelPinCount() const = 0;
    virtual void AppendStoredChannelPin() = 0;
    virtual void OnPanelButton();

    // Has no default value, so the constructor must set it, to null if need be, before GetSynth
    // tests it.
    CSynth* m_engine;
};

class CInstStreamAsioIn : public CInstStreamAsioSelector {
public:
    // The same distance as kChannelFrames, but in bytes: 32768 floats of 4 bytes make 131072.
    // Change one and the other has to follow.
    static constexpr int32_t kChannelStride = 131072;

    CInstStreamAsioIn(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
    ~CInstStreamAsioIn() override;

    int GetMinHeight() override;
    void OnInit() override;
    void OnOutputLinksChanged(int pin) override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void SelectOption(int index, bool byUser) override;
    void DeselectOption(int index) override;
    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    void R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    int32_t R2L_GetOffset(uint32_t id, int pin) override;

    // On the driver's thread, before the block renders.
    void SetInputBlock(float* const* channels, int32_t frames, int32_t count);
    void SyncSelection(int index);
    void ClearSelection();
    void RebuildOutputs();

    int32_t GetReadCounter() const { return m_readCounter; }
    int32_t GetBufferSize() const { return m_bufferSize; }
    int32_t GetOutputsByteSize() const { return m_outputsByteSize; }
    // Makes no range check, and the pointer belongs to m_channelBuffers: it is good only while
    // that buffer is allocated. Channel 3 starts at float 98304.
    const float* GetChannelBuffer(int32_t channel) const { return m_channelBuffers.get() + channel * kChannelFrames; }
    size_t GetSpareCount() const { return m_spareOutputs.size(); }
    // Lends the image out; m_image goes on owning it, so the caller must not delete it.
    CAsmMem* GetImage() const { return m_image.get(); }

protected:
    int GetChannelPinCount() const override { return GetOutputCount(); }
    void AppendStoredChannelPin() override;

private:
    void LoadCodeTemplate();

    std::unique_ptr<CAsmMem> m_image;
    int32_t m_layoutPassId = -1;
    int32_t m_initDataPassId = -1;
    // Four entries, as many as the stages 0 to 3 that CInstStreamBase::R2L_Compile accepts; with
    // one shared id, the later stages of a pass would look already done.
    int32_t m_compilePassIds[4] = {-1, -1, -1, -1};
    // Owns the connectors it holds, so one that stays here is destroyed with the component.
    std::vector<std::unique_ptr<CConnectorOut>> m_spareOutputs;
    int32_t m_outputsBase = 0;
    int32_t m_outputsByteSize = 32;
    int32_t m_bufferSize = 512;
    // One block with the channels end to end, kChannelFrames floats apart, which is the layout
    // GetChannelBuffer counts on.
    std::unique_ptr<float[]> m_channelBuffers;
    int32_t m_readCounter = 0;
};

class CInstStreamAsioOut : public CInstStreamAsioSelector, public CAudioOutputProcessing {
public:
    CInstStreamAsioOut(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstStreamAsioOut() override;

    int GetMinHeight() override;
    void OnInit() override;
    void OnInputLinksChanged(int pin) override;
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

    // Returns the CInst side of an object that has two bases; the caller gets no ownership.
    CInst* GetOwner() override { return this; }
    bool GenerateStreamProgram(uint32_t passId) override;
    void BuildStreamProgram() override;
    void OutputSample(int32_t index, int32_t channels) override;

    // On the driver's thread, after the block rendered.
    void CopyBlockToDriver(float** buffers, int32_t channels, int32_t frames);
    void SyncSelection(int index);
    void ClearSelection();
    void RebuildInputs();

    const float* GetCaptureChannel(int32_t channel) const { return m_capture.get() + channel * kChannelFrames; }
    size_t GetSpareCount() const { return m_spareInputs.size(); }

protected:
    int GetChannelPinCount() const override { return GetInputCount(); }
    void AppendStoredChannelPin() override;
    // Only the output component replaces the button's action; the input component keeps the one
    // from CInstStreamAsioSelector.
    void OnPanelButton() override;

private:
    // Starts as all null pointers, so an entry that was never set can be recognised. Plain
    // pointers: the samples are not owned here.
    float* m_sources[kMaxChannels] = {};
    // Same layout as the input component's buffer: GetCaptureChannel finds channel 1 at float
    // 32768.
    std::unique_ptr<float[]> m_capture;
    int32_t m_relinkPassId = -1;
    std::vector<std::unique_ptr<CConnectorIn>> m_spareInputs;
};

void RegisterAsioStreamCreators();
