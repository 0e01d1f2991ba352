// The wave array: numbered waves that triggers set, clear and resize one slot
// at a time, all in one channel layout, kept with the schematic.
#pragma once

#include <cstdint>
#include <vector>

#include "components/values/WaveMemory.h"
#include "core/Inst.h"
#include "core/MemBlock.h"

class CInstMemArraySetAt : public CInst {
public:
    CInstMemArraySetAt(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<MemBlock*>* R2L_GetMemArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    int32_t GetChannels() const { return m_channels; }
    const std::vector<MemBlock*>& GetSlots() const { return m_waves.slots; }
    const std::vector<SampleBuffer>& GetBuffers() const { return m_waves.buffers; }
    const std::vector<int32_t>& GetFrames() const { return m_waves.frames; }

private:
    // Parallel lists, one entry per slot: the owned block (null for an empty
    // slot), its buffer and its length in frames.
    struct Waves {
        Waves() = default;
        ~Waves() { ClearMemBlockArray(slots, buffers); }
        Waves(const Waves&) = delete;
        Waves& operator=(const Waves&) = delete;
        // Takes the wave over as a new last slot (an empty one without a block).
        void Append(OwnedMem wave, int32_t frameCount) {
            slots.push_back(nullptr);
            slots.back() = wave.block.release();
            buffers.push_back(std::move(wave.buffer));
            frames.push_back(frameCount);
        }
        void Swap(Waves& other) {
            slots.swap(other.slots);
            buffers.swap(other.buffers);
            frames.swap(other.frames);
        }

        std::vector<MemBlock*> slots;
        std::vector<SampleBuffer> buffers;
        std::vector<int32_t> frames;
    };

    bool IsSlot(int32_t index) const;
    void SetSlot(uint32_t id);
    void Resize(uint32_t id);
    void Grow(size_t count, uint32_t id);
    void Shrink(size_t count, uint32_t id);
    void ClearSlot(uint32_t id);
    void ChangeLayout(uint32_t id);

    Waves m_waves;
    // The layout of every wave: 2 stereo, 1 mono.
    int32_t m_channels = 2;
};
