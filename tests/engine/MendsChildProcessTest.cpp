// Waiting for a child process on the GUI thread keeps its run loop turning
// when asked to: timers fire and posted work runs during the wait.
#include <gtest/gtest.h>

#include <atomic>

#include "base/ChildProcessRunner.h"
#include "platform/win/RunLoop.h"

namespace {

TEST(ChildProcessMends, AWaitOnTheGuiThreadPumpsTheRunLoopWhenAsked) {
    struct Case {
        const char* name;
        bool pump;
        bool turns;
    };
    for (const Case& c : {Case{"pumping", true, true}, Case{"not pumping", false, false}}) {
        SCOPED_TRACE(c.name);
        RunLoop& loop = GuiRunLoop();
        std::atomic<int> ticks{0};
        std::atomic<bool> postedRan{false};
        const auto [output, ticksDuringWait, postedDuringWait] = loop.Invoke([&] {
            const uintptr_t timer = loop.SetTimer(0, 10, [&](uintptr_t, uint32_t) { ++ticks; });
            loop.Post([&] { postedRan = true; });
            const CString text = RunChildProcess("/bin/sh", "-c \"sleep 0.3; echo done\"", "", c.pump);
            const int fired = ticks.load();
            const bool ran = postedRan.load();
            loop.KillTimer(timer);
            return std::make_tuple(text, fired, ran);
        });
        EXPECT_EQ(output, "done\n");
        EXPECT_EQ(ticksDuringWait > 0, c.turns);
        EXPECT_EQ(postedDuringWait, c.turns);
        // Whatever waited runs once the loop is back.
        loop.Invoke([] {});
    }
    StopGuiRunLoop();
}

}  // namespace
