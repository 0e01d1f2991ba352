#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "asm/image/AsmMem.h"
#include "core/Inst.h"
#include "engine/EngineListeners.h"

// Hands a mono stream to poly sections: the mono side runs in the main
// program as a stream end point and stores lane 0 of its input in all four
// lanes of a hand-over cell; the poly side copies the cell to its output in
// every program that uses it.
class CInstStreamMonoToPoly : public CInst, public IStreamEndPoint {
public:
    static const char* const kMonoKey;
    static const char* const kMonoText;
    static const char* const kPolyKey;
    static const char* const kPolyText;
    static const char* const kMonoText32;
    static const char* const kPolyText32;
    static constexpr int kOutputSlotSize = 32;

    CInstStreamMonoToPoly(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstStreamMonoToPoly() override;

    // CInst.
    CSynth* GetSynth() override { return m_engine != nullptr ? m_engine : CInst::GetSynth(); }
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    void R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin) override;
    void R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    int32_t R2L_GetOffset(uint32_t, int) override { return m_outOffset; }
    void L2R_ReLink(uint32_t id, int pin) override;
    void L2R_OffsetChange(uint32_t id, CInst* component, int pin) override;
    bool L2R_StreamIsActive(uint32_t, int) override { return true; }
    void L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) override;
    void R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) override;

    // IStreamEndPoint: the mono side in the main program.
    void Compile(uint32_t passId, int32_t* offset, int32_t stage, IStreamCodeWriter& code) override;
    void LayOut(uint32_t passId, int32_t* offset) override;
    void InitData(uint32_t passId, CSoundProcess* process) override;

    const float* GetCell() const { return m_cell->lanes; }
    CAsmMem* GetMonoImage() const { return m_monoImage.get(); }
    CAsmMem* GetPolyImage() const { return m_polyImage.get(); }

private:
    struct alignas(16) Cell {
        float lanes[4];
    };

    // Each pass of each side once per pass id.
    struct PassMemos {
        int32_t layout = -1;
        std::array<int32_t, 4> compile{-1, -1, -1, -1};
        int32_t initData = -1;
        int32_t initSound = -1;
        int32_t offsetChange = -1;
        int32_t endPoints = -1;
    };

    std::unique_ptr<CAsmMem> TakeImage(const char* key, const char* text);
    void PlaceMonoInput(uint32_t id);

    CSynth* m_engine;
    std::unique_ptr<Cell> m_cell;
    std::unique_ptr<CAsmMem> m_monoImage;
    std::unique_ptr<CAsmMem> m_polyImage;
    int32_t m_outOffset = 0;
    PassMemos m_poly;
    PassMemos m_mono;
};
