// Code variables bound to inputs of a real component graph: what they copy,
// what they describe and that refreshes hold the stream lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "asm/image/VarArray.h"
#include "asm/image/VarMemRef.h"
#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/MemBlock.h"
#include "engine/Synth.h"
#include "support/ProcessState.h"

namespace {

// A source whose memory and array answers the test sets; every memory pull
// notes whether another thread could take the stream lock at that moment.
class SourceInst : public CInst {
public:
    explicit SourceInst(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
    }

    // The block pointers are borrowed from the running test, which must keep them alive while
    // variables pull; the two array answers are owned here.
    MemBlock* block = nullptr;
    std::vector<MemBlock*>* blocks = nullptr;
    std::unique_ptr<std::vector<float>> floats;
    std::unique_ptr<std::vector<std::int32_t>> ints;
    // Counts the memory and memory-array pulls. Float and int array requests do not pass through
    // NotePull.
    int pulls = 0;
    int pullsWithLockFree = 0;

    MemBlock* R2L_GetMem(uint32_t, int) override {
        NotePull();
        return block;
    }
    std::vector<MemBlock*>* R2L_GetMemArray(uint32_t, int) override {
        NotePull();
        return blocks;
    }
    std::vector<float>* R2L_GetFloatArray(uint32_t, int) override { return floats.get(); }
    std::vector<std::int32_t>* R2L_GetIntArray(uint32_t, int) override { return ints.get(); }

private:
    // Asks from a second thread whether the stream lock is free, since what counts is whether
    // someone other than the pulling thread could take it. The join comes before the pull returns,
    // so the answer describes the moment of the pull. A lock that was obtained is released at
    // once.
    void NotePull() {
        ++pulls;
        bool free = false;
        std::thread other([&] {
            free = TryLockStreamMutex();
            if (free)
                UnlockStreamMutex();
        });
        other.join();
        if (free)
            ++pullsWithLockFree;
    }
};

class SinkInst : public CInst {
public:
    SinkInst(CInstCustom* parent, int type) : CInst(0, nullptr, parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(type);
    }
};

struct ConnectorMemory {
    // The 0x5A fill marks untouched memory: four such bytes read as 0x5A5A5A5A, which tells a kept
    // value from one written as zero.
    ConnectorMemory() : data(static_cast<std::uint8_t*>(std::aligned_alloc(16, kBytes))) { std::memset(data, 0x5A, kBytes); }
    ~ConnectorMemory() { std::free(data); }
    template <typename T>
    T At(std::size_t offset) const {
        T value;
        std::memcpy(&value, data + offset, sizeof value);
        return value;
    }
    static constexpr std::size_t kBytes = 8192;
    std::uint8_t* data;
};

class BoundVariables : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessState(); }
    void TearDown() override { ResetProcessState(); }

    // A source linked to a sink input of the given type; the variable binds
    // to that input.
    CConnectorIn* Bind(int type) {
        // Each call adds a fresh pair to the graph and points m_source and m_sink at it. A test
        // that binds twice has to save the first source itself. Both pins get the type before they
        // are linked.
        m_source = new SourceInst(synth.GetTopModule());
        synth.GetTopModule()->GetContents().AddInst(m_source);
        m_sink = new SinkInst(synth.GetTopModule(), type);
        synth.GetTopModule()->GetContents().AddInst(m_sink);
        m_source->m_outputs[0]->SetType(type);
        synth.GetTopModule()->LinkPins(m_source->m_outputs[0].get(), m_sink->m_inputs[0].get());
        return m_sink->m_inputs[0].get();
    }

    CSynth synth;
    SourceInst* m_source = nullptr;
    SinkInst* m_sink = nullptr;
};

TEST_F(BoundVariables, ArrayCopiesWhatTheInputHolds) {
    CConnectorIn* input = Bind(ConnectorType::FloatArray);
    // Two values for four elements: the input fills elements 0 and 1, and the memory of the other
    // two must survive.
    m_source->floats = std::make_unique<std::vector<float>>(std::vector<float>{1.5f, -2.5f});
    CVarFloatArray array(CString("a"), 4);
    array.SetInitKind(ArrayInitFromInput);
    array.SetConnector(input);
    ConnectorMemory memory;
    // Each call fills one lane. Element i of lane k lies at 16 * i + 4 * k, so the four elements
    // take 64 bytes.
    for (int lane = 0; lane < 4; ++lane)
        array.PlaceInMemory(m_sink, memory.data, lane);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(memory.At<float>(4 * lane), 1.5f);
        EXPECT_EQ(memory.At<float>(16 + 4 * lane), -2.5f);
        EXPECT_EQ(memory.At<std::uint32_t>(32 + 4 * lane), 0x5A5A5A5Au);  // kept
        EXPECT_EQ(memory.At<std::uint32_t>(48 + 4 * lane), 0x5A5A5A5Au);
    }
    EXPECT_EQ(memory.At<std::uint32_t>(64), 0x5A5A5A5Au);  // never past the array

    m_source->floats = std::make_unique<std::vector<float>>(std::vector<float>(10, 3.f));
    // No memory pointer is passed: the array refreshes the memory it was placed in. Of the ten
    // values it takes four, and byte 60 is element 3 in lane 3.
    array.UpdateFromConnector(77);
    EXPECT_EQ(memory.At<float>(48 + 12), 3.f);
    EXPECT_EQ(memory.At<std::uint32_t>(64), 0x5A5A5A5Au);

    // Without a connector a refresh clears the whole array, 4 elements times 4 lanes, rather than
    // keeping old values.
    array.SetConnector(nullptr);
    array.UpdateFromConnector(78);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(memory.At<float>(4 * i), 0.f);
}

TEST_F(BoundVariables, IntArrayTruncatesMemSamples) {
    CConnectorIn* input = Bind(ConnectorType::Mem);
    std::vector<float> samples = {2.7f, -2.7f, std::numeric_limits<float>::quiet_NaN(), 1e20f};
    MemBlock block(samples.data(), 16, 1);
    m_source->block = &block;
    CVarIntArray array(CString("i"), 4);
    array.SetInitKind(ArrayInitFromInput);
    array.SetConnector(input);
    ConnectorMemory memory;
    // Lane 2 puts the elements at 8, 24, 40 and 56. Fractions are cut toward zero, so -2.7 becomes
    // -2, while NaN and 1e20 have no int32 value and give the minimum.
    array.PlaceInMemory(m_sink, memory.data, 2);
    EXPECT_EQ(memory.At<std::int32_t>(8), 2);
    EXPECT_EQ(memory.At<std::int32_t>(24), -2);
    EXPECT_EQ(memory.At<std::int32_t>(40), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(memory.At<std::int32_t>(56), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(memory.At<std::uint32_t>(0), 0x5A5A5A5Au);  // other lanes untouched
}

TEST_F(BoundVariables, MemRefDescribesTheBlock) {
    CConnectorIn* input = Bind(ConnectorType::Mem);
    std::vector<float> samples(1024);
    struct Case {
        const char* what;
        void* data;
        std::int32_t size;
        std::int32_t channels;
        bool described;
        float lastFrame;
    };
    // The last frame is bytes / 4 / channels - 1: 4096 bytes hold 1024 floats, giving 511 for
    // stereo and 1023 for mono. Zero channels count as one in this division, although the channel
    // field still reports 0. Null data or a negative size is not described at all.
    const Case cases[] = {
        {"stereo 4096", samples.data(), 4096, 2, true, 511.f},
        {"mono 4096", samples.data(), 4096, 1, true, 1023.f},
        {"slice 4096", samples.data(), 4096, 0, true, 1023.f},
        {"null data", nullptr, 4096, 2, false, 0.f},
        {"negative size", samples.data(), -16, 1, false, 0.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemBlock block(c.data, c.size, c.channels);
        m_source->block = &block;
        CVarMemRef ref(CString("m"));
        ref.SetConnector(input);
        ref.SetDataOffset(64);
        ConnectorMemory memory;
        // A single call writes the whole record, including all four lanes of the last frame,
        // although it names lane 3.
        ref.PlaceInMemory(m_sink, memory.data, 3);
        if (!c.described) {
            // The 48 bytes are zeroed rather than left at 0x5A, so no stale address can remain in
            // the record.
            for (int i = 0; i < 48; ++i)
                EXPECT_EQ(memory.data[64 + i], 0) << i;
            continue;
        }
        // The record takes 48 bytes from offset 64: address, byte size, float count and channel
        // count as 64-bit values, then the last frame in four lanes.
        EXPECT_EQ(memory.At<std::uint64_t>(64), reinterpret_cast<std::uintptr_t>(c.data));
        EXPECT_EQ(memory.At<std::int64_t>(72), 4096);
        EXPECT_EQ(memory.At<std::int64_t>(80), 1024);
        EXPECT_EQ(memory.At<std::int64_t>(88), c.channels);
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(memory.At<float>(96 + 4 * lane), c.lastFrame);
        EXPECT_EQ(memory.data[112], 0x5A);
    }
}

TEST_F(BoundVariables, MemArrayRefKeepsAtMost256Blocks) {
    CConnectorIn* input = Bind(ConnectorType::MemArray);
    std::vector<float> samples(64);
    std::vector<std::unique_ptr<MemBlock>> owned;
    std::vector<MemBlock*> blocks;
    for (int i = 0; i < 300; ++i) {
        // Block i has 16 * (i + 1) bytes and alternates between one and two channels, so a table
        // entry can be traced back to its index.
        owned.push_back(std::make_unique<MemBlock>(samples.data(), 16 * (i + 1), 1 + i % 2));
        blocks.push_back(i == 1 ? nullptr : owned.back().get());
    }
    m_source->blocks = &blocks;
    CVarMemArrayRef ref(CString("ma"));
    ref.SetConnector(input);
    ConnectorMemory memory;
    ref.PlaceInMemory(m_sink, memory.data, 0);
    // The header repeats the count in four int lanes, then count - 1 as a float in four lanes.
    // Four table addresses follow from byte 32.
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(memory.At<std::int32_t>(4 * lane), 256);
        EXPECT_EQ(memory.At<float>(16 + 4 * lane), 255.f);
    }
    ASSERT_NE(ref.GetChannelTable(), nullptr);
    EXPECT_EQ(memory.At<std::uint64_t>(32), reinterpret_cast<std::uintptr_t>(ref.GetChannelTable()));
    EXPECT_EQ(memory.At<std::uint64_t>(40), reinterpret_cast<std::uintptr_t>(ref.GetDataTable()));
    EXPECT_EQ(memory.At<std::uint64_t>(48), reinterpret_cast<std::uintptr_t>(ref.GetSizeTable()));
    EXPECT_EQ(memory.At<std::uint64_t>(56), reinterpret_cast<std::uintptr_t>(ref.GetLastFrameTable()));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ref.GetDataTable()) % 16, 0u);
    EXPECT_EQ(ref.GetSizeTable()[0], 16);
    EXPECT_EQ(ref.GetChannelTable()[0], 1);
    EXPECT_EQ(ref.GetLastFrameTable()[0], 3.f);
    // The null block keeps its place as a zero entry, so later blocks do not shift.
    EXPECT_EQ(ref.GetDataTable()[1], 0u);
    EXPECT_EQ(ref.GetSizeTable()[1], 0);
    EXPECT_EQ(ref.GetChannelTable()[3], 2);
    EXPECT_EQ(ref.GetLastFrameTable()[3], 7.f);  // 64 bytes stereo
    EXPECT_EQ(ref.GetSizeTable()[255], 16 * 256);

    // Fewer blocks later: entries from n on keep what they had.
    blocks.resize(2);
    ref.UpdateFromConnector(9);
    EXPECT_EQ(memory.At<std::int32_t>(0), 2);
    EXPECT_EQ(ref.GetSizeTable()[255], 16 * 256);

    // Losing the block list clears the whole 64-byte header, table addresses included.
    m_source->blocks = nullptr;
    ref.UpdateFromConnector(10);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(memory.data[i], 0) << i;
}

TEST_F(BoundVariables, RefreshesPullUnderTheStreamLock) {
    CConnectorIn* memInput = Bind(ConnectorType::Mem);
    std::vector<float> samples(8, 1.f);
    MemBlock block(samples.data(), 32, 1);
    m_source->block = &block;
    ConnectorMemory memory;

    CVarMemRef ref(CString("m"));
    ref.SetConnector(memInput);
    ref.PlaceInMemory(nullptr, memory.data, 0);
    ref.UpdateFromConnector(5);
    CVarFloatArray array(CString("a"), 8);
    array.SetDataOffset(128);
    array.SetInitKind(ArrayInitFromInput);
    array.SetConnector(memInput);
    array.PlaceInMemory(nullptr, memory.data, 0);
    array.UpdateFromConnector(6);
    EXPECT_EQ(memory.At<float>(128 + 16 * 7), 1.f);
    // The next Bind replaces m_source, so this keeps the first source's counters within reach.
    SourceInst* memSource = m_source;

    auto* arrayInput = Bind(ConnectorType::MemArray);
    std::vector<MemBlock*> blocks = {&block};
    m_source->blocks = &blocks;
    CVarMemArrayRef arrayRef(CString("ma"));
    arrayRef.SetConnector(arrayInput);
    arrayRef.SetDataOffset(1024);
    arrayRef.PlaceInMemory(nullptr, memory.data, 0);
    arrayRef.UpdateFromConnector(7);

    EXPECT_EQ(memSource->pulls, 6);  // memory reference twice, array once per lane
    EXPECT_EQ(m_source->pulls, 2);
    // A sum of zero means something only because the two counts above prove that pulls took place.
    EXPECT_EQ(memSource->pullsWithLockFree + m_source->pullsWithLockFree, 0);
}

}  // namespace
