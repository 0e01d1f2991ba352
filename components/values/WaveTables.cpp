/*
 * Builds band-limited copies of waves in two independent ways. For mip-maps, BuildMipmapLevel
 * copies the source into a level, then either low-passes the whole level or clears a band of bins
 * wave by wave. For wave tables, BuildWaveTable transforms one cycle once and makes each level by
 * an inverse transform of the bins its limit keeps. Limits must be clamped for the same cycle
 * length that BuildWaveTable derives from the wave.
 */
#include "components/values/WaveTables.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "components/values/Fft.h"
#include "platform/crt/Arithmetic.h"

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr float kHalfSampleRate = 22050.0f;
constexpr int32_t kWaveTablesMostStages = 5;

}  // namespace

// ---------------------------------------------------------------------------
// Mip-maps

int32_t MipmapLevelCount(int32_t waveLength, float levelsPerOctave) {
    // A wave of 3000 floats gives log2(1500), about 10.55 octaves; at 2 levels per octave that is
    // 21.1, so 21 levels. For power-of-two lengths the result lies at or beside a whole number, so
    // changing the precision can change the count.
    const float perWave = kSampleRate / static_cast<float>(waveLength);
    const float octaves = std::log10(kHalfSampleRate / perWave) / std::log10(2.0f);
    return FloatToInt32(octaves * levelsPerOctave);
}

int64_t MipmapTransformLength(int32_t waveLength) {
    // 3000 gives 11.55, rounded up to 12, so 4096 points.
    const double exponent = std::ceil(std::log10(static_cast<double>(waveLength)) / std::log10(2.0));
    return static_cast<int64_t>(std::pow(2.0, exponent));
}

MipmapBand MipmapClearedBand(int32_t level, float ratio, int32_t waveLength) {
    // With ratio 1 and 2048 floats, level 1 has exponent 2 and keeps 1536 here, so end is 1535 and
    // first is (2048 - 1535 + 1) / 2 = 257. Higher levels start lower and end higher.
    const float exponent = static_cast<float>(level) * ratio + 1.0f;
    const float kept = (1.0f - 1.0f / std::pow(2.0f, exponent)) * static_cast<float>(waveLength);
    MipmapBand band;
    band.end = WrappingSub(FloatToInt32(kept), 1);
    band.first = SafeDivide(WrappingAdd(WrappingSub(waveLength, band.end), 1), 2);
    return band;
}

double MipmapFilterCoefficient(float cutoff, int32_t level, float ratio) {
    // A cutoff of 10000 at level 2 with ratio 0.5 becomes 5000, giving a coefficient of about
    // 0.51.
    const float levelCutoff = cutoff / std::pow(2.0f, static_cast<float>(level) * ratio);
    return 1.0 - std::exp(-6.28318 * static_cast<double>(levelCutoff) / 44100.0);
}

void FilterMipmapLevel(std::span<float> samples, double coefficient, int32_t stages) {
    // The clamp keeps s inside the two state arrays; 0 stages leave the samples unchanged.
    stages = std::clamp(stages, 0, kWaveTablesMostStages);
    if (stages == 0)
        return;
    std::array<double, kWaveTablesMostStages> first{};
    std::array<double, kWaveTablesMostStages> second{};
    for (float& sample : samples) {
        double x = sample;
        // Each pole feeds the next. With one stage and coefficient 0.5, the samples 1, 0 become
        // 0.25, 0.25.
        for (int32_t s = 0; s < stages; ++s) {
            first[s] = first[s] + (x - first[s]) * coefficient;
            x = first[s];
            second[s] = second[s] + (x - second[s]) * coefficient;
            x = second[s];
        }
        sample = static_cast<float>(x);
    }
}

void ClearWaveBand(std::span<float> wave, MipmapBand band, std::span<double> re, std::span<double> im) {
    // The scratch still holds the previous wave, so both parts are zeroed first; this also
    // supplies the padding. re must be at least as long as the wave.
    std::fill(re.begin(), re.end(), 0.0);
    std::fill(im.begin(), im.end(), 0.0);
    std::copy(wave.begin(), wave.end(), re.begin());
    const auto n = static_cast<int32_t>(re.size());
    ComputeFFT(kForwardFFT, n, re.data(), im.data());
    // std::fill needs a range that does not run backwards, so an empty or reversed band is
    // skipped.
    if (band.first < band.end) {
        std::fill(re.begin() + band.first, re.begin() + band.end, 0.0);
        std::fill(im.begin() + band.first, im.begin() + band.end, 0.0);
    }
    ComputeFFT(kInverseFFT, n, re.data(), im.data());
    for (size_t t = 0; t < wave.size(); ++t)
        wave[t] = static_cast<float>(re[t]);
}

void BuildMipmapLevel(std::span<const float> source, std::span<float> level, int32_t levelIndex,
                      const MipmapSettings& settings, std::span<double> re, std::span<double> im) {
    // The source must hold at least as many floats as the level.
    std::copy(source.begin(), source.begin() + static_cast<ptrdiff_t>(level.size()), level.begin());
    const float ratio = 1.0f / settings.levelsPerOctave;
    if (!settings.spectral) {
        FilterMipmapLevel(level, MipmapFilterCoefficient(settings.cutoff, levelIndex, ratio), settings.stages);
        return;
    }
    const MipmapBand band = MipmapClearedBand(levelIndex, ratio, settings.waveLength);
    const auto length = static_cast<size_t>(settings.waveLength);
    // A wave length of 0 would never advance start. An incomplete last wave keeps the copied
    // source.
    for (size_t start = 0; start + length <= level.size(); start += length)
        ClearWaveBand(level.subspan(start, length), band, re, im);
}

// ---------------------------------------------------------------------------
// Wave tables

int32_t WaveTableCycleLength(int64_t samples) {
    if (samples < 2)
        return 0;
    // 3000 samples give 2048; 100000 are first cut to 16384, which also makes the narrowing fit.
    return static_cast<int32_t>(FloorPowerOfTwo(static_cast<uint32_t>(std::min<int64_t>(samples, kLongestWaveTableCycle))));
}

std::vector<int32_t> WaveTableLimits(std::span<const int32_t> limits, int32_t cycleLength) {
    const int32_t half = cycleLength / 2;
    std::vector<int32_t> result;
    if (limits.empty()) {
        for (int32_t j = 0; j < half; ++j)
            result.push_back(j);
        return result;
    }
    result.reserve(limits.size());
    // For a cycle of 8, the list -1, 3, 9 becomes 0, 3, 4; an empty list gives 0, 1, 2, 3.
    for (const int32_t limit : limits)
        result.push_back(std::clamp(limit, 0, half));
    return result;
}

WaveTableSpectrum::WaveTableSpectrum(std::span<const float> wave, int32_t cycleLength)
    : m_length(cycleLength),
      m_re(wave.begin(), wave.begin() + cycleLength),
      m_im(static_cast<size_t>(cycleLength), 0.0),
      m_levelRe(static_cast<size_t>(cycleLength)),
      m_levelIm(static_cast<size_t>(cycleLength)),
      m_level(static_cast<size_t>(cycleLength)) {
    // Transformed in place once; Level only reads m_re and m_im, so levels can be asked for in any
    // order.
    ComputeFFT(kForwardFFT, m_length, m_re.data(), m_im.data());
}

std::span<const float> WaveTableSpectrum::Level(int32_t limit, bool keepConstant) {
    std::fill(m_levelRe.begin(), m_levelRe.end(), 0.0);
    std::fill(m_levelIm.begin(), m_levelIm.end(), 0.0);
    const auto keep = [this](int32_t first, int32_t end) {
        for (int32_t bin = first; bin < end; ++bin) {
            m_levelRe[static_cast<size_t>(bin)] = m_re[static_cast<size_t>(bin)];
            m_levelIm[static_cast<size_t>(bin)] = m_im[static_cast<size_t>(bin)];
        }
    };
    // Harmonics of a real wave sit in mirrored bins, and both are needed. For length 8 and limit 3
    // these are bins 1 to 3 and 5 to 7. At limit 4 bin 4 is in both ranges, but it is assigned,
    // not added, so it counts once.
    keep(keepConstant ? 0 : 1, limit + 1);
    if (limit > 0)
        keep(m_length - limit, m_length);
    ComputeFFT(kInverseFFT, m_length, m_levelRe.data(), m_levelIm.data());
    for (size_t t = 0; t < m_level.size(); ++t)
        m_level[t] = static_cast<float>(m_levelRe[t]);
    return m_level;
}

void BuildWaveTable(std::span<const float> wave, std::span<const int32_t> limits, bool keepConstant,
                    std::span<float> table) {
    const int32_t length = WaveTableCycleLength(static_cast<int64_t>(wave.size()));
    if (length == 0)
        return;
    WaveTableSpectrum spectrum(wave, length);
    for (size_t j = 0; j < limits.size(); ++j) {
        const std::span<const float> level = spectrum.Level(limits[j], keepConstant);
        // Copied at once, because the next Level call overwrites the view. With a cycle of 2048,
        // level 3 starts at float 6144.
        std::copy(level.begin(), level.end(), table.begin() + static_cast<ptrdiff_t>(j * level.size()));
    }
}
