#pragma once

#include <cstdint>

#include "stream/InstStreamPolyToMonoBase.h"

// The poly-to-mono end points: each runs its section's poly program for every
// attached process, every sample, and folds the voices' lanes into output 0.
// The packed ids keep the four lanes apart (Mono4); the others fold them.

// Sum (ids 8 and 1173).
class CInstStreamPolyToMono : public CInstStreamPolyToMonoBase {
public:
    CInstStreamPolyToMono(short id, CSynth* engine, CInstCustom* parent, short x, short y);
};

// Maximum (ids 1113 and 1175): inactive lanes count as minus infinity.
class CInstStreamPolyToMonoMax : public CInstStreamPolyToMonoBase {
public:
    CInstStreamPolyToMonoMax(short id, CSynth* engine, CInstCustom* parent, short x, short y);
};

// Minimum (ids 1112 and 1174): inactive lanes count as plus infinity.
class CInstStreamPolyToMonoMin : public CInstStreamPolyToMonoBase {
public:
    CInstStreamPolyToMonoMin(short id, CSynth* engine, CInstCustom* parent, short x, short y);
};

// Sum on every hop-th sample only (ids 1165 and 1176); output 0 holds its
// value in between. Input 1 sets the hop.
class CInstStreamPolyToMonoHop : public CInstStreamPolyToMonoBase {
public:
    static constexpr std::int32_t kMaxHop = 4096;

    CInstStreamPolyToMonoHop(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void L2R_TriggerId(uint32_t id, int pin) override;

    // 0 for n <= 0, else the smallest power of two not below max(n, 2), at
    // most kMaxHop, less one.
    static std::int32_t HopMaskFor(std::int32_t n);
    std::int32_t GetHopMask() const { return m_hopMask; }

private:
    std::int32_t m_hopMask = 0;
};

// Runs every voice and passes on only the process whose index is the select
// input (input 1, lane 0, rounded); id 1177.
class CInstStreamPolyToMonoSelective : public CInstStreamPolyToMonoBase {
public:
    CInstStreamPolyToMonoSelective(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void OnInit() override;
    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    void R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    void PlaceInputVariables(uint32_t id) override;
};

// The template key of an end point's primitive id, and the text compiled under it.
const char* GetPolyReductionKey(short id);
CString GetPolyReductionText(short id, int architecture = CAsmMem::ArchitectureX86_64);

void RegisterPolyReductionCreators();
