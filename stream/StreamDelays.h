// One-sample and ring-buffer delays and the sample counter. The delays
// publish their output in stage 1 and take their input in stage 3, so they
// break feedback loops.
#pragma once

#include <cstdint>

#include "stream/InstStreamBase.h"
#include "stream/PrimitiveFrame.h"

class CInstStreamDelaySample : public CInstStreamBase {
public:
    CInstStreamDelaySample(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamDelaySampleDouble : public CInstStreamBase {
public:
    CInstStreamDelaySampleDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

// A ring of 262,144 frames; the length in samples comes from input 1.
class CInstStreamDelay : public CInstStreamBase {
public:
    static constexpr int kFrames = 262144;

    CInstStreamDelay(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    static CString GetTemplateText(int frameBytes, int architecture = CAsmMem::ArchitectureX86_64);

    int32_t GetDelayBytes() const;
    const PrimitiveBlock& GetBuffer() const { return m_buffer; }

protected:
    CInstStreamDelay(short id, CSynth* engine, CInstCustom* parent, short x, short y, int frameBytes,
                     const char* className);

private:
    // Takes the length of input 1 and empties the ring, under the stream lock.
    void UpdateLength(uint32_t id);

    int m_frameBytes;
    PrimitiveBlock m_buffer;
    int32_t m_delayBytes;
};

class CInstStreamDelayDouble : public CInstStreamDelay {
public:
    CInstStreamDelayDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
};

// Outputs the samples since construction or the last reset at input 0;
// the count survives stream rebuilds.
class CInstStreamCounter : public CInstStreamBase {
public:
    CInstStreamCounter(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void L2R_TriggerId(uint32_t id, int pin) override;
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
    const PrimitiveBlock& GetCell() const { return m_cell; }

protected:
    CInstStreamCounter(short id, CSynth* engine, CInstCustom* parent, short x, short y, bool isDouble);

private:
    PrimitiveBlock m_cell;
};

class CInstStreamCounterDouble : public CInstStreamCounter {
public:
    CInstStreamCounterDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

void RegisterStreamDelayCreators();
