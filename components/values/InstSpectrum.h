// The spectrum components: forward and inverse FFT of a pair of float
// arrays, and the conversions between real/imaginary and magnitude/phase.
// Each computes only on a trigger at input 2, holds its two results and
// stores them with the schematic.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Inst.h"

// The two results and their stored form, shared by the four components (a
// retired component hands its old records to them through LoadBinData).
class CInstFloatArrayPair : public CInst {
public:
    using CInst::CInst;

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    const std::vector<float>& GetFirst() const { return m_first; }
    const std::vector<float>& GetSecond() const { return m_second; }

protected:
    // Called for a trigger at input 2.
    virtual void Compute(uint32_t id) = 0;
    // Copies of both inputs, zero-padded to the longer; false when they
    // cannot be had.
    bool CopyInputs(uint32_t id, std::vector<float>& first, std::vector<float>& second);
    // A ComputeFFT in the given direction of the largest power-of-two
    // prefix of the inputs; the rest keeps the padded input values.
    void Transform(uint32_t id, int16_t direction);

    std::vector<float> m_first;
    std::vector<float> m_second;
};

// Real and imaginary parts to their spectrum, and back.
class CInstFloatArrayFFT : public CInstFloatArrayPair {
public:
    using CInstFloatArrayPair::CInstFloatArrayPair;

protected:
    void Compute(uint32_t id) override;
};

class CInstFloatArrayIFFT : public CInstFloatArrayPair {
public:
    using CInstFloatArrayPair::CInstFloatArrayPair;

protected:
    void Compute(uint32_t id) override;
};

class CInstFloatArrayToMagPhase : public CInstFloatArrayPair {
public:
    using CInstFloatArrayPair::CInstFloatArrayPair;

protected:
    void Compute(uint32_t id) override;
};

class CInstFloatArrayFromMagPhase : public CInstFloatArrayPair {
public:
    using CInstFloatArrayPair::CInstFloatArrayPair;

protected:
    void Compute(uint32_t id) override;
};
