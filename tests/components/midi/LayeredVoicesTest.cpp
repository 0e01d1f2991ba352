// Layered voice allocation, MIDI and hosted, and the voice filter layer, as
// event logs through a recording Voices receiver.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "components/midi/InstFPMultiVoices.h"
#include "components/midi/InstMidiToMultiVoice.h"
#include "components/midi/InstVoiceFilterLayer.h"
#include "engine/MidiMessage.h"
#include "platform/win/Diagnostics.h"
#include "stream/SoundProcess.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/midi/VoiceRig.h"

namespace {

using voicetest::VoiceRecorder;

// Plays notes into two layered voice allocators and a filter that tags voices, and compares the
// messages that come out with expected text. Layered and Filter put a VoiceRecorder behind the
// component. Hosted puts a LanePlacer behind it and a LayerShell on the host's side, both writing
// into one log, so the order between voice messages and ends is checked as well. Zone arrays run
// in parallel: entry n of each describes zone n, and the zone number leaves as the voice's tag
// unless the filter has a tag value for it.
constexpr int kMultiVoice = 492;
constexpr int kFilterLayer = 488;
constexpr int kHostMultiVoices = 1019;
// Tells the constructor to leave pin 1 without a link; the -1 itself is not sent.
constexpr int kLayerUnlinked = -1;

using Array = std::optional<std::vector<int32_t>>;

// An absent array leaves its pin unlinked and sets no bound on that side: with lowVelocities {101,
// 0} alone, velocity 100 misses zone 0 and lands in zone 1. Bounds are inclusive.
struct Zones {
    Array lowKeys = std::nullopt;
    Array highKeys = std::nullopt;
    Array lowVelocities = std::nullopt;
    Array highVelocities = std::nullopt;
};

// The default limit is unlinked, which starts no voices, so a case that expects sound has to set
// one.
struct LayerInputs {
    int limit = kLayerUnlinked;
    Zones zones = {};
    bool remember = false;
    bool stealAttacks = false;
    bool handBackAttacks = false;
    bool restrike = false;
    bool pedalRestrike = false;
};

// Layered MIDI to voices on the bench with its inputs and a recorder.
struct Layered {
    explicit Layered(const LayerInputs& inputs) {
        voices = bench.Create<CInstMidiToMultiVoice>(kMultiVoice);
        recorder = new VoiceRecorder(&bench.Root());
        bench.Root().GetContents().AddInst(recorder);
        recorder->expectedOwner = voices;
        bench.Join(voices, 0, recorder, 0);
        if (inputs.limit != kLayerUnlinked)
            bench.Feed(voices, 1, ConnectorType::Int)->intValue = inputs.limit;
        // Pins 2 to 5 take the arrays in this order. The pointers lead into `inputs` and are used
        // within the constructor alone.
        const Array* arrays[] = {&inputs.zones.lowKeys, &inputs.zones.highKeys, &inputs.zones.lowVelocities,
                                 &inputs.zones.highVelocities};
        for (int pin = 2; pin <= 5; ++pin) {
            if (!arrays[pin - 2]->has_value())
                continue;
            bench.Feed(voices, pin, ConnectorType::IntArray)->intArray = *arrays[pin - 2];
            // Each array is pushed by a trigger on its own pin, whereas Filter and Hosted feed
            // theirs and then call OnInit once.
            voices->L2R_TriggerId(bench.NewTriggerId(), pin);
        }
        // Pins 6 to 10 in this order. The case names below count inputs from 1, so "input 10" is
        // pin 9, restrike, and "input 11" is pin 10, pedalRestrike.
        const bool flags[] = {inputs.remember, inputs.stealAttacks, inputs.handBackAttacks, inputs.restrike,
                              inputs.pedalRestrike};
        for (int pin = 6; pin <= 10; ++pin)
            bench.Feed(voices, pin, ConnectorType::Boolean)->boolValue = flags[pin - 6];
    }

    // A voice script line, as PlayVoiceEvent reads it.
    void Run(const std::string& event) {
        // An event that cannot be read fails the test but lets the remaining events run.
        if (!PlayVoiceEvent(bench, voices, *recorder, event))
            ADD_FAILURE() << "unknown event " << event;
    }

    // Voice messages only: the state-text triggers are the shared allocator's.
    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        for (const std::string& line : recorder->log) {
            if (line != "dump")
                messages.push_back(line);
        }
        return messages;
    }

    ComponentBench bench;
    CInstMidiToMultiVoice* voices = nullptr;
    VoiceRecorder* recorder = nullptr;
};

struct LayerCase {
    const char* name;
    LayerInputs inputs;
    std::vector<std::string> events;
    std::vector<std::string> expected;
};

// The two zones share no key, so a note starts one voice: 59 belongs to zone 0 and 60 to zone 1.
const Zones kSplit{.lowKeys = std::vector<int32_t>{0, 60}, .highKeys = std::vector<int32_t>{59, 127}};
// Both zones cover every key from 0 to 127, so one note asks for two voices, with tags 0 and 1.
const Zones kOverlap{.lowKeys = std::vector<int32_t>{0, 0}, .highKeys = std::vector<int32_t>{127, 127}};

// A log line gives message, voice, note, velocity and tag, with tag 0 left out: "new v2 60 100 t1"
// is voice 2 on note 60 in zone 1. An "on" without a velocity plays at 100, and an "off" arrives
// as 64. A steal keeps the voice number and shows as "update", or as "attack" when that flag is
// set; the hand-back of a stolen note has its own flag for the same choice.
TEST(LayeredVoices, EventLogs) {
    // The steal case with limit 2: notes 40 and 70 take v1 and v2, note 72 takes v1 over from 40,
    // and releasing 72 gives v1 back to 40 at velocity 90. In the restrike case with limit 4, the
    // second 60 first updates v2 and v1 to velocity 0 and then starts v3 and v4; at limit 2 there
    // is no room for that, so both voices are stolen. Under the pedal, the held note-offs go out
    // before those velocity 0 updates.
    const LayerCase cases[] = {
        {"zones split at 59/60 tag notes 59 and 60 as 0 and 1",
         {.limit = 8, .zones = kSplit},
         {"on 59", "on 60", "off 59", "off 60"},
         {"new v1 59 100", "new v2 60 100 t1", "release v1 59 64", "release v2 60 64 t1"}},
        {"overlapping zones start one voice per zone, in zone order",
         {.limit = 8, .zones = kOverlap},
         {"on 57", "off 57"},
         {"new v1 57 100", "new v2 57 100 t1", "release v2 57 64 t1", "release v1 57 64"}},
        {"no zone arrays: one voice, tag 0",
         {.limit = 8},
         {"on 57", "on 58"},
         {"new v1 57 100", "new v2 58 100"}},
        {"velocity zones: the comparisons take the velocity too",
         {.limit = 8, .zones = {.lowVelocities = std::vector<int32_t>{0, 64}, .highVelocities = std::vector<int32_t>{63, 127}}},
         {"on 60 10", "on 61 64", "on 62 63"},
         {"new v1 60 10", "new v2 61 64 t1", "new v3 62 63"}},
        {"a note in no zone starts nothing",
         {.limit = 8, .zones = {.lowKeys = std::vector<int32_t>{60}, .highKeys = std::vector<int32_t>{61}}},
         {"on 59", "on 62"},
         {}},
        {"limit 1 with two matching zones: the second zone steals the first at once",
         {.limit = 1, .zones = kOverlap, .remember = true},
         {"on 57", "off 57"},
         {"new v1 57 100", "update v1 57 100 t1", "release v1 57 64 t1"}},
        {"an unlinked limit starts no voices",
         {.zones = kOverlap},
         {"on 57", "off 57"},
         {}},
        {"a steal moves the victim's note, velocity and zone to the stolen list, hand-back restores them",
         {.limit = 2, .zones = kSplit, .remember = true, .handBackAttacks = true},
         {"on 40 90", "on 70 80", "on 72 70", "off 72"},
         {"new v1 40 90", "new v2 70 80 t1", "update v1 72 70 t1", "attack v1 40 90"}},
        {"steal as attack; the victim plays the struck note in the same zone first",
         {.limit = 2, .zones = kOverlap, .stealAttacks = true},
         {"on 60", "on 60"},
         {"new v1 60 100", "new v2 60 100 t1", "attack v1 60 100", "attack v2 60 100 t1"}},
        {"note-off hands voices back from the back of its records",
         {.limit = 2, .zones = kOverlap, .remember = true},
         {"on 50", "on 52", "off 52"},
         {"new v1 50 100", "new v2 50 100 t1", "update v1 52 100", "update v2 52 100 t1", "update v2 50 100 t1",
          "update v1 50 100"}},
        {"re-struck note release (input 10) frees room for the new layers",
         {.limit = 4, .zones = kOverlap, .restrike = true},
         {"on 60", "on 60"},
         {"new v1 60 100", "new v2 60 100 t1", "update v2 60 0 t1", "update v1 60 0", "new v3 60 100",
          "new v4 60 100 t1"}},
        {"re-struck note with a full list of that note steals instead",
         {.limit = 2, .zones = kOverlap, .restrike = true},
         {"on 60", "on 60"},
         {"new v1 60 100", "new v2 60 100 t1", "update v1 60 100", "update v2 60 100 t1"}},
        {"input 11 under the pedal: pending note-off first, then the re-struck release",
         {.limit = 4, .zones = kOverlap, .pedalRestrike = true},
         {"cc 64 127", "on 60", "off 60", "on 60", "cc 64 0"},
         {"new v1 60 100", "new v2 60 100 t1", "release v2 60 64 t1", "release v1 60 64", "update v2 60 0 t1",
          "update v1 60 0", "new v3 60 100", "new v4 60 100 t1"}},
        {"sustain holds the layered releases until the pedal goes up",
         {.limit = 4, .zones = kOverlap},
         {"cc 64 127", "on 60", "off 60", "cc 64 0"},
         {"new v1 60 100", "new v2 60 100 t1", "release v2 60 64 t1", "release v1 60 64"}},
        {"all notes off releases every record with tag 0 and forgets the stolen notes",
         {.limit = 1, .zones = kOverlap, .remember = true},
         {"on 60", "cc 123 0", "off 60"},
         {"new v1 60 100", "update v1 60 100 t1", "release v1 60 0", "release v1 60 64 t1"}},
        {"notes above 127 change nothing",
         {.limit = 4, .zones = kOverlap},
         {"on 200", "off 200", "on 128 0"},
         {}},
    };
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case, so voice numbers begin at v1 and no held pedal or stolen note
        // carries over.
        Layered layered(c.inputs);
        for (const std::string& event : c.events)
            layered.Run(event);
        // The whole log is compared, so a surplus message fails a case as surely as a missing one.
        EXPECT_EQ(layered.Messages(), c.expected);
    }
}

// Note 40 at velocity 90 falls in zone 0 and takes the one voice; note 70 at velocity 20 falls in
// zone 1 and steals it. The voice's record must then describe the new note, with its zone in
// `extra`, while note, velocity and zone of the victim move to the stolen list.
TEST(LayeredVoices, RecordsKeepCurrentVelocityAndZone) {
    Layered layered({.limit = 1, .zones = kSplit, .remember = true});
    layered.Run("on 40 90");
    layered.Run("on 70 20");
    ASSERT_EQ(layered.voices->GetVoices().size(), 1u);
    EXPECT_EQ(layered.voices->GetVoices()[0].velocity, 20.0f);
    EXPECT_EQ(layered.voices->GetVoices()[0].extra, 1);
    ASSERT_EQ(layered.voices->GetStolenNotes().size(), 1u);
    EXPECT_EQ(layered.voices->GetStolenNotes()[0].note, 40);
    EXPECT_EQ(layered.voices->GetStolenNotes()[0].velocity, 90);
    EXPECT_EQ(layered.voices->GetStolenNotes()[0].zone, 0);
}

TEST(LayeredVoices, AZoneInputThatLosesItsLinksIsEmptiedAtTheNextNote) {
    ComponentBench bench;
    auto* voices = bench.Create<CInstMidiToMultiVoice>(kMultiVoice);
    auto* recorder = new VoiceRecorder(&bench.Root());
    bench.Root().GetContents().AddInst(recorder);
    bench.Join(voices, 0, recorder, 0);
    bench.Feed(voices, 1, ConnectorType::Int)->intValue = 8;
    BenchSource* low = bench.AddSource(ConnectorType::IntArray);
    low->intArray = std::vector<int32_t>{0, 0, 0};
    // Linked by hand because the test needs the link itself in order to remove it.
    CLink* link = bench.Link(low, 0, voices, 2);
    voices->OnInit();
    EXPECT_EQ(voices->GetZones().GetCount(), 3);
    bench.Unlink(link);
    // A note-on for note 60. All three old zones would match it and the limit of 8 has room for
    // three voices, so a single voice proves that the zones were dropped before the note was
    // allocated.
    voices->L2R_Midi(bench.NewTriggerId(), MidiMessage(0x90, 1, 60, 100), 0);
    EXPECT_EQ(voices->GetZones().GetCount(), 0);
    EXPECT_EQ(voices->GetVoices().size(), 1u);
}

TEST(LayeredVoices, StoredValue) {
    ComponentBench bench;
    auto* voices = bench.Create<CInstMidiToMultiVoice>(kMultiVoice);
    const std::vector<uint8_t> bytes = bench.SaveData(voices);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x0F, 0x08, 0, 0}));
    // Starts at 99 so that a count which was never written cannot pass for 0.
    uint64_t left = 99;
    // With 111 the load uses up all four bytes; with 110 it must succeed too but leave the four
    // bytes unread.
    ASSERT_NE(bench.LoadData<CInstMidiToMultiVoice>(kMultiVoice, bytes, 111, &left), nullptr);
    EXPECT_EQ(left, 0u);
    ASSERT_NE(bench.LoadData<CInstMidiToMultiVoice>(kMultiVoice, bytes, 110, &left), nullptr);
    EXPECT_EQ(left, 4u);
}

// Voice messages straight into the filter layer, recorded behind it.
struct Filter {
    Filter(const Zones& zones, const Array& tagValues) {
        layer = bench.Create<CInstVoiceFilterLayer>(kFilterLayer);
        recorder = new VoiceRecorder(&bench.Root());
        bench.Root().GetContents().AddInst(recorder);
        // Notes passes the recorder as the owner, and the same owner is expected behind the layer;
        // in Layered it is the allocator.
        recorder->expectedOwner = recorder;
        bench.Join(layer, 0, recorder, 0);
        const Array* arrays[] = {&zones.lowKeys, &zones.highKeys, &zones.lowVelocities, &zones.highVelocities,
                                 &tagValues};
        for (int pin = 1; pin <= 5; ++pin) {
            if (arrays[pin - 1]->has_value())
                bench.Feed(layer, pin, ConnectorType::IntArray)->intArray = *arrays[pin - 1];
        }
        // The zone and tag arrays must be linked by now, as no trigger follows for them.
        layer->OnInit();
    }
    // Numbers the voices from 1 in the order of the notes, all at velocity 100, which is what the
    // velocity case is measured against. The returned log is the full one, so a second call would
    // include the lines of the first.
    std::vector<std::string> Notes(std::initializer_list<int> notes) {
        int voice = 1;
        for (int note : notes)
            layer->L2R_VoiceNew(1, voice++, static_cast<uint8_t>(note), 100, 55, recorder, 0);
        return recorder->log;
    }

    ComponentBench bench;
    CInstVoiceFilterLayer* layer = nullptr;
    VoiceRecorder* recorder = nullptr;
};

// The first matching zone gives the tag: its entry in the tag values if there is one, else its own
// number, and -1 without a match. With tag values [10, 20] and three zones, note 50 is in zone 1
// and gets 20, while note 100 is in zone 2, which has no entry, and gets 2. Tag values alone
// define no zones, hence -1. Unlike the allocator, the layer forwards a note outside the zones.
TEST(VoiceFilterLayer, Tags) {
    struct TagCase {
        const char* name;
        Zones zones = {};
        Array tagValues;
        std::initializer_list<int> notes;
        std::vector<std::string> expected;
    };
    const TagCase cases[] = {
        {"low keys [0, 64], high keys [63, 127]: 63 is zone 0, 64 zone 1",
         {.lowKeys = std::vector<int32_t>{0, 64}, .highKeys = std::vector<int32_t>{63, 127}},
         {},
         {63, 64},
         {"new v1 63 100", "new v2 64 100 t1"}},
        {"overlapping zones: the lowest match wins",
         {.lowKeys = std::vector<int32_t>{50, 0}, .highKeys = std::vector<int32_t>{127, 127}},
         {},
         {40, 60},
         {"new v1 40 100 t1", "new v2 60 100"}},
        {"a note outside every zone is tagged -1 and still forwarded",
         {.lowKeys = std::vector<int32_t>{10}, .highKeys = std::vector<int32_t>{20}},
         {},
         {5, 15},
         {"new v1 5 100 t-1", "new v2 15 100"}},
        {"tag values [10, 20] with three zones: the third zone is tagged 2",
         {.lowKeys = std::vector<int32_t>{0, 40, 80}, .highKeys = std::vector<int32_t>{39, 79, 127}},
         std::vector<int32_t>{10, 20},
         {0, 50, 100},
         {"new v1 0 100 t10", "new v2 50 100 t20", "new v3 100 100 t2"}},
        {"only the tag-value array: every voice is tagged -1",
         {},
         std::vector<int32_t>{3, 4},
         {0, 127},
         {"new v1 0 100 t-1", "new v2 127 100 t-1"}},
        {"velocity zones",
         {.lowVelocities = std::vector<int32_t>{101, 0}},
         {},
         {60},
         {"new v1 60 100 t1"}},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        Filter filter(c.zones, c.tagValues);
        EXPECT_EQ(filter.Notes(c.notes), c.expected);
    }
}

// Every voice message passes; the host ones carry the tag from the host
// pitch, attack and update included.
class HostRecorder : public VoiceRecorder {
public:
    using VoiceRecorder::VoiceRecorder;
    // Trigger id, owner and pin are ignored here, so the log says nothing about them.
    void L2R_NoteVoiceNew(uint32_t, int voice, float pitch, float value2, int32_t tag, uint8_t velocity, CInst*,
                          int) override {
        Host("host new", voice, pitch, value2, tag, velocity);
    }
    void L2R_NoteVoiceStart(uint32_t, int voice, float pitch, float value2, int32_t tag, uint8_t velocity,
                            int) override {
        Host("host attack", voice, pitch, value2, tag, velocity);
    }
    void L2R_NoteVoiceUpdate(uint32_t, int voice, float pitch, float value2, int32_t tag, uint8_t velocity,
                             int) override {
        Host("host update", voice, pitch, value2, tag, velocity);
    }
    // A host release carries neither pitch nor tag, so there is nothing to work out a zone from.
    void L2R_NoteVoiceRelease(uint32_t, int voice, int) override { log.push_back("host release " + std::to_string(voice)); }

private:
    void Host(const char* what, int voice, float pitch, float value2, int32_t tag, uint8_t velocity) {
        std::ostringstream line;
        // The velocity is widened to int because a uint8_t would be printed as a character.
        line << what << " " << voice << " " << pitch << " " << value2 << " t" << tag << " " << int{velocity};
        log.push_back(line.str());
    }
};

// The tag is worked out afresh from the pitch of each message. Pitch 63.5 lies between 63 and 64
// and so in no zone, which shows that it is not rounded first; voice 8 goes from -1 to 0 to 1 as
// its pitch moves to 30 and 64, and the incoming tag 9 is replaced each time.
TEST(VoiceFilterLayer, EveryMessagePassesWithItsTag) {
    ComponentBench bench;
    auto* layer = bench.Create<CInstVoiceFilterLayer>(kFilterLayer);
    auto* recorder = new HostRecorder(&bench.Root());
    bench.Root().GetContents().AddInst(recorder);
    recorder->expectedOwner = recorder;
    bench.Join(layer, 0, recorder, 0);
    bench.Feed(layer, 1, ConnectorType::IntArray)->intArray = std::vector<int32_t>{0, 64};
    bench.Feed(layer, 2, ConnectorType::IntArray)->intArray = std::vector<int32_t>{63, 127};
    layer->OnInit();
    layer->L2R_VoiceAttack(1, 7, 70, 1, 0, 0);
    layer->L2R_VoiceUpdate(1, 7, 10, 1, 0, 0);
    layer->L2R_VoiceRelease(1, 7, 200, 1, 0, 0);
    layer->L2R_NoteVoiceNew(1, 8, 63.5f, 2.0f, 9, 90, recorder, 0);
    layer->L2R_NoteVoiceStart(1, 8, 30.0f, 2.0f, 9, 90, 0);
    layer->L2R_NoteVoiceUpdate(1, 8, 64.0f, 3.0f, 9, 80, 0);
    layer->L2R_NoteVoiceRelease(1, 8, 0);
    const std::vector<std::string> expected = {
        "attack v1 70 1 t1", "update v1 10 1", "release v1 200 1 t-1",
        "host new 8 63.5 2 t-1 90", "host attack 8 30 2 t0 90", "host update 8 64 3 t1 80",
        "host release 8"};
    EXPECT_EQ(recorder->log, expected);
}

// The hosting shell: ends of voices with the host tag and the flag.
class LayerShell : public IHostVoiceShell {
public:
    // The number after "h" is the tag the host gave to TriggerVoice, not the handle it got back.
    // `log` must be set before the first call.
    void EndVoice(int32_t tag, int32_t flag) override {
        log->push_back("end h" + std::to_string(tag) + " " + std::to_string(flag));
    }
    std::vector<std::string>* log = nullptr;
};

// Places each new host voice on a free lane of one process, as the poly
// section does, and logs the host voice messages.
class LanePlacer : public CInst {
public:
    LanePlacer(CInstCustom* parent, std::vector<std::string>* log)
        : CInst(0, nullptr, parent, 0, 0), process(nullptr, 12528), m_log(log) {
        // The single input has to exist with type Voices before the bench can join the allocator
        // to it.
        auto pin = std::make_unique<CConnectorIn>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Voices);
        m_inputs.push_back(std::move(pin));
    }
    // Detaches what is attached while the process still exists; the member is destroyed after this
    // body.
    ~LanePlacer() override { process.DetachAll(nullptr); }

    // The message is logged before the lane is looked for, so a refused voice still leaves a "new"
    // line. A refusal is silent: the owner simply gets no SetVoiceProcess call, and the trigger
    // then returns 0.
    void L2R_NoteVoiceNew(uint32_t, int voice, float pitch, float, int32_t tag, uint8_t velocity, CInst* owner,
                          int) override {
        Log("new", voice, pitch, tag, velocity);
        const int lane = process.FindFreeChannel();
        if (lane < 0 || refuse)
            return;
        // The lane carries the voice id before the owner hears of it, and LaneOf searches by that
        // id.
        process.m_voiceId[static_cast<std::size_t>(lane)] = voice;
        if (auto* voices = dynamic_cast<CInstFPVoices*>(owner))
            voices->SetVoiceProcess(&process, lane, voice);
    }
    void L2R_NoteVoiceStart(uint32_t, int voice, float pitch, float, int32_t tag, uint8_t velocity, int) override {
        Log("attack", voice, pitch, tag, velocity);
    }
    void L2R_NoteVoiceUpdate(uint32_t, int voice, float pitch, float, int32_t tag, uint8_t velocity, int) override {
        Log("update", voice, pitch, tag, velocity);
    }
    // Just logs; the lane stays taken, so a test that wants the voice to finish calls
    // OnVoiceReleased itself.
    void L2R_NoteVoiceRelease(uint32_t, int voice, int) override { m_log->push_back("release " + names.Name(voice)); }

    // The lane that plays the voice; -1 without one.
    int LaneOf(int voice) const {
        for (int lane = 0; lane < CSoundProcess::kChannels; ++lane) {
            if (process.m_voiceId[static_cast<std::size_t>(lane)] == voice)
                return lane;
        }
        return -1;
    }

    CSoundProcess process;
    // Turns raw row ids into v1, v2 and so on for the log; Id(1) leads back from v1 to the row id.
    voicetest::VoiceNames names;
    // Set by a test to act as a receiver that has no lane to give.
    bool refuse = false;

private:
    void Log(const char* what, int voice, float pitch, int32_t tag, uint8_t velocity) {
        std::ostringstream line;
        line << what << " " << names.Name(voice) << " " << pitch << " t" << tag << " " << int{velocity};
        m_log->push_back(line.str());
    }
    std::vector<std::string>* m_log;
};

// The limit is fed in all cases here, 8 by default. Pins sit one lower than in Layered: limit at
// 0, zones at 1 to 4, flags at 5 to 8, with no pedal flag.
struct HostInputs {
    int limit = 8;
    Zones zones = {};
    bool remember = false;
    bool stealAttacks = false;
    bool handBackAttacks = false;
    bool restrike = false;
};

struct Hosted {
    // The shell gets its log before the allocator gets the shell, and the placer is joined before
    // the first trigger, so no message can go astray.
    explicit Hosted(const HostInputs& inputs) {
        RunMode.store(3);
        voices = bench.Create<CInstFPMultiVoices>(kHostMultiVoices);
        shell.log = &log;
        voices->SetHostShell(&shell);
        placer = new LanePlacer(&bench.Root(), &log);
        bench.Root().GetContents().AddInst(placer);
        bench.Join(voices, 0, placer, 0);
        bench.Feed(voices, 0, ConnectorType::Int)->intValue = inputs.limit;
        const Array* arrays[] = {&inputs.zones.lowKeys, &inputs.zones.highKeys, &inputs.zones.lowVelocities,
                                 &inputs.zones.highVelocities};
        for (int pin = 1; pin <= 4; ++pin) {
            if (arrays[pin - 1]->has_value())
                bench.Feed(voices, pin, ConnectorType::IntArray)->intArray = *arrays[pin - 1];
        }
        // Called once the limit and the zone arrays are linked; the flags are fed afterwards and
        // still take effect in the tests.
        voices->OnInit();
        const bool flags[] = {inputs.remember, inputs.stealAttacks, inputs.handBackAttacks, inputs.restrike};
        for (int pin = 5; pin <= 8; ++pin)
            bench.Feed(voices, pin, ConnectorType::Boolean)->boolValue = flags[pin - 5];
    }
    ~Hosted() { RunMode.store(0); }

    // A host voice at a note (72 + cents / 100) with level 1; the key is the note.
    int32_t Trigger(float note, int32_t hostTag) {
        // The pitch is passed as cents from note 72: note 60 gives -1200. Level 1 appears in the
        // log as velocity 127. The result is the handle, or 0 if no voice started.
        return voices->TriggerVoice({note, 0, 1.0f, (note - 72.0f) * 100.0f}, hostTag);
    }

    // Members are destroyed in reverse order, so log and shell outlive the bench, whose components
    // hold pointers to them.
    std::vector<std::string> log;
    LayerShell shell;
    ComponentBench bench;
    CInstFPMultiVoices* voices = nullptr;
    LanePlacer* placer = nullptr;
};

// ReleaseVoice alone sends the release and keeps the row. The end reaches the host when
// OnVoiceReleased reports the voice as finished, and then the row is gone.
TEST(HostedLayeredVoices, TriggerReleaseAndEnd) {
    Hosted hosted({.zones = kSplit});
    const int32_t low = hosted.Trigger(59, 1);
    const int32_t high = hosted.Trigger(60, 2);
    ASSERT_NE(low, 0);
    ASSERT_NE(high, 0);
    hosted.voices->ReleaseVoice(low);
    const int v1 = hosted.placer->names.Id(1);
    hosted.voices->OnVoiceReleased(v1);
    const std::vector<std::string> expected = {"new v1 59 t0 127", "new v2 60 t1 127", "release v1", "end h1 1"};
    EXPECT_EQ(hosted.log, expected);
    EXPECT_EQ(hosted.voices->FindRow(v1), nullptr);
}

TEST(HostedLayeredVoices, OverlappingZonesAndALimit) {
    Hosted hosted({.limit = 1, .zones = kOverlap, .stealAttacks = true});
    const int32_t handle = hosted.Trigger(57, 5);
    ASSERT_NE(handle, 0);
    // The second layer steals the first at once; both rows belong to the handle.
    const std::vector<std::string> expected = {"new v1 57 t0 127", "attack v1 57 t1 127"};
    EXPECT_EQ(hosted.log, expected);
    ASSERT_EQ(hosted.voices->GetRows().size(), 1u);
    // One row is left: zone 1 took the lane over, and without `remember` the row of zone 0 is
    // dropped from the handle.
    const int32_t row = hosted.voices->GetRows()[0];
    // The placer writes a lane's id for new voices only, so finding the stealing row on lane 0
    // shows that the lane's id was changed on the allocator's side.
    EXPECT_EQ(hosted.placer->LaneOf(row), 0);
    EXPECT_EQ(hosted.voices->FindRow(row)->zone, 1);
    EXPECT_EQ(hosted.voices->FindHandle(handle)->rows.size(), 1u);
}

// A message names the row that held the lane so far. Note 64 steals from v1, hence "update v1 64";
// the release of 64 gives the lane back to note 60 and names the row of 64, hence "attack v2 60".
// No release message is sent, as the lane plays on, and the host is told that tag 2 has ended.
TEST(HostedLayeredVoices, RememberedStolenRowsAreHandedBack) {
    Hosted hosted({.limit = 1, .remember = true, .handBackAttacks = true});
    const int32_t first = hosted.Trigger(60, 1);
    const int32_t second = hosted.Trigger(64, 2);
    ASSERT_EQ(hosted.voices->GetStolenRows().size(), 1u);
    hosted.voices->ReleaseVoice(second);
    const std::vector<std::string> expected = {"new v1 60 t0 127", "update v1 64 t0 127", "attack v2 60 t0 127",
                                               "end h2 1"};
    EXPECT_EQ(hosted.log, expected);
    // The remembered row plays on the lane again under its own id.
    ASSERT_EQ(hosted.voices->FindHandle(first)->rows.size(), 1u);
    const int32_t row = hosted.voices->FindHandle(first)->rows[0];
    EXPECT_EQ(hosted.placer->LaneOf(row), 0);
    EXPECT_TRUE(hosted.voices->GetStolenRows().empty());
}

// The second 60 first sends the old row to velocity 0 and then starts a new one. The limit of 2
// leaves room for both, so nothing is stolen.
TEST(HostedLayeredVoices, ReStruckPitchFastReleases) {
    Hosted hosted({.limit = 2, .restrike = true});
    hosted.Trigger(60, 1);
    hosted.Trigger(60, 2);
    const std::vector<std::string> expected = {"new v1 60 t0 127", "update v1 60 t0 0", "new v2 60 t0 127"};
    EXPECT_EQ(hosted.log, expected);
}

TEST(HostedLayeredVoices, RefusedAndFreeVoices) {
    {
        // This fixture ends with its block, so its destructor resets the run mode before the next
        // one sets it to 3 again.
        Hosted hosted({});
        hosted.placer->refuse = true;
        EXPECT_EQ(hosted.Trigger(60, 1), 0);
        EXPECT_TRUE(hosted.voices->GetRows().empty());
        EXPECT_EQ(hosted.log, std::vector<std::string>{"new v1 60 t0 127"});
    }
    // A limit of 0 starts and steals nothing.
    Hosted none({.limit = 0});
    EXPECT_EQ(none.Trigger(60, 1), 0);
    EXPECT_TRUE(none.log.empty());
}

TEST(HostedLayeredVoices, AKilledHandleIsNeverReachedAgain) {
    Hosted hosted({.limit = 4, .zones = kOverlap, .remember = true});
    const int32_t handle = hosted.Trigger(60, 1);
    // A copy, because the handle cannot be looked up any more after KillVoice, while its row ids
    // are still needed below.
    const std::vector<int32_t> rows = hosted.voices->FindHandle(handle)->rows;
    ASSERT_EQ(rows.size(), 2u);
    hosted.voices->KillVoice(handle);
    EXPECT_EQ(hosted.voices->FindHandle(handle), nullptr);
    // Rows that finish, are stolen or freed later tell the host nothing.
    hosted.voices->OnVoiceReleased(rows[0]);
    hosted.voices->ReleaseVoice(handle);
    hosted.voices->ReleaseAllVoices();
    EXPECT_TRUE(hosted.voices->GetRows().empty());
    // Neither a release nor an end may follow the two starts, although one row finishes and the
    // rest are freed after the kill.
    const std::vector<std::string> expected = {"new v1 60 t0 127", "new v2 60 t1 127"};
    EXPECT_EQ(hosted.log, expected);
}

// Limit 1 with two zones makes each new layer steal the one before: zone 1 of note 60 takes v1,
// zone 0 of note 62 takes v2 and zone 1 of note 62 takes v3. The first handle loses its last row
// at the v2 steal, which is where the first "end h7" comes from.
TEST(HostedLayeredVoices, ReleasingAHandleWithoutRowsEndsItAtTheHost) {
    Hosted hosted({.limit = 1, .zones = kOverlap});
    const int32_t handle = hosted.Trigger(60, 7);
    const int32_t other = hosted.Trigger(62, 8);
    // The second call stole both rows of the first handle without remembering
    // them; each steal names the victim, whose lane then carries the new row.
    EXPECT_EQ(hosted.voices->FindHandle(handle)->rows.size(), 0u);
    // The handle is still known without rows, so releasing it tells the host about tag 7 a second
    // time. ReleaseAllVoices then ends tag 8.
    hosted.voices->ReleaseVoice(handle);
    hosted.voices->ReleaseAllVoices();
    const std::vector<std::string> expected = {
        "new v1 60 t0 127", "update v1 60 t1 127", "update v2 62 t0 127", "end h7 1", "update v3 62 t1 127",
        "end h7 1", "end h8 1"};
    EXPECT_EQ(hosted.log, expected);
    EXPECT_NE(other, 0);
}

// Both failures are told after the stream lock is released, and the calls
// go on: the steal still happens, the release still ends the voice.
TEST(HostedLayeredVoices, FailuresAreShownOnceTheLockIsFree) {
    // After the detach the row of note 60 still counts towards the limit of 1, so note 62 must
    // steal it although there is no lane to take over. That steal gives the first message box and
    // the first "end h1"; releasing the emptied handle gives the second of each.
    Hosted hosted({.limit = 1});
    const int32_t first = hosted.Trigger(60, 1);
    // The process went away: the row lost its lane.
    hosted.voices->OnProcessDetached(&hosted.placer->process);
    DiagnosticsCapture capture;
    const int32_t second = hosted.Trigger(62, 2);
    EXPECT_NE(second, 0);
    hosted.voices->ReleaseVoice(first);
    // Shows that the calls did not return with the stream lock still held by this thread.
    EXPECT_FALSE(HoldsStreamLock());
    std::vector<std::string> boxes;
    for (const DiagnosticsRecord& record : capture.Records()) {
        // Other kinds of record are passed over, so they cannot upset the comparison of the boxes.
        if (record.kind == DiagnosticsRecord::Kind::MessageBox)
            boxes.push_back(record.text);
    }
    EXPECT_EQ(boxes, (std::vector<std::string>{"Stolen note with no process", "Releasing a free voice"}));
    const std::vector<std::string> expected = {"new v1 60 t0 127", "update v1 62 t0 127", "end h1 1", "end h1 1"};
    EXPECT_EQ(hosted.log, expected);
}

}  // namespace
