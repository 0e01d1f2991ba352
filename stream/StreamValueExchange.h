// Streams into the event world and back: a mono stream sampled into a float
// on a trigger, the last samples of up to eight streams handed out as float
// arrays, blocks of a stream sent to scripts as frames, and script frames and
// arrays played into a mono stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/EngineListeners.h"
#include "engine/ScriptValue.h"
#include "stream/InstStreamBase.h"
#include "stream/PrimitiveFrame.h"

// A stream component that feeds no audio output: the engine compiles it into
// the main program as a stream end point.
class CInstStreamEndPointBase : public CInstStreamBase, public IStreamEndPoint {
public:
    CInstStreamEndPointBase(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstStreamEndPointBase() override;

    void OnUnplug() override;
    void OnReplug() override;
    void L2R_ReLink(uint32_t id, int pin) override;

    // IStreamEndPoint: the component's own stream passes.
    void Compile(uint32_t passId, int32_t* offset, int32_t stage, IStreamCodeWriter& code) override;
    void LayOut(uint32_t passId, int32_t* offset) override;
    void InitData(uint32_t passId, CSoundProcess* process) override;

protected:
    void SubscribeEndPoint();
};

class CInstStreamToFloat : public CInstStreamEndPointBase {
public:
    CInstStreamToFloat(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetTitle() override;
    CString GetHelpText() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    bool L2R_StreamIsActive(uint32_t, int) override { return true; }

    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
    float GetCurrentSample() const;

private:
    PrimitiveBlock m_cell;
    float m_lastSent = 0.0f;
    bool m_firstSend = true;
};

class CInstStreamToFloatArray : public CInstStreamEndPointBase {
public:
    static constexpr int32_t kMaxLength = 44100;
    static constexpr int32_t kInitialLength = 1024;

    CInstStreamToFloatArray(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetTitle() override;
    CString GetHelpText() override;
    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    bool L2R_StreamIsActive(uint32_t, int) override { return true; }

    static CString GetTemplateText(int channels, int architecture = CAsmMem::ArchitectureX86_64);
    int GetChannelCount() const { return m_channels; }
    int32_t GetLength() const;

private:
    void SetLength(uint32_t id);
    void HandOutSnapshot(uint32_t id);

    int m_channels;
    PrimitiveBlock m_ring;
    PrimitiveBlock m_snapshot;
    // Position, then length, in samples.
    PrimitiveBlock m_cells;
    std::vector<std::vector<float>> m_arrays;
};

class CInstStreamToRuby : public CInstStreamEndPointBase {
public:
    static constexpr int32_t kRingSize = 4096;

    CInstStreamToRuby(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstStreamToRuby() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    void OnBlockDone(int32_t frames) override;
    void T_Event(CTimedEventBase* event, int32_t pin) override;
    void L2R_SetStreamId(uint32_t id, int pin) override;

    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
    // Queues a frame of the last `requested` samples (at most the ring).
    void SendFrame(int64_t requested);
    const ScriptFramePool& GetFramePool() const { return m_pool; }

private:
    bool SendsOnRequest() const { return GetInputCount() > 1; }

    PrimitiveBlock m_ring;
    PrimitiveBlock m_position;
    ScriptFramePool m_pool;
};

class CInstStreamRubyToMono : public CInstStreamBase, public IBufferedInput {
public:
    static constexpr int32_t kRingSize = 8192;
    static constexpr int32_t kInitialLead = 256;

    CInstStreamRubyToMono(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstStreamRubyToMono() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnBlockStart(int32_t frames) override;
    void T_Event(CTimedEventBase* event, int32_t pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;

    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
    int32_t GetLead() const { return m_lead.load(std::memory_order_relaxed); }
    int32_t GetReadPosition() const;
    float GetRingSample(int32_t index) const;

private:
    bool RequestsBlocks() const { return GetInputCount() == 0; }
    void WriteFrame(const ScriptFrame& frame);
    void WriteArray(const ScriptValue::Array& items);
    int32_t StartFor(int32_t count) const;
    void SubscribeInput();

    PrimitiveBlock m_ring;
    PrimitiveBlock m_readPosition;
    int32_t m_writePosition = 0;
    std::atomic<int32_t> m_lead{kInitialLead};
};

// The number a script value stands for in a stream.
float ScriptValueToSample(const ScriptValue& value);

void RegisterStreamValueExchangeCreators();
