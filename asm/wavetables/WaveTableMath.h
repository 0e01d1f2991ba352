#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The computations behind the wave tables, free of files and threads so that
// the cache-file tool and the tests use exactly the same arithmetic.
namespace WaveTableMath {

constexpr int kSinePeriod = 65536;
constexpr int kSineEntries = 2 * kSinePeriod;
constexpr int kCosineStart = kSinePeriod / 4;
constexpr int kLevels = 1024;
constexpr int kLevelSamples = 2048;
constexpr std::size_t kBandLimitedEntries = std::size_t{kLevels} * kLevelSamples;

// Sine over two periods, computed in double (rounded to float for float).
void ComputeSine(float* table);
void ComputeSine(double* table);

// Band-limited levels in the table's own precision. stop, when given, is
// polled once per level; a stopped computation returns false and leaves the
// table incomplete.
bool ComputeSaw(float* table, const float* sine, const std::atomic<bool>* stop = nullptr);
bool ComputeSaw(double* table, const double* sine, const std::atomic<bool>* stop = nullptr);
bool ComputeTriangle(float* table, const float* sine, const std::atomic<bool>* stop = nullptr);
bool ComputeTriangle(double* table, const double* sine, const std::atomic<bool>* stop = nullptr);

// A cache file's contents are accepted only when every value is finite and
// no larger than this in magnitude.
constexpr double kMaxCachedMagnitude = 1.001;
bool IsPlausibleTable(const float* table, std::size_t count);
bool IsPlausibleTable(const double* table, std::size_t count);

}  // namespace WaveTableMath
