// The stream passes of pins: mix slots and their glue, bus maps, and the
// four-lane slots of value outputs that feed streams.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <string>

#include "GraphFixture.h"
#include "StreamPassDoubles.h"
#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "asm/templates/GlueProgram.h"
#include "platform/exec/CallThunk.h"
#include "stream/PolyInitRecord.h"
#include "engine/EngineListeners.h"
#include "base/StreamLock.h"
#include "stream/SoundProcess.h"
#include "asm/templates/StreamCodeWriter.h"

namespace {

namespace Type = ConnectorType;
using streampass::BusSink;
using streampass::RecordingWriter;
using streampass::StreamSource;

// Stands in for a voice start point and logs each write as offset and value, in order of arrival,
// so a test can check both where a refresh lands and how often it comes.
class FakeStartPoint : public IPolyStreamStartPoint {
public:
    explicit FakeStartPoint(CSynth* engine) : IPolyStreamStartPoint(engine) {}
    std::vector<std::pair<int32_t, float>> values;
    void SetFloatAtOffset(int32_t offset, float value) override { values.emplace_back(offset, value); }
};

class ConnectorStreamPassesTest : public GraphTest {
protected:
    StreamSource& AddSource(int type) {
        auto* component = new StreamSource(&Module());
        Module().GetContents().AddInst(component);
        component->AddOutput(type);
        return *component;
    }

    BusSink& AddSink(int type) {
        auto* component = new BusSink(&Module());
        Module().GetContents().AddInst(component);
        component->AddInput(type);
        return *component;
    }

    // Reads one 4-byte float lane at a byte offset, so lane 3 of a slot at 12528 is at 12540. The
    // memcpy avoids reading a float through a byte pointer.
    float Lane(const CSoundProcess& process, int32_t offset, int lane) {
        float value;
        std::memcpy(&value, process.GetDataMemory() + offset + 4 * lane, 4);
        return value;
    }
};

TEST_F(ConnectorStreamPassesTest, AStreamInputWithTwoLinksGetsA64ByteSlot) {
    StreamSource& a = AddSource(Type::Stream);
    StreamSource& b = AddSource(Type::Stream);
    BusSink& sink = AddSink(Type::Stream);
    Join(a.Out(0), sink.In(0));
    Join(b.Out(0), sink.In(0));
    int cursor = 12528;
    sink.In(0).R2L_AllocateOffsets(7, cursor);
    // The sink takes its 64 bytes first, then each source takes 32: a starts at 12592, b at 12624,
    // and the cursor ends at 12656.
    EXPECT_EQ(cursor, 12528 + 64 + 32 + 32);
    EXPECT_EQ(sink.In(0).GetOffset(7), 12528);
    EXPECT_EQ(a.slot, 12528 + 64);
    EXPECT_EQ(b.slot, 12528 + 96);
    // The same pass id again changes nothing.
    sink.In(0).R2L_AllocateOffsets(7, cursor);
    EXPECT_EQ(cursor, 12528 + 128);
    EXPECT_EQ(a.layouts, 1);
}

TEST_F(ConnectorStreamPassesTest, OneLinkOfAnotherValueKindIsMixedAndConverted) {
    StreamSource& source = AddSource(Type::StreamDouble);
    BusSink& sink = AddSink(Type::Stream);
    Join(source.Out(0), sink.In(0));
    int cursor = 12528;
    sink.In(0).R2L_AllocateOffsets(3, cursor);
    // A single link would normally need no slot at the sink. Here the value kinds differ, so the
    // pin still takes 64 bytes to hold the converted lanes, ahead of the source's 32.
    EXPECT_EQ(cursor, 12528 + 64 + 32);
    RecordingWriter writer;
    sink.In(0).R2L_Compile(3, nullptr, 1, writer);
    // One source gives a load and a store with no sum between them. The load reads the source at
    // 12592, converts it, and names 12560, the upper half of the sink's slot, as scratch; the
    // store puts the result in the lower half at 12528.
    const std::vector<RecordingWriter::Piece> expected = {
        {"load", Type::StreamDouble, Type::Stream, 12528 + 64, 12528 + 32, 1},
        {"store", 0, Type::Stream, 12528, 0, 1},
    };
    EXPECT_EQ(writer.pieces, expected);
}

TEST_F(ConnectorStreamPassesTest, OneLinkOfTheSameKindIsSingle) {
    StreamSource& source = AddSource(Type::Stream);
    BusSink& sink = AddSink(Type::Stream);
    Join(source.Out(0), sink.In(0));
    int cursor = 12528;
    sink.In(0).R2L_AllocateOffsets(4, cursor);
    // Just the source's 32 bytes are taken. The sink owns no slot and answers with the source's
    // offset, so no copy is needed.
    EXPECT_EQ(cursor, 12528 + 32);
    EXPECT_EQ(sink.In(0).GetOffset(4), source.slot);
    RecordingWriter writer;
    sink.In(0).R2L_Compile(4, nullptr, 1, writer);
    // The sink adds no glue of its own, but the pass must still travel through it so that the
    // source compiles its stage.
    EXPECT_TRUE(writer.pieces.empty());
    EXPECT_EQ(source.compiledStages, std::vector<int>{1});
}

TEST_F(ConnectorStreamPassesTest, TheCompilePassEmitsEachStageOnce) {
    StreamSource& a = AddSource(Type::Stream);
    StreamSource& b = AddSource(Type::Stream);
    BusSink& sink = AddSink(Type::Stream);
    Join(a.Out(0), sink.In(0));
    Join(b.Out(0), sink.In(0));
    int cursor = 12528;
    sink.In(0).R2L_AllocateOffsets(9, cursor);
    RecordingWriter writer;
    // The second round repeats the same pass id and must add nothing: 4 stages with a load, a sum
    // and a store each make 12 pieces, not 24.
    for (int round = 0; round < 2; ++round) {
        for (int stage = 0; stage < 4; ++stage)
            sink.In(0).R2L_Compile(9, nullptr, stage, writer);
    }
    ASSERT_EQ(writer.pieces.size(), 12u);
    for (int stage = 0; stage < 4; ++stage) {
        EXPECT_EQ(writer.pieces[3 * stage].op, "load");
        EXPECT_EQ(writer.pieces[3 * stage + 1].op, "sum");
        EXPECT_EQ(writer.pieces[3 * stage + 2].op, "store");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(writer.pieces[3 * stage + i].stage, stage);
    }
    // The source is reached once per stage too, so the repeat is stopped before it travels
    // upstream.
    EXPECT_EQ(a.compiledStages, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(ConnectorStreamPassesTest, TwoBusLinksGiveABaseSlotAndOneSlotPerMember) {
    StreamSource& first = AddSource(Type::Bus);
    StreamSource& second = AddSource(Type::Bus);
    // The shared name b is the point of the test: it must get one slot at the sink with both
    // sources summed into it, while a and c have one source each.
    first.members = {"a", "b"};
    second.members = {"b", "c"};
    BusSink& sink = AddSink(Type::Bus);
    Join(first.Out(0), sink.In(0));
    Join(second.Out(0), sink.In(0));
    int cursor = 12528;
    sink.In(0).R2L_BusAllocateOffsets("", 5, cursor);
    const int32_t base = 12528 + 4 * 32;  // after the sources' own members
    // The sources take two slots each, which puts the base at 12528 + 128 = 12656. The sink then
    // takes the base slot and one slot for each of a, b and c, 4 * 32 bytes in all.
    EXPECT_EQ(cursor, base + 4 * 32);
    EXPECT_EQ(sink.In(0).R2L_BusGetOffset("a", 5), base + 32);
    EXPECT_EQ(sink.In(0).R2L_BusGetOffset("b", 5), base + 64);
    EXPECT_EQ(sink.In(0).R2L_BusGetOffset("c", 5), base + 96);

    RecordingWriter writer;
    sink.In(0).R2L_BusCompile("b", 5, nullptr, 1, writer);
    // The base slot serves as scratch for the load and the sum, and the store moves the result
    // into the member's own slot. A bus therefore needs one scratch slot, where a plain mixed pin
    // has scratch in its own 64 bytes.
    const std::vector<RecordingWriter::Piece> expected = {
        {"load", Type::Stream, Type::Stream, first.memberSlots["b"], base, 1},
        {"sum", Type::Stream, Type::Stream, second.memberSlots["b"], base, 1},
        {"store", 0, Type::Stream, base + 64, 0, 1},
    };
    EXPECT_EQ(writer.pieces, expected);
}

TEST_F(ConnectorStreamPassesTest, AFloatOutputFeedingAStreamKeepsItsLanesCurrent) {
    ProbeInst& knob = Add();
    knob.AddOutput(Type::Float);
    knob.floatValue = 0.25f;
    BusSink& sink = AddSink(Type::Stream);
    Join(knob.Out(0), sink.In(0));

    int cursor = 12528;
    sink.In(0).R2L_AllocateOffsets(11, cursor);
    // A value output needs 16 bytes, four float lanes holding the same number, and the sink reads
    // that slot directly instead of taking one itself.
    EXPECT_EQ(cursor, 12528 + 16);
    EXPECT_EQ(sink.In(0).GetOffset(11), 12528);

    // Held by pointer so that the test can destroy the process while the output is still alive and
    // has been given its address.
    auto process = std::make_unique<CSoundProcess>(12528 + 64);
    // Init writes the current value to all four lanes, so the stream code has a valid input before
    // the first trigger.
    sink.In(0).R2L_InitData(11, process.get());
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(Lane(*process, 12528, lane), 0.25f);

    knob.floatValue = -3.0f;
    // No new layout or init pass runs here: the trigger alone must carry the changed value into
    // the process's memory.
    knob.Out(0).SendTrigger(knob.Out(0).NewTriggerId());
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(Lane(*process, 12528, lane), -3.0f);

    // A deleted process is forgotten: the next trigger writes nowhere.
    process.reset();
    knob.floatValue = 1.0f;
    knob.Out(0).SendTrigger(knob.Out(0).NewTriggerId());
}

TEST_F(ConnectorStreamPassesTest, ARefreshWaitsForTheStreamLock) {
    ProbeInst& knob = Add();
    knob.AddOutput(Type::Float);
    knob.floatValue = 1.0f;
    BusSink& sink = AddSink(Type::Stream);
    Join(knob.Out(0), sink.In(0));
    int cursor = 12528;
    sink.In(0).R2L_AllocateOffsets(61, cursor);
    CSoundProcess process(12528 + 64);
    sink.In(0).R2L_InitData(61, &process);

    // Two promises fix the order of the threads: locked tells the test that the audio thread has
    // the lock, and release tells the audio thread to let it go.
    std::promise<void> locked;
    std::promise<void> release;
    std::thread audio([&] {
        StreamLockGuard lock;
        locked.set_value();
        release.get_future().wait();
    });
    // Without this wait the trigger thread could take the lock first and write 7 before the check
    // below.
    locked.get_future().wait();
    knob.floatValue = 7.0f;
    std::thread trigger([&] { knob.Out(0).SendTrigger(knob.Out(0).NewTriggerId()); });
    // Gives the trigger thread time to arrive at the lock; a refresh that ignored it would show up
    // as 7 in lane 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Lane(process, 12528, 0), 1.0f) << "written while the audio thread held the lock";
    release.set_value();
    // The guard is released when the audio thread's function ends, which lets the trigger finish.
    // Joining both threads before the last check makes the new value visible here.
    audio.join();
    trigger.join();
    EXPECT_EQ(Lane(process, 12528, 0), 7.0f);
}

TEST_F(ConnectorStreamPassesTest, PolyValueSlotsReachOnlyListedStartPoints) {
    ProbeInst& knob = Add();
    knob.AddOutput(Type::Float);
    knob.floatValue = 2.0f;
    BusSink& sink = AddSink(Type::Stream);
    Join(knob.Out(0), sink.In(0));

    // The poly layout is switched on just for the allocation pass, because the slot is meant to be
    // laid out in voice memory rather than in the process's.
    synth.m_polyLayout = 1;
    int cursor = 12528;
    sink.In(0).R2L_AllocateOffsets(21, cursor);
    EXPECT_EQ(sink.In(0).GetOffset(21), 12528);
    synth.m_polyLayout = 0;

    FakeStartPoint start(&synth);
    PolyInitRecord target;
    target.passId = 20;
    target.startPoint = &start;
    sink.In(0).R2L_InitSound(21, &target);
    sink.In(0).R2L_InitSound(22, &target);  // same output, one entry per pass
    // InitSound lists the output in the record once for each new pass id, so passes 21 and 22
    // leave two entries for the same pin.
    ASSERT_EQ(target.valueOutputs.size(), 2u);
    EXPECT_EQ(target.valueOutputs[0], &knob.Out(0));

    // Being named in the record does not deliver anything yet; refreshes are expected from
    // Subscribe until Unsubscribe.
    start.Subscribe();
    knob.floatValue = 5.0f;
    knob.Out(0).SendTrigger(knob.Out(0).NewTriggerId());
    // One trigger gives one write, although the output is listed twice in the record.
    ASSERT_EQ(start.values.size(), 1u);
    EXPECT_EQ(start.values[0], std::make_pair(int32_t{12528}, 5.0f));

    // The slot starts at float index 12528 / 4 = 3132 and ends at 3135, inside the 3204 floats.
    // Since 12528 is a multiple of 16, aligning the array aligns the slot as well.
    alignas(16) float voice[3204] = {};
    knob.Out(0).WriteStreamValue(voice, true);
    // The last lane is checked because it holds the value only if the whole slot was filled.
    EXPECT_EQ(voice[12528 / 4 + 3], 5.0f);

    start.Unsubscribe();
    knob.Out(0).SendTrigger(knob.Out(0).NewTriggerId());
    EXPECT_EQ(start.values.size(), 1u);
}

// ---------------------------------------------------------------------------
// With the real writer, the generated code run natively.

class MixedInputRun : public ConnectorStreamPassesTest {
protected:
    // Lays out and compiles the input into prologue + mix glue + epilogue and
    // runs it once over memory where every source holds its lanes.
    void Run(CConnectorIn& input, std::vector<StreamSource*> sources, const std::vector<std::vector<double>>& values,
             std::vector<int> kinds) {
        int cursor = 12528;
        input.R2L_AllocateOffsets(31, cursor);
        // The memory is sized after the layout pass, when the cursor is final. The nonzero fill
        // lets a stray write of zeros show up in the comparison.
        data = std::make_unique<gluetest::DataMemory>(cursor + 64, 0xA5);
        for (std::size_t s = 0; s < sources.size(); ++s) {
            for (int lane = 0; lane < 4; ++lane) {
                const double v = values[s][static_cast<std::size_t>(lane)];
                // Kind 1 is four 8-byte doubles, kind 2 is four 4-byte masks with all bits set for
                // true, and the rest are 4-byte floats. Double lanes therefore fill the whole
                // 32-byte slot and the others half of it.
                if (kinds[s] == 1)
                    data->Set<double>(sources[s]->slot + 8 * lane, v);
                else if (kinds[s] == 2)
                    data->Set<std::uint32_t>(sources[s]->slot + 4 * lane, v != 0 ? 0xFFFFFFFFu : 0u);
                else
                    data->Set<float>(sources[s]->slot + 4 * lane, static_cast<float>(v));
            }
        }
        // Taken after the sources are filled and before the code runs, so each difference found
        // later was made by the generated code.
        before = data->Snapshot();
        ExecutableBuffer buffer(4096);
        ExecutableStreamCodeWriter writer(buffer);
        // The order is fixed: the prologue must come first and the epilogue last, with the mix
        // code between them, because the buffer is run from its start as one routine.
        CopyGlueCodeStage(0, writer, 1);
        input.R2L_Compile(31, data->Data(), 1, writer);
        CopyGlueCodeStage(1, writer, 1);
        // Cut-off code must not be run. The assertion leaves Run at this point, before the buffer
        // is sealed and called.
        ASSERT_FALSE(writer.HasOverflowed());
        buffer.Seal();
        TessarkCallGeneratedCode(buffer.Data(), 0, data->Data());
        mix = input.GetOffset(31);
    }

    // Only the mix slot (and its scratch) and the prologue's save slots change.
    void ExpectNeighboursUntouched() {
        const auto after = data->Snapshot();
        // Two ranges may change: bytes 4208 to 4239 and the 64 bytes from mix. The source slots
        // lie outside both, so this also proves that mixing leaves its inputs as they were.
        for (std::size_t i = 0; i < after.size(); ++i) {
            const bool saves = i >= 4208 && i < 4240;
            const bool slot = i >= static_cast<std::size_t>(mix) && i < static_cast<std::size_t>(mix) + 64;
            if (!saves && !slot) {
                ASSERT_EQ(after[i], before[i]) << "byte " << i;
            }
        }
    }

    // Replaced by each Run and kept afterwards, so a test can read the results.
    std::unique_ptr<gluetest::DataMemory> data;
    std::vector<std::uint8_t> before;
    // Byte offset of the input's slot, valid once Run has finished; both the lane checks and the
    // neighbour check start from it.
    int32_t mix = 0;
};

TEST_F(MixedInputRun, SumsAndConversionsLandInTheMixSlot) {
    struct Case {
        const char* name;
        int pinType;
        std::vector<int> sourceTypes;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"float pin, 1 + 2", Type::Stream, {Type::Stream, Type::Stream}, {3, 3, 3, 3}},
        {"double pin, 1 + 2", Type::StreamDouble, {Type::StreamDouble, Type::StreamDouble}, {3, 3, 3, 3}},
        {"double source into a float pin", Type::Stream, {Type::StreamDouble}, {1, 1, 1, 1}},
        {"float + double into a double pin", Type::StreamDouble, {Type::Stream, Type::StreamDouble}, {3, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BusSink& sink = AddSink(c.pinType);
        std::vector<StreamSource*> sources;
        std::vector<int> kinds;
        std::vector<std::vector<double>> values;
        for (std::size_t s = 0; s < c.sourceTypes.size(); ++s) {
            sources.push_back(&AddSource(c.sourceTypes[s]));
            kinds.push_back(GetStreamValueKind(c.sourceTypes[s]));
            // Source s holds 1 + s in every lane, so two sources give 1 + 2 = 3 and a single one
            // gives 1. These small whole numbers are exact as float and as double, which is why
            // the lanes can be compared for equality.
            values.push_back(std::vector<double>(4, 1.0 + static_cast<double>(s)));
            Join(sources.back()->Out(0), sink.In(0));
        }
        Run(sink.In(0), sources, values, kinds);
        for (int lane = 0; lane < 4; ++lane) {
            // The pin's own type, not the sources', sets the lane width in the mix slot: 8 bytes
            // for a double pin and 4 for a float pin.
            const double actual =
                GetStreamValueKind(c.pinType) == 1 ? data->Get<double>(mix + 8 * lane) : data->Get<float>(mix + 4 * lane);
            EXPECT_EQ(actual, c.expected[static_cast<std::size_t>(lane)]) << "lane " << lane;
        }
        ExpectNeighboursUntouched();
    }
}

TEST_F(MixedInputRun, BooleanPinsOrTheirMasks) {
    BusSink& sink = AddSink(Type::StreamBoolean);
    StreamSource& a = AddSource(Type::StreamBoolean);
    StreamSource& b = AddSource(Type::StreamBoolean);
    Join(a.Out(0), sink.In(0));
    Join(b.Out(0), sink.In(0));
    // The four lanes go through all the input pairs: 1 with 1, 0 with 1, 1 with 0, and 0 with 0.
    // Just the last one gives an empty mask, which tells OR apart from AND and from a sum of
    // masks.
    Run(sink.In(0), {&a, &b}, {{1, 0, 1, 0}, {1, 1, 0, 0}}, {2, 2});
    const std::uint32_t expected[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u};
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(data->Get<std::uint32_t>(mix + 4 * lane), expected[lane]) << lane;
    ExpectNeighboursUntouched();
}

TEST_F(MixedInputRun, ABusOfMembersABAndBCMixesEachMember) {
    StreamSource& first = AddSource(Type::Bus);
    StreamSource& second = AddSource(Type::Bus);
    first.members = {"a", "b"};
    second.members = {"b", "c"};
    BusSink& sink = AddSink(Type::Bus);
    Join(first.Out(0), sink.In(0));
    Join(second.Out(0), sink.In(0));
    int cursor = 12528;
    sink.In(0).R2L_BusAllocateOffsets("", 41, cursor);
    gluetest::DataMemory memory(cursor + 64, 0);
    const auto put = [&memory](int32_t offset, float value) {
        for (int lane = 0; lane < 4; ++lane)
            memory.Set<float>(offset + 4 * lane, value);
    };
    put(first.memberSlots["a"], 1.0f);
    put(first.memberSlots["b"], 2.0f);
    put(second.memberSlots["b"], 10.0f);
    put(second.memberSlots["c"], 20.0f);

    ExecutableBuffer buffer(4096);
    ExecutableStreamCodeWriter writer(buffer);
    CopyGlueCodeStage(0, writer, 1);
    // The three members share one prologue and one epilogue, so the glue of one member must leave
    // the registers fit for the next.
    for (const char* member : {"a", "b", "c"})
        sink.In(0).R2L_BusCompile(member, 41, memory.Data(), 1, writer);
    CopyGlueCodeStage(1, writer, 1);
    buffer.Seal();
    TessarkCallGeneratedCode(buffer.Data(), 0, memory.Data());
    // a and c have one source each; the other link answers its first member's slot (0 here).
    EXPECT_EQ(memory.Get<float>(sink.In(0).R2L_BusGetOffset("b", 41)), 12.0f);
    EXPECT_EQ(memory.Get<float>(sink.In(0).R2L_BusGetOffset("b", 41) + 12), 12.0f);
}

// Offset 0 is the process's shared zero slot: a member without a slot of its
// own must not store there.
TEST_F(MixedInputRun, AnUnknownBusMemberGetsNoCodeAndTheZeroSlotStaysZero) {
    StreamSource& first = AddSource(Type::Bus);
    StreamSource& second = AddSource(Type::Bus);
    first.members = {"a"};
    second.members = {"b"};
    BusSink& sink = AddSink(Type::Bus);
    Join(first.Out(0), sink.In(0));
    Join(second.Out(0), sink.In(0));
    int cursor = 12528;
    sink.In(0).R2L_BusAllocateOffsets("", 61, cursor);
    // Both sources answer an unknown name with a slot past the laid-out range, filled with 5
    // below. If glue were emitted after all, it would have nonzero lanes to store and offset 0
    // would no longer read as zero.
    first.unknownSlot = second.unknownSlot = cursor;
    // The 64 extra bytes keep the slot at cursor inside the memory.
    gluetest::DataMemory memory(cursor + 64, 0);
    for (int lane = 0; lane < 4; ++lane)
        memory.Set<float>(cursor + 4 * lane, 5.0f);
    RecordingWriter recorder;
    sink.In(0).R2L_BusCompile("zzz", 61, memory.Data(), 1, recorder);
    EXPECT_TRUE(recorder.pieces.empty());
    streampass::RunCompiled(
        memory.Data(), [&](IStreamCodeWriter& writer) { sink.In(0).R2L_BusCompile("zzz", 61, memory.Data(), 1, writer); },
        1000);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(memory.Get<float>(4 * lane), 0.0f) << lane;
}

TEST_F(MixedInputRun, AFullWriterReportsTheOverflowAndWritesNothingBeyond) {
    StreamSource& a = AddSource(Type::StreamDouble);
    StreamSource& b = AddSource(Type::StreamDouble);
    BusSink& sink = AddSink(Type::StreamDouble);
    Join(a.Out(0), sink.In(0));
    Join(b.Out(0), sink.In(0));
    int cursor = 12528;
    sink.In(0).R2L_AllocateOffsets(51, cursor);
    ExecutableBuffer buffer(4096);
    ExecutableStreamCodeWriter writer(buffer);
    // Leaves 20 bytes free, too few for the load, sum and store of two double sources, so the
    // overflow happens inside the glue.
    std::vector<std::uint8_t> filler(buffer.Capacity() - 20, 0x90);
    ASSERT_TRUE(writer.Append(filler.data(), filler.size()));
    // The code is never run here, so no data memory is needed.
    sink.In(0).R2L_Compile(51, nullptr, 1, writer);
    EXPECT_TRUE(writer.HasOverflowed());
    EXPECT_LE(writer.GetPosition(), buffer.Capacity());
    // The bytes after the final position must still be zero, so a piece that did not fit may not
    // leave part of itself behind.
    for (std::size_t i = writer.GetPosition(); i < buffer.Capacity(); ++i)
        ASSERT_EQ(buffer.Data()[i], 0) << i;
}

}  // namespace
