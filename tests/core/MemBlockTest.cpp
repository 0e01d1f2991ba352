// The wave memory value: its derived counts, its user list and the release
// protocol its destructor runs, the aligned sample buffer, and the release of
// an array of blocks with their buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/Inst.h"
#include "core/MemBlock.h"

namespace {

// A component that records the blocks it is told of, and may act on them.
class ReleaseListener : public CInst {
public:
    explicit ReleaseListener(std::vector<std::pair<ReleaseListener*, MemBlock*>>& log)
        : CInst(0, nullptr, nullptr, 0, 0), m_log(log) {}

    void OnMemBlockReleased(MemBlock& block) override {
        m_log.push_back({this, &block});
        if (onRelease)
            onRelease(block);
    }

    std::function<void(MemBlock&)> onRelease;

private:
    std::vector<std::pair<ReleaseListener*, MemBlock*>>& m_log;
};

TEST(MemBlock, DerivedCountsFollowTheChannelLayout) {
    struct Case {
        int32_t size;
        int32_t channels;
        int32_t floats;
        int32_t frames;
    };
    const Case cases[] = {
        {1000, 1, 250, 250},
        {1000, 2, 250, 125},
        // Slices and wave-table levels count as stereo for frames.
        {1000, 0, 250, 125},
        {1002, 1, 250, 250},
        {7, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.channels << " channels");
        const MemBlock block(nullptr, c.size, c.channels);
        EXPECT_EQ(block.GetFloatCount(), c.floats);
        EXPECT_EQ(block.GetFrameCount(), c.frames);
        EXPECT_TRUE(block.m_users.empty());
    }
}

TEST(MemBlock, RemovingAUserTakesOutEveryEntryOfIt) {
    std::vector<std::pair<ReleaseListener*, MemBlock*>> log;
    ReleaseListener twice(log);
    ReleaseListener once(log);
    {
        MemBlock block(nullptr, 16, 1);
        block.AddUser(&twice);
        block.AddUser(&once);
        block.AddUser(&twice);
        block.RemoveUser(&twice);
        EXPECT_EQ(block.m_users, (std::vector<CInst*>{&once}));
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, &once);
}

TEST(MemBlock, DestructionTellsEveryUserInListOrder) {
    std::vector<std::pair<ReleaseListener*, MemBlock*>> log;
    ReleaseListener first(log);
    ReleaseListener second(log);
    auto block = std::make_unique<MemBlock>(nullptr, 16, 1);
    MemBlock* address = block.get();
    block->AddUser(&second);
    block->AddUser(&first);
    block->AddUser(&second);
    block.reset();
    const std::vector<std::pair<ReleaseListener*, MemBlock*>> expected = {
        {&second, address}, {&first, address}, {&second, address}};
    EXPECT_EQ(log, expected);
}

// A user that edits the dying block's list, or deletes blocks derived from it
// whose own users are told in turn, does not disturb the walk.
TEST(MemBlock, UsersMayEditListsWhileTheyAreTold) {
    std::vector<std::pair<ReleaseListener*, MemBlock*>> log;
    ReleaseListener slicer(log);
    ReleaseListener downstream(log);
    ReleaseListener last(log);
    auto slice = std::make_unique<MemBlock>(nullptr, 8, 0);
    MemBlock* sliceAddress = slice.get();
    slice->AddUser(&downstream);
    auto source = std::make_unique<MemBlock>(nullptr, 16, 1);
    MemBlock* sourceAddress = source.get();
    slicer.onRelease = [&](MemBlock& block) {
        block.RemoveUser(&last);
        block.AddUser(&slicer);
        slice.reset();
    };
    source->AddUser(&slicer);
    source->AddUser(&last);
    source.reset();
    const std::vector<std::pair<ReleaseListener*, MemBlock*>> expected = {
        {&slicer, sourceAddress}, {&downstream, sliceAddress}, {&last, sourceAddress}};
    EXPECT_EQ(log, expected);
}

TEST(SampleBuffer, AlignedRoundedAndZeroFilled) {
    struct Case {
        int64_t bytes;
        size_t capacity;
    };
    const Case cases[] = {
        {1000, 1008},
        {1, 16},
        {16, 16},
        {17, 32},
        // A block of size 0 still has an address.
        {0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const SampleBuffer buffer = SampleBuffer::Allocate(c.bytes);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer.GetCapacity(), c.capacity);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 16, 0u);
        const auto* bytes = static_cast<const uint8_t*>(buffer.GetData());
        EXPECT_EQ(std::count(bytes, bytes + buffer.GetCapacity(), 0), static_cast<std::ptrdiff_t>(c.capacity));
    }
}

// Sizes no block can have are refused before anything is allocated (this
// binary aborts on requests above 64 MiB).
TEST(SampleBuffer, RefusesSizesNoBlockCanHave) {
    for (const int64_t bytes : {int64_t{-1}, int64_t{-16}, kMaxMemBlockBytes + 1, int64_t{1} << 40}) {
        SCOPED_TRACE(bytes);
        const SampleBuffer buffer = SampleBuffer::Allocate(bytes);
        EXPECT_FALSE(buffer);
        EXPECT_EQ(buffer.GetData(), nullptr);
        EXPECT_EQ(buffer.GetCapacity(), 0u);
    }
}

TEST(SampleBuffer, MovingHandsTheSamplesOver) {
    SampleBuffer first = SampleBuffer::Allocate(20);
    void* data = first.GetData();
    SampleBuffer second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(first.GetCapacity(), 0u);
    EXPECT_EQ(second.GetData(), data);
    EXPECT_EQ(second.GetCapacity(), 32u);
    second.Reset();
    EXPECT_FALSE(second);
}

TEST(ClearMemBlockArray, DeletesTheBlocksThenFreesTheBuffers) {
    std::vector<std::pair<ReleaseListener*, MemBlock*>> log;
    ReleaseListener user(log);
    std::vector<SampleBuffer> buffers;
    std::vector<MemBlock*> blocks;
    for (int i = 0; i < 3; ++i) {
        buffers.push_back(SampleBuffer::Allocate(32));
        blocks.push_back(i == 1 ? nullptr : new MemBlock(buffers.back().GetData(), 32, 1));
    }
    // Blocks go while their samples are still there.
    user.onRelease = [&](MemBlock& block) { EXPECT_EQ(static_cast<float*>(block.m_data)[7], 0.0f); };
    blocks[0]->AddUser(&user);
    blocks[2]->AddUser(&user);
    MemBlock* firstBlock = blocks[0];
    MemBlock* lastBlock = blocks[2];
    ClearMemBlockArray(blocks, buffers);
    EXPECT_TRUE(blocks.empty());
    EXPECT_TRUE(buffers.empty());
    const std::vector<std::pair<ReleaseListener*, MemBlock*>> expected = {{&user, firstBlock}, {&user, lastBlock}};
    EXPECT_EQ(log, expected);
}

}  // namespace
