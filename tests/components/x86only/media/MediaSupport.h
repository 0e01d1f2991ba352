// Shared pieces of the media playback tests: the media that
// tests/data/media/make.sh made at build time, and waiting for libvlc.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "components/x86only/media/VlcLibrary.h"
#include "engine/SyncEvent.h"
#include "platform/win/Diagnostics.h"

inline std::filesystem::path MediaFolder() {
    const char* folder = std::getenv("TESSARK_MEDIA_DIR");
    return folder ? folder : ".";
}

// Drains the posted events until the condition holds; false after the bound.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        DispatchSyncEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline int MessageBoxCount(const DiagnosticsCapture& capture) {
    int count = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        count += record.kind == DiagnosticsRecord::Kind::MessageBox;
    return count;
}

// libvlc unloads its modules with its last instance, and the leak checker
// then cannot name the module of what they keep to the end. One instance
// kept for the process keeps them loaded, so that the suppressions of
// lsan-libvlc.txt find them.
inline void KeepVlcModulesLoaded() {
    static libvlc_instance_t* const kept = [] {
        const VlcApi* api = GetVlcApi();
        return api != nullptr ? NewVlcInstance(*api) : nullptr;
    }();
    (void)kept;
}

// The frequency of the strongest DFT bin between 100 Hz and 2 kHz, over a
// Hann window (each bin by the Goertzel recurrence).
inline double PeakFrequency(const std::vector<float>& samples, double rate) {
    const size_t count = samples.size();
    const double pi = std::acos(-1.0);
    std::vector<double> windowed(count);
    for (size_t i = 0; i < count; ++i)
        windowed[i] = samples[i] * (0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(count)));
    const int first = static_cast<int>(100 * count / rate), last = static_cast<int>(2000 * count / rate);
    int best = first;
    double bestPower = -1;
    for (int bin = first; bin <= last; ++bin) {
        const double coefficient = 2 * std::cos(2 * pi * bin / static_cast<double>(count));
        double s1 = 0, s2 = 0;
        for (double x : windowed) {
            const double s0 = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = bin;
        }
    }
    return best * rate / static_cast<double>(count);
}
