/*
 * Pushes timed notes into a VstMidiQueue, runs blocks over it and compares a text trace of
 * rendered spans and delivered notes with the expected one. A delta counts frames from the start
 * of the next block to run, and events not yet due carry over into later blocks. The last test
 * fills the queue to its limit and checks that its contents stay in delta order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/VstMidiQueue.h"

namespace {

VstMidiEvent Note(int32_t delta, char note = 60) {
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = 24;
    event.deltaFrames = delta;
    event.midiData[0] = static_cast<char>(0x90);
    event.midiData[1] = note;
    event.midiData[2] = 100;
    return event;
}

// Renders blocks and writes what happened as text: "r0-99" for frames 0 to
// 99, "n61" for a delivered note, "|" between blocks.
std::string RunBlocks(VstMidiQueue& queue, int32_t frames, int blocks) {
    std::string trace;
    for (int block = 0; block < blocks; ++block) {
        if (block > 0)
            trace += "|";
        queue.RunBlock(
            frames,
            [&](int32_t first, int32_t count) {
                // An empty span must not be rendered: with an event due at frame 0 the block's
                // trace begins with the note, as in "n61 r0-511".
                EXPECT_GT(count, 0);
                EXPECT_LE(first + count, frames);
                trace += " r" + std::to_string(first) + "-" + std::to_string(first + count - 1);
            },
            [&](const VstMidiEvent& event) { trace += " n" + std::to_string(event.midiData[1]); });
    }
    return trace;
}

TEST(VstMidiQueue, SplitsBlocksAtEveryDelta) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, char>> events;
        int32_t frames;
        int blocks;
        const char* trace;
    };
    // A waiting delta shrinks by the block length each time a block is run. With 512 frames, 600
    // becomes 88 in the second block, so frames 0 to 87 are rendered before the note; 1100 becomes
    // 76 after two blocks.
    const Case cases[] = {
        {"two events in one block", {{100, 61}, {300, 62}}, 512, 1, " r0-99 n61 r100-299 n62 r300-511"},
        {"no events", {}, 512, 1, " r0-511"},
        {"due in the next block", {{600, 61}}, 512, 2, " r0-511| r0-87 n61 r88-511"},
        {"both due later keep their distance", {{600, 61}, {700, 62}}, 512, 2, " r0-511| r0-87 n61 r88-187 n62 r188-511"},
        {"several blocks ahead", {{1100, 61}}, 512, 3, " r0-511| r0-511| r0-75 n61 r76-511"},
        {"arrival out of order is sorted", {{300, 62}, {100, 61}}, 512, 1, " r0-99 n61 r100-299 n62 r300-511"},
        {"equal deltas keep arrival order", {{200, 61}, {200, 62}}, 512, 1, " r0-199 n61 n62 r200-511"},
        {"delta at the last frame", {{511, 61}}, 512, 1, " r0-510 n61 r511-511"},
        {"delta equal to the block", {{512, 61}}, 512, 2, " r0-511| n61 r0-511"},
        {"short block", {{100, 61}}, 64, 2, " r0-63| r0-35 n61 r36-63"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VstMidiQueue queue;
        for (const auto& [delta, note] : c.events)
            ASSERT_TRUE(queue.Push(Note(delta, note)));
        EXPECT_EQ(RunBlocks(queue, c.frames, c.blocks), c.trace);
        // Each case runs enough blocks for its last event to fall due, so nothing may be left
        // waiting.
        EXPECT_TRUE(queue.IsEmpty());
    }
}

TEST(VstMidiQueue, RefusesEventsPastItsCapacity) {
    VstMidiQueue queue;
    for (size_t i = 0; i < VstMidiQueue::kCapacity; ++i)
        ASSERT_TRUE(queue.Push(Note(static_cast<int32_t>(1 + i % 500))));
    EXPECT_FALSE(queue.Push(Note(5)));
    EXPECT_EQ(queue.Size(), VstMidiQueue::kCapacity);
    for (size_t i = 1; i < queue.Size(); ++i)
        ASSERT_LE(queue.At(i - 1).deltaFrames, queue.At(i).deltaFrames);
}

}  // namespace
