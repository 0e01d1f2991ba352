/*
 * Fills one process-wide table of device library entry points on the first bind that succeeds and
 * hands out its address; an acquire/release flag lets later callers skip the lock, and a failed
 * bind leaves the flag false so the next call tries again.
 */
#include "components/hardware/phidgets/PhidgetsApi.h"

#include <atomic>
#include <mutex>

#include "platform/dynlib/DeviceLibraries.h"

namespace {

PhidgetsApi g_api;
std::atomic<bool> g_filled{false};
std::mutex g_fillLock;

}  // namespace

const PhidgetsApi* BindPhidgets() {
    if (!EnsurePhidgetsDll(true, true))
        return nullptr;
    if (g_filled.load(std::memory_order_acquire))
        return &g_api;
    std::lock_guard lock(g_fillLock);
    if (!g_filled.load(std::memory_order_relaxed)) {
        OptionalLibrary& library = GetDeviceLibrary(DeviceLibrary::Phidgets);
        constexpr size_t kCount = sizeof(kPhidgetsCallNames) / sizeof(kPhidgetsCallNames[0]);
        static_assert(sizeof(PhidgetsApi) == kCount * sizeof(void*));
        if (library.GetEntryPointNames().size() != kCount)
            return nullptr;
        // Loaded files are never closed, so the table stays valid once filled.
        void** slots = reinterpret_cast<void**>(&g_api);
        for (size_t i = 0; i < kCount; ++i)
            slots[i] = library.GetEntryPoint(i);
        // Stored after the loop because a thread that reads true here may call through the slots
        // at once, without taking the lock.
        g_filled.store(true, std::memory_order_release);
    }
    return &g_api;
}

const PhidgetsApi* BoundPhidgets() { return g_filled.load(std::memory_order_acquire) ? &g_api : nullptr; }
