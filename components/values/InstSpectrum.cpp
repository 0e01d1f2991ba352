/*
 * Turns two float arrays into two result arrays when a trigger arrives at input 2, and hands out
 * the stored results on every pull in between. The trigger goes to the component's own Compute,
 * which works on padded copies of the inputs, swaps them into m_first and m_second and only then
 * triggers both outputs, so a receiver that pulls at once gets the new pair. The two FFT
 * directions share Transform; the magnitude and phase conversions loop over the copies in place.
 */
#include "components/values/InstSpectrum.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "components/values/Fft.h"
#include "components/values/FloatLists.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/mfc/Archive.h"

namespace {

enum SpectrumPin : int {
    kFirstPin = 0,
    kSecondPin = 1,
    kSpectrumTriggerPin = 2,
};

enum SpectrumOutput : int {
    kSpectrumFirstOutput = 0,
    kSpectrumSecondOutput = 1,
};

// After the reserve neither the assign nor the resize has to allocate, as length is at least the
// input's size. A null input gives length zeros.
bool CopyPadded(const std::vector<float>* input, size_t length, std::vector<float>& copy) {
    try {
        copy.reserve(length);
        if (input)
            copy.assign(input->begin(), input->end());
        copy.resize(length, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstFloatArrayPair

// Both results are emptied first; a count below 0 is an error.
void CInstFloatArrayPair::LoadBinData(CArchive& ar, short) {
    m_first.clear();
    m_second.clear();
    ReadFloatList(ar, m_first);
    ReadFloatList(ar, m_second);
}

void CInstFloatArrayPair::SaveBinData(CArchive& ar) {
    WriteFloatList(ar, m_first);
    WriteFloatList(ar, m_second);
}

// Pins other than 1 answer with the first result. The pointer leads to the member itself, so its
// contents change at the next successful Compute.
std::vector<float>* CInstFloatArrayPair::R2L_GetFloatArray(uint32_t, int pin) {
    return pin == kSpectrumSecondOutput ? &m_second : &m_first;
}

void CInstFloatArrayPair::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == kSpectrumTriggerPin)
        Compute(id);
}

// The inputs are copied, so the arrays upstream are never changed (nor
// these results, when an input is linked from an output of this component).
bool CInstFloatArrayPair::CopyInputs(uint32_t id, std::vector<float>& first, std::vector<float>& second) {
    const std::vector<float>* firstInput = m_inputs[kFirstPin]->GetFloatArray(id);
    const std::vector<float>* secondInput = m_inputs[kSecondPin]->GetFloatArray(id);
    // A missing input counts as length 0. With 3 and 5 values both copies get 5, the first ending
    // in two zeros.
    const size_t length = std::max(firstInput ? firstInput->size() : 0, secondInput ? secondInput->size() : 0);
    return CopyPadded(firstInput, length, first) && CopyPadded(secondInput, length, second);
}

// Scratch that cannot be had changes and sends nothing, as no input does.
void CInstFloatArrayPair::Transform(uint32_t id, int16_t direction) {
    std::vector<float> re;
    std::vector<float> im;
    if (!CopyInputs(id, re, im))
        return;
    // The length is capped before the cast, which would otherwise drop its high bits. For 6 values
    // the size is 4: values 0 to 3 are transformed, 4 and 5 stay as copied.
    const auto size = static_cast<int64_t>(FloorPowerOfTwo(static_cast<uint32_t>(std::min<size_t>(re.size(), UINT32_MAX))));
    if (size == 0)
        return;
    std::vector<double> scratchRe;
    std::vector<double> scratchIm;
    if (!TryResizeDoubles(scratchRe, size) || !TryResizeDoubles(scratchIm, size))
        return;
    std::copy_n(re.begin(), size, scratchRe.begin());
    std::copy_n(im.begin(), size, scratchIm.begin());
    ComputeFFT(direction, static_cast<int32_t>(size), scratchRe.data(), scratchIm.data());
    // Only the first size values are overwritten, since the scratch arrays are exactly that long.
    std::transform(scratchRe.begin(), scratchRe.end(), re.begin(), [](double value) { return static_cast<float>(value); });
    std::transform(scratchIm.begin(), scratchIm.end(), im.begin(), [](double value) { return static_cast<float>(value); });
    m_first.swap(re);
    m_second.swap(im);
    m_outputs[kSpectrumFirstOutput]->SendTrigger(NewTriggerId());
    m_outputs[kSpectrumSecondOutput]->SendTrigger(NewTriggerId());
}

// ---------------------------------------------------------------------------
// The four components

void CInstFloatArrayFFT::Compute(uint32_t id) {
    Transform(id, kForwardFFT);
}

void CInstFloatArrayIFFT::Compute(uint32_t id) {
    Transform(id, kInverseFFT);
}

void CInstFloatArrayToMagPhase::Compute(uint32_t id) {
    std::vector<float> real;
    std::vector<float> imaginary;
    if (!CopyInputs(id, real, imaginary))
        return;
    // Two empty inputs skip the loop, yet the results are still emptied and both triggers sent,
    // unlike in Transform.
    for (size_t i = 0; i < real.size(); ++i) {
        // Kept in a local because atan2f on the next line still needs the old real part. Real 3
        // and imaginary 4 give magnitude 5 and a phase of about 0.927 radians.
        const float magnitude = hypotf(real[i], imaginary[i]);
        imaginary[i] = atan2f(imaginary[i], real[i]);
        real[i] = magnitude;
    }
    m_first.swap(real);
    m_second.swap(imaginary);
    const uint32_t send = NextTriggerId(id);
    m_outputs[kSpectrumFirstOutput]->SendTrigger(send);
    m_outputs[kSpectrumSecondOutput]->SendTrigger(send);
}

void CInstFloatArrayFromMagPhase::Compute(uint32_t id) {
    std::vector<float> magnitude;
    std::vector<float> phase;
    if (!CopyInputs(id, magnitude, phase))
        return;
    for (size_t i = 0; i < magnitude.size(); ++i) {
        // The real part waits in a local because the sine line still needs the magnitude.
        // Magnitude 2 at phase 0 gives real 2 and imaginary 0.
        const float real = magnitude[i] * cosf(phase[i]);
        phase[i] = magnitude[i] * sinf(phase[i]);
        magnitude[i] = real;
    }
    m_first.swap(magnitude);
    m_second.swap(phase);
    const uint32_t send = NextTriggerId(id);
    m_outputs[kSpectrumFirstOutput]->SendTrigger(send);
    m_outputs[kSpectrumSecondOutput]->SendTrigger(send);
}
