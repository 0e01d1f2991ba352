/*
 * Computes on whole float arrays: extremes, decibels, peak scaling, resampling, sections and
 * rotation. NormalisePeak builds on the two extreme searches, which share one template. Resample
 * walks a read position through the input and lets ResampleAt turn each position into a value,
 * with indexes wrapped or clamped so that they stay inside the array.
 */
#include "components/values/FloatArrayMath.h"

#include <algorithm>
#include <cmath>

#include "components/values/FloatLists.h"

namespace {

template <typename Better>
ArrayExtreme FindExtreme(std::span<const float> values, Better better) {
    ArrayExtreme extreme;
    if (values.empty())
        return extreme;
    extreme.value = values[0];
    for (size_t i = 1; i < values.size(); ++i) {
        if (better(values[i], extreme.value)) {
            extreme.index = static_cast<int32_t>(i);
            extreme.value = values[i];
        }
    }
    return extreme;
}

// The remainder of a negative value is negative or zero in C++, so the divisor is added where
// needed: -1 modulo 5 gives 4. The divisor must be positive.
int64_t Modulo(int64_t value, int64_t divisor) {
    const int64_t rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

int64_t Clamp(int64_t index, int64_t count) {
    return std::clamp<int64_t>(index, 0, count - 1);
}

// Catmull-Rom through y1 … y2 at the fraction f, in single precision.
float Cubic(float y0, float y1, float y2, float y3, float f) {
    // The polynomial gives y1 at f = 0, and at f = 1 the three coefficients and y1 add up to y2,
    // so neighbouring segments meet.
    const float c1 = (y2 - y0) * 0.5f;
    const float c2 = 2.0f * y2 + y0 - (5.0f * y1 + y3) * 0.5f;
    const float c3 = ((y1 - y2) * 3.0f - y0 + y3) * 0.5f;
    return ((c3 * f + c2) * f + c1) * f + y1;
}

// The read position grows by repeated single-precision addition, so it can
// pass the last element: the four cubic points are clamped into the array
// without wrap and taken modulo its size with wrap.
float CubicAt(std::span<const float> a, int64_t k, float f, bool wrap) {
    const auto m = static_cast<int64_t>(a.size());
    if (wrap) {
        const float y0 = k == 0 ? a[m - 1] : a[Modulo(k - 1, m)];
        return Cubic(y0, a[Modulo(k, m)], a[Modulo(k + 1, m)], a[Modulo(k + 2, m)], f);
    }
    return Cubic(a[Clamp(k - 1, m)], a[Clamp(k, m)], a[Clamp(k + 1, m)], a[Clamp(k + 2, m)], f);
}

float ResampleAt(std::span<const float> a, float position, int32_t mode, bool wrap) {
    const auto m = static_cast<int64_t>(a.size());
    // Truncation equals the floor here because positions start at 0 and only grow.
    const auto k = static_cast<int64_t>(position);
    const float f = position - static_cast<float>(k);
    switch (mode) {
        case kResampleNearest:
            // Rounding up can reach the size: position 4.6 of 5 elements gives index 5, which
            // wraps to 0.
            return a[Modulo(static_cast<int64_t>(position + 0.5f), m)];
        case kResampleLinear: {
            const float first = a[Modulo(k, m)];
            const float second = a[Modulo(k + 1, m)];
            return (second - first) * f + first;
        }
        default:
            return CubicAt(a, k, f, wrap);
    }
}

}  // namespace

ArrayExtreme FindLargest(std::span<const float> values) {
    return FindExtreme(values, [](float candidate, float kept) { return candidate > kept; });
}

ArrayExtreme FindSmallest(std::span<const float> values) {
    return FindExtreme(values, [](float candidate, float kept) { return candidate < kept; });
}

void ToDecibels(std::span<const float> values, std::vector<float>& result) {
    const float inverseLn10 = 1.0f / logf(10.0f);
    result.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        result[i] = 20.0f * logf(values[i]) * inverseLn10;
}

void NormalisePeak(std::span<const float> values, std::vector<float>& result) {
    result.assign(values.size(), 0.0f);
    if (values.empty())
        return;
    // The peak may be a negative element: for {-4, 2} the magnitudes are 2 and 4, so the scale is
    // 0.25.
    const float largest = fabsf(FindLargest(values).value);
    const float smallest = fabsf(FindSmallest(values).value);
    const float peak = largest > smallest ? largest : smallest;
    if (peak == 0.0f)
        return;
    const float scale = 1.0f / peak;
    for (size_t i = 0; i < values.size(); ++i)
        result[i] = values[i] * scale;
}

bool Resample(std::span<const float> values, int32_t length, int32_t mode, bool wrap, std::vector<float>& result) {
    result.clear();
    // The list was cleared first, so growth fills it with zeros, which is already the result for
    // an empty input.
    if (!TryResizeFloats(result, length))
        return false;
    const auto m = static_cast<int64_t>(values.size());
    if (m == 0 || length == 0)
        return true;
    result[0] = values[0];
    if (length == 1)
        return true;
    const int64_t w = wrap ? 1 : 0;
    // Five values resampled to three give a step of 4 / 2 = 2 without wrap and 5 / 3 with it.
    // Length 1 has returned already, as it would divide by 0 without wrap.
    const float step = static_cast<float>(m - 1 + w) / static_cast<float>(int64_t{length} - 1 + w);
    float position = 0.0f;
    for (int32_t i = 0; i < length; ++i) {
        result[static_cast<size_t>(i)] = ResampleAt(values, position, mode, wrap);
        position += step;
    }
    return true;
}

void TakeSection(std::span<const float> values, int32_t start, int32_t count, std::vector<float>& result) {
    const auto size = static_cast<int64_t>(values.size());
    const int64_t first = std::clamp<int64_t>(start, 0, size);
    // Positions before index 0 still use up the count: start -2 with count 5 takes indexes 0 to 2.
    // The 64-bit sum cannot overflow.
    const int64_t end = std::clamp<int64_t>(int64_t{start} + std::max(count, 0), first, size);
    result.assign(values.begin() + first, values.begin() + end);
}

void Rotate(std::span<const float> values, int32_t shift, std::vector<float>& result) {
    result.clear();
    const auto n = static_cast<int64_t>(values.size());
    if (n == 0)
        return;
    // The last e elements move to the front; a shift of -1 on five elements gives e = 4.
    const int64_t e = Modulo(shift, n);
    result.reserve(values.size());
    result.insert(result.end(), values.end() - e, values.end());
    result.insert(result.end(), values.begin(), values.end() - e);
}
