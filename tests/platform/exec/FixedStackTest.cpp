// Work run on a fixed stack: where it runs, what comes back, and what a call
// from inside the work gets.
#include "platform/exec/FixedStack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kStack = 1 << 20;

std::uintptr_t FrameAddress() {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// Frames of `depth` times 1 KiB, so the high water grows with the depth.
__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return depth == 0 ? frame[0] : Recurse(depth - 1) + frame[0];
}

TEST(FixedStack, WorkRunsOffTheCallersStack) {
    const std::uintptr_t caller = FrameAddress();
    std::uintptr_t outer = 0;
    std::uintptr_t inner = 0;
    RunOnFixedStack(kStack, [&] {
        outer = FrameAddress();
        RunOnFixedStack(kStack, [&] { inner = FrameAddress(); });
    });
    const auto distance = [](std::uintptr_t a, std::uintptr_t b) { return a > b ? a - b : b - a; };
    EXPECT_GT(distance(outer, caller), kStack / 2);
    // A call from inside the work gets a stack of its own, not the top of the busy one.
    EXPECT_GT(distance(inner, outer), kStack / 2);
}

TEST(FixedStack, ExceptionsAndHighWater) {
    std::thread([] {
        EXPECT_EQ(FixedStackHighWater(kStack), 0u);
        EXPECT_THROW(RunOnFixedStack(kStack, [] { throw std::runtime_error("from the work"); }), std::runtime_error);
        // The stack is whole again after the throw.
        int result = -1;
        RunOnFixedStack(kStack, [&] { result = Recurse(100); });
        EXPECT_EQ(result, 5050);
        const std::size_t used = FixedStackHighWater(kStack);
        EXPECT_GT(used, 100u * 1024u);
        EXPECT_LT(used, kStack);
    }).join();
}

}  // namespace
