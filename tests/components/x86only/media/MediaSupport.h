// Shared pieces of the media playback tests: the media that
// tests/data/media/make.sh made at build time, and waiting for libvlc.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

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
