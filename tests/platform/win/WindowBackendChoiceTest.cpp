// The window backend chosen on first use, from two threads at once. Each
// test runs in a process of its own (its program is registered APART), so the choice is
// made here for the first time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

using namespace std::chrono_literals;

// A thread loading a schematic asks for the backend while the GUI thread
// shows a device's error box, which needs it too. The choice opens the
// display on the GUI thread: the first asker must not hold anything the GUI
// thread then waits for.
TEST(WindowBackendChoice, AThreadAndTheGuiThreadAskingAtOnceBothGetIt) {
    unsetenv("TESSARK_WINDOW_BACKEND");
    std::atomic<bool> asking{false};
    std::promise<WindowBackend*> fromGui;
    ASSERT_TRUE(GuiRunLoop().Post([&] {
        while (!asking.load())
            std::this_thread::yield();
        // Long enough for the other thread to be inside the choice.
        std::this_thread::sleep_for(200ms);
        fromGui.set_value(&DefaultWindowBackend());
    }));
    std::future<WindowBackend*> guiAnswer = fromGui.get_future();
    std::future<WindowBackend*> threadAnswer = std::async(std::launch::async, [&] {
        asking.store(true);
        return &DefaultWindowBackend();
    });
    if (threadAnswer.wait_for(20s) != std::future_status::ready || guiAnswer.wait_for(5s) != std::future_status::ready) {
        // The two threads wait for each other and can be neither joined nor
        // left behind: the process ends here, failed.
        std::fprintf(stderr, "FAIL: the window backend's first use waits forever\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    WindowBackend* chosen = threadAnswer.get();
    EXPECT_EQ(guiAnswer.get(), chosen);
    EXPECT_EQ(&DefaultWindowBackend(), chosen);
    StopGuiRunLoop();
}

}  // namespace
