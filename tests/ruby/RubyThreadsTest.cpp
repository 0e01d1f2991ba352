// The Ruby component under threads: the audio thread, the GUI thread and a
// saving thread at once, with a script that never returns; frames going
// round between stream components and a script.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/gdiplus/Graphics.h"
#include "stream/StreamValueExchange.h"
#include "tests/ruby/RubyComponentFixture.h"

namespace {

using namespace ConnectorType;

// Keeps the pulls from being dropped.
std::atomic<float> g_pulledSum{0.0f};

// An audio thread fires value events at two components and pulls their
// outputs under the stream lock, while this thread posts triggers, a third
// saves, and a fourth component's script loops until it is stopped.
TEST_F(RubyComponentTest, AudioGuiAndSavingThreadsTogether) {
    GetPreferences().m_rubyTimeout = 4000;
    const char* code = "def event(p, v)\n  output 0, (v.is_a?(Numeric) ? v : 0) + 1\nend";
    CInstRubyEdit* components[2] = {Make(code, {{Value, "v"}}, {{Float, "o"}}),
                                    Make(code, {{Value, "v"}}, {{Float, "o"}})};
    auto* looping = Make("setTimeout(100)\ndef event(p, v)\n  loop {}\nend", {{Float, "a"}}, {{Float, "o"}});
    std::atomic<bool> stop{false};
    std::atomic<int> audioBlocks{0};
    std::thread audio([&] {
        for (int block = 0; !stop; ++block) {
            StreamLockGuard lock;
            for (CInstRubyEdit* component : components) {
                CTimedEventValue event(nullptr, 0.0, ScriptValue::FromFloat(block));
                component->T_Event(&event, 0);
                g_pulledSum += component->R2L_GetFloat(0, 0);
            }
            ++audioBlocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread saver([&] {
        while (!stop) {
            EXPECT_FALSE(bench.SaveData(components[0]).empty());
        }
    });
    looping->L2R_TriggerId(bench.NewTriggerId(), 0);
    for (int i = 0; i < 100; ++i) {
        components[i % 2]->L2R_TriggerId(bench.NewTriggerId(), 0);
    }
    stop = true;
    audio.join();
    saver.join();
    EXPECT_GT(audioBlocks.load(), 0);
    EXPECT_TRUE(looping->IsHalted());
    EXPECT_FALSE(components[0]->IsHalted());
    EXPECT_EQ(Ask(components[1], "6 * 7"), "42");
}

// Triggers handed over under the stream lock make and drop fonts, pens and
// paths while the GUI thread pulls the component's pen and paints with it.
TEST_F(RubyComponentTest, DrawingObjectsComeAndGoWhileTheGuiPaints) {
    const char* code =
        "def event(p, v)\n"
        "  g = GraphicsPath.new; g.addEllipse([0, 0, 4, 4]); g.widen(Pen.new(Color.new, 0.5))\n"
        "  Font.new('Arial', 10, 'bold')._dump(0)\n"
        "  output 1, Pen.new(Color.new(255, 0, 0), 0.25 + v.to_i % 4)\n"
        "  GC.start if v.to_i % 25 == 0\n"
        "end";
    auto* component = Make(code, {{Float, "v"}}, {{Float, "o"}, {Pen, "p"}});
    std::atomic<bool> stop{false};
    std::atomic<int> painted{0};
    std::thread gui([&] {
        Gdiplus::Bitmap bitmap(64, 64, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(bitmap);
        while (!stop) {
            if (const Gdiplus::Pen* pen = component->R2L_GetPen(component->NewTriggerId(), 8.0, 1)) {
                graphics.DrawLine(*pen, 8.0f, 32.0f, 56.0f, 32.0f);
                graphics.DrawRectangle(*pen, {16.0f, 16.0f, 16.0f, 16.0f});
                ++painted;
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        StreamLockGuard lock;
        component->L2R_TriggerId(bench.NewTriggerId(), 0);
    }
    EXPECT_EQ(Ask(component, "GraphicsPath.new.getBounds"), "[0.0, 0.0, 0.0, 0.0]");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (painted.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    gui.join();
    EXPECT_GT(painted.load(), 0);
    EXPECT_FALSE(component->IsHalted());
}

// The audio thread ends blocks at a stream-to-frame component and hands
// frames to a script itself, the script sends every frame back to a
// frame-to-stream component, the GUI thread posts to the script and runs the
// engine's queue, and a third thread pulls the script's output and the ring.
TEST_F(RubyComponentTest, FramesGoRoundWhileOtherThreadsPostAndPull) {
    auto* toRuby = bench.Create<CInstStreamToRuby>(1034);
    auto* toMono = bench.Create<CInstStreamRubyToMono>(1033);
    ASSERT_NE(toRuby, nullptr);
    ASSERT_NE(toMono, nullptr);
    auto* script = Make(
        "def event(p, f, t)\n  @n = (@n || 0) + 1\n  @kept ||= f\n  output 0, f\nend\n"
        "def count\n  [@n, @kept && @kept.size]\nend",
        {{Value, "f"}}, {{Value, "out"}});
    bench.Join(toRuby, 0, script, 0);
    bench.Join(script, 0, toMono, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> audioBlocks{0};
    // At most a thousand blocks: a slow machine must not pile up more events
    // than one pass may fire to a script before the trigger limit halts it.
    std::thread audio([&] {
        for (int block = 0; !stop && block < 1000; ++block) {
            {
                StreamLockGuard lock;
                toMono->OnBlockStart(64);
                toRuby->OnBlockDone(64);
                CTimedEventValue event(nullptr, 0.0,
                                       ScriptValue::FromFrame(ScriptFrame(std::vector<float>(64, float(block)))));
                script->T_Event(&event, 0);
            }
            ++audioBlocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread puller([&] {
        while (!stop) {
            g_pulledSum += script->R2L_GetFloat(0, 0) + toMono->GetRingSample(toMono->GetReadPosition());
            EXPECT_FALSE(script->GetOutputSnapshot(0).text.IsEmpty() && script->IsHalted());
        }
    });
    for (int i = 0; i < 50; ++i) {
        bench.Advance(5);
        EXPECT_TRUE(script->CallMethod("count", {}));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    audio.join();
    puller.join();
    bench.Advance(5);
    EXPECT_GT(audioBlocks.load(), 0);
    EXPECT_FALSE(script->IsHalted());
    // A loaded machine may leave the script behind the audio thread, which
    // drops hand-overs and says so; anything else is a fault.
    const std::string status = script->GetStatusText().GetString();
    EXPECT_TRUE(status.empty() || status == "Script cannot keep up: events handed to it were dropped") << status;
    EXPECT_EQ(Ask(script, "count[1]"), "64");
}

// A script behind the audio thread's hand-overs is slow, not stuck: a call
// posted behind a queue longer than its limit waits its turn and nothing halts.
TEST_F(RubyComponentTest, ACallBehindAQueueOfHandOversWaitsItsTurn) {
    GetPreferences().m_rubyTimeout = 300;
    auto* script = Make("def event(p, v)\n  sleep 0.01\n  @n = (@n || 0) + 1\nend\ndef count = @n", {{Value, "v"}},
                        {{Value, "out"}});
    {
        StreamLockGuard lock;
        for (int i = 0; i < 200; ++i) {
            CTimedEventValue event(nullptr, 0.0, ScriptValue::FromFloat(float(i)));
            script->T_Event(&event, 0);
        }
    }
    EXPECT_TRUE(script->CallMethod("count", {}));
    EXPECT_FALSE(script->IsHalted());
    EXPECT_EQ(Ask(script, "@n"), "200");
}

}  // namespace
