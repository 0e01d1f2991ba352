#include "engine/PlaybackInfo.h"

#include <algorithm>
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
