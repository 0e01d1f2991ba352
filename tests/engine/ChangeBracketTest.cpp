/*
 * Checks how CSynth holds back stream work between BeginChange and EndChange and what it does at
 * the close: a full build, a relink or nothing. Results are seen in two places: codes sent through
 * the host or hosted callback collect in vectors, and calls on the doubles and listeners go to the
 * shared log. The run mode is global and decides which callback is used, so the fixture sets it
 * before building the engine and resets it after the engine is gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "engine/EngineListeners.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "support/ProcessState.h"
#include "tests/engine/StreamDoubles.h"

namespace {

using doubles::Log;

// The context pointer is the vector that collects the codes, so it must be set together with the
// callback.
intptr_t RecordHostCode(void* context, int code, intptr_t) {
    static_cast<std::vector<int>*>(context)->push_back(code);
    return 0;
}

// Logs the offset it is handed and then moves it on by its own size, so the next end point starts
// where this one ends. It is built without an engine, so tests add and remove it by hand.
class PolyEndPoint : public CInst, public IPolyStreamEndPoint {
public:
    PolyEndPoint(const char* name, int32_t size) : CInst(0, nullptr, nullptr, 0, 0), m_name(name), m_size(size) {}
    void AllocateOffsets(uint32_t, int32_t* offset) override {
        Log().push_back(std::string(m_name) + " at " + std::to_string(*offset));
        *offset += m_size;
    }
    void L2R_ReLink(uint32_t id, int) override { Log().push_back(std::string(m_name) + " relink " + std::to_string(id)); }
    const char* m_name;
    int32_t m_size;
};

class PreCompile : public IPreCompileListener {
public:
    explicit PreCompile(CSynth* engine) : IPreCompileListener(engine) {}
    void OnPreCompile() override { Log().push_back("precompile"); }
};

class Changes : public ::testing::Test {
protected:
    void SetUp() override {
        doubles::RegisterStreamDoubles();
        RunMode.store(2);
        m_engine = std::make_unique<CSynth>();
        m_engine->m_hostCallback = RecordHostCode;
        m_engine->m_hostContext = &m_codes;
        Log().clear();
    }
    void TearDown() override {
        // Destroyed here and not with the fixture's members, because those go only after TearDown,
        // when the process state would already be reset.
        m_engine.reset();
        ResetProcessState();
    }
    void AddOutput() {
        m_engine->AddHostAudioOutput(0);
        // Drops whatever adding the output logged, so tests can compare the whole log.
        Log().clear();
    }

    ManualMode m_manual;
    std::vector<int> m_codes;
    std::unique_ptr<CSynth> m_engine;
};

TEST_F(Changes, APausedChangedBracketSends5Then0Then6) {
    AddOutput();
    m_engine->BeginChange(true, true, false);
    EXPECT_EQ(m_engine->m_audioSuspended, 1);
    EXPECT_EQ(m_codes, std::vector<int>{5});
    // The 0 reports the change and the 6 the resume. The last argument asks for a full build; with
    // false the engine relinks instead.
    m_engine->EndChange(true, true, true);
    EXPECT_EQ(m_codes, (std::vector<int>{5, 0, 6}));
    EXPECT_EQ(m_engine->m_audioSuspended, 0);
    EXPECT_EQ(m_engine->m_loadInProgress, 0);
    EXPECT_EQ(m_engine->m_initDepth, 0);
    EXPECT_EQ(Log(), std::vector<std::string>{"build"});
}

TEST_F(Changes, AnUnchangedBracketRegeneratesNothingButResumes) {
    AddOutput();
    m_engine->BeginChange(false, true, false);
    EXPECT_EQ(m_engine->m_quietChanges, 1);
    const uint32_t id = m_engine->m_triggerId;
    // The last argument asks for a full build, but with the first one false nothing is built, no
    // trigger id is used and code 0 is not sent. The pause still ends with 6.
    m_engine->EndChange(false, true, true);
    EXPECT_EQ(m_codes, (std::vector<int>{5, 6}));
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(m_engine->m_triggerId, id);
    EXPECT_EQ(m_engine->m_quietChanges, 0);
    EXPECT_EQ(m_engine->m_audioSuspended, 0);
}

TEST_F(Changes, RebuildWaitsForTheBracket) {
    AddOutput();
    PreCompile listener(m_engine.get());
    listener.Subscribe();
    m_engine->BeginChange(true, false, false);
    m_engine->Rebuild(true, false, false);
    m_engine->RegenerateStreams(false);
    EXPECT_TRUE(Log().empty());
    m_engine->EndChange(false, false, false);
    m_engine->Rebuild(true, false, false);
    // One precompile and one build in all: the calls made inside the bracket are not replayed on
    // top of the later Rebuild.
    EXPECT_EQ(Log(), (std::vector<std::string>{"precompile", "build"}));
    listener.Unsubscribe();
}

TEST_F(Changes, ARelinkTakesExactlyOneFreshTriggerId) {
    AddOutput();
    PolyEndPoint a("a", 16);
    m_engine->AddPolyEndPoint(&a);
    // Generates the streams once and then clears the log, so only the relink shows up below.
    m_engine->RegenerateStreams(false);
    Log().clear();
    const uint32_t id = m_engine->m_triggerId;
    m_engine->BeginChange(true, false, false);
    m_engine->EndChange(true, false, false);
    EXPECT_EQ(m_engine->m_triggerId, id + 1);
    const std::string fresh = std::to_string(id + 1);
    // The end point and the output must get the same id: if it was 7 before, both lines say 8.
    EXPECT_EQ(Log(), (std::vector<std::string>{"a relink " + fresh, "relink output " + fresh}));
    m_engine->RemovePolyEndPoint(&a);
}

TEST_F(Changes, RegenerationNeedsAnOutputAndTakesOneId) {
    // Without an output the call returns with the id and the generation count unchanged.
    const uint32_t id = m_engine->m_triggerId;
    m_engine->RegenerateStreams(true);
    EXPECT_EQ(m_engine->m_triggerId, id);
    EXPECT_EQ(m_engine->m_streamsGenerated, 0);
    AddOutput();
    doubles::SoundProcess process;
    // Gives the output a sound process, which has to be detached before the new build.
    doubles::HostOutput::Last()->m_process = &process;
    m_engine->RegenerateStreams(true);
    EXPECT_EQ(m_engine->m_triggerId, id + 1);
    EXPECT_EQ(m_engine->m_streamsGenerated, 1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"detach", "build"}));
}

TEST_F(Changes, PolyEndPointsAreLaidOutFromTheFirstStreamOffsetInOrder) {
    AddOutput();
    PolyEndPoint a("a", 32), b("b", 48), c("c", 16);
    for (PolyEndPoint* endPoint : {&a, &b, &c}) m_engine->AddPolyEndPoint(endPoint);
    m_engine->RegenerateStreams(false);
    // Each start is the previous start plus the previous size: 12528 + 32 = 12560, and 12560 + 48
    // = 12608. The layout is finished before the build.
    EXPECT_EQ(Log(), (std::vector<std::string>{"a at 12528", "b at 12560", "c at 12608", "build"}));
    for (PolyEndPoint* endPoint : {&a, &b, &c}) m_engine->RemovePolyEndPoint(endPoint);
}

TEST_F(Changes, ANestedBracketHoldsUntilTheOuterClose) {
    AddOutput();
    m_engine->BeginChange(true, true, false);
    m_engine->BeginChange(true, true, false);
    // The inner close sends code 0 at once, but its build and the resume wait for the outer close.
    m_engine->EndChange(true, false, true);
    EXPECT_EQ(m_engine->m_audioSuspended, 1);
    EXPECT_EQ(m_engine->m_rebuildSuspended, 1);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(m_codes, (std::vector<int>{5, 0}));
    // This close reports no change of its own, yet it runs the build that the inner one left
    // pending.
    m_engine->EndChange(false, false, false);
    EXPECT_EQ(m_engine->m_audioSuspended, 0);
    EXPECT_EQ(Log(), std::vector<std::string>{"build"});
    EXPECT_EQ(m_codes, (std::vector<int>{5, 0, 6}));
    // Nothing is left pending.
    Log().clear();
    // An empty bracket would run a leftover request, so a silent log shows that the request was
    // used up.
    m_engine->BeginChange(false, false, false);
    m_engine->EndChange(false, false, false);
    EXPECT_TRUE(Log().empty());
}

TEST_F(Changes, AFullRebuildWinsOverARelinkPendingWithIt) {
    AddOutput();
    m_engine->BeginChange(true, false, false);
    m_engine->BeginChange(true, false, false);
    // Leaves a relink pending; the second inner close then adds a full build. The outer close asks
    // for a relink again, yet one build and no relink line results.
    m_engine->EndChange(true, false, false);
    m_engine->BeginChange(true, false, false);
    m_engine->EndChange(true, false, true);
    m_engine->EndChange(true, false, false);
    EXPECT_EQ(Log(), std::vector<std::string>{"build"});
}

class SampleRate : public ISampleRateListener {
public:
    explicit SampleRate(CSynth* engine) : ISampleRateListener(engine) {}
    void OnSampleRateChanged() override { ++told; }
    int told = 0;
};

TEST_F(Changes, SampleRateChangesTellTheListeners) {
    SampleRate listener(m_engine.get());
    listener.Subscribe();
    // Setting the rate already in use is refused and tells nobody, unless the second argument
    // forces it as in the next call.
    EXPECT_FALSE(m_engine->SetSampleRate(44100, false));
    EXPECT_EQ(listener.told, 0);
    EXPECT_TRUE(m_engine->SetSampleRate(44100, true));
    EXPECT_TRUE(m_engine->SetSampleRate(48000, false));
    EXPECT_EQ(listener.told, 2);
    EXPECT_EQ(m_engine->GetSampleRate(), 48000.0f);
    listener.Unsubscribe();
}

// In run mode 3 the codes go to the hosted callback and not to the host's, and the 0 that mode 2
// sends for a change is left out.
TEST_F(Changes, TheHostedSideHearsPauseAndResumeOnly) {
    RunMode.store(3);
    std::vector<int> hosted;
    m_engine->m_hostedCallback = RecordHostCode;
    m_engine->m_hostedContext = &hosted;
    m_engine->BeginChange(true, true, false);
    m_engine->EndChange(true, true, false);
    EXPECT_EQ(hosted, (std::vector<int>{5, 6}));
    EXPECT_TRUE(m_codes.empty());
}

class Resettable : public CInst {
public:
    explicit Resettable(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {}
    void Reset() override { Log().push_back("reset"); }
};

TEST_F(Changes, RebuildResetsTheViewedModulesComponents) {
    CInstCustom* top = m_engine->GetTopModule();
    top->GetContents().AddInst(new Resettable(top));
    // A module between the two components checks that the walk gets past it to the second one.
    top->GetContents().AddInst(new CInstCustom(1, m_engine.get(), top, 0, 0));
    top->GetContents().AddInst(new Resettable(top));
    RunMode.store(4);
    std::vector<int> hosted;
    m_engine->m_hostedCallback = RecordHostCode;
    m_engine->m_hostedContext = &hosted;
    m_engine->Rebuild(false, true, true);
    EXPECT_EQ(Log(), (std::vector<std::string>{"reset", "reset"}));
    // Code 2 is sent once for the whole rebuild, not once per component reset.
    EXPECT_EQ(hosted, std::vector<int>{2});
    EXPECT_EQ(m_engine->m_initDepth, 0);
}

}  // namespace
