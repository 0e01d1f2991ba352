// The band limiting behind the wave-table components: the mip-map levels of
// the wave-table builder (low-pass filtered or with spectrum bins cleared) and
// the harmonic-limited levels of the wave-table maker. Free of pins: the
// components pull, call and answer. The sample rate is the fixed 44100 Hz.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// ---------------------------------------------------------------------------
// Mip-maps: levels of a block of single-cycle waves, one per step of
// 1 / levelsPerOctave octaves.

struct MipmapSettings {
    // Floats per wave (o), at least 1.
    int32_t waveLength = 0;
    float cutoff = 0.0f;
    float levelsPerOctave = 0.0f;
    // 0 … 5.
    int32_t stages = 0;
    bool spectral = false;
};

// The base-2 logarithm of half the wave length times the levels per octave,
// truncated, every step in single precision. 0 or below (or the most
// negative integer, for NaN and out-of-range products) means no level.
int32_t MipmapLevelCount(int32_t waveLength, float levelsPerOctave);

// The smallest power of two not below the wave length, as the double
// logarithm gives it: the transform length of the spectral levels.
int64_t MipmapTransformLength(int32_t waveLength);

// Bins first … end − 1 that level j clears in the spectral mode (none when
// first ≥ end).
struct MipmapBand {
    int32_t first = 0;
    int32_t end = 0;
};
MipmapBand MipmapClearedBand(int32_t level, float ratio, int32_t waveLength);

// The one-pole coefficient of level j: its cut-off is cutoff / 2^(j × ratio).
double MipmapFilterCoefficient(float cutoff, int32_t level, float ratio);

// Runs the stages (two one-pole low-passes each) over the samples in order,
// from a zero state that carries from one wave to the next.
void FilterMipmapLevel(std::span<float> samples, double coefficient, int32_t stages);

// Transforms one wave, zero-padded to re.size() (= im.size()) points, clears
// the band and transforms back; the first wave.size() values replace it.
void ClearWaveBand(std::span<float> wave, MipmapBand band, std::span<double> re, std::span<double> im);

// Fills level j (waves × o floats, the source copied in first) as the
// settings say. re and im are the scratch of the spectral mode, each
// MipmapTransformLength floats long; unused otherwise.
void BuildMipmapLevel(std::span<const float> source, std::span<float> level, int32_t levelIndex,
                      const MipmapSettings& settings, std::span<double> re, std::span<double> im);

// ---------------------------------------------------------------------------
// Wave tables: levels of one cycle, each keeping the harmonics up to its
// limit.

inline constexpr int32_t kLongestWaveTableCycle = 16384;

// The cycle length the table is made of: the largest power of two not above
// min(samples, 16384); 0 below two samples.
int32_t WaveTableCycleLength(int64_t samples);

// The harmonic limit of each level: the list's entries clamped to 0 … N / 2,
// or 0 … N / 2 − 1 without a list.
std::vector<int32_t> WaveTableLimits(std::span<const int32_t> limits, int32_t cycleLength);

// The spectrum of one cycle (its first N samples, forward transform with the
// 1/N scale), from which each level is made by an inverse transform of the
// bins it keeps.
class WaveTableSpectrum {
public:
    WaveTableSpectrum(std::span<const float> wave, int32_t cycleLength);

    // The cycle with harmonics 1 … limit (limit in 0 … N / 2), and the
    // constant part when it is kept; valid until the next call.
    std::span<const float> Level(int32_t limit, bool keepConstant);

private:
    int32_t m_length;
    std::vector<double> m_re;
    std::vector<double> m_im;
    std::vector<double> m_levelRe;
    std::vector<double> m_levelIm;
    std::vector<float> m_level;
};

// Writes every level into table (limits.size() × N floats, level-major) from
// the first N samples of the wave.
void BuildWaveTable(std::span<const float> wave, std::span<const int32_t> limits, bool keepConstant,
                    std::span<float> table);
