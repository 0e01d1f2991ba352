// The wave file components: the loader (one file into one wave), the wave
// file array (files into numbered slots of one channel layout) and the saver
// (a wave into a WAV file). They read through OpenAudioFileReader and write
// through CWaveFileWriter, synchronously on the thread of the trigger.
#pragma once

#include <cstdint>
#include <vector>

#include "components/values/WaveMemory.h"
#include "core/Inst.h"
#include "core/MemBlock.h"

// A file name input made absolute against the engine's document folder; a
// bare name lies in that folder. Without an engine the text is used as it is.
CString ResolveAudioFileName(CInst& owner, const CString& text);

class CInstWaveLoad : public CInst {
public:
    enum Status : int32_t {
        kEmpty = 0,
        kLoading = 1,
        kLoaded = 2,
        kNoSamples = 3,
        kNotOpened = 4,
    };

    CInstWaveLoad(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    MemBlock* R2L_GetMem(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    int32_t GetStatus() const { return m_status; }
    const MemBlock* GetWave() const { return m_wave.block.get(); }

private:
    void Load(uint32_t id);
    void Clear(uint32_t id);
    void SendStatus();

    int32_t m_sampleRate = 0;
    int32_t m_channels = 0;
    int32_t m_valueCount = 0;
    OwnedMem m_wave;
    int32_t m_status = kEmpty;
};

class CInstWaveFileArray : public CInst {
public:
    CInstWaveFileArray(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    std::vector<MemBlock*>* R2L_GetMemArray(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    int32_t GetChannelMode() const { return m_channelMode; }
    const std::vector<MemBlock*>& GetWaves() const { return m_waves.waves; }
    const std::vector<int32_t>& GetSampleRates() const { return m_waves.sampleRates; }
    const std::vector<int32_t>& GetLengths() const { return m_waves.lengths; }

private:
    // Parallel lists, one entry per slot; an empty slot has no wave.
    struct Slots {
        Slots() = default;
        ~Slots() { ClearMemBlockArray(waves, buffers); }
        Slots(const Slots&) = delete;
        Slots& operator=(const Slots&) = delete;
        void Append(OwnedMem wave, int32_t sampleRate, int32_t length);
        void Swap(Slots& other);

        std::vector<MemBlock*> waves;
        std::vector<SampleBuffer> buffers;
        std::vector<int32_t> sampleRates;
        std::vector<int32_t> lengths;
    };

    bool IsSlot(int32_t index) const;
    void SetSlotCount(uint32_t id);
    void ClearOne(uint32_t id);
    void LoadOne(uint32_t id);
    void SetMono(uint32_t id);
    void ClearAll(uint32_t id);
    void SendLists(uint32_t id);

    Slots m_waves;
    int32_t m_channelMode = 2;
};

class CInstWaveSave : public CInst {
public:
    CInstWaveSave(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    bool Save(uint32_t id);
};
