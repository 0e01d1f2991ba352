// Wave memory as streams: readers by index, at a hop rate and from an array
// of memories, mono and stereo writers, and the band-limited table
// oscillator. The code reaches the memory through the template's variable
// `mem`, bound to input 0 and refreshed when that input changes.
#pragma once

#include <cstdint>

#include "stream/InstStreamBase.h"
#include "stream/PrimitiveFrame.h"

class CVar;

// Refreshes a memory-reference variable from its input under the stream
// lock. Where a poly section lists the variable, every voice's process gets
// the new block in the same hold: the variable only remembers the process it
// was placed in last, and the others would go on reading freed samples.
void RefreshMemoryVariable(CInstStreamBase& component, CVar& var, uint32_t triggerId);

// A primitive whose Mem (or MemArray) input 0 feeds the variable `mem`.
class CInstStreamWaveMemoryBase : public CInstStreamBase {
public:
    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_SetStreamId(uint32_t id, int pin) override;
    CVar* GetMemoryVariable() const { return m_memory; }

protected:
    CInstStreamWaveMemoryBase(short id, CSynth* engine, CInstCustom* parent, short x, short y, const char* className,
                              CString (*build)(int));
    // Which arrivals refresh the memory; input 0 by default.
    virtual bool RefreshesOn(int pin, bool trigger) const;
    // Runs after the refresh, in the same lock hold.
    virtual void OnMemoryRefreshed(uint32_t id, int pin);
    void RefreshMemory(uint32_t id, int pin);

    CVar* m_memory = nullptr;
};

class CInstStreamWaveRead : public CInstStreamWaveMemoryBase {
public:
    CInstStreamWaveRead(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

// Reads only on samples whose counter ANDed with the hop mask is 0; the mask
// is 2^e - 1 with e the hop input clamped to 0 .. 12.
class CInstStreamWaveReadHop : public CInstStreamWaveMemoryBase {
public:
    CInstStreamWaveReadHop(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
    static int32_t HopMask(int32_t exponent);
    void OnInit() override;
    int32_t GetHopMask() const;

protected:
    bool RefreshesOn(int pin, bool trigger) const override;
    void OnMemoryRefreshed(uint32_t id, int pin) override;

private:
    PrimitiveBlock m_hop;
};

class CInstStreamWaveArrayRead : public CInstStreamWaveMemoryBase {
public:
    CInstStreamWaveArrayRead(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);

protected:
    bool RefreshesOn(int pin, bool trigger) const override;
};

class CInstStreamWaveWriteMono : public CInstStreamWaveMemoryBase {
public:
    CInstStreamWaveWriteMono(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamWaveWriteStereo : public CInstStreamWaveMemoryBase {
public:
    CInstStreamWaveWriteStereo(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

// The table holds b waves of 2b samples, b = truncate(sqrt(bytes / 8)); the
// sizes the code needs are kept in five per-instance blocks that change in
// the same lock hold as the memory. A table under 8 bytes (b = 0) counts as
// none: the output holds and the phase stays.
class CInstStreamTableRead : public CInstStreamWaveMemoryBase {
public:
    CInstStreamTableRead(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
    // b for a table of the given byte size.
    static int32_t WavesOf(int64_t bytes);
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    int32_t GetWaveCount() const;

protected:
    void OnMemoryRefreshed(uint32_t id, int pin) override;

private:
    void UpdateBlocks(uint32_t id);

    PrimitiveBlock m_sampleMul{16};
    PrimitiveBlock m_waveLimit{16};
    PrimitiveBlock m_sampleMask{16};
    PrimitiveBlock m_waveMask{16};
    PrimitiveBlock m_bits{16};
};

void RegisterStreamWaveMemoryCreators();
