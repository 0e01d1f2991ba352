// The hosted voices component between a fake hosting shell and a recording
// allocator: what each shell call sends downstream and ends at the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/RunMode.h"
#include "platform/win/Diagnostics.h"
#include "stream/InstFPVoices.h"
#include "stream/InstStreamPolyToMonoBase.h"
#include "tests/stream/PolyRig.h"

namespace {

using namespace polytest;

// The %g format drops trailing zeros, so 72.0f prints as "72" and 59.5f as "59.5". The expected
// log lines depend on that short form.
std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Stands in for the host. It writes to the same log as the allocator, so a test sees host calls
// and downstream messages in one sequence and can check their order against each other.
class FakeShell : public IHostVoiceShell {
public:
    explicit FakeShell(std::vector<std::string>* log) : m_log(log) {}
    void EndVoice(int32_t handle, int32_t flag) override {
        m_log->push_back("end h" + std::to_string(handle) + " " + std::to_string(flag));
    }
    // Borrowed from the test rig, which has to keep the vector alive for as long as the shell can
    // be called.
    std::vector<std::string>* m_log;
};

// Logs the host voice messages and plays new voices on the free lanes of
// one process, as an allocator does.
class RecordingAllocator : public CInst {
public:
    explicit RecordingAllocator(std::vector<std::string>* log)
        : CInst(0, nullptr, nullptr, 0, 0), m_log(log), m_process(nullptr, 12528) {
        auto pin = std::make_unique<CConnectorIn>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Voices);
        m_inputs.push_back(std::move(pin));
    }
    // Whichever of the two goes first, the other is not called afterwards.
    ~RecordingAllocator() override { m_process.DetachAll(nullptr); }
    // The message is logged before the lane check, so a refused voice still leaves a "new" line. A
    // refusal is silent: the method returns without calling SetVoiceProcess, and that missing call
    // is how the voices component finds out.
    void L2R_NoteVoiceNew(uint32_t, int voice, float pitch, float value2, int32_t tag, uint8_t velocity, CInst* owner,
                          int) override {
        m_log->push_back("new v" + std::to_string(voice) + Values(pitch, value2, tag, velocity));
        // A negative lane means that no channel is free. It must be tested before lane is used as
        // an index into m_voiceId.
        const int lane = m_process.FindFreeChannel();
        if (lane < 0 || m_refuse)
            return;
        // The id on the lane is what Lanes() reports and what later tells which voice the channel
        // belongs to.
        m_process.m_voiceId[lane] = voice;
        m_process.StartChannelVoice(static_cast<short>(lane), 0, velocity, tag, pitch, value2);
        // Reports the lane back to the component that sent the voice, while its trigger call is
        // still running. An owner of another type is left alone.
        if (auto* voices = dynamic_cast<CInstFPVoices*>(owner))
            voices->SetVoiceProcess(&m_process, lane, voice);
    }
    void L2R_NoteVoiceRelease(uint32_t, int voice, int) override { m_log->push_back("release v" + std::to_string(voice)); }
    // Only logs. When a test sees a lane change its id after a start or update, the voices
    // component made that change, not this allocator.
    void L2R_NoteVoiceStart(uint32_t, int voice, float pitch, float value2, int32_t tag, uint8_t velocity, int) override {
        m_log->push_back("start v" + std::to_string(voice) + Values(pitch, value2, tag, velocity));
    }
    void L2R_NoteVoiceUpdate(uint32_t, int voice, float pitch, float value2, int32_t tag, uint8_t velocity,
                             int) override {
        m_log->push_back("update v" + std::to_string(voice) + Values(pitch, value2, tag, velocity));
    }
    // Gives pitch, second value, tag and velocity in a fixed order. Pitch 72, value 0, tag 11 and
    // velocity 127 become " 72 0 t11 127", with the leading space separating them from the voice
    // id.
    static std::string Values(float pitch, float value2, int32_t tag, uint8_t velocity) {
        return " " + Number(pitch) + " " + Number(value2) + " t" + std::to_string(tag) + " " + std::to_string(velocity);
    }

    std::vector<std::string>* m_log;
    CSoundProcess m_process;
    // Set by a test to act as an allocator that has no channel to give, even while lanes are free.
    bool m_refuse = false;
};

// A constant for one input pin. It answers both integer and boolean requests, with nonzero as
// true, so the same node can feed the voice limit and the four switches.
class IntSource : public CInst {
public:
    explicit IntSource(int32_t value) : CInst(0, nullptr, nullptr, 0, 0), m_value(value) {
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Int);
        m_outputs.push_back(std::move(pin));
    }
    int32_t R2L_GetInt(uint32_t, int) override { return m_value; }
    bool R2L_GetBoolean(uint32_t, int) override { return m_value != 0; }
    int32_t m_value;
};

// Hosted voices with the given inputs: 1 limit, 2 keep stolen voices
// pending, 3 a steal starts, 4 a pending take-over starts, 5 retrigger.
struct VoicesRoad {
    VoicesRoad(int32_t limit, bool keepPending, bool stealStarts, bool pendingStarts, bool retrigger)
        : shell(&log) {
        // The mode is set before the voices node is created, and the shell is attached before any
        // voice is triggered, so a voice that ends has a host to be reported to.
        RunMode.store(3);
        voices = dynamic_cast<CInstFPVoices*>(rig.Create(kHostVoices));
        voices->SetHostShell(&shell);
        allocator = rig.Add(new RecordingAllocator(&log));
        rig.Link(voices, 0, allocator, 0);
        // Entry 0 belongs to pin 1, hence the pin - 1 below. The switches become 0 or 1 and are
        // read back through R2L_GetBoolean.
        const int32_t inputs[] = {limit, keepPending, stealStarts, pendingStarts, retrigger};
        for (int pin = 1; pin <= 5; ++pin)
            rig.Link(rig.Add(new IntSource(inputs[pin - 1])), 0, voices, pin);
    }
    // The mode is global and would leak into later tests. This body runs before the members are
    // destroyed, so the rig is taken down with the mode already at 0.
    ~VoicesRoad() { RunMode.store(0); }
    // The tag is the handle plus 10, so handle 1 logs as t11 and cannot be mistaken for a voice id
    // or a handle. Returns the new voice's id, or 0 when no channel took it.
    int32_t Trigger(float key, int32_t handle, float cents = 0.0f, float level = 1.0f) {
        return voices->TriggerVoice({key, 10 + handle, level, cents}, handle);
    }
    // The voice id on each lane of the allocator's process.
    std::vector<int32_t> Lanes() { return {allocator->m_process.m_voiceId.begin(), allocator->m_process.m_voiceId.end()}; }

    // Declared ahead of the shell and the rig, so it is built first and destroyed last. Both the
    // shell and the allocator keep its address, and anything they log during teardown still needs
    // a live vector.
    std::vector<std::string> log;
    FakeShell shell;
    Rig rig;
    RecordingAllocator* allocator = nullptr;
    CInstFPVoices* voices = nullptr;
};

TEST(HostVoices, RegistersAsTheEnginesVoiceSource) {
    VoicesRoad road(0, false, false, false, false);
    // The cast is needed because the engine holds the interface pointer, which may differ in
    // address from the pointer to the whole object.
    EXPECT_EQ(road.rig.m_engine.m_fpVoices, static_cast<IVoiceSource*>(road.voices));
    // Unplugging has to clear the engine's pointer, or the engine would go on calling a component
    // that is out of the graph. Replugging registers the same object again.
    road.voices->Unplug();
    EXPECT_EQ(road.rig.m_engine.m_fpVoices, nullptr);
    road.voices->Replug();
    EXPECT_EQ(road.rig.m_engine.m_fpVoices, static_cast<IVoiceSource*>(road.voices));
}

TEST(HostVoices, NewVoicesTakeFreeChannels) {
    VoicesRoad road(0, false, false, false, false);
    // Key 60 goes downstream as 72, and 100 cents add one more semitone, which gives 73. Level 0.5
    // is scaled to 127 and rounded, so 63.5 becomes 64. The level of 2 in the next trigger is
    // capped at 127.
    const int32_t a = road.Trigger(60, 1, 100.0f, 0.5f);
    const int32_t b = road.Trigger(61, 2, -1250.0f, 2.0f);
    EXPECT_EQ(road.log, (std::vector<std::string>{"new v1 73 0 t11 64", "new v2 59.5 0 t12 127"}));
    EXPECT_EQ(road.Lanes(), (std::vector<int32_t>{a, b, 0, 0}));
    EXPECT_EQ(road.voices->GetVoices(), (std::vector<int32_t>{a, b}));
    road.allocator->m_refuse = true;
    // The allocator is asked but assigns no lane, so the trigger returns 0 and the voice list must
    // be the same as before, with no half-made record left in it.
    EXPECT_EQ(road.Trigger(62, 3), 0);
    EXPECT_EQ(road.voices->GetVoices(), (std::vector<int32_t>{a, b}));
}

TEST(HostVoices, EventLogs) {
    // One scenario with its expected end state. Voice ids can be written as plain numbers because
    // every case gets a fresh road, where ids count up from 1 in trigger order.
    struct Case {
        const char* name;
        int32_t limit;
        bool keepPending, stealStarts, pendingStarts, retrigger;
        // Triggers (keys, handles 1, 2, ...), then releases of these handles' voices.
        std::vector<float> keys;
        std::vector<int> releases;
        std::vector<std::string> log;
        std::vector<int32_t> lanes;
        // In list order, which is part of the check: a voice that returns from pending joins at
        // the end, so {2, 1} differs from {1, 2}. A released voice stays listed as long as its
        // channel has not ended.
        std::vector<int32_t> live;
        // Voices that lost their channel but have not been ended at the host. Only the cases with
        // keepPending set can have them.
        std::vector<int32_t> pending;
    };
    // In a take-over the message names the voice that holds the channel but carries the values of
    // the one taking it. "update v1 72 0 t13 127" therefore hands voice 1's channel to the voice
    // with handle 3, and lane 0 then reads 3. The two start switches only turn "update" into
    // "start". The victim's "end" follows the message, and is absent when the victim is kept
    // pending.
    const Case cases[] = {
        {"same key played again takes over its channel",
         0,
         false,
         false,
         false,
         false,
         {60, 60},
         {},
         {"new v1 72 0 t11 127", "start v1 72 0 t12 127"},
         {2, 0, 0, 0},
         {1, 2},
         {}},
        {"retrigger: the old voice is cut short, the new one gets a channel",
         0,
         false,
         false,
         false,
         true,
         {60, 60},
         {},
         {"new v1 72 0 t11 127", "update v1 72 0 t12 0", "new v2 72 0 t12 127"},
         {1, 2, 0, 0},
         {1, 2},
         {}},
        {"limit 2: the third voice takes the oldest voice's channel",
         2,
         false,
         false,
         false,
         false,
         {60, 61, 62},
         {},
         {"new v1 72 0 t11 127", "new v2 72 0 t12 127", "update v1 72 0 t13 127", "end h1 0"},
         {3, 2, 0, 0},
         {2, 3},
         {}},
        {"limit 2, stealing starts",
         2,
         false,
         true,
         false,
         false,
         {60, 61, 62},
         {},
         {"new v1 72 0 t11 127", "new v2 72 0 t12 127", "start v1 72 0 t13 127", "end h1 0"},
         {3, 2, 0, 0},
         {2, 3},
         {}},
        {"limit 2, the stolen voice waits",
         2,
         true,
         false,
         false,
         false,
         {60, 61, 62},
         {},
         {"new v1 72 0 t11 127", "new v2 72 0 t12 127", "update v1 72 0 t13 127"},
         {3, 2, 0, 0},
         {2, 3},
         {1}},
        {"release with a pending voice: the pending voice takes the channel back",
         2,
         true,
         false,
         false,
         false,
         {60, 61, 62},
         {3},
         {"new v1 72 0 t11 127", "new v2 72 0 t12 127", "update v1 72 0 t13 127", "update v3 72 0 t11 127", "end h3 0"},
         {1, 2, 0, 0},
         {2, 1},
         {}},
        {"release with a pending voice that starts",
         2,
         true,
         false,
         true,
         false,
         {60, 61, 62},
         {3},
         {"new v1 72 0 t11 127", "new v2 72 0 t12 127", "update v1 72 0 t13 127", "start v3 72 0 t11 127", "end h3 0"},
         {1, 2, 0, 0},
         {2, 1},
         {}},
        {"release without pending voices",
         0,
         false,
         false,
         false,
         false,
         {60, 61},
         {1},
         {"new v1 72 0 t11 127", "new v2 72 0 t12 127", "release v1"},
         {1, 2, 0, 0},
         {1, 2},
         {}},
        {"releasing a pending voice ends it at the host",
         2,
         true,
         false,
         false,
         false,
         {60, 61, 62},
         {1},
         {"new v1 72 0 t11 127", "new v2 72 0 t12 127", "update v1 72 0 t13 127", "end h1 0"},
         {3, 2, 0, 0},
         {2, 3},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoicesRoad road(c.limit, c.keepPending, c.stealStarts, c.pendingStarts, c.retrigger);
        std::vector<int32_t> ids;
        for (size_t i = 0; i < c.keys.size(); ++i)
            ids.push_back(road.Trigger(c.keys[i], static_cast<int32_t>(i + 1)));
        // Releases name handles, which start at 1, so handle 3 is ids[2]. They run after all
        // triggers, when stealing has already taken place.
        for (int handle : c.releases)
            road.voices->ReleaseVoice(ids[handle - 1]);
        EXPECT_EQ(road.log, c.log);
        EXPECT_EQ(road.Lanes(), c.lanes);
        EXPECT_EQ(road.voices->GetVoices(), c.live);
        EXPECT_EQ(road.voices->GetPendingVoices(), c.pending);
    }
}

TEST(HostVoices, AKilledVoiceIsForgotten) {
    VoicesRoad road(0, false, false, false, false);
    const int32_t a = road.Trigger(60, 1);
    const int32_t b = road.Trigger(61, 2);
    // Killing drops the record at once but does not touch the allocator's process, so lane 0 still
    // carries the id a when the channels are detached below.
    road.voices->KillVoice(a);
    EXPECT_EQ(road.voices->FindRecord(a), nullptr);
    EXPECT_EQ(road.voices->GetVoices(), (std::vector<int32_t>{b}));
    // The channel still names the killed voice: its end finds nothing.
    road.voices->OnVoiceReleased(a);
    road.allocator->m_process.DetachAll(nullptr);
    EXPECT_EQ(road.voices->FindRecord(a), nullptr);
    // Voice b was not killed, so its record survives the detach. Only its process pointer is
    // cleared, which keeps it from pointing at a channel it no longer has.
    EXPECT_EQ(road.voices->FindRecord(b)->process, nullptr);
    road.log.clear();
    // Has to exist before the release call, since it collects the message that call raises.
    DiagnosticsCapture capture;
    road.voices->ReleaseVoice(a);
    EXPECT_TRUE(road.log.empty());
    const auto records = capture.Records();
    // Releasing an unknown id sends nothing downstream or to the host, and raises exactly one
    // message box. Counting the matches would also catch a repeated one.
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const DiagnosticsRecord& record) {
                                return record.kind == DiagnosticsRecord::Kind::MessageBox &&
                                       record.text == "Releasing a free voice";
                            }),
              1);
    // A new voice never reuses the id.
    EXPECT_NE(road.Trigger(62, 3), a);
}

TEST(HostVoices, ReleaseAllMarksEveryVoiceFinished) {
    VoicesRoad road(0, false, false, false, false);
    const int32_t a = road.Trigger(60, 1);
    const int32_t b = road.Trigger(61, 2);
    // Only the state of the records changes. The log still holds just the two "new" lines, so
    // neither a release message nor an end at the host has gone out.
    road.voices->ReleaseAllVoices();
    EXPECT_EQ(road.voices->FindRecord(a)->state, CInstFPVoices::kFinished);
    EXPECT_EQ(road.voices->FindRecord(b)->state, CInstFPVoices::kFinished);
    EXPECT_TRUE(road.log == (std::vector<std::string>{"new v1 72 0 t11 127", "new v2 72 0 t12 127"}));
}

// In the hosted modes the frequency slot takes the host pitch: 57 is 440 Hz.
TEST(HostVoices, TheHostPitchSetsTheVoiceFrequency) {
    PolyRig rig;
    RunMode.store(3);
    rig.Create(kHostVoices);
    TestStream* section = rig.Section("polytest:through", "movaps xmm0,in0;movaps out0,xmm0;");
    CInstStreamPolyToMonoBase* endPoint = rig.EndPoint(kSum);
    rig.Link(rig.m_start, 0, section, 0);
    rig.Link(section, 0, endPoint, 0);
    rig.Link(endPoint, 0, rig.HostOutput(), 0);
    rig.Rebuild();
    CSoundProcess* process = rig.m_start->NewProcess();
    // The pitch enters only here, so this call must come before StartVoiceLane, which fills the
    // lane's slots that are read below.
    process->StartChannelVoice(0, 0, 100, 0, 69.0f, 0.0f);
    endPoint->StartVoiceLane(1, process, 0);
    const PolyInitRecord& record = endPoint->GetInitRecord();
    // Pitch 69 lies 12 semitones above 57, so it is 880 Hz. The slot holds cycles per sample, 880
    // / 48000 or about 0.0183, while the note slot keeps the plain 69.
    EXPECT_EQ(Lane(process, record.frequencyOffset, 0), static_cast<float>(880.0 / 48000.0));
    EXPECT_EQ(Lane(process, record.noteOffset, 0), 69.0f);
    RunMode.store(0);
}

}  // namespace
