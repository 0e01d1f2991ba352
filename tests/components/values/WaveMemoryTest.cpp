// The wave memory components that make, read, write and convert single
// blocks: creator, section maker, float array converter, copier, byte reader
// and writer, information, the two selectors and the two float array
// converters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstMemAccess.h"
#include "components/values/InstMemBlocks.h"
#include "components/values/InstMemSelectors.h"
#include "components/values/InstMemToFloatArrays.h"
#include "core/ConnectorOut.h"
#include "core/MemBlock.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Floats = std::vector<float>;

// A block the test owns, over an aligned buffer.
struct TestBlock {
    // Copies just the given size, while the buffer's capacity is rounded up to a multiple of 16.
    // The tests rely on the bytes between the two being zero, since they compare them with 0 to
    // detect writes past the end.
    TestBlock(const void* content, int32_t size, int32_t channels) : buffer(SampleBuffer::Allocate(size)) {
        std::memcpy(buffer.GetData(), content, static_cast<size_t>(size));
        block = std::make_unique<MemBlock>(buffer.GetData(), size, channels);
    }
    static TestBlock OfBytes(const Bytes& bytes, int32_t channels = 1) {
        return TestBlock(bytes.data(), static_cast<int32_t>(bytes.size()), channels);
    }
    // Block sizes are in bytes, so ten floats make a block of 40.
    static TestBlock OfFloats(const Floats& floats, int32_t channels = 1) {
        return TestBlock(floats.data(), static_cast<int32_t>(floats.size() * sizeof(float)), channels);
    }
    // Returns the whole buffer, not just the block: for an 8-byte block this is 16 bytes. That
    // makes a stray write just behind the block visible, which BlockBytes cannot show.
    Bytes Content() const {
        const auto* bytes = static_cast<const uint8_t*>(buffer.GetData());
        return Bytes(bytes, bytes + buffer.GetCapacity());
    }

    // Declared before the block so that it is destroyed after it; the block holds a bare pointer
    // into this memory.
    SampleBuffer buffer;
    std::unique_ptr<MemBlock> block;
};

// Values start at 1 so that a copied byte differs from a zero-filled one. This holds up to 255
// bytes; the 256th would wrap to 0.
Bytes Counting(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    return bytes;
}

// Stops at the block's own size, so rounding of the buffer does not enter the comparison.
Bytes BlockBytes(const MemBlock& block) {
    const auto* bytes = static_cast<const uint8_t*>(block.m_data);
    return Bytes(bytes, bytes + block.m_size);
}

Floats MemoryFloats(const MemBlock& block) {
    return Floats(block.GetFloats(), block.GetFloats() + block.GetFloatCount());
}

class WaveMemory : public ::testing::Test {
protected:
    // Test blocks are locals of the test body and are destroyed before the bench, so nothing may
    // follow a source's block pointer during tear-down.
    ComponentBench bench;
};

// ---------------------------------------------------------------------------
// Creator

TEST_F(WaveMemory, CreatorMakesZeroFilledAlignedBlocks) {
    bench.KeepTriggerIds();
    auto* creator = bench.Create<CInstMemCreate>(344);
    // Pin 0 is the size, 1 creates, 2 frees and 3 selects stereo. Pin 2 stays unconnected here;
    // the next test covers it.
    BenchSource* size = bench.Feed(creator, 0, ConnectorType::Int);
    BenchSource* create = bench.Feed(creator, 1, ConnectorType::Trigger);
    BenchSource* stereo = bench.Feed(creator, 3, ConnectorType::Boolean);
    TriggerRecorder* output = bench.Watch(creator, {0});
    size->intValue = 1000;
    stereo->boolValue = true;
    const uint32_t id = create->Fire();

    const MemBlock* block = bench.PullMem(creator, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->m_size, 1000);
    EXPECT_EQ(block->m_channels, 2);
    EXPECT_EQ(block->m_data, creator->GetBuffer().GetData());
    // 1000 is not a multiple of 16: 62 units hold 992 bytes, so 63 are needed, which is 1008. The
    // block still reports the 1000 that was asked for.
    EXPECT_EQ(creator->GetBuffer().GetCapacity(), 1008u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block->m_data) % 16, 0u);
    const auto* bytes = static_cast<const uint8_t*>(block->m_data);
    // Runs over the full capacity, so the eight bytes behind the block's end must be zero as well.
    EXPECT_TRUE(std::all_of(bytes, bytes + 1008, [](uint8_t byte) { return byte == 0; }));
    // The creator passes on the id of the trigger that caused the change instead of drawing a new
    // one.
    EXPECT_EQ(output->arrivals, (std::vector<TriggerRecorder::Arrival>{{id, 0}}));
    // The size was read, as the block has 1000 bytes, yet no pull is counted under the trigger's
    // id: the creator asks for it under a different one.
    EXPECT_EQ(size->GetPullCount(id), 0);

    // The layout changes over the same samples.
    block->GetFloats()[3] = 0.25f;
    // Firing the stereo input is enough to change the layout, without the create trigger. The
    // float written just before serves as a marker: a new zero-filled block would lose it.
    stereo->boolValue = false;
    output->Clear();
    stereo->Fire();
    const MemBlock* mono = bench.PullMem(creator, 0);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->m_channels, 1);
    EXPECT_EQ(mono->m_size, 1000);
    // Compared with the address saved from the first pull, which shows that the samples were
    // neither moved nor allocated again.
    EXPECT_EQ(mono->m_data, bytes);
    EXPECT_EQ(mono->GetFloats()[3], 0.25f);
    EXPECT_EQ(output->arrivals.size(), 1u);
}

TEST_F(WaveMemory, CreatorAnnouncesEveryChangeButALayoutWithoutBlock) {
    auto* creator = bench.Create<CInstMemCreate>(344);
    BenchSource* size = bench.Feed(creator, 0, ConnectorType::Int);
    BenchSource* create = bench.Feed(creator, 1, ConnectorType::Trigger);
    BenchSource* free = bench.Feed(creator, 2, ConnectorType::Trigger);
    BenchSource* stereo = bench.Feed(creator, 3, ConnectorType::Boolean);
    TriggerRecorder* output = bench.Watch(creator, {0});

    // No block has been created yet, so a change of layout has nothing to apply to and must stay
    // silent.
    stereo->Fire();
    EXPECT_TRUE(output->arrivals.empty());
    struct Case {
        BenchSource* trigger;
        int32_t size;
        // No value means that the output must give null after the trigger.
        std::optional<int32_t> blockSize;
    };
    // The rows build on one another. The free row drops the block of 64, and the create with 0
    // that follows still announces although null stays null. The last row runs while a block of 12
    // exists, so a create with a negative size must also drop the previous block.
    const Case cases[] = {
        {create, 64, 64},
        {free, 64, std::nullopt},
        {create, 0, std::nullopt},
        {create, 12, 12},
        {create, -5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        output->Clear();
        size->intValue = c.size;
        c.trigger->Fire();
        EXPECT_EQ(output->arrivals.size(), 1u);
        const MemBlock* block = bench.PullMem(creator, 0);
        ASSERT_EQ(block != nullptr, c.blockSize.has_value());
        if (block) {
            EXPECT_EQ(block->m_size, *c.blockSize);
            // The stereo source is never switched on in this test, so new blocks are mono.
            EXPECT_EQ(block->m_channels, 1);
        }
    }
}

// ---------------------------------------------------------------------------
// Section maker

TEST_F(WaveMemory, SectionCopiesAByteRangeOfTheSource) {
    auto* section = bench.Create<CInstMemSection>(1180);
    BenchSource* source = bench.Feed(section, 0, ConnectorType::Mem);
    BenchSource* offset = bench.Feed(section, 1, ConnectorType::Int);
    BenchSource* length = bench.Feed(section, 2, ConnectorType::Int);
    BenchSource* trigger = bench.Feed(section, 3, ConnectorType::Trigger);
    TriggerRecorder* output = bench.Watch(section, {0});
    const Bytes content = Counting(100);
    // Two channels, unlike the helper's default of 1, so that the check on the result shows the
    // count is taken from the source.
    TestBlock block = TestBlock::OfBytes(content, 2);
    source->mem = block.block.get();

    // The last two fields describe the expected range inside the source; a size of 0 stands for a
    // null result.
    struct Case {
        int32_t offset;
        int32_t length;
        int32_t first;
        int32_t size;
    };
    // With 100 source bytes, offset 40 leaves 60: length 0 means up to the end and 200 is cut to
    // 60. A negative offset becomes 0 without shortening the length, so -5 with 10 gives bytes 0
    // to 9. A negative length acts like 0, so 99 with -1 gives the last byte. An offset of 100 or
    // more leaves nothing.
    const Case cases[] = {
        {40, 0, 40, 60}, {40, 200, 40, 60}, {40, 7, 40, 7}, {-5, 10, 0, 10}, {99, -1, 99, 1}, {100, 0, 0, 0},  // no block
        {300, 5, 0, 0},                                                                                        // no block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << ", " << c.length);
        output->Clear();
        offset->intValue = c.offset;
        length->intValue = c.length;
        trigger->Fire();
        // The trigger is announced once per firing even when the outcome is no block.
        EXPECT_EQ(output->arrivals.size(), 1u);
        const MemBlock* result = bench.PullMem(section, 0);
        if (c.size == 0) {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->m_channels, 2);
        EXPECT_EQ(BlockBytes(*result), Bytes(content.begin() + c.first, content.begin() + c.first + c.size));
        // Offset 99 is not a multiple of 16, so a pointer into the source could not pass this
        // check. The section has to own an aligned copy.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(result->m_data) % 16, 0u);
    }
    // Other inputs do nothing; no source gives no block.
    output->Clear();
    offset->Fire();
    EXPECT_TRUE(output->arrivals.empty());
    source->mem = nullptr;
    trigger->Fire();
    EXPECT_EQ(bench.PullMem(section, 0), nullptr);
    // The output was cleared before the offset fired and that added nothing, so this arrival
    // belongs to the trigger.
    EXPECT_EQ(output->arrivals.size(), 1u);
}

// ---------------------------------------------------------------------------
// Float array converter

TEST_F(WaveMemory, FloatArrayBecomesAMonoBlock) {
    // Created in the state of a loaded component, which leaves an init pending. The array has to
    // be set before the inits run, because the block is built from it at that moment and no
    // trigger is fired.
    auto* converter = bench.CreateAsLoaded<CInstFloatArrayToFloatMem>(457);
    BenchSource* array = bench.Feed(converter, 0, ConnectorType::FloatArray);
    TriggerRecorder* output = bench.Watch(converter, {0});
    array->floatArray = Floats{0.5f, -1.0f};
    // Built after a load.
    bench.RunPendingInits();
    const MemBlock* block = bench.PullMem(converter, 0);
    ASSERT_NE(block, nullptr);
    // Two floats take 8 bytes, and the buffer is rounded up to 16.
    EXPECT_EQ(block->m_size, 8);
    EXPECT_EQ(block->m_channels, 1);
    EXPECT_EQ(converter->GetBuffer().GetCapacity(), 16u);
    EXPECT_EQ(MemoryFloats(*block), (Floats{0.5f, -1.0f}));
    EXPECT_EQ(output->arrivals.size(), 1u);

    // Covers an array that is present but empty, and no array at all. Both must give null and
    // still announce. The first pass also has to drop the block built by the init.
    for (const std::optional<Floats>& input : {std::optional<Floats>(Floats{}), std::optional<Floats>()}) {
        output->Clear();
        array->floatArray = input;
        array->Fire();
        EXPECT_EQ(bench.PullMem(converter, 0), nullptr);
        EXPECT_EQ(output->arrivals.size(), 1u);
    }
}

// ---------------------------------------------------------------------------
// Copier

TEST_F(WaveMemory, CopyStopsAtTheEndOfTheDestination) {
    auto* copy = bench.Create<CInstMemCopy>(1181);
    BenchSource* destination = bench.Feed(copy, 0, ConnectorType::Mem);
    BenchSource* offset = bench.Feed(copy, 1, ConnectorType::Int);
    BenchSource* source = bench.Feed(copy, 2, ConnectorType::Mem);
    BenchSource* trigger = bench.Feed(copy, 3, ConnectorType::Trigger);
    const Bytes from = Counting(12);

    struct Case {
        int32_t offset;
        int32_t sourceSize;
        Bytes expected;
    };
    // The target has 10 bytes. Offset 4 leaves room for 6, so 1 to 6 arrive and the rest of the
    // source is dropped; offset 10 leaves room for none. Offset -3 becomes 0 and the source is
    // still read from its first byte, so the result starts with 1 and not with 4.
    const Case cases[] = {
        {4, 12, {0, 0, 0, 0, 1, 2, 3, 4, 5, 6}},
        {10, 12, Bytes(10, 0)},
        {-3, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {8, 1, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {0, 0, Bytes(10, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // A new target per row, since the copy writes into the destination and earlier bytes would
        // remain. Index 10, checked below, is the first byte behind the block but still inside the
        // 16-byte buffer, so reading it is valid.
        TestBlock target = TestBlock::OfBytes(Bytes(10, 0));
        // Two channels against one in the target: the copy works on bytes and is not stopped by a
        // different layout.
        TestBlock copied(from.data(), c.sourceSize, 2);
        destination->mem = target.block.get();
        source->mem = copied.block.get();
        offset->intValue = c.offset;
        trigger->Fire();
        EXPECT_EQ(BlockBytes(*target.block), c.expected);
        // Nothing past the block's end.
        EXPECT_EQ(target.Content()[10], 0);
    }
    // A missing block does nothing.
    TestBlock target = TestBlock::OfBytes(Bytes(10, 0));
    destination->mem = target.block.get();
    // The destination is present and just the source is missing, so an unchanged target shows that
    // nothing was written.
    source->mem = nullptr;
    offset->intValue = 0;
    trigger->Fire();
    EXPECT_EQ(BlockBytes(*target.block), Bytes(10, 0));
}

TEST_F(WaveMemory, OverlappingCopyActsAsThroughATemporary) {
    auto* copy = bench.Create<CInstMemCopy>(1181);
    BenchSource* destination = bench.Feed(copy, 0, ConnectorType::Mem);
    BenchSource* offset = bench.Feed(copy, 1, ConnectorType::Int);
    BenchSource* source = bench.Feed(copy, 2, ConnectorType::Mem);
    BenchSource* trigger = bench.Feed(copy, 3, ConnectorType::Trigger);
    TestBlock block = TestBlock::OfBytes(Counting(10));
    destination->mem = block.block.get();
    // Source and destination are the same block, so the two ranges overlap. At offset 2 there is
    // room for 8 bytes. A plain forward loop would read bytes it had just written and repeat 1, 2
    // to the end; the expected result carries on with 3 to 8, which needs memmove semantics.
    source->mem = block.block.get();
    offset->intValue = 2;
    trigger->Fire();
    EXPECT_EQ(BlockBytes(*block.block), (Bytes{1, 2, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// ---------------------------------------------------------------------------
// Byte reader and writer

TEST_F(WaveMemory, ByteReaderAnswersInsideTheBlockOnly) {
    auto* reader = bench.Create<CInstMemReadByte>(378);
    BenchSource* source = bench.Feed(reader, 0, ConnectorType::Mem);
    BenchSource* position = bench.Feed(reader, 1, ConnectorType::Int);
    BenchSource* trigger = bench.Feed(reader, 2, ConnectorType::Trigger);
    TriggerRecorder* output = bench.Watch(reader, {0});
    // The last value is above 127, so a read through a signed byte would show -56 instead of 200.
    TestBlock block = TestBlock::OfBytes({1, 2, 3, 4, 5, 6, 7, 200});
    source->mem = block.block.get();

    struct Case {
        int32_t position;
        int32_t expected;
    };
    // Position 8 lies inside the 16-byte buffer but outside the 8-byte block, so the limit must be
    // the block's size and not the capacity. The largest int32 catches a range check that adds to
    // the position and overflows.
    const Case cases[] = {{0, 1}, {7, 200}, {8, CInstMemReadByte::kOutside}, {-1, CInstMemReadByte::kOutside}, {2147483647, CInstMemReadByte::kOutside}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        position->intValue = c.position;
        EXPECT_EQ(bench.PullInt(reader, 0), c.expected);
    }
    // Asks the component directly for an output other than 0. The answer is kNoBlock even though a
    // block is connected.
    EXPECT_EQ(reader->R2L_GetInt(bench.NewTriggerId(), 1), CInstMemReadByte::kNoBlock);
    source->mem = nullptr;
    position->intValue = 0;
    // Position 0 would be valid in a block, so this separates a missing block from a position
    // outside one.
    EXPECT_EQ(bench.PullInt(reader, 0), CInstMemReadByte::kNoBlock);

    // Every trigger goes on with its id.
    const uint32_t id = trigger->Fire();
    // A different input fires with the id already used. Both must arrive, so the reader does not
    // filter repeated ids, and the missing block does not hold them back either.
    position->FireWith(id);
    EXPECT_EQ(output->Ids(), (std::vector<uint32_t>{id, id}));
}

TEST_F(WaveMemory, ByteWriterWritesInsideTheBlockOnly) {
    auto* writer = bench.Create<CInstMemWriteByte>(380);
    BenchSource* source = bench.Feed(writer, 0, ConnectorType::Mem);
    BenchSource* position = bench.Feed(writer, 1, ConnectorType::Int);
    BenchSource* value = bench.Feed(writer, 2, ConnectorType::Int);
    BenchSource* trigger = bench.Feed(writer, 3, ConnectorType::Trigger);
    struct Case {
        int32_t position;
        int32_t value;
        Bytes expected;
    };
    // The low eight bits of the value are stored: 0x1FF becomes 0xFF and -2 becomes 0xFE.
    // Positions 8, -1 and the largest int32 must leave the block as it was.
    const Case cases[] = {
        {0, 0x1FF, {0xFF, 0, 0, 0, 0, 0, 0, 0}},
        {7, -2, {0, 0, 0, 0, 0, 0, 0, 0xFE}},
        {8, 9, Bytes(8, 0)},
        {-1, 9, Bytes(8, 0)},
        {2147483647, 9, Bytes(8, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        TestBlock block = TestBlock::OfBytes(Bytes(8, 0));
        source->mem = block.block.get();
        position->intValue = c.position;
        value->intValue = c.value;
        // Firing the value input must not write; the zero content checked next would already show
        // the byte if it did.
        value->Fire();
        EXPECT_EQ(block.Content(), Bytes(16, 0));
        trigger->Fire();
        Bytes expected = c.expected;
        // Content returns the 16 bytes of the buffer, so the 8 expected ones are padded with
        // zeros. This also checks that position 8 did not land behind the block.
        expected.resize(16, 0);
        EXPECT_EQ(block.Content(), expected);
    }
    // Without a block there is no content to compare; this step passes if the trigger returns
    // normally.
    source->mem = nullptr;
    trigger->Fire();
}

// ---------------------------------------------------------------------------
// Information

TEST_F(WaveMemory, InformationCopiesTheFieldsOfTheLastBlock) {
    auto* info = bench.Create<CInstMemInfo>(1182);
    // Source and link are made separately here instead of through Feed, because the test needs the
    // link itself to remove it later.
    BenchSource* source = bench.AddSource(ConnectorType::Mem);
    CLink* link = bench.Link(source, 0, info, 0);
    TriggerRecorder* outputs = bench.Watch(info, {0, 1, 2, 3});
    TestBlock block = TestBlock::OfBytes(Bytes(24, 0), 2);
    source->mem = block.block.get();
    const uint32_t id = source->Fire();
    // Widened to 64 bits first, so that the shift by 32 is also defined where pointers have 32
    // bits. Output 0 carries the upper half and output 1 the lower: 0x212345670 would give 2 and
    // 0x12345670. Going through uint32_t keeps the bit pattern when the lower half has its top bit
    // set.
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block.block->m_data));
    EXPECT_EQ(bench.PullInt(info, 0), static_cast<int32_t>(static_cast<uint32_t>(address >> 32)));
    EXPECT_EQ(bench.PullInt(info, 1), static_cast<int32_t>(static_cast<uint32_t>(address)));
    EXPECT_EQ(bench.PullInt(info, 2), 24);
    EXPECT_EQ(bench.PullInt(info, 3), 2);
    // There are four outputs, so index 4 is past the last one and answers 0.
    EXPECT_EQ(info->R2L_GetInt(id, 4), 0);
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2, 3}));
    const std::vector<uint32_t> ids = outputs->Ids();
    // The four outputs fire under one shared id. They are compared with the first arrival, so the
    // test does not settle whether that id is the source's own.
    EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [&](uint32_t each) { return each == ids[0]; }));

    // Losing the last link refreshes the outputs.
    outputs->Clear();
    // The source still holds a valid block, so the zeros that follow come from the missing link
    // and not from a null block. Nothing is fired here; unlinking alone must refresh the four
    // outputs.
    bench.Unlink(link);
    for (int output = 0; output < 4; ++output)
        EXPECT_EQ(bench.PullInt(info, output), 0);
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2, 3}));
}

// ---------------------------------------------------------------------------
// Selectors

TEST_F(WaveMemory, GetAtHoldsTheEntryTakenAtTheLastTrigger) {
    auto* getAt = bench.Create<CInstMemGetAt>(346);
    BenchSource* array = bench.Feed(getAt, 0, ConnectorType::MemArray);
    BenchSource* index = bench.Feed(getAt, 1, ConnectorType::Int);
    BenchSource* trigger = bench.Feed(getAt, 2, ConnectorType::Trigger);
    TriggerRecorder* outputs = bench.Watch(getAt, {0, 1});
    std::vector<TestBlock> blocks;
    for (int i = 0; i < 3; ++i)
        blocks.push_back(TestBlock::OfBytes(Bytes(4 * (i + 1), 0)));
    // The null in the middle makes index 1 a valid position with no block, as opposed to 5 and -1,
    // which lie outside the array. All three must give null.
    array->memArray = std::vector<MemBlock*>{blocks[0].block.get(), nullptr, blocks[2].block.get()};

    struct Case {
        BenchSource* trigger;
        int32_t index;
        const MemBlock* expected;
        // False means that the row's trigger must neither announce nor change the held entry.
        bool fires;
    };
    // Order matters: the second row sets index 0 but still expects the block taken by the first.
    // The third row then picks up index 0 because the array input fires, so that input refreshes
    // the entry just as the trigger does.
    const Case cases[] = {
        {trigger, 2, blocks[2].block.get(), true},
        {index, 0, blocks[2].block.get(), false},  // the index alone changes nothing
        {array, 0, blocks[0].block.get(), true},
        {trigger, 1, nullptr, true},
        {trigger, 5, nullptr, true},
        {trigger, -1, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        outputs->Clear();
        index->intValue = c.index;
        c.trigger->Fire();
        EXPECT_EQ(bench.PullMem(getAt, 0), c.expected);
        if (!c.fires) {
            EXPECT_TRUE(outputs->arrivals.empty());
            continue;
        }
        ASSERT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
        // Each of the two outputs announces under an id of its own, unlike the information
        // component, whose outputs share one.
        EXPECT_NE(outputs->Ids()[0], outputs->Ids()[1]);
    }
    // Removes the array itself, not just its entries; the next trigger has to cope with no list at
    // all.
    array->memArray.reset();
    trigger->Fire();
    EXPECT_EQ(bench.PullMem(getAt, 0), nullptr);
}

TEST_F(WaveMemory, ArrayGetAtLooksTheEntryUpOnEveryPull) {
    auto* getAt = bench.Create<CInstMemArrayGetAt>(361);
    BenchSource* array = bench.Feed(getAt, 0, ConnectorType::MemArray);
    BenchSource* index = bench.Feed(getAt, 1, ConnectorType::Int);
    TriggerRecorder* output = bench.Watch(getAt, {0});
    TestBlock block = TestBlock::OfBytes(Bytes(8, 0));
    // Pulled before the source has an array, so a missing list must also give null.
    EXPECT_EQ(bench.PullMem(getAt, 0), nullptr);
    array->memArray = std::vector<MemBlock*>{nullptr, block.block.get()};
    struct Case {
        int32_t index;
        const MemBlock* expected;
    };
    // The array has two entries, so 2 is the first index past its end. No trigger is fired between
    // the rows: a changed index must show at the next pull.
    const Case cases[] = {{1, block.block.get()}, {0, nullptr}, {2, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        index->intValue = c.index;
        const uint32_t id = bench.NewTriggerId();
        // Goes through the output connector with a known id, so that the pulls made upstream can
        // be counted under it. One pull of each input per request, even for an index out of range,
        // shows that nothing is kept from an earlier answer.
        EXPECT_EQ(getAt->m_outputs[0]->R2L_GetMem(id), c.expected);
        EXPECT_EQ(array->GetPullCount(id), 1);
        EXPECT_EQ(index->GetPullCount(id), 1);
    }
    const uint32_t id = index->Fire();
    // The same id comes in through the other input and must be passed on again, not swallowed as a
    // repeat.
    array->FireWith(id);
    EXPECT_EQ(output->Ids(), (std::vector<uint32_t>{id, id}));
}

// ---------------------------------------------------------------------------
// Float array converters

TEST_F(WaveMemory, MemToFloatArrayCopiesARangeOfFloats) {
    auto* converter = bench.Create<CInstMemToFloatArray>(1179);
    BenchSource* source = bench.Feed(converter, 0, ConnectorType::Mem);
    BenchSource* offset = bench.Feed(converter, 1, ConnectorType::Int);
    BenchSource* count = bench.Feed(converter, 2, ConnectorType::Int);
    BenchSource* trigger = bench.Feed(converter, 3, ConnectorType::Trigger);
    TriggerRecorder* output = bench.Watch(converter, {0});
    // The two channels show the unit of the offset: it counts single floats, so offset 2 starts at
    // value 2 and not at the third frame, which would be value 4.
    TestBlock block = TestBlock::OfFloats({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 2);
    source->mem = block.block.get();
    struct Case {
        int32_t offset;
        int32_t count;
        Floats expected;
    };
    // Of ten floats, offset 2 with count 0 takes the remaining 8, and offset 8 with count 5 is cut
    // to 2. Offset 10 leaves an empty list. Offset -4 becomes 0 and keeps its count of 2.
    const Case cases[] = {
        {2, 3, {2, 3, 4}},
        {2, 0, {2, 3, 4, 5, 6, 7, 8, 9}},
        {8, 5, {8, 9}},
        {10, 1, {}},
        {-4, 2, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << ", " << c.count);
        output->Clear();
        offset->intValue = c.offset;
        count->intValue = c.count;
        const uint32_t id = trigger->Fire();
        // The result is dereferenced, so offset 10 has to give an empty list rather than null. The
        // same output also answers an int pull with the number of floats.
        EXPECT_EQ(*bench.PullFloatArray(converter, 0), c.expected);
        EXPECT_EQ(bench.PullInt(converter, 0), static_cast<int32_t>(c.expected.size()));
        ASSERT_EQ(output->arrivals.size(), 1u);
        // The converter announces under a new id, not the one that triggered it.
        EXPECT_NE(output->arrivals[0].id, id);
    }
    offset->Fire();
    // Still the arrival of the last row: the output was not cleared since, so firing the offset
    // added nothing.
    EXPECT_EQ(output->arrivals.size(), 1u);
}

TEST_F(WaveMemory, EnvelopeTakesExtremesPerBucketOfFrames) {
    auto* envelope = bench.Create<CInstMemStereoToFloatArray>(347);
    BenchSource* source = bench.Feed(envelope, 0, ConnectorType::Mem);
    BenchSource* framesPerPoint = bench.Feed(envelope, 1, ConnectorType::Int);
    TriggerRecorder* outputs = bench.Watch(envelope, {0, 1, 2, 3, 4});
    // Ten stereo frames: left rises and falls, right is its negative.
    const Floats left{0, 3, 1, 2, 9, -4, 5, 6, 7, 8};
    Floats stereo;
    // Interleaves the samples as left, right, left, right, which is the order the component reads
    // them in.
    for (const float x : left) {
        stereo.push_back(x);
        stereo.push_back(-x);
    }
    TestBlock block = TestBlock::OfFloats(stereo, 2);
    source->mem = block.block.get();

    struct Case {
        int32_t framesPerPoint;
        Floats leftMinimum;
        Floats leftMaximum;
    };
    // At 4 frames per point the left buckets are {0, 3, 1, 2}, {9, -4, 5, 6} and the remainder {7,
    // 8}, so the minima are 0, -4, 7 and the maxima 3, 9, 8. An incomplete last bucket still gives
    // a point, so ten frames at 3 per point give four. At 20 there is a single bucket, and at 1
    // every frame is its own minimum and maximum.
    const Case cases[] = {
        {4, {0, -4, 7}, {3, 9, 8}},
        {3, {0, -4, 5, 8}, {3, 9, 7, 8}},
        {20, {-4}, {9}},
        {1, left, left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framesPerPoint);
        outputs->Clear();
        framesPerPoint->intValue = c.framesPerPoint;
        framesPerPoint->Fire();
        EXPECT_EQ(*bench.PullFloatArray(envelope, 0), c.leftMinimum);
        EXPECT_EQ(*bench.PullFloatArray(envelope, 1), c.leftMaximum);
        Floats rightMinimum;
        Floats rightMaximum;
        // Negating the samples swaps the extremes: the right minimum of a bucket is minus its left
        // maximum, such as -3 for the first one. Where this yields -0.0 the comparison still
        // holds, as it equals 0.0.
        for (size_t i = 0; i < c.leftMinimum.size(); ++i) {
            rightMinimum.push_back(-c.leftMaximum[i]);
            rightMaximum.push_back(-c.leftMinimum[i]);
        }
        EXPECT_EQ(*bench.PullFloatArray(envelope, 2), rightMinimum);
        EXPECT_EQ(*bench.PullFloatArray(envelope, 3), rightMaximum);
        EXPECT_EQ(bench.PullInt(envelope, 4), static_cast<int32_t>(c.leftMinimum.size()));
        // Only output 4 answers an int pull with the number of points; the list outputs give 0.
        // The reverse is checked after the loop, where output 4 has no list.
        EXPECT_EQ(envelope->R2L_GetInt(bench.NewTriggerId(), 0), 0);
        EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2, 3, 4}));
    }
    EXPECT_EQ(envelope->R2L_GetFloatArray(bench.NewTriggerId(), 4), nullptr);

    // A mono block takes its one float as both channels; channel count 0
    // counts as stereo.
    TestBlock mono = TestBlock::OfFloats(left, 1);
    source->mem = mono.block.get();
    // Ten mono frames at 5 per point make {0, 3, 1, 2, 9} and {-4, 5, 6, 7, 8}. The left minima
    // are 0 and -4, and the right maxima 9 and 8 come from the same samples.
    framesPerPoint->intValue = 5;
    source->Fire();
    EXPECT_EQ(*bench.PullFloatArray(envelope, 0), (Floats{0, -4}));
    EXPECT_EQ(*bench.PullFloatArray(envelope, 3), (Floats{9, 8}));
    // With channel count 0 the ten floats are read as five stereo frames, which fill one bucket.
    // Left is 0, 1, 9, 5, 7 with minimum 0; right is 3, 2, -4, 6, 8 with minimum -4. Read as mono
    // they would give two points.
    TestBlock slice = TestBlock::OfFloats(left, 0);
    source->mem = slice.block.get();
    source->Fire();
    EXPECT_EQ(*bench.PullFloatArray(envelope, 0), (Floats{0}));
    EXPECT_EQ(*bench.PullFloatArray(envelope, 2), (Floats{-4}));

    // No frames per point, or no block, leaves the lists empty.
    for (const int32_t frames : {0, -2}) {
        outputs->Clear();
        framesPerPoint->intValue = frames;
        framesPerPoint->Fire();
        // The list itself must exist and be empty, since the result is dereferenced. A block is
        // still connected here, so it is the frame count of 0 or -2 that empties the lists, and
        // the outputs fire all the same.
        EXPECT_TRUE(bench.PullFloatArray(envelope, 0)->empty());
        EXPECT_EQ(bench.PullInt(envelope, 4), 0);
        EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2, 3, 4}));
    }
}

}  // namespace
