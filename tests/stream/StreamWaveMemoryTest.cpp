// Wave memory readers, writers and the table oscillator through the engine:
// their edge cases, memories under one frame, and memory replaced under a
// poly section while its voices play. The numpy models are in
// tests/oracles/stream_prims_wave.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "stream/StreamWaveMemory.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/PolyRig.h"
#include "tests/stream/PrimitiveRig.h"

namespace {

using streamtest::PrimitiveRig;
using Lanes = std::array<float, 4>;

// Runs the wave memory readers, writers and table oscillator inside a real engine and checks their
// outputs, or the samples they wrote, against small memories whose contents reveal which index was
// used. A test hands a MemBlock to a feeder on input 0, sends a trigger so that the primitive
// takes it over, sets the lanes and then renders. The block only points at its samples, so a test
// must keep them alive until another block has been triggered. The poly tests do the same with
// eight voices in two processes, and the last test replaces memories while a second thread
// renders.
constexpr int kRead = 451;
constexpr int kReadHop = 532;
constexpr int kWriteMono = 355;
constexpr int kWriteStereo = 345;
constexpr int kTableRead = 1184;

// Samples on the heap at exactly their size, so that ASan sees any access
// outside them, and the block that describes them.
struct Memory {
    // A negative `bytes` means the size comes from `values`. Otherwise the block reports exactly
    // `bytes` while the allocation is rounded up: 7 bytes give (7 + 3) / 4 = 2 floats, yet the
    // block still says 7. At least one float is allocated, so an empty memory still has a real
    // pointer.
    Memory(std::vector<float> values, int channels, int32_t bytes = -1)
        : samples(new float[std::max<std::size_t>({1, values.size(), (static_cast<std::size_t>(std::max(bytes, 0)) + 3) / 4})]),
          block(samples.get(), bytes >= 0 ? bytes : static_cast<int32_t>(4 * values.size()), channels) {
        std::copy(values.begin(), values.end(), samples.get());
    }
    // A buffer of `bytes` bytes rounded up to whole floats.
    static std::unique_ptr<Memory> OfBytes(int32_t bytes, int channels) {
        // With no values nothing is copied in, so the contents are not initialised; tests compare
        // them with a snapshot, not with known numbers.
        auto memory = std::make_unique<Memory>(std::vector<float>(), channels, bytes);
        return memory;
    }
    // Must stay declared before `block`, whose initialiser takes this pointer.
    std::unique_ptr<float[]> samples;
    MemBlock block;
};

// The pointer is stored before the trigger, so the primitive finds the new block when the trigger
// arrives. Nothing is copied or owned here; the caller keeps the block and its samples alive.
void UseMemory(PrimitiveRig& rig, MemBlock* block) {
    rig.Value(0).m_mem = block;
    rig.Trigger(0);
}

TEST(WaveMemoryEdges, ReadersAndWritersAtTheirIndexes) {
    struct Case {
        const char* what;
        int id;
        std::vector<float> memory;
        int channels;
        Lanes index;
        Lanes out0;
        Lanes out1;
    };
    // Indexes are rounded half to even and clamped to the frames present. In the mono case 1.4
    // goes to index 1 (value 2), -5 to index 0 (value 1) and 10 to index 2 (value 3). In the
    // stereo case index 7 ends at frame 1, giving 20 and 21. A slice, with 0 channels, reads as
    // silence, and a channel count of 3 is indexed by single floats like mono.
    const Case cases[] = {
        {"mono read", kRead, {1, 2, 3}, 1, {1.4f, -5.0f, 10.0f, 2.5f}, {2, 1, 3, 3}, {2, 1, 3, 3}},
        {"stereo read", kRead, {10, 11, 20, 21}, 2, {1, 0, -1, 7}, {20, 10, 10, 20}, {21, 11, 11, 21}},
        {"slice read", kRead, {1, 2, 3, 4}, 0, {3, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"three channels read one float each", kRead, {1, 2, 3}, 3, {2, 9, 0, 1}, {3, 3, 1, 2}, {3, 3, 1, 2}},
        {"NaN reads index 0", kRead, {5, 6}, 1, {NAN, INFINITY, -INFINITY, 0.5f}, {5, 6, 5, 5}, {5, 6, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrimitiveRig rig(c.id);
        Memory memory(c.memory, c.channels);
        UseMemory(rig, &memory.block);
        rig.SetLanes(1, c.index);
        rig.Step();
        // Exact comparison is right here because a reader copies samples and does no arithmetic on
        // them.
        EXPECT_EQ(rig.Output<float>(0), c.out0);
        EXPECT_EQ(rig.Output<float>(1), c.out1);
        EXPECT_FALSE(rig.GetRig().HostOutput()->HasFaulted());
    }
}

// Index 2.5 rounds to 2, so the 7 of lane 0 lands in samples[2]; the other lanes carry index 0,
// and samples[0] staying 0 shows that they wrote nothing.
TEST(WaveMemoryEdges, MonoWriterRoundsHalfToEvenAndPassesTheValueOn) {
    PrimitiveRig rig(kWriteMono);
    Memory memory({0, 0, 0, 0}, 1);
    UseMemory(rig, &memory.block);
    rig.SetLanes(1, Lanes{2.5f, 0, 0, 0});
    rig.SetLanes(2, Lanes{7, 8, 9, 10});
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0), (Lanes{7, 8, 9, 10}));
    // Lane 0 only in the main process.
    EXPECT_EQ(std::vector<float>(memory.samples.get(), memory.samples.get() + 4), (std::vector<float>{0, 0, 7, 0}));

    rig.SetLanes(1, Lanes{3.4f, 0, 0, 0});  // past the last index: nothing
    rig.SetLanes(2, Lanes{1, 1, 1, 1});
    rig.Step();
    // 3.4 would round to the valid index 3, so the untouched zero shows that the upper limit is
    // checked before rounding.
    EXPECT_EQ(memory.samples[3], 0.0f);
    // The two ends differ: an index past the end drops the write, while a negative one is clamped
    // to 0. The value 1 is still set from the step before.
    rig.SetLanes(1, Lanes{-4, 0, 0, 0});
    rig.Step();
    EXPECT_EQ(memory.samples[0], 1.0f);
}

TEST(WaveMemoryEdges, HopReaderReadsWhenTheCounterMeetsTheMask) {
    // The mask is 2^exponent - 1 with the exponent held to 0..12, so -3 gives 0 (a read at every
    // sample) and 13 gives the same 4095 as 12.
    for (auto [exponent, mask] : {std::pair{-3, 0}, {0, 0}, {3, 7}, {12, 4095}, {13, 4095}})
        EXPECT_EQ(CInstStreamWaveReadHop::HopMask(exponent), mask) << exponent;

    PrimitiveRig rig(kReadHop);
    std::vector<float> values(32);
    for (int i = 0; i < 32; ++i)
        values[i] = static_cast<float>(i);
    Memory memory(values, 1);
    // Only input 0 is triggered, so the exponent is stored first. An exponent of 3 gives mask 7,
    // one read every 8 samples.
    rig.Value(2).m_int = 3;
    UseMemory(rig, &memory.block);
    EXPECT_EQ(static_cast<CInstStreamWaveReadHop*>(rig.Primitive())->GetHopMask(), 7);
    std::vector<float> got;
    for (int sample = 0; sample < 24; ++sample) {
        const float index = static_cast<float>(sample);
        // The index moves at every sample and the memory is a ramp, so the output names the sample
        // at which the last read happened.
        rig.SetLanes(1, Lanes{index, index, index, index});
        rig.Step();
        got.push_back(rig.Output<float>(0)[0]);
    }
    const int first = static_cast<int>(got[0]);  // where the engine's counter met the mask first
    // The integer division steps the expected value once per hop: with `first` at 0, sample 13
    // gives 13 / 8 * 8 = 8, the value read at sample 8 and held since.
    for (int sample = 0; sample < 24; ++sample)
        EXPECT_EQ(got[sample], static_cast<float>(first + (sample - first) / 8 * 8)) << sample;
}

// Wave k holds k + n / 4096 at sample n, so the output tells the wave and
// the phase: k + (2048 (p + offset) + 0.5) / 4096 inside one wave.
struct Table {
    // The fraction stays below 0.5, so floor() of an output gives the wave number. Ten bits of
    // wave and twelve of fraction fit in a float's 24, so each table value is exact.
    Table() : values(1024 * 2048) {
        for (int wave = 0; wave < 1024; ++wave)
            for (int n = 0; n < 2048; ++n)
                values[wave * 2048 + n] = static_cast<float>(wave) + static_cast<float>(n) / 4096.0f;
    }
    std::vector<float> values;
    MemBlock block{values.data(), 1024 * 2048 * 4, 0};
};

// An input of 0.0104 advances the phase by half of that, 0.0052 of a wave per sample. Twenty
// samples cover about a tenth of a wave, so no wrap disturbs the differences checked below.
TEST(WaveMemoryEdges, TableOscillatorPicksTheWaveAndAdvancesThePhase) {
    Table table;
    PrimitiveRig rig(kTableRead, 44100);
    UseMemory(rig, &table.block);
    EXPECT_EQ(static_cast<CInstStreamTableRead*>(rig.Primitive())->GetWaveCount(), 1024);
    EXPECT_EQ(CInstStreamTableRead::WavesOf(8388608), 1024);
    rig.SetLanes(1, Lanes{0.0104f, 0.0104f, 0.0104f, 0.0104f});
    rig.SetLanes(2, Lanes{0, 0, 0, 0.25f});
    std::vector<float> lane0;
    for (int sample = 0; sample < 20; ++sample) {
        rig.Step();
        lane0.push_back(rig.Output<float>(0)[0]);
        EXPECT_EQ(std::floor(rig.Output<float>(0)[0]), 96.0f);
    }
    // A whole phase turn spans 2048 / 4096 = 0.5 in the output, so doubling the difference gives
    // the phase step.
    for (int sample = 1; sample < 20; ++sample)
        EXPECT_NEAR((lane0[sample] - lane0[sample - 1]) * 2.0f, 0.0052f, 1e-4f) << sample;

    // A rising reset edge restarts at the offset; a held reset does not.
    const uint32_t on = 0xFFFFFFFFu;
    // The reset lanes are bit masks, not numbers: all ones would be a NaN if taken as a float, so
    // the raw words are passed.
    rig.SetLanes(3, std::array<uint32_t, 4>{on, on, on, on}.data());
    rig.Step();
    EXPECT_NEAR(rig.Output<float>(0)[0], 96.0f + 0.5f / 4096.0f, 1e-5f);
    // Lane 3 has offset 0.25, which is 2048 * 0.25 = 512 samples into the wave.
    EXPECT_NEAR(rig.Output<float>(0)[3], 96.0f + (512.0f + 0.5f) / 4096.0f, 1e-5f);
    // The reset is still on. If the level counted instead of the edge, lane 0 would repeat the
    // value above; it must have moved on by 2048 * 0.0052, about 10.65 samples.
    rig.Step();
    EXPECT_NEAR(rig.Output<float>(0)[0], 96.0f + (2048.0f * 0.0052f + 0.5f) / 4096.0f, 1e-5f);
}

// Memories under one frame count as none: readers and the oscillator hold,
// writers only pass their inputs on, and nothing outside the bytes is read
// or written (ASan).
TEST(WaveMemoryEdges, MemoriesUnderOneFrameChangeNothing) {
    struct Case {
        const char* what;
        int32_t bytes;
        int channels;
    };
    // A frame is 4 bytes per channel, and 4 bytes for a slice. Each size stays below that: 7 bytes
    // stereo hold one whole float but not the 8 bytes of a frame.
    const Case cases[] = {{"empty mono", 0, 1}, {"3 bytes mono", 3, 1}, {"4 bytes stereo", 4, 2}, {"7 bytes stereo", 7, 2}, {"2 bytes slice", 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int id : {kRead, kReadHop}) {
            PrimitiveRig rig(id);
            // A usable memory comes first so that the outputs hold 5. Holding can then be told
            // apart from falling back to zero.
            Memory good({4, 5, 6, 7}, 1);
            UseMemory(rig, &good.block);
            rig.SetLanes(1, Lanes{1, 1, 1, 1});
            rig.Step();
            ASSERT_EQ(rig.Output<float>(0), (Lanes{5, 5, 5, 5}));
            auto tiny = Memory::OfBytes(c.bytes, c.channels);
            UseMemory(rig, &tiny->block);
            rig.SetLanes(1, Lanes{0, 3, 100, -1});
            rig.Step();
            EXPECT_EQ(rig.Output<float>(0), (Lanes{5, 5, 5, 5}));
            EXPECT_EQ(rig.Output<float>(1), (Lanes{5, 5, 5, 5}));
            EXPECT_FALSE(rig.GetRig().HostOutput()->HasFaulted());
        }
        for (int id : {kWriteMono, kWriteStereo}) {
            PrimitiveRig rig(id);
            auto tiny = Memory::OfBytes(c.bytes, c.channels);
            // The snapshot covers just the bytes the block admits to, since their contents were
            // never set.
            const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(tiny->samples.get()),
                                              reinterpret_cast<uint8_t*>(tiny->samples.get()) + c.bytes);
            UseMemory(rig, &tiny->block);
            rig.SetLanes(1, Lanes{0, 0, 0, 0});
            rig.SetLanes(2, Lanes{3, 3, 3, 3});
            if (id == kWriteStereo)
                rig.SetLanes(3, Lanes{4, 4, 4, 4});
            rig.Step();
            EXPECT_EQ(rig.Output<float>(0), (Lanes{3, 3, 3, 3}));
            EXPECT_TRUE(std::equal(before.begin(), before.end(), reinterpret_cast<uint8_t*>(tiny->samples.get())));
            EXPECT_FALSE(rig.GetRig().HostOutput()->HasFaulted());
        }
    }
    // The oscillator needs a whole wave, so even 4 bytes, a full mono frame for the readers, count
    // as no waves here.
    for (int32_t bytes : {0, 4, 7}) {
        SCOPED_TRACE(bytes);
        Table table;
        PrimitiveRig rig(kTableRead);
        UseMemory(rig, &table.block);
        rig.SetLanes(1, Lanes{0.01f, 0.01f, 0.01f, 0.01f});
        rig.Step();
        const Lanes held = rig.Output<float>(0);
        auto tiny = Memory::OfBytes(bytes, 1);
        UseMemory(rig, &tiny->block);
        EXPECT_EQ(static_cast<CInstStreamTableRead*>(rig.Primitive())->GetWaveCount(), 0);
        for (int sample = 0; sample < 3; ++sample) {
            rig.Step();
            EXPECT_EQ(rig.Output<float>(0), held);
        }
        EXPECT_FALSE(rig.GetRig().HostOutput()->HasFaulted());
    }
}

// Past 2^24 a float cannot hold every last index; rounded to nearest it
// could point one past the memory, so it is stored rounded down.
TEST(WaveMemoryEdges, LastIndexOfABigMemoryStaysInside) {
    PrimitiveRig rig(kRead);
    // 2147483644 bytes are 536870911 floats, so the last index is 536870910. Floats of that size
    // are 32 apart: the nearest is 536870912, past the end, and the one below is 536870880.
    std::vector<float> samples(4, 0.0f);
    // Only the block's description matters here; nothing past index 0 is read.
    MemBlock huge(samples.data(), 2147483644, 1);
    UseMemory(rig, &huge);
    // The test looks at the primitive's stored data and never steps the engine, because the block
    // claims far more memory than exists. The four last indexes, one per lane, start at byte 32.
    const auto* block = static_cast<const uint8_t*>(
        static_cast<CInstStreamWaveMemoryBase*>(rig.Primitive())->GetMemoryVariable()->GetMemory());
    ASSERT_NE(block, nullptr);
    for (int lane = 0; lane < 4; ++lane) {
        float last;
        std::memcpy(&last, block + 32 + 4 * lane, 4);
        // The comparison is made in integers on purpose. As floats the limit itself would round up
        // to 536870912 and hide an index past the end.
        EXPECT_LE(static_cast<int64_t>(last), 2147483644 / 4 - 1);
        // Keeps the check above from passing on a zero or a wrongly placed field.
        EXPECT_GT(last, 5.0e8f);
    }
}

// ---------------------------------------------------------------------------
// Poly sections.

using namespace polytest;

// Start point (note) → primitive (index) → sum end point → host output 0,
// with a Mem source double on input 0.
struct PolyRoad {
    // Inputs from 2 upwards all get velocity / 127. Voices started here have velocity 127, so a
    // writer stores 1.0.
    explicit PolyRoad(int id) {
        memory = rig.Add(new streamtest::ValueFeeder(rig.Top(), ConnectorType::Mem));
        primitive = rig.Create(id);
        endPoint = rig.EndPoint(kSum);
        rig.Link(memory, 0, primitive, 0);
        rig.Link(rig.m_start, 1, primitive, 1);
        for (int pin = 2; pin < primitive->GetInputCount(); ++pin)
            rig.Link(rig.m_start, 2, primitive, pin);  // velocity / 127
        rig.Link(primitive, 0, endPoint, 0);
        rig.Link(endPoint, 0, rig.HostOutput(), 0);
    }
    // For a program that is already running. Before Rebuild the tests just set m_mem, with no
    // trigger.
    void Use(MemBlock* block) {
        memory->m_mem = block;
        memory->m_outputs[0]->SendTrigger(memory->NewTriggerId());
    }
    // Two processes of four voices on notes first .. first + 7.
    void StartEightVoices(short first) {
        for (int p = 0; p < 2; ++p) {
            CSoundProcess* process = rig.m_start->NewProcess();
            for (int lane = 0; lane < 4; ++lane)
                rig.m_start->StartVoice(process, lane, static_cast<short>(first + 4 * p + lane), 127);
            // All lanes start active; a test that wants some silent sets the masks again
            // afterwards, through `processes`.
            SetMasks(process, {true, true, true, true});
            processes.push_back(process);
        }
    }

    PolyRig rig;
    streamtest::ValueFeeder* memory = nullptr;
    CInst* primitive = nullptr;
    CInstStreamPolyToMonoBase* endPoint = nullptr;
    std::vector<CSoundProcess*> processes;
};

// Index i holds base + i, so a voice reading at its note returns base + note. `count` must exceed
// the highest note, or clamping would change the sum.
std::unique_ptr<Memory> Ramp(float base, int count) {
    std::vector<float> values(count);
    for (int i = 0; i < count; ++i)
        values[i] = base + static_cast<float>(i);
    return std::make_unique<Memory>(values, 1);
}

TEST(WaveMemoryPoly, ReplacedMemoryReachesEveryVoice) {
    PolyRoad road(kRead);
    auto first = Ramp(0, 128);
    road.memory->m_mem = &first->block;
    road.rig.Rebuild();
    ASSERT_TRUE(road.rig.IsProgramReady());
    road.StartEightVoices(60);
    road.rig.Render(2);
    EXPECT_EQ(road.rig.m_out[0][1], 60.0f + 61 + 62 + 63 + 64 + 65 + 66 + 67);

    auto second = Ramp(1000, 128);
    road.Use(&second->block);
    // No block is rendered between the trigger and this release, so a voice still holding the old
    // pointer would read freed memory in the next render.
    first.reset();  // the producer frees the old samples at once
    road.rig.Render(2);
    // Notes 60 to 67 add up to 508, so the sum is 8508 only if all eight voices moved to the new
    // memory; each one left behind would cost 1000.
    EXPECT_EQ(road.rig.m_out[0][1], 8000.0f + 60 + 61 + 62 + 63 + 64 + 65 + 66 + 67);
    EXPECT_FALSE(road.endPoint->HasFaulted());
}

// The assembler code component's memory references reach every voice too.
TEST(WaveMemoryPoly, CodeComponentMemoryReachesEveryVoice) {
    PolyRig rig;
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kAssemblerCode));
    ASSERT_NE(code, nullptr);
    CMultiLineStateData state;
    // A 32-bit image takes no 64-bit register in an address: each build reads
    // the pointer at its own width (the low half of the 8-byte field in 32 bits).
    state.text =
        "streamin in;memrefin m;streamout out;"
        "x86_64;mov rax,m[0];cmp rax,0;jz end;mov esi,[rax];"
        "x86_32;mov eax,m[0];cmp eax,0;jz end;mov esi,[eax];"
        "x86;mov out[0],esi;mov out[1],esi;mov out[2],esi;mov out[3],esi;end:";
    // The text declares the component's stream and memory pins, so it is set before they are
    // linked.
    code->SetData(&state);
    auto* memory = rig.Add(new streamtest::ValueFeeder(rig.Top(), ConnectorType::Mem));
    CInstStreamPolyToMonoBase* endPoint = rig.EndPoint(kSum);
    // The text never reads `in`, so the sum depends on the memory alone: eight lanes of 1 make 8,
    // and eight of 3 make 24.
    rig.Link(rig.m_start, 0, code, 0);
    rig.Link(memory, 0, code, 1);
    rig.Link(code, 1, endPoint, 0);  // output 0 is the text
    rig.Link(endPoint, 0, rig.HostOutput(), 0);
    auto first = std::make_unique<Memory>(std::vector<float>{1, 1, 1, 1}, 1);
    memory->m_mem = &first->block;
    rig.Rebuild();
    ASSERT_TRUE(rig.IsProgramReady());
    for (int p = 0; p < 2; ++p) {
        CSoundProcess* process = rig.m_start->NewProcess();
        for (int lane = 0; lane < 4; ++lane)
            rig.m_start->StartVoice(process, lane, static_cast<short>(60 + lane), 100);
        SetMasks(process, {true, true, true, true});
    }
    rig.Render(2);
    EXPECT_EQ(rig.m_out[0][1], 8.0f);
    auto second = std::make_unique<Memory>(std::vector<float>{3, 3, 3, 3}, 1);
    memory->m_mem = &second->block;
    memory->m_outputs[0]->SendTrigger(memory->NewTriggerId());
    first.reset();
    rig.Render(2);
    EXPECT_EQ(rig.m_out[0][1], 24.0f);
}

TEST(WaveMemoryPoly, WritersWriteTheActiveLanesOfEveryProcess) {
    for (int id : {kWriteMono, kWriteStereo}) {
        SCOPED_TRACE(id);
        PolyRoad road(id);
        Memory memory(std::vector<float>(64, 0.0f), id == kWriteStereo ? 2 : 1);
        road.memory->m_mem = &memory.block;
        road.rig.Rebuild();
        ASSERT_TRUE(road.rig.IsProgramReady());
        road.StartEightVoices(10);
        // Replaces the all-active masks. Unlike in the main process, where lane 0 alone writes,
        // each active lane writes here.
        SetMasks(road.processes[0], {true, false, true, false});
        SetMasks(road.processes[1], {false, true, true, true});
        road.rig.Render(1);
        const std::vector<bool> written{true, false, true, false, false, true, true, true};
        for (int voice = 0; voice < 8; ++voice) {
            // The note is the frame index: voice 5 has note 15, which is samples[15] in mono and
            // samples[30] and samples[31] in stereo.
            const int frame = 10 + voice;
            const float left = id == kWriteStereo ? memory.samples[2 * frame] : memory.samples[frame];
            EXPECT_EQ(left, written[voice] ? 1.0f : 0.0f) << voice;
            if (id == kWriteStereo) {
                EXPECT_EQ(memory.samples[2 * frame + 1], written[voice] ? 1.0f : 0.0f) << voice;
            }
        }
    }
}

}  // namespace

namespace {

// The GUI thread replaces the memory (freeing the old samples right after)
// while the audio thread renders; run under ThreadSanitizer (label stress).
TEST(WaveMemoryStress, MemoriesReplacedWhileRendering) {
    for (int id : {kRead, kWriteStereo, kTableRead}) {
        SCOPED_TRACE(id);
        PrimitiveRig rig(id);
        auto current = std::make_unique<Memory>(std::vector<float>(id == kTableRead ? 2 * 64 * 64 : 256, 0.5f), 2);
        UseMemory(rig, &current->block);
        // Mixes ordinary indexes with ones far past the end, so clamping is exercised against each
        // new size.
        rig.SetLanes(1, Lanes{0.03f, 7.0f, 100.0f, 1e6f});
        rig.Step();
        std::atomic<bool> stop{false};
        std::atomic<int> blocks{0};
        std::thread audio([&] {
            std::vector<float> in(64), out(64);
            float* inputs[2] = {in.data(), in.data()};
            float* outputs[2] = {out.data(), out.data()};
            while (!stop.load()) {
                rig.Engine().Process(inputs, outputs, 0, 64, true);
                blocks.fetch_add(1);
            }
        });
        for (int round = 0; round < 200; ++round) {
            // Every replacement lands between blocks that really render.
            const int seen = blocks.load();
            // Waits until one more block has finished since the count was taken. The audio thread
            // does not pause, so the replacement may overlap the block that follows.
            while (blocks.load() == seen)
                std::this_thread::yield();
            // Sizes and channel counts change together: round 5 gives the readers and writers 7
            // floats in 2 channels, leaving half a frame over. The oscillator gets 2 * n * n
            // floats, with n running from 1 to 40.
            const int count = id == kTableRead ? 2 * (1 + round % 40) * (1 + round % 40) : 2 + round % 300;
            auto next = std::make_unique<Memory>(std::vector<float>(count, static_cast<float>(round)), round % 3);
            UseMemory(rig, &next->block);
            // Frees the previous memory, so it must come after UseMemory has announced the next
            // one.
            current = std::move(next);
        }
        stop.store(true);
        // The thread uses the rig and the current memory, so it has to end before either is
        // destroyed and before the fault flag is read.
        audio.join();
        EXPECT_FALSE(rig.GetRig().HostOutput()->HasFaulted());
    }
}

}  // namespace
