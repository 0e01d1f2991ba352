// The analysis components that keep state between steps: motion history,
// colour tracking and cascade detection.
#pragma once

#include <memory>
#include <vector>

#include "components/x86only/vision/OpenCVBase.h"

// The bridge's state objects, released through the bridge that made them.
template <typename T>
struct BridgeHandle {
    T* handle = nullptr;
    void (*destroy)(T*) = nullptr;

    BridgeHandle() = default;
    BridgeHandle(const BridgeHandle&) = delete;
    BridgeHandle& operator=(const BridgeHandle&) = delete;
    ~BridgeHandle() { Reset(); }
    void Reset(T* next = nullptr, void (*release)(T*) = nullptr) {
        if (handle != nullptr && destroy != nullptr)
            destroy(handle);
        handle = next;
        destroy = release;
    }
};

// Time stamps of the motion history: seconds of the monotonic millisecond
// clock, summed over its differences so that its 32-bit wrap is no jump.
class MotionClock {
public:
    double Now();

private:
    bool m_started = false;
    uint32_t m_last = 0;
    double m_seconds = 0;
};

class CInstMotionDetect final : public CInstOpenCVProcessor {
public:
    using CInstOpenCVProcessor::CInstOpenCVProcessor;

    CString GetTitle() override;
    CString GetHelpText() override;
    void ProcessImage(uint32_t id, const CvImage& input) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;

private:
    BridgeHandle<TkvMotion> m_motion;
    MotionClock m_clock;
    bool m_motionFound = false;
    // Centre x, centre y, width, height and direction of each region.
    std::vector<float> m_regions[5];
};

class CInstCamShift final : public CInstOpenCVBase {
public:
    using CInstOpenCVBase::CInstOpenCVBase;

    CString GetTitle() override;
    CString GetHelpText() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;

private:
    void Step();

    BridgeHandle<TkvTracker> m_tracker;
    Gdiplus::RectF m_startArea{};
    Gdiplus::RectF m_window{};
    float m_angle = 0;
    bool m_tracking = false;
};

// The cascade's flags for inputs 3 (pruning and rough search) and 4
// (biggest object only).
int HaarFlags(bool pruneAndRough, bool biggestOnly);

class CInstHaarFace final : public CInstOpenCVBase {
public:
    using CInstOpenCVBase::CInstOpenCVBase;

    CString GetTitle() override;
    CString GetHelpText() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;

private:
    BridgeHandle<TkvCascade> m_cascade;
    Gdiplus::RectF m_area{};
    int32_t m_count = 0;
    bool m_loadFailureShown = false;
};
