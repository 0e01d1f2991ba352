// The filters among the image processors: edges and blur.
#pragma once

#include "components/x86only/vision/OpenCVBase.h"

// The aperture of the edge detector for the choice on input 3.
int CannyAperture(int32_t choice);
// A kernel side from its input: at least 0, then odd.
int GaussianKernelSide(int32_t value);

class CInstCannyEdge final : public CInstOpenCVProcessor {
public:
    using CInstOpenCVProcessor::CInstOpenCVProcessor;

    CString GetTitle() override;
    CString GetHelpText() override;
    void ProcessImage(uint32_t id, const CvImage& input) override;
};

class CInstGaussianBlur final : public CInstOpenCVProcessor {
public:
    using CInstOpenCVProcessor::CInstOpenCVProcessor;

    CString GetTitle() override;
    CString GetHelpText() override;
    void ProcessImage(uint32_t id, const CvImage& input) override;
};
