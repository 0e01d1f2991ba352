#include "engine/PlaybackInfo.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/Synth.h"

namespace {

bool ValidKind(int kind) { return kind >= 0 && kind < PlaybackInfo::kKindCount; }

// A true flag is all ones, so stream code can use the float as a mask.
double FlagAsDouble(bool flag) {
    if (!flag) return 0.0;
    const uint64_t bits = ~uint64_t{0};
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float FlagAsFloat(bool flag) {
    if (!flag) return 0.0f;
    const uint32_t bits = ~uint32_t{0};
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

// While a positive position and step keep every sum inside one binade, each
// sum rounds to a multiple of the same ulp and, barring a tie of half an ulp
// (which rounds to even and so alternates), by the same amount as the first:
// such a run of additions is one exact product. The addition that crosses
// into the next binade is made as it is; anything else adds sample by sample.
double PlaybackInfo::SteppedPosition(double position, double step, int32_t samples, SteppedRun* run) {
    while (samples > 0) {
        if (!(position >= 0x1p-1000 && position < 0x1p1000) || !(step > 0.0)) {
            if (position != 0.0 || !(step > 0.0)) break;
            position += step;
            --samples;
            continue;
        }
        const double bottom = std::bit_cast<double>(std::bit_cast<uint64_t>(position) & 0xFFF0000000000000u);
        const double top = bottom * 2.0;
        const double first = position + step;
        if (!(first < top)) {
            position = first;
            --samples;
            continue;
        }
        // Exact, as both lie in the binade; so is the step's distance from it.
        const double rounded = first - position;
        const double halfUlp = bottom * 0x1p-53;
        if (step - rounded == halfUlp || rounded - step == halfUlp) break;
        // A product that ends below top is exact: a multiple of the ulp under 2^53 of them.
        const double last = position + static_cast<double>(samples) * rounded;
        if (last < top) {
            // The rounding of step to the binade's ulp is the same from any
            // position in it (no tie): the run holds for all of them.
            if (run != nullptr) *run = SteppedRun{step, bottom, top, rounded};
            return last;
        }
        const auto fits = static_cast<int32_t>(std::min((top - position) / rounded, static_cast<double>(samples)));
        int32_t run = std::max(fits, 1);
        while (run > 1 && !(position + static_cast<double>(run) * rounded < top)) --run;
        position += static_cast<double>(run) * rounded;
        samples -= run;
    }
    // Sixteen a round: the chain of additions is the cost, not the loop.
    for (; samples >= 16; samples -= 16) {
        for (int i = 0; i < 16; ++i) position += step;
    }
    for (; samples > 0; --samples) position += step;
    return position;
}

PlaybackInfo::PlaybackInfo() {
    SetNumber(kTempo, 120.0);
    SetNumber(kTimeSigNumerator, 4.0);
    SetNumber(kTimeSigDenominator, 4.0);
    m_changed.fill(0);
}

void PlaybackInfo::SetNumber(int kind, double value) {
    // Any difference counts, a NaN included.
    if (!(value == m_values[kind])) m_changed[kind] = 1;
    m_values[kind] = value;
    m_floats[kind] = static_cast<float>(value);
}

void PlaybackInfo::SetFlag(int kind, bool flag) {
    if (flag != IsTrue(kind)) m_changed[kind] = 1;
    m_values[kind] = FlagAsDouble(flag);
    m_floats[kind] = FlagAsFloat(flag);
}

void PlaybackInfo::AddListener(int kind, IPlaybackInfoListener* listener) {
    if (!ValidKind(kind) || listener == nullptr) return;
    std::vector<IPlaybackInfoListener*>& listeners = m_listeners[kind];
    if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end()) return;
    listeners.push_back(listener);
    m_listenerCount.fetch_add(1, std::memory_order_relaxed);
}

void PlaybackInfo::RemoveListener(int kind, IPlaybackInfoListener* listener) {
    if (!ValidKind(kind)) return;
    std::vector<IPlaybackInfoListener*>& listeners = m_listeners[kind];
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end()) return;
    listeners.erase(found);
    m_listenerCount.fetch_sub(1, std::memory_order_relaxed);
}

void PlaybackInfo::NotifyListeners() {
    bool haveId = false;
    uint32_t eventId = 0;
    for (int kind = 0; kind < kKindCount; ++kind) {
        if (m_changed[kind] == 0) continue;
        m_changed[kind] = 0;
        for (IPlaybackInfoListener* listener : m_listeners[kind]) {
            if (!haveId) {
                CSynth* engine = listener->GetPlaybackEngine();
                if (engine == nullptr) continue;
                eventId = ++engine->m_triggerId;
                haveId = true;
            }
            listener->OnPlaybackInfo(kind, eventId);
        }
    }
}

void AddPlaybackInfoListener(int kind, IPlaybackInfoListener* listener) {
    if (listener == nullptr || listener->GetPlaybackEngine() == nullptr) return;
    listener->GetPlaybackEngine()->GetPlaybackInfo().AddListener(kind, listener);
}

void RemovePlaybackInfoListener(int kind, IPlaybackInfoListener* listener) {
    if (listener == nullptr || listener->GetPlaybackEngine() == nullptr) return;
    listener->GetPlaybackEngine()->GetPlaybackInfo().RemoveListener(kind, listener);
}
