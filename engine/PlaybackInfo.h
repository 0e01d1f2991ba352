// The host's playback values of one engine, each a double and a float copy
// that generated stream code reads by address.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class CSynth;

class IPlaybackInfoListener {
public:
    explicit IPlaybackInfoListener(CSynth* engine) : m_playbackEngine(engine) {}
    virtual ~IPlaybackInfoListener() = default;
    virtual void OnPlaybackInfo(int kind, uint32_t eventId) = 0;
    CSynth* GetPlaybackEngine() const { return m_playbackEngine; }

private:
    CSynth* m_playbackEngine;
};

class PlaybackInfo {
public:
    enum Kind {
        kTempo = 0,
        kReserved = 1,
        kPpqPosition = 2,
        kBarStartPosition = 3,
        kTimeSigNumerator = 4,
        kTimeSigDenominator = 5,
        kOffline = 6,
        kPlaying = 7,
        kKindCount = 8
    };

    PlaybackInfo();

    void SetHostTempo(double value) { SetNumber(kTempo, value); }
    void SetHostPpqPosition(double value) { SetNumber(kPpqPosition, value); }
    void SetHostBarStartPosition(double value) { SetNumber(kBarStartPosition, value); }
    void SetHostTimeSigNumerator(double value) { SetNumber(kTimeSigNumerator, value); }
    void SetHostTimeSigDenominator(double value) { SetNumber(kTimeSigDenominator, value); }
    void SetHostOffline(bool flag) { SetFlag(kOffline, flag); }
    void SetHostPlaying(bool flag) { SetFlag(kPlaying, flag); }
    // Once per rendered sample while the transport plays; inline for the render loop.
    void AdvanceStreamClock(double step) {
        m_values[kPpqPosition] += step;
        m_floats[kPpqPosition] = static_cast<float>(m_values[kPpqPosition]);
        if (step != 0.0) m_changed[kPpqPosition] = 1;
    }
    // The steps of `samples` samples at once, ending on the bits that
    // per-sample steps give (SteppedPosition).
    // The binade and step of the last product are kept: a span in the same
    // binade with the same step is that product again without the checks.
    void AdvanceStreamClock(double step, int32_t samples) {
        if (samples <= 0) return;
        double position = m_values[kPpqPosition];
        const double last = position + static_cast<double>(samples) * m_run.rounded;
        if (step == m_run.step && position >= m_run.bottom && last < m_run.top)
            position = last;
        else
            position = SteppedPosition(position, step, samples, &m_run);
        m_values[kPpqPosition] = position;
        m_floats[kPpqPosition] = static_cast<float>(position);
        if (step != 0.0) m_changed[kPpqPosition] = 1;
    }
    // A run of additions that one product stands for: a step, the binade
    // [bottom, top) and the multiple of its ulp that each addition adds.
    // Empty (top 0) until a product was made.
    struct SteppedRun {
        double step = 0.0;
        double bottom = 0.0;
        double top = 0.0;
        double rounded = 0.0;
    };
    // Where `samples` additions of step take position, bit for bit. When the
    // last run of them was one product, `run` (if given) is set to it: any
    // position p in [bottom, top) with p + samples × rounded below top is
    // that many additions of the same step from p.
    static double SteppedPosition(double position, double step, int32_t samples, SteppedRun* run = nullptr);

    double GetValue(int kind) const { return m_values[kind]; }
    // Stable for the record's lifetime.
    const float* GetFloatAddress(int kind) const { return &m_floats[kind]; }
    const double* GetDoubleAddress(int kind) const { return &m_values[kind]; }
    bool IsTrue(int kind) const { return m_values[kind] != 0.0; }
    bool IsChanged(int kind) const { return m_changed[kind] != 0; }

    void AddListener(int kind, IPlaybackInfoListener* listener);
    void RemoveListener(int kind, IPlaybackInfoListener* listener);
    // From any thread, without a lock.
    bool HasListeners() const { return m_listenerCount.load(std::memory_order_relaxed) != 0; }
    // One event id per pass, from the engine of the first listener told.
    void NotifyListeners();

private:
    void SetNumber(int kind, double value);
    void SetFlag(int kind, bool flag);

    std::array<double, kKindCount> m_values{};
    std::array<float, kKindCount> m_floats{};
    std::array<uint8_t, kKindCount> m_changed{};
    SteppedRun m_run;
    std::array<std::vector<IPlaybackInfoListener*>, kKindCount> m_listeners;
    std::atomic<int> m_listenerCount{0};
};

// Act on the listener's engine; nothing without one or for a kind outside 0..7.
void AddPlaybackInfoListener(int kind, IPlaybackInfoListener* listener);
void RemovePlaybackInfoListener(int kind, IPlaybackInfoListener* listener);
