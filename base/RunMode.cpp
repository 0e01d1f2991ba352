/*
 * Holds the process-wide run mode and flags, and two switches that take their value from the
 * environment when first asked. A setter called before that settles the switch, and the
 * environment is then not read.
 */
#include "base/RunMode.h"
#include "base/BlockFastPath.h"

#include <cstdlib>
#include <cstring>

std::atomic<std::int32_t> RunMode{0};
std::atomic<bool> RunModeOverride{false};
std::atomic<bool> NoWaveTableFiles{false};

namespace {

// -1 until first asked, then 0 or 1.
std::atomic<int> g_perSampleRendering{-1};

}  // namespace

std::atomic<int> g_blockFastPath __attribute__((visibility("hidden"))){-1};

bool UsesPerSampleRendering() {
    int perSample = g_perSampleRendering.load(std::memory_order_relaxed);
    if (perSample < 0) {
        const char* value = std::getenv("TESSARK_PER_SAMPLE_RENDER");
        // Only the exact text "1" turns this on; unset or anything else gives 0.
        perSample = value != nullptr && std::strcmp(value, "1") == 0 ? 1 : 0;
        g_perSampleRendering.store(perSample, std::memory_order_relaxed);
    }
    return perSample != 0;
}

void SetPerSampleRendering(bool perSample) { g_perSampleRendering.store(perSample ? 1 : 0, std::memory_order_relaxed); }

bool UsesBlockFastPath() {
    int on = g_blockFastPath.load(std::memory_order_relaxed);
    if (on < 0) {
        const char* value = std::getenv("TESSARK_BLOCK_FASTPATH");
        // The default is the other way round here: only "0" turns it off.
        on = value != nullptr && std::strcmp(value, "0") == 0 ? 0 : 1;
        g_blockFastPath.store(on, std::memory_order_relaxed);
    }
    return on != 0;
}

void SetBlockFastPath(bool on) { g_blockFastPath.store(on ? 1 : 0, std::memory_order_relaxed); }

bool IsHostedAuthoringMode() {
    const std::int32_t mode = RunMode;
    return mode == 3 || mode == 4;
}

bool IsAuthoringRunMode() {
    // One load serves both comparisons. With two loads, a change from 2 to 1 between them would
    // pass both tests and give true.
    const std::int32_t mode = RunMode;
    return mode != 1 && mode != 2;
}

void ResetRunModeState() {
    RunMode = 0;
    RunModeOverride = false;
    NoWaveTableFiles = false;
    // Back at -1, each switch reads the environment again when next asked.
    g_perSampleRendering = -1;
    g_blockFastPath = -1;
}
