// Colour detection: pixels within an HSV range, closed and smoothed into
// blobs; the largest blob's box and outline centre, and a mask of them all.
#pragma once

#include "components/x86only/vision/OpenCVBase.h"

class CInstColourDetect final : public CInstOpenCVProcessor {
public:
    using CInstOpenCVProcessor::CInstOpenCVProcessor;

    CString GetTitle() override;
    CString GetHelpText() override;
    void ProcessImage(uint32_t id, const CvImage& input) override;
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;

private:
    int32_t m_count = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    Gdiplus::RectF m_box{};
};
