// Conversion between a driver's samples and the engine's floats, per sample
// type. Out-of-range floats saturate (NaN gives 0) before they are scaled,
// so that a loud block clips instead of wrapping round.
#pragma once

#include <cstdint>

void AsioConvertInput(float* floats, const void* samples, int32_t sampleType, int32_t frames);
void AsioConvertOutput(const float* floats, void* samples, int32_t sampleType, int32_t frames);
