#pragma once
// rand/srand of the Windows C runtime: 15-bit results, state per thread.

#include <cstdint>

constexpr int kCrtRandMax = 0x7FFF;

void CrtSrand(std::uint32_t seed);
int CrtRand();
