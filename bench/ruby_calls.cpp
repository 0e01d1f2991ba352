// Cost of a Ruby component's round trips to the Ruby thread: an empty
// `event` posted synchronously, a Float that crosses in and back out
// (trigger, `output`, pull), and a hand-over from a stream-lock holder
// until the Ruby thread has run it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "engine/StreamLock.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "ruby/InstRubyEdit.h"
#include "ruby/RubyComponentRecord.h"
#include "ruby/RubyDrawClasses.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyWorkItems.h"

namespace {

// A Ruby component with one Float input and one Float output running `code`.
CInstRubyEdit* MakeComponent(CSynth& engine, const char* code) {
    RegisterAllCreators();
    auto* component = static_cast<CInstRubyEdit*>(
        CreateInstById(CInstRubyEdit::kPrimitiveId, &engine, engine.GetRootModule(), 0, 0));
    RubyComponentRecord record;
    record.code = code;
    record.inputs = {{ConnectorType::Float, "x"}};
    record.outputs = {{ConnectorType::Float, "y"}};
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        WriteRubyComponentRecord(ar, record, true);
        ar.Close();
    }
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()) + 1);
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size() - 1));
    CMemFile input(bytes.data(), static_cast<UINT>(bytes.size() - 1));
    CArchive ar(&input, CArchive::load);
    component->LoadBinData(ar, 156);
    return component;
}

void EmptyEventPosted(benchmark::State& state) {
    CSynth engine;
    CInstRubyEdit* component = MakeComponent(engine, "def event(p, v)\nend");
    for (auto _ : state) {
        component->L2R_TriggerId(component->NewTriggerId(), 0);
    }
    ReleaseInst(component);
}
BENCHMARK(EmptyEventPosted)->UseRealTime();

void FloatInAndOut(benchmark::State& state) {
    CSynth engine;
    CInstRubyEdit* component = MakeComponent(engine, "def event(p, v)\n  output 0, v + 1.0\nend");
    for (auto _ : state) {
        component->L2R_TriggerId(component->NewTriggerId(), 0);
        benchmark::DoNotOptimize(component->R2L_GetFloat(component->NewTriggerId(), 0));
    }
    ReleaseInst(component);
}
BENCHMARK(FloatInAndOut)->UseRealTime();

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

}  // namespace
