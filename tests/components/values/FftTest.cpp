// The radix-2 transform and the length it works on.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "components/values/Fft.h"

namespace {

using Doubles = std::vector<double>;

// Zero has no power of two below it and answers 0, while an exact power answers itself. The rows
// from 0x7FFFFFFF up test the top of the unsigned range: 0xFFFFFFFF must give 0x80000000, so a
// search that doubles past bit 31 would wrap to 0 and fail.
TEST(FloorPowerOfTwo, LargestPowerOfTwoNotAbove) {
    struct Case {
        uint32_t n;
        uint32_t expected;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {7, 4}, {1000, 512}, {1024, 1024}, {0x80000000u, 0x80000000u}, {0xFFFFFFFFu, 0x80000000u}, {0x7FFFFFFFu, 0x40000000u}};
    for (const Case& c : cases)
        EXPECT_EQ(FloorPowerOfTwo(c.n), c.expected) << c.n;
}

// The expected values fix the convention: the forward transform divides by n and the inverse does
// not. An impulse at 0 over four points therefore gives 0.25 in every bin, and a single value
// comes back unchanged in both directions.
TEST(ComputeFFT, KnownTransforms) {
    struct Case {
        const char* name;
        int16_t direction;
        Doubles re, im;
        Doubles expectedRe, expectedIm;
    };
    // The cosine and sine of 45 degrees, about 0.7071, times the forward scale of 1/8: about
    // 0.0884.
    const double r = std::sqrt(0.5) / 8.0;
    const Case cases[] = {
        {"one value forward", kForwardFFT, {3.5}, {-2}, {3.5}, {-2}},
        {"one value inverse", kInverseFFT, {3.5}, {-2}, {3.5}, {-2}},
        {"impulse at 0", kForwardFFT, {1, 0, 0, 0}, {0, 0, 0, 0}, {0.25, 0.25, 0.25, 0.25}, {0, 0, 0, 0}},
        {"impulse at 1", kForwardFFT, {0, 1, 0, 0}, {0, 0, 0, 0}, {0.25, 0, -0.25, 0}, {0, -0.25, 0, 0.25}},
        {"constant", kForwardFFT, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}},
        // (1/8) e^(-2πi·k/8)
        {"impulse at 1 of 8",
         kForwardFFT,
         {0, 1, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0.125, r, 0, -r, -0.125, -r, 0, r},
         {0, -r, -0.125, -r, 0, r, 0.125, r}},
        // Inverse: no scaling, e^(+2πi·k·t/n).
        {"inverse of a bin", kInverseFFT, {0, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, -1, 0}, {0, 1, 0, -1}},
        {"any direction but 1 is inverse", 0, {0, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, -1, 0}, {0, 1, 0, -1}},
    };
    // Taken by value because the transform overwrites its input arrays, and the cases are const.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        ComputeFFT(c.direction, static_cast<int32_t>(c.re.size()), c.re.data(), c.im.data());
        for (size_t k = 0; k < c.re.size(); ++k) {
            EXPECT_NEAR(c.re[k], c.expectedRe[k], 1e-14) << k;
            EXPECT_NEAR(c.im[k], c.expectedIm[k], 1e-14) << k;
        }
    }
}

// The twiddle recurrence loses some precision on long transforms (see
// tests/oracles/spectra.py for the bounds against numpy).
TEST(ComputeFFT, InverseAfterForwardGivesTheInputBack) {
    // The forward scale of 1/n and the unscaled inverse cancel, so the result compares with the
    // input without a factor.
    for (const int32_t n : {2, 16, 1024}) {
        Doubles re(static_cast<size_t>(n));
        Doubles im(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            // Neither frequency completes whole periods in n, and the ramp adds to the spread, so
            // many bins carry a value and an error in one of them shows.
            re[static_cast<size_t>(i)] = std::sin(0.37 * i) + 0.1 * i;
            im[static_cast<size_t>(i)] = std::cos(1.3 * i);
        }
        const Doubles originalRe = re;
        const Doubles originalIm = im;
        ComputeFFT(kForwardFFT, n, re.data(), im.data());
        ComputeFFT(kInverseFFT, n, re.data(), im.data());
        for (size_t i = 0; i < re.size(); ++i) {
            EXPECT_NEAR(re[i], originalRe[i], 1e-9);
            EXPECT_NEAR(im[i], originalIm[i], 1e-9);
        }
    }
}

// Any other length transforms its largest power-of-two prefix and leaves the
// rest; the arrays are exactly n long, so ASan sees any access beyond them.
TEST(ComputeFFT, OtherLengthsTransformThePowerOfTwoPrefix) {
    // The length passed and the allocated size are separate so that -5 and 0 still have four
    // values that must stay as they were. Length 1 has prefix 0 because transforming one value
    // changes nothing.
    struct Case {
        int32_t n;
        size_t size;
        int32_t prefix;
    };
    const Case cases[] = {{6, 6, 4}, {1000, 1000, 512}, {3, 3, 2}, {-5, 4, 0}, {0, 4, 0}, {1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Doubles re(c.size);
        Doubles im(c.size);
        for (size_t i = 0; i < c.size; ++i) {
            // The real part is at least 1 everywhere, so clearing the tail would be noticed.
            re[i] = 1.0 + static_cast<double>(i % 7);
            im[i] = -0.5 * static_cast<double>(i % 3);
        }
        Doubles expectedRe = re;
        Doubles expectedIm = im;
        // The reference is the same transform on a copy with the prefix as its length. For n = 6
        // it changes elements 0 to 3 and leaves 4 and 5 as input.
        if (c.prefix > 0)
            ComputeFFT(kForwardFFT, c.prefix, expectedRe.data(), expectedIm.data());
        ComputeFFT(kForwardFFT, c.n, re.data(), im.data());
        // Exact comparison is possible because both sides run the same arithmetic on the same
        // values.
        EXPECT_EQ(re, expectedRe);
        EXPECT_EQ(im, expectedIm);
    }
}

}  // namespace
