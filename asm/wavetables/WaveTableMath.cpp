/*
 * Fills the sine, sawtooth and triangle tables and checks loaded ones, with one template per job
 * behind the float and double entry points. Sawtooth and triangle are built additively: each level
 * starts from the one below and adds at most one harmonic, read from a finished sine table, so
 * levels must be made in rising order. Scaling comes last, once the peak over all levels is known.
 */
#include "asm/wavetables/WaveTableMath.h"

#include <cmath>

// Built with -ffp-contract=off: the tables must match the cache files of
// every build bit for bit.
namespace WaveTableMath {
namespace {

constexpr double kSineStep = 2.0 * 3.14159265358979323846 / kSinePeriod;

template <typename T>
void ComputeSineOf(T* table) {
    for (int i = 0; i < kSineEntries; i += 2) {
        const double first = static_cast<double>(i) * kSineStep;
        const double second = static_cast<double>(i + 1) * kSineStep;
        table[i] = static_cast<T>(std::sin(first));
        table[i + 1] = static_cast<T>(std::sin(second));
    }
}

template <typename T>
T* Level(T* table, int level) {
    return table + static_cast<std::size_t>(level) * kLevelSamples;
}

// level[k] = level[from] + c * sine harmonic h; tracks the peak magnitude.
template <typename T>
void AddHarmonic(T* table, int to, int from, int harmonic, T c, const T* sine, T& peak) {
    const T* previous = Level(table, from);
    T* current = Level(table, to);
    for (int s = 0; s < kLevelSamples; ++s) {
        // 32 * 2048 samples is one sine period, so harmonic h makes h whole cycles per level. For
        // h = 3 and s = 1000 the product 96000 wraps to entry 30464. The largest product, 32 *
        // 1023 * 2047, still fits an int.
        const int index = (32 * harmonic * s) % kSinePeriod;
        const T product = c * sine[index];
        current[s] = previous[s] + product;
        const T magnitude = std::fabs(current[s]);
        if (!(peak > magnitude))
            peak = magnitude;
    }
}

template <typename T>
void Normalise(T* table, T peak) {
    // One factor serves all levels, so their relative loudness is kept. Multiplying by the
    // reciprocal can round differently from dividing, which would change the tables' bits. Level 0
    // is silent and is skipped.
    const T scale = static_cast<T>(1) / peak;
    T* first = Level(table, 1);
    const std::size_t count = kBandLimitedEntries - kLevelSamples;
    for (std::size_t i = 0; i < count; ++i)
        first[i] = first[i] * scale;
}

template <typename T>
void ClearLevelZero(T* table) {
    for (int s = 0; s < kLevelSamples; ++s)
        table[s] = 0;
}

template <typename T>
bool ComputeSawOf(T* table, const T* sine, const std::atomic<bool>* stop) {
    ClearLevelZero(table);
    T peak = 0;
    for (int k = 1; k < kLevels; ++k) {
        // A stop leaves before Normalise, so the levels made so far are also unscaled.
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return false;
        // Level 3, for example, holds sin x + sin 2x / 2 + sin 3x / 3 before scaling.
        const T c = static_cast<T>(1.0 / static_cast<T>(k));
        AddHarmonic(table, k, k - 1, k, c, sine, peak);
    }
    Normalise(table, peak);
    return true;
}

template <typename T>
bool ComputeTriangleOf(T* table, const T* sine, const std::atomic<bool>* stop) {
    ClearLevelZero(table);
    T peak = 0;
    bool positive = true;
    for (int h = 1; h < kLevels; h += 2) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return false;
        // The sign alternates over the odd harmonics: 1, -9, 25, -49 and so on.
        const std::int32_t product = positive ? h * h : h * -h;
        const T c = static_cast<T>(1.0 / static_cast<T>(product));
        AddHarmonic(table, h, h - 1, h, c, sine, peak);
        // A triangle has no even harmonics, so the even level repeats the odd one below it, and
        // the next pass reads it as its starting level. After h = 1023 there is no level left to
        // fill.
        if (h + 1 < kLevels) {
            const T* source = Level(table, h);
            T* copy = Level(table, h + 1);
            for (int s = 0; s < kLevelSamples; ++s)
                copy[s] = source[s];
        }
        positive = !positive;
    }
    Normalise(table, peak);
    return true;
}

template <typename T>
bool IsPlausible(const T* table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const double value = static_cast<double>(table[i]);
        if (!std::isfinite(value) || std::fabs(value) > kMaxCachedMagnitude)
            return false;
    }
    return true;
}

}  // namespace

void ComputeSine(float* table) { ComputeSineOf(table); }
void ComputeSine(double* table) { ComputeSineOf(table); }
bool ComputeSaw(float* table, const float* sine, const std::atomic<bool>* stop) { return ComputeSawOf(table, sine, stop); }
bool ComputeSaw(double* table, const double* sine, const std::atomic<bool>* stop) { return ComputeSawOf(table, sine, stop); }
bool ComputeTriangle(float* table, const float* sine, const std::atomic<bool>* stop) {
    return ComputeTriangleOf(table, sine, stop);
}
bool ComputeTriangle(double* table, const double* sine, const std::atomic<bool>* stop) {
    return ComputeTriangleOf(table, sine, stop);
}
bool IsPlausibleTable(const float* table, std::size_t count) { return IsPlausible(table, count); }
bool IsPlausibleTable(const double* table, std::size_t count) { return IsPlausible(table, count); }

}  // namespace WaveTableMath
