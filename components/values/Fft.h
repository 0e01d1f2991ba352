// The radix-2 fast Fourier transform that the spectrum components and the
// wave-table builders share, and the length it works on.
#pragma once

#include <cstdint>

// The direction argument of ComputeFFT that selects the forward transform;
// every other value (callers pass kInverseFFT) selects the inverse.
inline constexpr int16_t kForwardFFT = 1;
inline constexpr int16_t kInverseFFT = -1;

// Transforms n complex values in place: re[t] + i·im[t], t = 0 … n − 1.
//   forward: X[k] = (1/n) Σ x[t] e^(−2πi·k·t/n)   (the 1/n is applied here)
//   inverse: x[t] = Σ X[k] e^(+2πi·k·t/n)         (no scaling)
// so an inverse after a forward gives the input back.
//
// n is meant to be a power of two. For n ≤ 1 nothing happens. For any other
// n only the first FloorPowerOfTwo(n) values are transformed (with that
// length's scaling) and the rest are left as they are, so re and im are
// never read or written at n or beyond.
//
// Plain double arithmetic in a fixed order (twiddles by recurrence, no
// tables); allocates nothing, takes no lock, safe on the audio thread.
void ComputeFFT(int16_t direction, int32_t n, double* re, double* im);

// n for 0 and 1; otherwise the largest power of two not above n (2^31 for
// every n from 2^31 up).
uint32_t FloorPowerOfTwo(uint32_t n);
