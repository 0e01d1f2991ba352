/*
 * Exercises how an engine closes, first the PrepareClose handshake with its listeners and then the
 * destruction of a CSynth. Doubles for listeners, MIDI backend, voices, start point, component and
 * event append text to one shared log, so a test can compare a whole sequence of steps as one
 * vector. The handshake tests also count posted GUI work, which shows how much was pumped while a
 * listener stayed busy. The teardown tests install a fake MIDI backend for the process before any
 * engine attaches to it, and remove it after the engines are gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "core/InstCustom.h"
#include "engine/AboutToClose.h"
#include "engine/EngineListeners.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"
#include "platform/midi/FakeMidiBackend.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"

namespace {

// The log outlives each test, so a test that compares it has to clear it first: the fixture does
// so in SetUp, the teardown test by hand.
std::vector<std::string>& ShutdownLog() {
    static std::vector<std::string> log;
    return log;
}

class CloseListener : public IAboutToCloseListener {
public:
    CloseListener(CSynth* engine, std::string name, int busyAnswers)
        : IAboutToCloseListener(engine), m_name(std::move(name)), m_busyAnswers(busyAnswers) {}
    void OnAboutToClose() override { ShutdownLog().push_back("told " + m_name); }
    uint8_t IsStillClosing() override {
        ShutdownLog().push_back("asked " + m_name);
        // A negative count answers busy for ever and is not decremented. A count of 2 answers 1, 1
        // and then 0, so the listener is asked three times.
        if (m_busyAnswers < 0) return 1;
        return m_busyAnswers-- > 0 ? 1 : 0;
    }

private:
    std::string m_name;
    int m_busyAnswers;
};

class PrepareClose : public ::testing::Test {
protected:
    void SetUp() override { ShutdownLog().clear(); }
    // Work waiting on the GUI thread; counts what ran.
    void PostWork(int items) {
        for (int i = 0; i < items; ++i) m_manual.Loop().Post([this] { ++m_ran; });
    }

    // Declared before the engine, so manual mode is on before the engine is constructed and lasts
    // until after it is destroyed.
    ManualMode m_manual;
    CSynth m_engine;
    int m_ran = 0;
};

TEST_F(PrepareClose, WithoutListenersNothingIsTouched) {
    PostWork(3);
    m_engine.PrepareClose();
    // With nobody to wait for there is no reason to pump, so the three posted items are still
    // waiting when PrepareClose returns.
    EXPECT_EQ(m_ran, 0);
}

TEST_F(PrepareClose, EveryListenerIsToldOnceInOrderBeforeAnyIsAsked) {
    CloseListener a(&m_engine, "a", 0), b(&m_engine, "b", 0);
    a.Subscribe();
    b.Subscribe();
    PostWork(3);
    m_engine.PrepareClose();
    // Both notices come before the first question. Each listener answers 0 at once, so one
    // question apiece is enough and no message is pumped.
    EXPECT_EQ(ShutdownLog(), (std::vector<std::string>{"told a", "told b", "asked a", "asked b"}));
    EXPECT_EQ(m_ran, 0);
    a.Unsubscribe();
    b.Unsubscribe();
}

TEST_F(PrepareClose, EachBusyAnswerPumpsOnePassOfAtMostTenMessages) {
    CloseListener a(&m_engine, "a", 2);
    a.Subscribe();
    PostWork(25);
    m_engine.PrepareClose();
    // Two busy answers give two passes of ten, 2 * 10 = 20 of the 25 items. The third answer is 0
    // and ends the wait with five items left over.
    EXPECT_EQ(m_ran, 20);
    EXPECT_EQ(ShutdownLog(), (std::vector<std::string>{"told a", "asked a", "asked a", "asked a"}));
    a.Unsubscribe();
}

TEST_F(PrepareClose, ANeverFinishingListenerIsGivenUpWithALogLine) {
    CloseListener stuck(&m_engine, "stuck", -1);
    stuck.Subscribe();
    DiagnosticsCapture capture;
    // That this call returns at all is half of the test, since the listener answers busy without
    // end. The capture starts just before it, so the single record comes from the closing.
    m_engine.PrepareClose();
    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].text.find("still closing"), std::string::npos);
    stuck.Unsubscribe();
}

// Teardown: each double records its step.
class RecordingBackend : public FakeMidiBackend {
public:
    void CloseIn(int device) override {
        // Logged before forwarding; the base call keeps the fake's own closing behaviour in place.
        ShutdownLog().push_back("midi detached");
        FakeMidiBackend::CloseIn(device);
    }
};

class Voices : public IVoiceSource {
public:
    void ReleaseAllVoices() override { ShutdownLog().push_back("voices released"); }
};

class StartPoint : public IPolyStreamStartPoint {
public:
    explicit StartPoint(CSynth* engine) : IPolyStreamStartPoint(engine) {}
    void DeleteSoundProcesses() override { ShutdownLog().push_back("start point reset"); }
};

class GraphComponent : public CInst {
public:
    GraphComponent(CSynth* engine, CInstCustom* parent) : CInst(0, engine, parent, 0, 0), m_engine(engine) {}
    ~GraphComponent() override {
        // The component is deleted while the engine is being torn down, so its destructor can
        // sample the engine's state. The scheduler must be closing and both the teardown and
        // suspend flags set by then; otherwise a different text is logged and the comparison of
        // the sequence fails.
        const bool ordered = m_engine->GetScheduler()->IsClosing() && m_engine->m_tearingDown != 0 &&
                             m_engine->m_audioSuspended != 0;
        ShutdownLog().push_back(ordered ? "graph deleted" : "graph deleted early");
    }
    CSynth* m_engine;
};

class QueuedEvent : public CTimedEventBase {
public:
    QueuedEvent() : CTimedEventBase(nullptr, 0.0) {}
    ~QueuedEvent() override { ShutdownLog().push_back("event released"); }
    // An event that fired during teardown would add this entry and break the expected sequence,
    // which allows a release only.
    void Execute() override { ShutdownLog().push_back("event fired"); }
};

class MidiInput : public IMidiInputListener {
public:
    explicit MidiInput(CSynth* engine) : IMidiInputListener(engine) {}
};

TEST(EngineTeardown, RunsItsStepsInOrder) {
    ManualMode manual;
    ShutdownLog().clear();
    auto backend = std::make_shared<RecordingBackend>();
    backend->inNames = {"In"};
    SetMidiBackend(backend);
    Voices voices;
    {
        auto engine = std::make_unique<CSynth>();
        MidiInput input(engine.get());
        ASSERT_TRUE(engine->AttachMidiInput(1, &input));
        // The engine gets a plain pointer; the object is declared outside the inner scope and so
        // outlives the engine.
        engine->m_fpVoices = &voices;
        StartPoint startPoint(engine.get());
        startPoint.Subscribe();
        // Neither this component nor the event queued next is deleted by the test. Their
        // destructor entries in the log show that the engine's teardown releases both.
        engine->GetTopModule()->GetContents().AddInst(new GraphComponent(engine.get(), engine->GetTopModule()));
        engine->QueueTimedEvent(new QueuedEvent);
        // Reset by hand while the MIDI input and the start point are still in scope, so the engine
        // goes first and its listeners outlive it.
        engine.reset();
    }
    EXPECT_EQ(ShutdownLog(), (std::vector<std::string>{"midi detached", "voices released", "start point reset", "graph deleted",
                                                       "event released"}));
    SetMidiBackend(nullptr);
}

class MidiOutput : public IMidiOutputListener {
public:
    explicit MidiOutput(CSynth* engine) : IMidiOutputListener(engine) {}
};

// The last table entry is the one real device; the entries before it are not devices.
bool AttachToDevice(CSynth& engine, IMidiInputListener& listener) {
    // Counting down from 3 finds the last entry without knowing the table's length, provided that
    // attaching fails for indexes past the end and for entries that are not devices.
    for (int32_t index = 3; index >= 0; --index) {
        if (engine.AttachMidiInput(index, &listener)) return true;
    }
    return false;
}

bool AttachToDevice(CSynth& engine, IMidiOutputListener& listener) {
    for (int32_t index = 3; index >= 0; --index) {
        if (engine.AttachMidiOutput(index, &listener)) return true;
    }
    return false;
}

// Plug-in instances share the process's devices: one closing must not take
// another's MIDI with it.
TEST(EngineTeardown, ReleasesOnlyTheDevicesItOpened) {
    ManualMode manual;
    auto backend = std::make_shared<FakeMidiBackend>();
    backend->inNames = {"In"};
    backend->outNames = {"Out"};
    SetMidiBackend(backend);
    {
        auto first = std::make_unique<CSynth>();
        auto second = std::make_unique<CSynth>();
        MidiInput firstIn(first.get()), secondIn(second.get());
        MidiOutput firstOut(first.get()), secondOut(second.get());
        ASSERT_TRUE(AttachToDevice(*first, firstIn));
        ASSERT_TRUE(AttachToDevice(*second, secondIn));
        ASSERT_TRUE(AttachToDevice(*first, firstOut));
        ASSERT_TRUE(AttachToDevice(*second, secondOut));
        // The backend reports a set of device indexes, so two engines on the same device still
        // show as the single entry 0.
        ASSERT_EQ(backend->OpenInputs(), (std::set<int>{0}));
        ASSERT_EQ(backend->OpenOutputs(), (std::set<int>{0}));

        first.reset();
        EXPECT_EQ(backend->OpenInputs(), (std::set<int>{0}));
        EXPECT_EQ(backend->OpenOutputs(), (std::set<int>{0}));
        // Nothing is asserted about this message. It runs the delivery path after the first engine
        // is gone while its listener objects still exist.
        backend->Inject(0, 0x00403C90);

        second.reset();
        // The second engine was the last user, so its destruction is what closes the shared
        // devices.
        EXPECT_TRUE(backend->OpenInputs().empty());
        EXPECT_TRUE(backend->OpenOutputs().empty());
    }
    SetMidiBackend(nullptr);
}

}  // namespace
