/*
 * Looks for areas of an image whose colour lies between two limits and keeps their count with one
 * box and point. ProcessImage stores the results and then triggers the outputs, whose receivers
 * fetch the values through the R2L getters.
 */
#include "components/x86only/vision/ColourDetect.h"

#include <vector>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/StringTable.h"

CString CInstColourDetect::GetTitle() {
    return LoadResourceString(20924);
}

CString CInstColourDetect::GetHelpText() {
    return LoadResourceString(20925);
}

void CInstColourDetect::ProcessImage(uint32_t id, const CvImage& input) {
    const std::vector<float>* lower = m_inputs[1]->GetFloatArray(id);
    const std::vector<float>* upper = m_inputs[2]->GetFloatArray(id);
    const int32_t minimumArea = m_inputs[3]->GetInt(id);
    // Cleared before the checks, so an image that cannot be processed leaves a count of 0 and
    // sends no triggers from here. The old box may remain, but R2L_GetArea hides it while the
    // count is 0.
    m_count = 0;
    m_x = 0;
    m_y = 0;
    if (lower == nullptr || upper == nullptr || lower->size() < 3 || upper->size() < 3)
        return;
    const VisionApi* api = GetVisionApi();
    if (api == nullptr || input.Channels() < 3)
        return;
    // Hue comes in degrees; OpenCV's hue runs 0..180. The +1 makes the upper bounds inclusive.
    const double low[3] = {(*lower)[0] / 2.0, (*lower)[1], (*lower)[2]};
    // An upper limit of 120 degrees becomes 61, and an upper 255 in the second or third value
    // becomes 256.
    const double high[3] = {(*upper)[0] / 2.0 + 1, (*upper)[1] + 1.0, (*upper)[2] + 1.0};
    if (!EnsureOutput(input.Rows(), input.Cols(), 4))
        return;
    const TkvImage in = input.View();
    TkvImage out = m_outputImage->View();
    TkvBlobs blobs{};
    if (!Check(*api, api->colourBlobs(&in, &out, low, high, minimumArea, &blobs)))
        return;
    m_count = blobs.count;
    if (m_count > 0) {
        m_box = Gdiplus::RectF{static_cast<float>(blobs.box[0]), static_cast<float>(blobs.box[1]),
                               static_cast<float>(blobs.box[2]), static_cast<float>(blobs.box[3])};
        m_x = blobs.x;
        m_y = blobs.y;
    } else {
        m_box = Gdiplus::RectF{};
    }
    // Sent even when nothing was found, so that receivers learn of the zero count.
    for (int pin = 1; pin <= 4; ++pin)
        m_outputs[pin]->SendTrigger(id);
}

Gdiplus::RectF* CInstColourDetect::R2L_GetArea(uint32_t, int pin) {
    return pin == 1 && m_count > 0 ? &m_box : nullptr;
}

int32_t CInstColourDetect::R2L_GetInt(uint32_t, int pin) {
    switch (pin) {
        case 2:
            return m_count;
        case 3:
            return m_x;
        case 4:
            return m_y;
        default:
            return 0;
    }
}
