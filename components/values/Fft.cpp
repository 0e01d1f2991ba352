/*
 * Transforms complex values in place, with the real and imaginary parts in separate arrays.
 * ComputeFFT cuts the length to a power of two, BitReverse reorders the input, and Butterflies
 * then combines ever longer spans, which needs that order. Only the forward direction is scaled
 * afterwards.
 */
#include "components/values/Fft.h"

#include <bit>
#include <cmath>
#include <utility>

namespace {

// j follows the bit-reversed partner of i, and the test i < j swaps each pair once.
void BitReverse(int32_t n, double* re, double* im) {
    int32_t j = 0;
    for (int32_t i = 0; i < n - 1; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        // Adds one to j from its top bit down: with n = 8, j = 4 becomes 0, then 2. The outer loop
        // ends before n - 1, where j is all ones and k would stick at 0.
        int32_t k = n / 2;
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
}

// Decimation in time. Each stage's twiddle turns by (c1, c2), itself derived
// from the previous stage's by the half-angle formulas.
void Butterflies(int16_t direction, int32_t n, double* re, double* im) {
    double c1 = -1.0;
    double c2 = 0.0;
    int32_t span = 1;
    while (span < n) {
        const int32_t half = span;
        span = 2 * half;
        double u1 = 1.0;
        double u2 = 0.0;
        for (int32_t j = 0; j < half; ++j) {
            for (int32_t i = j; i < n; i += span) {
                const int32_t i1 = i + half;
                const double t1 = u1 * re[i1] - u2 * im[i1];
                const double t2 = u1 * im[i1] + u2 * re[i1];
                re[i1] = re[i] - t1;
                im[i1] = im[i] - t2;
                re[i] = re[i] + t1;
                im[i] = im[i] + t2;
            }
            const double z = u1 * c1 - u2 * c2;
            u2 = u1 * c2 + u2 * c1;
            u1 = z;
        }
        // c2 must come first, since it needs the old c1. From (-1, 0) the first update gives c1 =
        // 0 and a c2 of magnitude 1, a quarter turn.
        c2 = std::sqrt((1.0 - c1) / 2.0);
        if (direction == kForwardFFT)
            c2 = -c2;
        c1 = std::sqrt((1.0 + c1) / 2.0);
    }
}

}  // namespace

void ComputeFFT(int16_t direction, int32_t n, double* re, double* im) {
    if (n <= 1)
        return;
    // Only the power-of-two prefix: the permutation and the stages are
    // defined for nothing else.
    const auto size = static_cast<int32_t>(FloorPowerOfTwo(static_cast<uint32_t>(n)));
    BitReverse(size, re, im);
    Butterflies(direction, size, re, im);
    if (direction != kForwardFFT)
        return;
    const auto scale = static_cast<double>(size);
    for (int32_t i = 0; i < size; ++i) {
        re[i] /= scale;
        im[i] /= scale;
    }
}

uint32_t FloorPowerOfTwo(uint32_t n) {
    return n < 2 ? n : std::bit_floor(n);
}
