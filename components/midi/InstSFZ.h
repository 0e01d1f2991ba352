// The SFZ region reader (primitive id 489): an instrument file turned into
// parallel arrays, one per opcode with one element per region, offered by
// opcode name on its Bus output. It plays nothing; it resolves each sample
// name and reads the first loop of the sample's "smpl" chunk.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "components/midi/SfzRegions.h"
#include "core/Inst.h"

class CInstSFZ : public CInst {
public:
    enum Status : int32_t {
        kLoaded = 0,
        kNotOpened = 1,
        kParseFailed = 2,
    };
    // Larger instrument files are not read.
    static constexpr uint64_t kMaxTextBytes = 16u << 20;

    CInstSFZ(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_BusGetIntArray(CString member, uint32_t id, int pin) override;
    std::vector<float>* R2L_BusGetFloatArray(CString member, uint32_t id, int pin) override;
    std::vector<CString>* R2L_BusGetStringArray(CString member, uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    int32_t GetStatus() const { return m_status; }
    const CString& GetFolder() const { return m_folder; }

private:
    void Load(uint32_t id);
    bool ReadText(CString& text);
    void BuildArrays(const std::vector<SfzRegion>& regions);

    CString m_fileName;
    CString m_folder;
    int32_t m_status = kLoaded;
    std::vector<CString> m_samples;
    std::array<std::vector<int32_t>, kSfzIntFieldCount> m_ints;
    std::array<std::vector<float>, kSfzFloatFieldCount> m_floats;
};
