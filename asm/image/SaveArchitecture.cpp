/*
 * Keeps the save architecture in one process-wide atomic that starts at the build's default;
 * relaxed order keeps the value whole but orders no other memory.
 */
#include "asm/image/SaveArchitecture.h"

#include <atomic>

namespace {

std::atomic<CAsmMem::Architecture> g_saveArchitecture{
    static_cast<CAsmMem::Architecture>(kBuildNames.defaultSaveArchitecture)};

}  // namespace

CAsmMem::Architecture GetSaveArchitecture() {
    return g_saveArchitecture.load(std::memory_order_relaxed);
}

void SetSaveArchitecture(CAsmMem::Architecture architecture) {
    g_saveArchitecture.store(architecture, std::memory_order_relaxed);
}
