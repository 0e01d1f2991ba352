// Components that compute a float array, or a position and value in one,
// from the float array at input 0 and keep their last result.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Inst.h"

// Each element in decibels.
class CInstFloatArrayDecibel : public CInst {
public:
    using CInst::CInst;

    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    std::vector<float> m_result;
};

// Position and value of the first largest (or smallest) element.
class CInstFloatArrayExtreme : public CInst {
public:
    using CInst::CInst;

    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

protected:
    virtual bool FindsLargest() const = 0;

private:
    int32_t m_index = 0;
    float m_value = 0.0f;
};

class CInstFloatArrayMax : public CInstFloatArrayExtreme {
public:
    using CInstFloatArrayExtreme::CInstFloatArrayExtreme;

protected:
    bool FindsLargest() const override { return true; }
};

class CInstFloatArrayMin : public CInstFloatArrayExtreme {
public:
    using CInstFloatArrayExtreme::CInstFloatArrayExtreme;

protected:
    bool FindsLargest() const override { return false; }
};

// Every element divided by the largest magnitude; the result is stored.
class CInstFloatArrayNorm : public CInst {
public:
    CInstFloatArrayNorm(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    bool RecomputesAtInit() const { return m_recompute; }

private:
    void Compute(uint32_t id);

    std::vector<float> m_result;
    // Set by a record that did not store the result.
    bool m_recompute = false;
};

// The input resampled to a length, nearest, linear or cubic, with or
// without wrapping round the end.
class CInstFloatArrayResample : public CInst {
public:
    CInstFloatArrayResample(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    void Compute(uint32_t id);
    int32_t PullLength(uint32_t id);
    int32_t PullMode(uint32_t id);

    int32_t m_length = 1;
    int32_t m_mode = 0;
    bool m_wrap = false;
    std::vector<float> m_result;
};

// count elements of the input from start.
class CInstFloatArraySection : public CInst {
public:
    CInstFloatArraySection(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    void Compute(uint32_t id);
    void TakeCount(int32_t count);

    int32_t m_count = 1;
    int32_t m_start = 0;
    std::vector<float> m_result;
};

// The input rotated by a number of places.
class CInstFloatArrayShift : public CInst {
public:
    CInstFloatArrayShift(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    void Compute(uint32_t id);

    std::vector<float> m_result;
};
