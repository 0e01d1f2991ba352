// Channels, release lists, retiring and detaching of a sound process.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "asm/image/DataMemoryOffsets.h"
#include "tests/stream/StreamRig.h"

namespace {

namespace Offset = DataMemoryOffset;

// The same lanes can be read as integers or as floats. The channel id needs both: a free channel
// holds integer -1, while an id handed out is a float such as 1.0f, which this helper shows as raw
// bits, good only for comparing.
int32_t IntLane(const CSoundProcess& process, int32_t offset, int lane) {
    return process.IntLanes(offset)[lane];
}

float FloatLane(const CSoundProcess& process, int32_t offset, int lane) {
    return process.FloatLanes(offset)[lane];
}

// Hears what a process tells the components tied to it.
class Listener : public CInst {
public:
    // The log belongs to the test and must outlive the listener. Several listeners may share one
    // log, so it keeps the order of calls but not who was called.
    explicit Listener(std::vector<std::string>* log) : CInst(0, nullptr, nullptr, 0, 0), m_log(log) {}
    void OnProcessDetached(CSoundProcess*) override { m_log->push_back("detached"); }
    void OnVoiceReleased(int voice) override { m_log->push_back("released " + std::to_string(voice)); }
    std::vector<std::string>* m_log;
};

TEST(SoundProcess, ANewProcessHasFreeChannelsAndClosedLanes) {
    CSoundProcess process(nullptr, 20000);
    // Stream code reaches this memory with movaps, which faults on an address that is not a
    // multiple of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(process.GetDataMemory()) % 16, 0u);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(process.m_free[lane], 1);
        EXPECT_EQ(IntLane(process, Offset::kChannelGate, lane), 0);
        EXPECT_EQ(FloatLane(process, Offset::kChannelTrigger, lane), 0.0f);
        EXPECT_EQ(IntLane(process, Offset::kChannelGlobalId, lane), -1);
        EXPECT_EQ(IntLane(process, Offset::kChannelMask, lane), 0);
        EXPECT_EQ(process.m_note[lane], 1);
        EXPECT_EQ(process.m_velocity[lane], 100);
    }
    // The last of the 20000 bytes asked for: the memory is zeroed to its very end.
    EXPECT_EQ(process.GetDataMemory()[19999], 0);
}

TEST(SoundProcess, FindFreeChannelTakesTheFirstFree) {
    CSoundProcess process(nullptr, 12528);
    process.StartChannelVoice(0, 60, 100, 0, 0, 0);
    process.StartChannelVoice(2, 61, 100, 0, 0, 0);
    EXPECT_EQ(process.FindFreeChannel(), 1);
    // The id is written straight into channel 3, which was never started: the lookup goes by the
    // id alone and answers -1 when no channel has it.
    process.m_voiceId[3] = 77;
    EXPECT_EQ(process.FindChannelByVoiceId(77), 3);
    EXPECT_EQ(process.FindChannelByVoiceId(78), -1);
}

TEST(SoundProcess, ReleasingMovesStagesBelowTheReleaseExceptAStart) {
    CSoundProcess process(nullptr, 12528);
    // The process keeps the address of each cell, so the vector must not grow after this. On
    // release 0.0, 2.0 and 4.1 go to 4.0, 4.2 is far enough along to stay, and 1.0, a start not
    // yet taken up, is kept.
    std::vector<float> cells = {1.0f, 0.0f, 2.0f, 4.1f, 4.2f};
    for (float& cell : cells)
        process.AddReleaseAddress(&cell, 0, true, nullptr);
    process.ReleaseChannelVoice(0);
    EXPECT_EQ(cells, (std::vector<float>{1.0f, 4.0f, 4.0f, 4.0f, 4.2f}));
    EXPECT_EQ(process.m_held[0], 0);
    // Released is not yet free: the channel only becomes free when RetireReleasedChannels finds it
    // done.
    EXPECT_EQ(process.m_free[0], 0);
    EXPECT_EQ(process.m_note[0], 0);
    EXPECT_EQ(process.m_previousNote[0], 1);
}

TEST(SoundProcess, RetiringNeverFreesAHeldChannel) {
    CSoundProcess* process = new CSoundProcess(nullptr, 12528);
    float finished = 4.6f;
    // Channel 0 is held with its envelope at a finished stage, channel 1 is held with no envelope
    // at all. Neither may be freed while held.
    process->StartChannelVoice(0, 60, 100, 0, 0, 0);
    process->AddReleaseAddress(&finished, 0, true, nullptr);
    finished = 4.6f;
    process->StartChannelVoice(1, 60, 100, 0, 0, 0);
    process->RetireReleasedChannels(64);
    EXPECT_EQ(process->m_free[0], 0);
    EXPECT_EQ(process->m_free[1], 0);
    // Released without envelopes: retired at the end of the next block.
    process->ReleaseChannelVoice(1);
    process->RetireReleasedChannels(64);
    EXPECT_EQ(process->m_free[1], 1);
    // A retired channel goes back to the closed lanes of a new process, mask 0 and id -1.
    EXPECT_EQ(IntLane(*process, Offset::kChannelMask, 1), 0);
    EXPECT_EQ(IntLane(*process, Offset::kChannelGlobalId, 1), -1);
    process->DetachAndDelete(nullptr);
}

TEST(SoundProcess, UpdatesRestartOnlyAReleasingChannel) {
    CSoundProcess process(nullptr, 12528);
    float stage = 0.0f, fast = 0.0f;
    process.AddReleaseAddress(&stage, 2, false, &fast);
    process.StartChannelVoice(2, 60, 100, 0, 0, 0);
    const int32_t firstId = IntLane(process, Offset::kChannelGlobalId, 2);
    EXPECT_EQ(stage, 1.0f);

    stage = 2.0f;
    process.UpdateChannelVoice(2, 60, 0, 0, 0, 0);
    // Compared as bits because all bits set is a NaN when read as a float, and a NaN equals
    // nothing, not even itself.
    EXPECT_EQ(std::bit_cast<int32_t>(fast), -1);
    EXPECT_EQ(stage, 2.0f);

    process.UpdateChannelVoice(2, 62, 90, 0, 0, 0);
    EXPECT_EQ(stage, 2.0f) << "held: no restart";
    EXPECT_EQ(IntLane(process, Offset::kChannelGlobalId, 2), firstId);

    process.ReleaseChannelVoice(2);
    process.UpdateChannelVoice(2, 63, 90, 0, 0, 0);
    EXPECT_EQ(stage, 1.0f);
    EXPECT_NE(IntLane(process, Offset::kChannelGlobalId, 2), firstId);
    // The lane starts at 0.0 in a new process. 2.0 fits one start and one restart, with nothing
    // added by the two updates made while the channel was held.
    EXPECT_EQ(FloatLane(process, Offset::kChannelTrigger, 2), 2.0f);
}

TEST(SoundProcess, GlobalIdsWrapAfterTheLastOne) {
    CSoundProcess process(nullptr, 12528);
    // The counter belongs to the class, so this write reaches beyond this process. Ids are floats,
    // which count in exact steps of one only up to 16777216; the wrap comes before that. Here
    // 16500000 gives 16500001, and the next id is 1, not 0.
    CSoundProcess::GlobalIdCounter() = 16500000.0f;
    process.StartChannelVoice(0, 60, 100, 0, 0, 0);
    EXPECT_EQ(FloatLane(process, Offset::kChannelGlobalId, 0), 16500001.0f);
    process.StartChannelVoice(1, 60, 100, 0, 0, 0);
    EXPECT_EQ(FloatLane(process, Offset::kChannelGlobalId, 1), 1.0f);
}

TEST(SoundProcess, DetachingTellsComponentsOutputsAndTheVoiceOwner) {
    struct Case {
        const char* name;
        bool andDelete;
        std::vector<std::string> expected;
    };
    // Only DetachAndDelete tells the voice owner, with the voice id 9 set below.
    for (const Case& c : {Case{"DetachAll", false, {"detached"}},
                          Case{"DetachAndDelete", true, {"detached", "released 9"}}}) {
        SCOPED_TRACE(c.name);
        streamtest::Rig rig;
        std::vector<std::string> log;
        // `except` is added as a component too but passed to the detach call, so a single
        // "detached" in the log shows that it was left out.
        Listener component(&log), except(&log), owner(&log);
        auto* process = new CSoundProcess(&rig.m_engine, 12528);
        rig.m_engine.AddSoundProcess(process);
        process->AddComponent(&component);
        process->AddComponent(&except);
        process->SetVoiceOwner(1, &owner);
        process->m_voiceId[1] = 9;
        CConnectorOut output(&component, 0, 0, 0);
        process->AddConnector(&output);
        if (c.andDelete) {
            process->DetachAndDelete(&except);
        } else {
            process->DetachAll(&except);
            // DetachAll leaves the process to its caller, while DetachAndDelete frees it, so that
            // one needs a process made with new.
            delete process;
        }
        EXPECT_EQ(log, c.expected);
        EXPECT_TRUE(rig.m_engine.m_soundProcesses.empty());
    }
}

TEST(SoundProcess, TheLastRetiredChannelTakesTheProcessOffTheEngineInTheSamePass) {
    streamtest::Rig rig;
    std::vector<std::string> log;
    Listener owner(&log);
    auto* leaving = new CSoundProcess(&rig.m_engine, 12528);
    auto* staying = new CSoundProcess(&rig.m_engine, 12528);
    leaving->SetVoiceOwner(0, &owner);
    leaving->ActivateChannel(0, true);
    leaving->m_voiceId[0] = 5;
    staying->ActivateChannel(0, true);
    // No AddSoundProcess call was made here, yet both processes are on the engine's list by now.
    ASSERT_EQ(rig.m_engine.m_soundProcesses.size(), 2u);
    leaving->ReleaseChannelVoice(0);
    float stage = 1.0f;
    staying->AddReleaseAddress(&stage, 0, true, nullptr);
    // `leaving` drops off the list during the engine's own pass over it, and its pointer must not
    // be used afterwards.
    rig.m_engine.NotifySoundProcesses(64);
    // `leaving` is gone; `staying` was still visited (its stage is untouched: held).
    EXPECT_EQ(rig.m_engine.m_soundProcesses, (std::vector<ISoundProcess*>{staying}));
    // Once when the channel retires, once more when the process goes: the
    // voice id stays outside the hosted authoring modes.
    EXPECT_EQ(log, (std::vector<std::string>{"released 5", "released 5"}));
    staying->DetachAndDelete(nullptr);
}

}  // namespace
