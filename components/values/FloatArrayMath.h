// The arithmetic of the float array transforms, free of pins: each takes the
// input elements and fills a result list that must not be the input.
// Single-precision steps in the written order (the folder is built without
// contraction or fast maths), so results are reproducible bit for bit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Position and value of the first largest or smallest element; (0, 0.0) for
// no elements. Only a strictly larger (smaller) element replaces the one
// kept, so a NaN is never taken unless it comes first.
struct ArrayExtreme {
    int32_t index = 0;
    float value = 0.0f;
};
ArrayExtreme FindLargest(std::span<const float> values);
ArrayExtreme FindSmallest(std::span<const float> values);

// 20 × ln(x) / ln(10) per element, without a floor: 0 gives minus infinity,
// a negative element NaN.
void ToDecibels(std::span<const float> values, std::vector<float>& result);

// Every element times 1 / the largest magnitude; all zeros when that is 0.
void NormalisePeak(std::span<const float> values, std::vector<float>& result);

enum ResampleMode : int32_t {
    kResampleNearest = 0,
    kResampleLinear = 1,
    kResampleCubic = 2,
};

// length elements read from values at positions that grow by a fixed step:
// without wrap from the first to the last element, with wrap over
// values.size() / length of them per step. An empty input gives length
// zeros. False, with the result empty, when length elements cannot be had.
bool Resample(std::span<const float> values, int32_t length, int32_t mode, bool wrap, std::vector<float>& result);

// The elements from start (at most the size) up to start + count.
void TakeSection(std::span<const float> values, int32_t start, int32_t count, std::vector<float>& result);

// Rotation towards higher indexes: result[(i + shift) mod n] = values[i],
// the shift taken modulo n (negative shifts rotate down).
void Rotate(std::span<const float> values, int32_t shift, std::vector<float>& result);
