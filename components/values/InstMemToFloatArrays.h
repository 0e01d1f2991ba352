// Components that turn a block into float arrays: a plain copy of a range of
// floats, and the per-point extremes of each channel for drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Inst.h"

// The floats of a range of the block, interleaved channels as they lie.
class CInstMemToFloatArray : public CInst {
public:
    using CInst::CInst;

    int32_t R2L_GetInt(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    std::vector<float> m_result;
    int32_t m_count = 0;
};

// The minimum and maximum of each channel over every bucket of frames.
class CInstMemStereoToFloatArray : public CInst {
public:
    using CInst::CInst;

    void OnInputLinksChanged(int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    void Extract(const float* samples, int32_t frames, bool mono, int32_t framesPerPoint);

    std::vector<float> m_leftMinimum;
    std::vector<float> m_leftMaximum;
    std::vector<float> m_rightMinimum;
    std::vector<float> m_rightMaximum;
    int32_t m_points = 0;
};
