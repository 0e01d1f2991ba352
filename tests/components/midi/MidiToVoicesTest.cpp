// MIDI to voices as event logs: MIDI in, voice messages and state-text
// triggers out, through a recording Voices receiver.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/midi/InstMidiToVoices.h"
#include "engine/MidiMessage.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/midi/VoiceRig.h"

namespace {

using voicetest::VoiceNames;
using voicetest::VoiceRecorder;

// Plays short event scripts into a MIDI-to-voices component and compares what it sends out with an
// expected log. A test builds an Allocator, which joins the component to a recorder on its own
// bench. Run then turns each script line into a call on the component, and the answers gather in
// the recorder's log in the order they arrive. Voice ids come from a counter that outlives a
// bench, so Named swaps them for the recorder's short names before texts are compared. Some tests
// also read the component's voice and key lists directly, for what the log does not show.
constexpr int kMidiToVoices = 365;
// Means that no link is made at all, which is not the same as a linked 0: with no voices, a limit
// of 0 silences note-ons, while an unlinked limit falls back to kUnlinkedLimit.
constexpr int kUnlinked = -1;

// The state text with each voice id written as its name.
std::string Named(const CString& text, VoiceNames& names) {
    const std::string raw = text.GetString();
    std::string result;
    std::size_t position = 0;
    // Copies the text piece by piece. With id 17 named v1, "id=17 note=60" has found at 0 and end
    // at 5, so the digits are "17", the result becomes "id=v1", and " note=60" is added after the
    // loop.
    for (std::size_t found; (found = raw.find("id=", position)) != std::string::npos;) {
        std::size_t end = found + 3;
        while (end < raw.size() && (raw[end] == '-' || (raw[end] >= '0' && raw[end] <= '9')))
            ++end;
        // std::stoi throws when it gets no digits, so a number has to follow each "id=" in the
        // state text.
        result += raw.substr(position, found - position) + "id=" + names.Name(std::stoi(raw.substr(found + 3, end - found - 3)));
        position = end;
    }
    return result + raw.substr(position);
}

// The flags go to pins 2 to 6 in the order declared here. The case names count inputs from 1, so
// "input 6" is pin 5 (restrike) and "input 7" is pin 6 (pedalRestrike).
struct Inputs {
    int limit = kUnlinked;
    bool remember = false;
    bool stealAttacks = false;
    bool handBackAttacks = false;
    bool restrike = false;
    bool pedalRestrike = false;
};

// MIDI to voices on the bench with the inputs set and a recorder on output 0.
struct Allocator {
    explicit Allocator(const Inputs& inputs) {
        voices = bench.Create<CInstMidiToVoices>(kMidiToVoices);
        recorder = new VoiceRecorder(&bench.Root());
        bench.Root().GetContents().AddInst(recorder);
        // Set before any event runs, so the recorder knows from the first message which component
        // should be named as the sender.
        recorder->expectedOwner = voices;
        bench.Join(voices, 0, recorder, 0);
        // Pin 1 gets a source only for a real limit; otherwise the pointer stays null and the
        // component sees an input without a link.
        if (inputs.limit != kUnlinked)
            limit = bench.Feed(voices, 1, ConnectorType::Int);
        if (limit != nullptr)
            limit->intValue = inputs.limit;
        // The order must match the pins: flags[0] is pin 2, flags[4] is pin 6. Swapping two
        // entries would still compile and feed the wrong input.
        const bool flags[] = {inputs.remember, inputs.stealAttacks, inputs.handBackAttacks, inputs.restrike,
                              inputs.pedalRestrike};
        for (int pin = 2; pin <= 6; ++pin)
            bench.Feed(voices, pin, ConnectorType::Boolean)->boolValue = flags[pin - 2];
    }

    // A voice script line, as PlayVoiceEvent reads it, or "precompile", or
    // "state", which logs the state text.
    void Run(const std::string& event) {
        // The shared voice script gets the line first; only lines it does not know are tried as
        // the two extra commands below.
        if (PlayVoiceEvent(bench, voices, *recorder, event))
            return;
        if (event == "precompile")
            voices->OnPreCompile();
        else if (event == "state")
            recorder->log.push_back(State());
        else
            ADD_FAILURE() << "unknown event " << event;
    }

    // Uses the recorder's own name table, so v1 in a state text is the same voice as v1 in a
    // logged message.
    std::string State() { return Named(voices->R2L_GetString(bench.NewTriggerId(), 0), recorder->names); }

    ComponentBench bench;
    CInstMidiToVoices* voices = nullptr;
    VoiceRecorder* recorder = nullptr;
    BenchSource* limit = nullptr;
};

// All events of a case run on one allocator, so each builds on the voices, held keys and pedal
// left by those before it.
struct Case {
    const char* name;
    Inputs inputs;
    std::vector<std::string> events;
    std::vector<std::string> expected;
};

// The bare heading of a list without records. It differs from the empty text that the component
// gives before it has handled any note.
const char* const kNoVoices = "***** Voices ***** \r\n";

TEST(MidiToVoices, EventLogs) {
    // The first case in full: notes 60 and 62 fill the limit as v1 and v2. Note 64 takes v1 from
    // the front, 60 moves to the stolen list, and v1 goes to the back, hence v2 before v1 in the
    // first state text. Releasing 64 gives v1 back to 60 with an attack, because handBackAttacks
    // is set, and v1 returns to the front. Events without an entry in expected, such as "off 60"
    // under the pedal, are meant to send nothing.
    const Case cases[] = {
        {"limit 2: the third note steals the front voice and remembers its held note; release hands it back",
         {.limit = 2, .remember = true, .handBackAttacks = true},
         {"on 60", "on 62", "on 64", "state", "off 64", "state"},
         {"new v1 60 100", "dump", "new v2 62 100", "dump", "update v1 64 100", "dump",
          "***** Stolen ***** \r\nnote=60\r\n***** Voices ***** \r\nid=v2 note=62\r\nid=v1 note=64\r\n",
          "attack v1 60 100", "dump", "***** Voices ***** \r\nid=v1 note=60\r\nid=v2 note=62\r\n"}},
        {"the same with steal and hand-back as attack and update",
         {.limit = 2, .remember = true, .stealAttacks = true},
         {"on 60", "on 62", "on 64", "off 64"},
         {"new v1 60 100", "dump", "new v2 62 100", "dump", "attack v1 64 100", "dump", "update v1 60 100", "dump"}},
        {"without remembering, a stolen note is gone",
         {.limit = 2},
         {"on 60", "on 62", "on 64", "off 64", "state"},
         {"new v1 60 100", "dump", "new v2 62 100", "dump", "update v1 64 100", "dump", "release v1 64 64",
          "***** Voices ***** \r\nid=v2 note=62\r\nid=v1 note=64\r\n"}},
        {"a remembered note released before it got a voice back leaves quietly",
         {.limit = 2, .remember = true},
         {"on 60", "on 62", "on 64", "off 60", "state"},
         {"new v1 60 100", "dump", "new v2 62 100", "dump", "update v1 64 100", "dump", "dump",
          "***** Voices ***** \r\nid=v2 note=62\r\nid=v1 note=64\r\n"}},
        {"the victim is the first voice whose key is up",
         {.limit = 2, .remember = true},
         {"on 60", "on 62", "off 60", "on 64", "state"},
         {"new v1 60 100", "dump", "new v2 62 100", "dump", "release v1 60 64", "update v1 64 100", "dump",
          "***** Voices ***** \r\nid=v2 note=62\r\nid=v1 note=64\r\n"}},
        {"note-on velocity 0 is a note-off, deferred like one while the pedal is down",
         {},
         {"on 60", "on 60 0", "cc 64 127", "on 62", "on 62 0", "cc 64 0"},
         {"new v1 60 100", "dump", "release v1 60 0", "new v2 62 100", "dump", "release v2 62 0"}},
        {"the pedal holds the release until it goes up (63 or less)",
         {},
         {"cc 64 64", "on 60", "off 60 7", "cc 64 100", "cc 64 63", "cc 64 0"},
         {"new v1 60 100", "dump", "release v1 60 7"}},
        {"with input 7, a note struck again under the pedal releases its old voice first",
         {.pedalRestrike = true},
         {"cc 64 127", "on 60", "off 60", "on 60", "cc 64 0"},
         {"new v1 60 100", "dump", "release v1 60 64", "update v1 60 0", "new v2 60 100", "dump"}},
        {"input 7 without the pedal does nothing more",
         {.pedalRestrike = true},
         {"on 60", "on 60"},
         {"new v1 60 100", "dump", "new v2 60 100", "dump"}},
        {"input 6: a struck note fast-releases its voices and they stop counting",
         {.limit = 2, .restrike = true},
         {"on 60", "on 62", "on 62"},
         {"new v1 60 100", "dump", "new v2 62 100", "dump", "update v2 62 0", "new v3 62 100", "dump"}},
        {"input 6 with a full list whose front plays the note steals that front voice",
         {.limit = 1, .stealAttacks = true, .restrike = true},
         {"on 60", "on 60"},
         {"new v1 60 100", "dump", "attack v1 60 100"}},
        {"a limit of 0 with no voices makes note-ons silent",
         {.limit = 0},
         {"on 60", "on 62", "off 60", "state"},
         {"dump", kNoVoices}},
        {"all notes off: release for held keys, fast release for the rest; the records stay until reported",
         {},
         {"on 60", "on 62", "off 62", "cc 123 0", "state", "done v2", "done v1", "done v1", "state"},
         {"new v1 60 100", "dump", "new v2 62 100", "dump", "release v2 62 64", "release v1 60 0", "update v2 62 0",
          "***** Voices ***** \r\nid=v1 note=60\r\nid=v2 note=62\r\n", "dump", "dump", kNoVoices}},
        {"all notes off by the operation forgets the remembered notes and the held keys",
         {.limit = 1, .remember = true},
         {"on 60", "on 62", "alloff", "off 62", "state"},
         {"new v1 60 100", "dump", "update v1 62 100", "dump", "release v1 62 0", "dump", "release v1 62 64",
          "***** Voices ***** \r\nid=v1 note=62\r\n"}},
        {"a reset before compiling forgets the voices quietly; the pedal and its note-offs stay",
         {},
         {"cc 64 127", "on 60", "off 60", "precompile", "state", "cc 64 0"},
         {"new v1 60 100", "dump", "***** Voices ***** \r\nid=v1 note=60\r\n", "dump"}},
        {"notes above 127 change nothing, pedal or not",
         {},
         {"on 200", "off 200", "on 200 0", "cc 64 127", "on 128", "off 255", "cc 64 0", "state"},
         {""}},
        {"a report for a voice that is not listed changes nothing",
         {},
         {"on 60", "done v9", "state"},
         {"new v1 60 100", "dump", "***** Voices ***** \r\nid=v1 note=60\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new allocator for each case clears the pedal, keys and lists, and the names start at
        // v1 again although the ids behind them go on counting.
        Allocator allocator(c.inputs);
        for (const std::string& event : c.events)
            allocator.Run(event);
        // Compares the whole log, so a surplus message or a changed order fails a case just as a
        // missing message does.
        EXPECT_EQ(allocator.recorder->log, c.expected);
    }
}

TEST(MidiToVoices, TheStateTextBeforeAndAfterVoices) {
    Allocator allocator({});
    EXPECT_EQ(allocator.State(), "");
    allocator.Run("on 60");
    allocator.Run("off 60");
    // The release alone does not drop the record; it goes when the receiver reports the voice as
    // done.
    allocator.Run("done v1");
    EXPECT_EQ(allocator.State(), kNoVoices);
}

TEST(MidiToVoices, AnUnlinkedLimitAllowsAMillionVoices) {
    Allocator allocator({});
    constexpr int kNotes = 600;
    // 600 notes over 128 keys strike keys 0 to 87 five times and the others four times, with no
    // note-off. A repeated key must therefore start another voice too.
    for (int i = 0; i < kNotes; ++i)
        allocator.Run("on " + std::to_string(i % 128));
    EXPECT_EQ(allocator.voices->GetVoices().size(), static_cast<size_t>(kNotes));
    // Counts log lines that begin with "new ", so a voice taken over by an update or attack would
    // show up as a shortfall.
    EXPECT_EQ(std::count_if(allocator.recorder->log.begin(), allocator.recorder->log.end(),
                            [](const std::string& line) { return line.rfind("new ", 0) == 0; }),
              kNotes);
    EXPECT_EQ(CInstMidiToVoices::kUnlinkedLimit, 1000000);
}

TEST(MidiToVoices, ANoteAbove127LeavesEveryListAlone) {
    // With a limit of 1 and remembering on, a wrongly accepted note would have to steal the voice
    // of note 60, which the checks below would reveal.
    Allocator allocator({.limit = 1, .remember = true});
    allocator.Run("on 60");
    allocator.Run("cc 64 127");
    for (const char* event : {"on 200", "off 200", "on 130 0", "off 128"})
        allocator.Run(event);
    // The pedal is down, so a note-off that got through would be waiting here.
    EXPECT_EQ(allocator.voices->GetPendingNoteOffCount(), 0u);
    // An assertion that stops the test, since the next line reads element 0.
    ASSERT_EQ(allocator.voices->GetVoices().size(), 1u);
    EXPECT_EQ(allocator.voices->GetVoices()[0].note, 60);
    EXPECT_TRUE(allocator.voices->IsKeyHeld(60));
    EXPECT_FALSE(allocator.voices->IsKeyHeld(200));
}

// Ids come from one counter for every allocator: never 0, never repeated.
TEST(MidiToVoices, VoiceIdsAreSharedAndUnique) {
    Allocator allocator({});
    auto* second = allocator.bench.Create<CInstMidiToVoices>(kMidiToVoices);
    for (uint8_t i = 0; i < 4; ++i) {
        allocator.Run("on " + std::to_string(60 + i));
        // Run only drives the first component, so the second gets its note-on directly. Taking
        // turns makes the two draw ids alternately; separate counters would give equal ids at
        // once.
        second->L2R_Midi(1, MidiMessage(0x90, 1, static_cast<uint8_t>(60 + i), 100), 0);
    }
    std::vector<uint32_t> ids;
    for (const CInstMidiToVoices* voices : {allocator.voices, second}) {
        for (const MidiVoiceRecord& record : voices->GetVoices()) {
            EXPECT_NE(record.id, 0u);
            EXPECT_EQ(record.active, 1);
            EXPECT_EQ(record.velocity, 100.0f);
            EXPECT_EQ(record.value, 0.0f);
            EXPECT_EQ(record.extra, 0);
            ids.push_back(record.id);
        }
    }
    // Sorting puts equal ids side by side, which is what adjacent_find needs; reaching the end
    // means that no id occurs twice.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    // Two components with four notes each; without this count, lists that were too short would
    // also pass.
    EXPECT_EQ(ids.size(), 8u);
}

}  // namespace
