/*
 * Finds edges and blurs, writing one output image for an input image through the functions of the
 * vision bridge. Both filters read their settings from the inputs on each run, bring some of them
 * into range, shape m_outputImage with EnsureOutput and pass the bridge a view of it to fill. A
 * missing bridge or a refused image ends the run before the filter is called.
 */
#include "components/x86only/vision/ImageFilters.h"

#include <algorithm>

#include "core/ConnectorIn.h"
#include "platform/win/StringTable.h"

int CannyAperture(int32_t choice) {
    // Out-of-range choices still give a usable aperture: -1 and 0 give 3, 1 gives 5, and 2 or more
    // gives 7.
    return choice <= 0 ? 3 : choice == 1 ? 5
                                         : 7;
}

int GaussianKernelSide(int32_t value) {
    const int side = std::max(value, 0);
    // An odd side gives the kernel a centre pixel: 4 becomes 5, 5 stays 5, and 0 or -3 becomes 1.
    return side % 2 == 0 ? side + 1 : side;
}

CString CInstCannyEdge::GetTitle() {
    return LoadResourceString(20653);
}

CString CInstCannyEdge::GetHelpText() {
    return LoadResourceString(20654);
}

void CInstCannyEdge::ProcessImage(uint32_t id, const CvImage& input) {
    const VisionApi* api = GetVisionApi();
    if (api == nullptr)
        return;
    const double threshold1 = m_inputs[1]->GetFloat(id);
    const double threshold2 = m_inputs[2]->GetFloat(id);
    const int aperture = CannyAperture(m_inputs[3]->GetInt(id));
    // The grey image: the input itself when it has one channel.
    std::unique_ptr<CvImage> grey;
    const CvImage* edgesOf = &input;
    // The edge step is given one channel, so other inputs go through a grey copy, which must live
    // until the call to canny.
    if (input.Channels() != 1) {
        grey = CvImage::Create(input.Rows(), input.Cols(), 1);
        if (!grey)
            return;
        const TkvImage in = input.View();
        TkvImage out = grey->View();
        if (!Check(*api, api->grey(&in, &out)))
            return;
        edgesOf = grey.get();
    }
    if (!EnsureOutput(input.Rows(), input.Cols(), 1))
        return;
    const TkvImage in = edgesOf->View();
    TkvImage out = m_outputImage->View();
    Check(*api, api->canny(&in, &out, threshold1, threshold2, aperture));
}

CString CInstGaussianBlur::GetTitle() {
    return LoadResourceString(22168);
}

CString CInstGaussianBlur::GetHelpText() {
    return LoadResourceString(22169);
}

void CInstGaussianBlur::ProcessImage(uint32_t id, const CvImage& input) {
    const VisionApi* api = GetVisionApi();
    if (api == nullptr)
        return;
    const int kernelWidth = GaussianKernelSide(m_inputs[1]->GetInt(id));
    const int kernelHeight = GaussianKernelSide(m_inputs[2]->GetInt(id));
    // Negative sigmas are raised to 0, as negative sides are.
    const double sigmaX = std::max(m_inputs[3]->GetFloat(id), 0.0f);
    const double sigmaY = std::max(m_inputs[4]->GetFloat(id), 0.0f);
    if (!EnsureOutput(input.Rows(), input.Cols(), input.Channels()))
        return;
    const TkvImage in = input.View();
    TkvImage out = m_outputImage->View();
    Check(*api, api->gaussian(&in, &out, kernelWidth, kernelHeight, sigmaX, sigmaY));
}
