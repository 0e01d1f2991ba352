// Voices to poly between MIDI allocators and test end points: processes,
// lanes, channel numbers, owners, offsets, the template and the dump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asm/image/DataMemoryOffsets.h"
#include "base/RunMode.h"
#include "base/StreamMessages.h"
#include "catalogue/ConnectorTypes.h"
#include "components/midi/InstMidiToVoices.h"
#include "components/midi/InstVoicesToPoly.h"
#include "engine/MidiMessage.h"
#include "platform/win/Diagnostics.h"
#include "stream/PolyInitRecord.h"
#include "stream/SoundProcess.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/midi/VoiceRig.h"

namespace {

using voicetest::TestEndPoint;

// A PolyBench joins one or more allocators to a voices-to-poly component and that to test end
// points which log their lane calls. A note sent to an allocator becomes a voice, which takes a
// lane in a sound process of four lanes. The checks compare the lanes, the logs, and the lists
// kept by the component, the allocators and the engine, which have to agree. End points and the
// template are gathered when the program is reported built, so Build must follow the joins while
// audio is active. A note off alone does not free a lane: Retire does, in place of a block's end.
constexpr int kPolyMidiToVoices = 365;
constexpr int kPolyVoicesToPoly = 366;

// Audio is active in the exported run modes; the bench's reset sets mode 0.
struct ExportedRunMode {
    // runMode is the first member of PolyBench and members are destroyed in reverse order, so the
    // mode goes back to 0 only after the bench is gone.
    ~ExportedRunMode() { RunMode.store(0); }
};

// One or more allocators -> voices to poly -> end points.
struct PolyBench {
    explicit PolyBench(int allocators = 1, int endPoints = 1, int32_t dataSize = 12528) {
        // Set in the constructor body, after the bench member is constructed, and before the
        // components are created and built.
        RunMode.store(2);
        toPoly = bench.Create<CInstVoicesToPoly>(kPolyVoicesToPoly);
        for (int i = 0; i < allocators; ++i) {
            voices.push_back(bench.Create<CInstMidiToVoices>(kPolyMidiToVoices));
            bench.Join(voices.back(), 0, toPoly, 0);
        }
        for (int i = 0; i < endPoints; ++i) {
            ends.push_back(new TestEndPoint(&bench.Root(), dataSize));
            bench.Root().GetContents().AddInst(ends.back());
            bench.Join(toPoly, 0, ends.back(), 0);
        }
        Build();
    }
    // The bench runs no generated program, so the tests report the build themselves. In an active
    // run mode the component then collects its end points and makes its template anew.
    void Build() { toPoly->OnStreamProgramBuilt(bench.NewTriggerId()); }
    void On(int note, int allocator = 0, uint8_t velocity = 100) {
        voices[allocator]->L2R_Midi(bench.NewTriggerId(), MidiMessage(0x90, 1, static_cast<uint8_t>(note), velocity), 0);
    }
    void Off(int note, int allocator = 0) {
        voices[allocator]->L2R_Midi(bench.NewTriggerId(), MidiMessage(0x80, 1, static_cast<uint8_t>(note), 0), 0);
    }
    // One block's end: released lanes without envelopes retire.
    void Retire() { bench.Engine().NotifySoundProcesses(64); }
    const std::vector<CSoundProcess*>& Processes() { return toPoly->GetProcesses(); }
    // Copies the four lane numbers. A process index beyond the list makes at() throw, which fails
    // the test instead of reading past the end.
    std::vector<float> ChannelNumbers(int process) {
        const CSoundProcess* p = Processes().at(process);
        return {p->m_laneNumber.begin(), p->m_laneNumber.end()};
    }

    ExportedRunMode runMode;
    ComponentBench bench;
    CInstVoicesToPoly* toPoly = nullptr;
    std::vector<CInstMidiToVoices*> voices;
    std::vector<TestEndPoint*> ends;
};

TEST(VoicesToPoly, FiveVoicesTakeTwoProcessesAndAFreedBaseIsTakenAgain) {
    PolyBench rig;
    rig.ends[0]->logging = true;
    for (int note = 60; note < 65; ++note)
        rig.On(note);
    // Four voices fill the first process, so the fifth, note 64, needs a second one, whose numbers
    // go on from 4.
    ASSERT_EQ(rig.Processes().size(), 2u);
    EXPECT_EQ(rig.ChannelNumbers(0), (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(rig.ChannelNumbers(1), (std::vector<float>{4, 5, 6, 7}));
    EXPECT_EQ(rig.bench.Engine().m_soundProcesses.size(), 2u);
    // The first voice of a process starts all four lanes and initialises them in one call. Notes
    // 61 to 63 then start and initialise one lane each, and note 64 repeats the opening pattern on
    // the second process.
    EXPECT_EQ(rig.ends[0]->log,
              (std::vector<std::string>{"start p1 l0", "start p1 l1", "start p1 l2", "start p1 l3", "initAll p1",
                                        "start p1 l1", "init p1 l1", "start p1 l2", "init p1 l2", "start p1 l3",
                                        "init p1 l3", "start p2 l0", "start p2 l1", "start p2 l2", "start p2 l3",
                                        "initAll p2"}));
    EXPECT_EQ(rig.ends[0]->processes, rig.Processes());

    for (int note = 60; note < 64; ++note)
        rig.Off(note);
    rig.Retire();
    ASSERT_EQ(rig.Processes().size(), 1u);
    // The second process is now first in the list but keeps its numbers 4 to 7, so a base is not
    // derived from the position in the list.
    EXPECT_EQ(rig.ChannelNumbers(0), (std::vector<float>{4, 5, 6, 7}));
    EXPECT_EQ(rig.voices[0]->GetVoices().size(), 1u);
    for (int note = 65; note < 68; ++note)
        rig.On(note);
    ASSERT_EQ(rig.Processes().size(), 1u) << "free lanes come first";
    rig.On(68);
    ASSERT_EQ(rig.Processes().size(), 2u);
    // Notes 65 to 67 filled lanes 1 to 3 of the remaining process. Note 68 needs a new one, which
    // takes the freed base 0 and not 8.
    EXPECT_EQ(rig.ChannelNumbers(1), (std::vector<float>{0, 1, 2, 3}));
}

TEST(VoicesToPoly, LanesTakeTheVoicesValues) {
    PolyBench rig;
    rig.On(60, 0, 90);
    ASSERT_EQ(rig.Processes().size(), 1u);
    const CSoundProcess* process = rig.Processes()[0];
    EXPECT_EQ(process->m_voiceId[0], static_cast<int32_t>(rig.voices[0]->GetVoices()[0].id));
    EXPECT_EQ(process->m_note[0], 60);
    EXPECT_EQ(process->m_velocity[0], 90);
    EXPECT_EQ(process->m_voiceValue[0], 0.0f);
    EXPECT_EQ(process->m_held[0], 1);
    EXPECT_EQ(process->m_free[0], 0);
    EXPECT_EQ(process->GetVoiceOwner(0), rig.voices[0]);
    // Only lane 0 plays, yet lane 3 is marked as well: the flag is set for the whole process, with
    // -1 setting all its bits.
    EXPECT_EQ(process->IntLanes(DataMemoryOffset::kIsPolyProcess)[3], -1);
    rig.Off(60);
    // The note off clears the held mark and the gate at once and stores the key as the previous
    // note. The lane becomes free only when a block ends.
    EXPECT_EQ(process->m_held[0], 0);
    EXPECT_EQ(process->m_previousNote[0], 60);
    EXPECT_EQ(process->IntLanes(DataMemoryOffset::kChannelGate)[0], 0);
}

// Attack, update and release find the lane by voice id; a fast release
// (velocity 0) asks nothing of the end points.
TEST(VoicesToPoly, VoiceMessagesReachTheLaneAndTheEndPoints) {
    PolyBench rig;
    rig.On(60);
    rig.On(62);
    rig.ends[0]->logging = true;
    // Voice messages carry the allocator's id and no lane number, so the id is read from the
    // allocator's second record. That voice, note 62, sits in lane 1.
    const int second = static_cast<int>(rig.voices[0]->GetVoices()[1].id);
    const CSoundProcess* process = rig.Processes()[0];
    rig.toPoly->L2R_VoiceAttack(1, second, 70, 20, 3, 0);
    EXPECT_EQ(process->m_note[1], 70);
    EXPECT_EQ(process->m_velocity[1], 20);
    // The tag 3 of the attack is stored as the lane's voice value.
    EXPECT_EQ(process->m_voiceValue[1], 3.0f);
    rig.toPoly->L2R_VoiceUpdate(1, second, 71, 0, 0, 0);
    EXPECT_EQ(process->m_note[1], 70) << "a fast release keeps the values";
    rig.toPoly->L2R_VoiceUpdate(1, second, 72, 30, 0, 0);
    EXPECT_EQ(process->m_note[1], 72);
    rig.toPoly->L2R_VoiceRelease(1, second, 73, 0, 0, 0);
    EXPECT_EQ(process->m_previousNote[1], 73);
    rig.toPoly->L2R_VoiceAttack(1, 0, 50, 50, 0, 0);
    rig.toPoly->L2R_VoiceAttack(1, 999999, 50, 50, 0, 0);
    // Six messages give two entries: the attack with velocity 20 and the update with velocity 30.
    // The update and the release with velocity 0 leave no entry, nor do the two attacks whose ids
    // match no lane.
    EXPECT_EQ(rig.ends[0]->log, (std::vector<std::string>{"update p1 l1", "update p1 l1"}));
    EXPECT_EQ(process->m_free[2], 1) << "voice id 0 names no lane";
}

// Each lane reports to the allocator that placed its voice there, also on a
// process that another allocator's voice created.
TEST(VoicesToPoly, TwoAllocatorsEachHearOfTheirOwnVoices) {
    for (bool retire : {true, false}) {
        SCOPED_TRACE(retire ? "retired by a block" : "deleted by a reset");
        PolyBench rig(2);
        rig.On(60, 0);
        rig.On(62, 1);
        rig.On(64, 1);
        // Three voices from two allocators share one process, so the owner has to be kept for each
        // lane and not once for the process.
        ASSERT_EQ(rig.Processes().size(), 1u);
        const CSoundProcess* process = rig.Processes()[0];
        EXPECT_EQ(process->GetVoiceOwner(0), rig.voices[0]);
        EXPECT_EQ(process->GetVoiceOwner(1), rig.voices[1]);
        EXPECT_EQ(process->GetVoiceOwner(2), rig.voices[1]);
        if (retire) {
            rig.Off(60, 0);
            rig.Off(62, 1);
            rig.Off(64, 1);
            rig.Retire();
        } else {
            // No note off comes first here. Deleting the process must still tell the owner of each
            // lane, or the allocators would keep records of voices that no longer exist.
            rig.toPoly->DeleteSoundProcesses();
        }
        EXPECT_TRUE(rig.Processes().empty());
        EXPECT_TRUE(rig.voices[0]->GetVoices().empty());
        EXPECT_TRUE(rig.voices[1]->GetVoices().empty());
        EXPECT_TRUE(rig.bench.Engine().m_soundProcesses.empty());
    }
}

TEST(VoicesToPoly, OffsetsOfTheOutputs) {
    PolyBench rig;
    int cursor = 20000;
    rig.toPoly->R2L_AllocateOffsets(777, cursor, 0);
    // Nine outputs take 16 bytes each, four floats, so the cursor moves by 144 to 20144. The
    // second call carries the same number 777 and leaves it there, although it names another
    // output.
    EXPECT_EQ(cursor, 20000 + 9 * 16);
    rig.toPoly->R2L_AllocateOffsets(777, cursor, 1);
    EXPECT_EQ(cursor, 20000 + 9 * 16) << "once per pass";
    struct Case {
        int output;
        int32_t offset;
    };
    // Outputs 3, 4 and 8 answer fixed places in the data memory, yet a slot is counted for each of
    // them: output 5 is at 20000 + 5 * 16 = 20080, not at 20048.
    for (const Case& c : {Case{0, 20000}, Case{1, 20016}, Case{2, 20032}, Case{3, 4112}, Case{4, 4128},
                          Case{5, 20080}, Case{6, 20096}, Case{7, 20112}, Case{8, 4192}})
        EXPECT_EQ(rig.toPoly->R2L_GetOffset(1, c.output), c.offset) << c.output;

    PolyInitRecord record;
    rig.toPoly->R2L_InitSound(1, &record, 0);
    // The record must carry the same offsets that R2L_GetOffset answers for outputs 0, 1, 2, 5, 6
    // and 7, since both describe one layout.
    EXPECT_EQ(record.frequencyOffset, 20000);
    EXPECT_EQ(record.noteOffset, 20016);
    EXPECT_EQ(record.velocityOffset, 20032);
    EXPECT_EQ(record.voiceValueOffset, 20080);
    EXPECT_EQ(record.voiceValue2Offset, 20096);
    EXPECT_EQ(record.laneNumberOffset, 20112);

    // Beyond the outputs: the zero slot, and a message shown once the lock is free.
    DiagnosticsCapture capture;
    EXPECT_EQ(rig.toPoly->R2L_GetOffset(1, 9), 0);
    EXPECT_EQ(rig.toPoly->R2L_GetOffset(1, -1), 0);
    EXPECT_TRUE(capture.Records().empty());
    FlushStreamMessages();
    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, DiagnosticsRecord::Kind::MessageBox);
    EXPECT_EQ(records[0].text, "CInstMidiToPoly::R2L_GetOffset> m_outOffsets.GetSize()=9 outIndex=9");
}

TEST(VoicesToPoly, ValuesAreWrittenOnlyInsideEachMemory) {
    // The 64 bytes past 12528 hold four slots of 16 bytes, the last of them at 12528 + 48.
    PolyBench rig(1, 1, 12528 + 64);
    rig.On(60);
    CSoundProcess* process = rig.Processes()[0];
    ASSERT_EQ(rig.toPoly->GetTemplateSize(), 12528u + 64);
    // A copy taken before the refused writes, to be compared byte for byte after them.
    const std::vector<uint8_t> before(process->GetDataMemory(), process->GetDataMemory() + process->GetDataSize());
    {
        DiagnosticsCapture capture;
        // Offset 0 is refused with a message instead of being written.
        rig.toPoly->SetFloatAtOffset(0, 5.0f);
        const auto records = capture.Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].text, "Error: undefined float offset. This is a fault in the program; please report it.");
    }
    // Past either memory's end (the last slot would reach 16 bytes beyond it).
    rig.toPoly->SetFloatAtOffset(12528 + 64 - 8, 5.0f);
    rig.toPoly->SetFloatAtOffset(1 << 30, 5.0f);
    // The memory is 12592 bytes long. Offset 12584 lies inside it, but four floats from there
    // would end at 12600, so the check has to cover the whole slot and not just its start.
    EXPECT_EQ(std::memcmp(before.data(), process->GetDataMemory(), before.size()), 0);

    // The last slot that fits, ending exactly at 12528 + 64. One write fills all four lanes in the
    // running process and in the template, so processes created later start with the value too.
    rig.toPoly->SetFloatAtOffset(12528 + 48, 2.5f);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(process->FloatLanes(12528 + 48)[lane], 2.5f);
        EXPECT_EQ(reinterpret_cast<const float*>(rig.toPoly->GetTemplate() + 12528 + 48)[lane], 2.5f);
    }
}

// The template is rebuilt only while audio is active, so it may be older than
// the layout: a process copies it only when the sizes agree.
TEST(VoicesToPoly, ATemplateOfAnotherSizeIsNotCopied) {
    PolyBench rig(1, 1, 12528 + 32);
    // The end point writes its values into the template during a build, so the value is set first
    // and Build is called again.
    rig.ends[0]->values[12528 + 16] = 0.25f;
    rig.Build();
    ASSERT_EQ(rig.toPoly->GetTemplateSize(), 12528u + 32);
    rig.On(60);
    ASSERT_EQ(rig.Processes().size(), 1u);
    // While the sizes agree the process starts as a copy of the template, and the value is there
    // in lane 2 although only lane 0 has a voice.
    EXPECT_EQ(rig.Processes()[0]->FloatLanes(12528 + 16)[2], 0.25f);

    // One size above the template's 12528 + 32 and one below it. Copying the template's full
    // length would overrun the smaller process, and copying the larger process's length would read
    // past the template.
    for (int32_t size : {12528 + 4096, 12528 + 16}) {
        SCOPED_TRACE(size);
        // Without this the next note would take a free lane of the old process, and no process of
        // the new size would be made.
        rig.toPoly->DeleteSoundProcesses();
        rig.ends[0]->dataSize = size;
        rig.On(61);
        ASSERT_EQ(rig.Processes().size(), 1u);
        CSoundProcess* process = rig.Processes()[0];
        EXPECT_EQ(process->GetDataSize(), static_cast<size_t>(size));
        EXPECT_EQ(process->FloatLanes(12528)[0], 0.0f);
        // The poly mark is set in each lane even when no template was copied, so it cannot depend
        // on the template.
        EXPECT_EQ(process->IntLanes(DataMemoryOffset::kIsPolyProcess)[0], -1);
        EXPECT_EQ(process->IntLanes(DataMemoryOffset::kIsPolyProcess)[3], -1);
    }
}

// An end point that was never laid out answers a data size of 0.
TEST(VoicesToPoly, AProcessHoldsAtLeastTheFixedRegion) {
    PolyBench rig(1, 1, 0);
    // With a data size of 0 there is no template at all, and the process below has to be set up
    // without one.
    EXPECT_EQ(rig.toPoly->GetTemplate(), nullptr);
    rig.On(60);
    ASSERT_EQ(rig.Processes().size(), 1u);
    // The size is raised to the start of the variable region, so the fixed lanes that the
    // component writes always lie inside the memory.
    EXPECT_EQ(rig.Processes()[0]->GetDataSize(), static_cast<size_t>(DataMemoryOffset::kFirstVariable));
    EXPECT_EQ(rig.Processes()[0]->IntLanes(DataMemoryOffset::kIsPolyProcess)[1], -1);
}

// An end point that cannot take one more process refuses the voice, and the
// allocator forgets it at once.
TEST(VoicesToPoly, AFullEndPointRefusesTheVoice) {
    for (bool saysSo : {true, false}) {
        SCOPED_TRACE(saysSo ? "full" : "refuses when asked to attach");
        PolyBench rig(1, 2);
        // The first end point has room for many processes and the second for one, so a single full
        // end point is enough to refuse a voice.
        rig.ends[1]->capacity = 1;
        for (int note = 60; note < 64; ++note)
            rig.On(note);
        ASSERT_EQ(rig.Processes().size(), 1u);
        // Now the second end point says it has room and refuses only in AttachProcess, so the
        // refusal comes later, when creation is already under way.
        if (!saysSo) {
            rig.ends[1]->capacity = 1000;
            rig.ends[1]->refusesAttach = true;
        }
        rig.On(64);
        EXPECT_EQ(rig.Processes().size(), 1u);
        EXPECT_EQ(rig.bench.Engine().m_soundProcesses.size(), 1u);
        // The end point that had room must not be left holding the refused process.
        EXPECT_EQ(rig.ends[0]->processes.size(), 1u);
        EXPECT_EQ(rig.voices[0]->GetVoices().size(), 4u) << "the refused voice's record is gone";
        // A lane that frees up takes the next voice.
        rig.Off(60);
        rig.Retire();
        // Note 65 takes the lane that 60 left. No process has to be attached, so the second end
        // point is not in the way.
        rig.On(65);
        EXPECT_EQ(rig.voices[0]->GetVoices().size(), 4u);
        // Lane 0 of the same process now plays the new note.
        EXPECT_EQ(rig.Processes()[0]->m_note[0], 65);
    }
}

TEST(VoicesToPoly, WithoutEndPointsNoProcess) {
    PolyBench rig(1, 0);
    EXPECT_TRUE(rig.toPoly->GetEndPoints().empty());
    // With no end point to render it, the voice leads to no process in either the component's list
    // or the engine's.
    rig.On(60);
    EXPECT_TRUE(rig.Processes().empty());
    EXPECT_TRUE(rig.bench.Engine().m_soundProcesses.empty());
}

TEST(VoicesToPoly, WithoutActiveAudioTheBuildCollectsNothing) {
    PolyBench rig;
    rig.toPoly->DeleteSoundProcesses();
    RunMode.store(0);
    // With audio inactive this call changes nothing: the end point collected in mode 2 is kept,
    // and the next note still gets a process.
    rig.Build();
    rig.On(60);
    EXPECT_EQ(rig.toPoly->GetEndPoints().size(), 1u) << "the last collection stays";
    EXPECT_EQ(rig.Processes().size(), 1u);
}

TEST(VoicesToPoly, TheProcessDump) {
    PolyBench rig;
    EXPECT_EQ(rig.toPoly->R2L_GetString(1, 0), "No Sound Processes");
    rig.On(60);
    rig.On(62);
    rig.Off(62);
    // Note 62 is released but no block has ended, so channel 2 shows note=Off yet channel=Used and
    // still counts in Notes = 2. Channels are numbered from 1 in the text, while chanId is the
    // lane number and starts at 0.
    const char* expected =
        "Sound Processes = 1\r\n"
        "\r\n***** Process 1 : Notes = 2 ****\r\n\r\n"
        "Channel 1 midi=60 note=On tag=0.000000 chanId=0.000000 channel=Used releases=0\r\n"
        "Channel 2 midi=0 note=Off tag=0.000000 chanId=1.000000 channel=Used releases=0\r\n"
        "Channel 3 midi=1 note=Off tag=0.000000 chanId=2.000000 channel=Free releases=0\r\n"
        "Channel 4 midi=1 note=Off tag=0.000000 chanId=3.000000 channel=Free releases=0\r\n";
    EXPECT_EQ(rig.toPoly->R2L_GetString(1, 0), expected);
}

TEST(VoicesToPoly, ARelinkRestoresTheLanesOnce) {
    PolyBench rig;
    rig.On(60);
    rig.On(62);
    CSoundProcess* process = rig.Processes()[0];
    float stage = 1.0f;
    // Gives lane 0 a registered release, so that the count of 0 after the relink shows that it was
    // cleared.
    process->AddReleaseAddress(&stage, 0, true, nullptr);
    rig.Off(62);
    rig.ends[0]->logging = true;
    rig.toPoly->ReLink(4242);
    // The same id again: the log below holds a single set of calls, so a relink that arrives twice
    // in one pass is carried out once.
    rig.toPoly->ReLink(4242);
    EXPECT_EQ(rig.ends[0]->log,
              (std::vector<std::string>{"initSound reset", "initSound", "restore"}));
    EXPECT_EQ(process->GetReleaseCount(0), 0);
    EXPECT_EQ(process->m_free[1], 0) << "a released lane stays until a block retires it";
    rig.Retire();
    // Note 62 was in lane 1. The relink left the lane waiting, and the end of a block then frees
    // it as usual.
    EXPECT_EQ(process->m_free[1], 1);
}

TEST(VoicesToPoly, UnplugDeletesTheProcessesAndReplugSubscribesAgain) {
    PolyBench rig;
    rig.On(60);
    ASSERT_EQ(rig.Processes().size(), 1u);
    // Unplugging deletes the process, which clears the allocator's record of the held voice, and
    // takes the component off the engine's list of poly start points.
    rig.toPoly->Unplug();
    EXPECT_TRUE(rig.Processes().empty());
    EXPECT_TRUE(rig.voices[0]->GetVoices().empty());
    EXPECT_FALSE(rig.bench.Engine().HasPolyStartPoint(rig.toPoly));
    // Replugging puts the component back on that list; the deleted voice is not expected to
    // return.
    rig.toPoly->Replug();
    EXPECT_TRUE(rig.bench.Engine().HasPolyStartPoint(rig.toPoly));
}

}  // namespace
