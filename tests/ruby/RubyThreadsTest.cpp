// The Ruby component under threads: the audio thread, the GUI thread and a
// saving thread at once, with a script that never returns; frames going
// round between stream components and a script.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/GuiMouseEvent.h"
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
    // A bounded run: under the sanitizers the interpreter takes fewer items a
    // second than this thread hands over, and each trigger posted below waits
    // behind the whole queue, which would only grow.
    std::thread audio([&] {
        for (int block = 0; !stop && block < 300; ++block) {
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

// Triggers handed over under the stream lock make and drop fonts, pens, caps
// and paths while the GUI thread pulls the component's pen and paints with it.
TEST_F(RubyComponentTest, DrawingObjectsComeAndGoWhileTheGuiPaints) {
    const char* code =
        "def event(p, v)\n"
        "  g = GraphicsPath.new; g.addEllipse([0, 0, 4, 4]); g.widen(Pen.new(Color.new, 0.5))\n"
        "  Font.new('Arial', 10, 'bold')._dump(0)\n"
        "  p = Pen.new(Color.new(255, 0, 0), 0.25 + v.to_i % 4)\n"
        "  t = GraphicsPath.new; t.addPolygon([[-1, 0], [1, 0], [0, 2]])\n"
        "  p.setCustomEndCap(CustomLineCap.new(t, nil, 0.5)) if v.to_i.odd?\n"
        "  p.setStartCap(:diamondanchor)\n"
        "  output 1, p\n"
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

// Items handed over at audio rate set watches and raise, while this thread,
// as the GUI thread, paints the symbol, recolours its code and runs the
// engine's GUI queue.
TEST_F(RubyComponentTest, WatchesAndErrorsWhileTheGuiPaintsAndRecolours) {
    const char* code =
        "def event(p, v)\n  @n = (@n || 0) + 1\n  watch 'count', @n\n  watch \"n#{@n % 50}\", v\n"
        "  raise \"odd #{@n}\" if @n.odd?\nend\n"
        "def parse(t, f)\n  t.each_line { |l| f.newLine; f.addSection(0, 2, [200, 0, 0]); f.endLine(l.size) }\nend";
    auto* component = Make(code, {{Value, "v"}}, {{Float, "o"}});
    std::atomic<bool> stop{false};
    std::atomic<int> audioBlocks{0};
    std::thread audio([&] {
        for (int block = 0; !stop && block < 1000; ++block) {
            {
                StreamLockGuard lock;
                CTimedEventValue event(nullptr, 0.0, ScriptValue::FromFloat(block));
                component->T_Event(&event, 0);
            }
            ++audioBlocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Gdiplus::Bitmap bitmap(400, 260, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(bitmap);
    for (int i = 0; i < 60; ++i) {
        component->Draw(graphics, 1.0f, 2.0f, 6.0f);
        component->RefreshEditors();
        bench.Advance(10);
    }
    stop = true;
    audio.join();
    EXPECT_GT(audioBlocks.load(), 0);
    EXPECT_FALSE(component->IsHalted());
    EXPECT_GT(component->GetRubyParser().GetPostedItems(), 0u);
    EXPECT_FALSE(component->GetWatches().empty());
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

// A panel whose view area is fixed and which counts redraws from any thread.
class CountingPanel : public CInst {
public:
    explicit CountingPanel(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(ConnectorType::View);
        parent->GetContents().AddInst(this);
    }
    Gdiplus::RectF* R2L_GetViewArea(uint32_t, int) override { return &area; }
    void R2L_Redraw(uint32_t, int) override { ++redraws; }
    void R2L_CaptureMouse(uint32_t, CLink*, int) override { ++captures; }
    void R2L_ReleaseMouse(uint32_t, int) override {}
    Gdiplus::RectF area{0.0f, 0.0f, 20.0f, 10.0f};
    std::atomic<int> redraws{0};
    std::atomic<int> captures{0};
};

// Items handed over from an audio-like thread call the view and capture
// methods while this thread, the GUI thread, delivers view changes and mouse
// moves to the same component and runs its GUI queue.
TEST_F(RubyComponentTest, ViewCallsFromHandedOverItemsWhileTheGuiDeliversMouseMoves) {
    auto* component = Make(
        "def event(p, v)\n  redraw\n  captureMouse\n  @size = getViewSize\n  releaseMouse\nend\n"
        "def isInMousePoint(x, y)\n  true\nend\n"
        "def mouseMove(x, y)\n  output 0, (getViewSize || [0]).first\n  true\nend",
        {{View, "view"}, {Value, "v"}}, {{Float, "o"}});
    auto* panel = new CountingPanel(&bench.Root());
    bench.Join(panel, 0, component, 0);
    std::atomic<bool> stop{false};
    // As many hand-overs as mouse moves: on a loaded machine an unbounded
    // stream of them only measures how far the Ruby thread falls behind.
    std::thread audio([&] {
        for (int block = 0; !stop && block < 300; ++block) {
            StreamLockGuard lock;
            CTimedEventValue event(nullptr, 0.0, ScriptValue::FromFloat(block));
            component->T_Event(&event, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int handled = 0;
    for (int i = 0; i < 300; ++i) {
        GuiMouseEvent move;
        move.kind = GuiMouseEvent::kMove;
        move.x = static_cast<float>(i % 20);
        move.y = 1.0f;
        component->L2R_Mouse(bench.NewTriggerId(), &move, 0);
        handled += move.handled ? 1 : 0;
        component->L2R_ViewAreaChanged(bench.NewTriggerId(), 0);
        bench.Advance(1);
    }
    stop = true;
    audio.join();
    bench.Advance(50);
    EXPECT_EQ(handled, 300);
    EXPECT_EQ(component->R2L_GetFloat(bench.NewTriggerId(), 0), 20.0f);
    EXPECT_GT(panel->redraws.load(), 0);
    EXPECT_GT(panel->captures.load(), 0);
    EXPECT_FALSE(component->IsHalted());
    bench.Delete(component);
}

// This thread paints a panel with two Ruby views while an audio thread hands
// value events to the same components, whose scripts build bitmaps and
// change what they draw.
TEST_F(RubyComponentTest, PaintingTwoViewsWhileTheAudioThreadChangesWhatTheyDraw) {
    const char* code =
        "def event(p, v)\n  n = (v.is_a?(Numeric) ? v.to_i : 0) % 8 + 1\n"
        "  @bmp = Bitmap._load(@png) if @png\n  if @bmp\n    d = @bmp.lock\n"
        "    d.fromArray([n * 30, 0, 255 - n * 30, 255] * 16)\n    @bmp.unlock(d)\n  end\n  @n = n\nend\n"
        "def draw(v)\n  v.drawRectangle(Brush.new(Color.new(255, 0, 0)), [0, 0, @n || 1, 1])\n"
        "  v.drawBitmap(@bmp, [1, 1], 128, 45) if @bmp\nend";
    CInstRubyEdit* components[2] = {Make(code, {{View, "view"}, {Value, "v"}}, {{Float, "o"}}),
                                    Make(code, {{View, "view"}, {Value, "v"}}, {{Float, "o"}})};
    auto* panel = new CountingPanel(&bench.Root());
    for (CInstRubyEdit* component : components) {
        bench.Join(panel, 0, component, 0);
        // A 4 x 4 opaque PNG the scripts decode again and again.
        const CString saved = component->GetCode();
        component->SetCode(CString(
            "@png = '89504e470d0a1a0a0000000d4948445200000004000000040806000000a9f19e7e0000001249444154789c63f8cfc0f01f19"
            "33902e00003c401fe1e08177b40000000049454e44ae426082'"));
        component->PostRun(false, false);
        component->SetCode(saved);
    }
    std::atomic<bool> stop{false};
    // A bounded run: under the sanitizers the interpreter takes fewer items a
    // second than this thread hands over, and each trigger posted below waits
    // behind the whole queue, which would only grow.
    std::thread audio([&] {
        for (int block = 0; !stop && block < 300; ++block) {
            StreamLockGuard lock;
            for (CInstRubyEdit* component : components) {
                CTimedEventValue event(nullptr, 0.0, ScriptValue::FromFloat(static_cast<float>(block)));
                component->T_Event(&event, 1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Gdiplus::Bitmap surface(200, 100, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(surface);
    for (int i = 0; i < 100; ++i) {
        graphics.Clear(0xFFFFFFFFu);
        panel->m_outputs[0]->L2R_Draw(bench.NewTriggerId(), graphics, 8.0f, 0.0f, 0.0f, nullptr);
        bench.Advance(1);
    }
    stop = true;
    audio.join();
    uint32_t corner = 0;
    surface.GetPixel(1, 1, &corner);
    EXPECT_EQ(corner, 0xFFFF0000u);
    for (CInstRubyEdit* component : components) {
        EXPECT_FALSE(component->IsHalted());
        bench.Delete(component);
    }
}
