// Cost of a Ruby component's round trips to the Ruby thread: an empty
// `event` posted synchronously, a Float that crosses in and back out
// (trigger, `output`, pull), a hand-over from a stream-lock holder until the
// Ruby thread has run it, a 512-sample frame into a script and back to a
// frame player, a MIDI message through a transposing script, a mouse move
// over a Ruby view, the symbol's paint and recolouring, and draw requests
// whose scripts draw rectangles, text or a turned, half-transparent bitmap.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/StreamLock.h"
#include "bench/RubyComponent.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"
#include "engine/TimedEventScheduler.h"
#include "engine/TimedEventValue.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "ruby/InstRubyEdit.h"
#include "ruby/RubyComponentRecord.h"
#include "ruby/RubyDrawClasses.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyWorkItems.h"
#include "stream/StreamValueExchange.h"

namespace {

void EmptyEventPosted(benchmark::State& state) {
    CSynth engine;
    CInstRubyEdit* component = MakeRubyComponent(engine, "def event(p, v)\nend");
    for (auto _ : state) {
        component->L2R_TriggerId(component->NewTriggerId(), 0);
    }
    ReleaseInst(component);
}
BENCHMARK(EmptyEventPosted)->UseRealTime();

void FloatInAndOut(benchmark::State& state) {
    CSynth engine;
    CInstRubyEdit* component = MakeRubyComponent(engine, "def event(p, v)\n  output 0, v + 1.0\nend");
    for (auto _ : state) {
        component->L2R_TriggerId(component->NewTriggerId(), 0);
        benchmark::DoNotOptimize(component->R2L_GetFloat(component->NewTriggerId(), 0));
    }
    ReleaseInst(component);
}
BENCHMARK(FloatInAndOut)->UseRealTime();

// A mouse move over a Ruby view: with the script's point, cursor, tool-tip
// and move methods all defined (four posts), and with none (no post).
void MouseMove(benchmark::State& state, const char* code) {
    CSynth engine;
    CInstRubyEdit* component = MakeRubyComponent(engine, code, ConnectorType::View);
    component->PostRun(false, false);
    for (auto _ : state) {
        GuiMouseEvent move;
        move.kind = GuiMouseEvent::kMove;
        move.x = 1.0f;
        move.y = 1.0f;
        component->L2R_Mouse(component->NewTriggerId(), &move, 0);
        benchmark::DoNotOptimize(move.handled);
    }
    ReleaseInst(component);
}
BENCHMARK_CAPTURE(MouseMove, AllFourDefined,
                  "def isInMousePoint(x, y)\n  true\nend\ndef mouseCursor(x, y)\n  'ibeam'\nend\n"
                  "def mouseTooltip(x, y)\n  'tip'\nend\ndef mouseMove(x, y)\n  true\nend")
    ->UseRealTime();
BENCHMARK_CAPTURE(MouseMove, NoneDefined, "x = 1")->UseRealTime();

// Signals its completion. The poster sleeps on it rather than spinning: a
// spinning poster would take the processor from the Ruby thread, which runs
// at a lower priority.
struct Flag {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

class FlagItem : public CTimedEventBase {
public:
    explicit FlagItem(Flag& flag) : CTimedEventBase(nullptr, 0.0), m_flag(flag) {}
    void Run() override {
        std::lock_guard lock(m_flag.mutex);
        m_flag.done = true;
        m_flag.changed.notify_one();
    }

private:
    Flag& m_flag;
};

void HandOverToCompletion(benchmark::State& state) {
    RubyHost::GetInstance().Start();
    Flag flag;
    for (auto _ : state) {
        flag.done = false;
        {
            StreamLockGuard lock;
            RubyHost::GetInstance().Post(new FlagItem(flag));
        }
        std::unique_lock lock(flag.mutex);
        flag.changed.wait(lock, [&] { return flag.done; });
    }
}
BENCHMARK(HandOverToCompletion)->UseRealTime();

// Drawing objects made by a script, and the draw tool of a pen: each item
// does a thousand on the Ruby thread, so the post does not dominate.
constexpr int kPerItem = 1000;

class ScriptLoopItem : public CTimedEventBase {
public:
    explicit ScriptLoopItem(const char* code) : CTimedEventBase(nullptr, 0.0), m_code(code) {}
    void Run() override { RubyEvalCode(m_code); }

private:
    const char* m_code;
};

void ScriptMakes(benchmark::State& state, const char* code) {
    RubyHost::GetInstance().Start();
    for (auto _ : state) {
        RubyHost::GetInstance().Post(new ScriptLoopItem(code));
    }
    state.SetItemsProcessed(state.iterations() * kPerItem);
}
BENCHMARK_CAPTURE(ScriptMakes, PenNew, "1000.times { Pen.new(Color.new(255, 0, 0), 0.5) }")->UseRealTime();
BENCHMARK_CAPTURE(ScriptMakes, FontNew, "1000.times { Font.new('Arial', 12, 'bold') }")->UseRealTime();

class DrawToolItem : public CTimedEventBase {
public:
    DrawToolItem() : CTimedEventBase(nullptr, 0.0) {}
    void Run() override {
        RubyValue pen = kRubyNil;
        if (!RubyEvalCode("$bench_pen ||= Pen.new(Color.new(255, 0, 0), 0.5)", &pen)) {
            return;
        }
        for (int i = 0; i < kPerItem; ++i) {
            DrawTool tool = RubyToDrawTool(pen, 8.0f);
            benchmark::DoNotOptimize(tool.pen);
        }
    }
};

void DrawToolOfPen(benchmark::State& state) {
    RubyHost::GetInstance().Start();
    for (auto _ : state) {
        RubyHost::GetInstance().Post(new DrawToolItem);
    }
    state.SetItemsProcessed(state.iterations() * kPerItem);
}
BENCHMARK(DrawToolOfPen)->UseRealTime();

// The events the script raised, executed as the engine would and freed.
template <typename Deliver>
void DeliverQueued(CSynth& engine, Deliver deliver) {
    while (CTimedEventBase* event = engine.GetScheduler()->PopDue(1e300)) {
        deliver(event);
        delete event;
    }
}

// Hand-over (the poster waits here, as offline), the copies in and out, the
// script's `output`, and the delivery to a frame player.
void FrameInAndBack(benchmark::State& state) {
    CSynth engine;
    CInstRubyEdit* component = MakeRubyComponent(engine, "def event(p, f, t)\n  output 0, f\nend", ConnectorType::Value);
    auto* player = static_cast<CInstStreamRubyToMono*>(CreateInstById(1033, &engine, engine.GetRootModule(), 0, 0));
    for (auto _ : state) {
        CTimedEventValue frame(nullptr, 0.0, ScriptValue::FromFrame(ScriptFrame(std::vector<float>(512, 0.25f))));
        component->T_Event(&frame, 0);
        DeliverQueued(engine, [&](CTimedEventBase* event) { player->T_Event(event, 0); });
    }
    ReleaseInst(player);
    ReleaseInst(component);
}
BENCHMARK(FrameInAndBack)->UseRealTime();

void MidiTransposed(benchmark::State& state) {
    CSynth engine;
    CInstRubyEdit* component =
        MakeRubyComponent(engine, "def event(p, m, t)\n  m.data1 += 12\n  output 0, m\nend", ConnectorType::Midi);
    const MidiMessage note = MidiMessage::ConstructFromStatus(0x90, 60, 100);
    int sent = 0;
    for (auto _ : state) {
        component->L2R_Midi(component->NewTriggerId(), note, 0);
        DeliverQueued(engine, [&](CTimedEventBase*) { ++sent; });
    }
    benchmark::DoNotOptimize(sent);
    ReleaseInst(component);
}
BENCHMARK(MidiTransposed)->UseRealTime();

// The symbol: a paint of a component whose panel holds 50 watches (measured
// once, then walked), and a recolour of a 1,000-line script by its own `parse`.
void SymbolWithWatchesPainted(benchmark::State& state) {
    CSynth engine;
    CInstRubyEdit* component = MakeRubyComponent(engine, "def event(p, v)\n  50.times { |i| watch \"w#{i}\", i * v }\nend");
    component->L2R_TriggerId(component->NewTriggerId(), 0);
    Gdiplus::Bitmap bitmap(320, 240, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(bitmap);
    for (auto _ : state) {
        component->Draw(graphics, 1.0f, 1.0f, 8.0f);
    }
    ReleaseInst(component);
}
BENCHMARK(SymbolWithWatchesPainted)->UseRealTime();

void ThousandLinesRecoloured(benchmark::State& state) {
    CSynth engine;
    std::string code =
        "def parse(t, f)\n  t.each_line do |l|\n    f.newLine\n"
        "    l.scan(/\\d+/) { f.addSection($~.begin(0), $~.end(0) - 1, [0, 0, 255]) }\n"
        "    f.endLine(l.chomp.size)\n  end\nend\n";
    for (int i = 0; i < 993; ++i) {
        code += "x" + std::to_string(i) + " = " + std::to_string(i * 7) + "\n";
    }
    CInstRubyEdit* component = MakeRubyComponent(engine, code.c_str());
    for (auto _ : state) {
        component->GetViewEditor().Recolour();
    }
    ReleaseInst(component);
}
BENCHMARK(ThousandLinesRecoloured)->UseRealTime();
// One draw request on a 400 x 300 surface at grid step 8; the script draws
// what `code` says.
void DrawRequest(benchmark::State& state, const char* code) {
    CSynth engine;
    CInstRubyEdit* component = MakeRubyComponent(engine, code, ConnectorType::View);
    Gdiplus::Bitmap surface(400, 300, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(surface);
    // The first request makes the script object.
    component->L2R_Draw(1, graphics, 8.0f, 0.0f, 0.0f, 0, nullptr);
    uint32_t id = 2;
    for (auto _ : state) {
        component->L2R_Draw(id++, graphics, 8.0f, 0.0f, 0.0f, 0, nullptr);
    }
    ReleaseInst(component);
}
BENCHMARK_CAPTURE(DrawRequest, HundredRectangles,
                  "def draw(v)\n  b = Brush.new(Color.new(255, 0, 0))\n"
                  "  100.times { |i| v.drawRectangle(b, [i % 40, i / 4, 1, 1]) }\nend")
    ->UseRealTime();
BENCHMARK_CAPTURE(DrawRequest, TwentyStrings,
                  "def draw(v)\n  @f ||= Font.new('Arial', 1.5, 0)\n  @sf ||= StringFormat.new\n"
                  "  20.times { |i| v.drawString('Tessark', @f, @sf, [1, i * 1.5], Color.new(0, 0, 0)) }\nend")
    ->UseRealTime();
BENCHMARK_CAPTURE(DrawRequest, BitmapTurnedHalfTransparent,
                  "def draw(v)\n  @b ||= Bitmap._load('89504e470d0a1a0a0000000d49484452000000100000001008060000001f"
                  "f3ff610000001949444154789c63f8cfc0f09f12cc306ac0a801a3060c17030030c4fe101c27e4000000000049454e44ae426082')\n"
                  "  v.drawBitmap(@b, [10, 10], 128, 90)\nend")
    ->UseRealTime();

}  // namespace
