// The native records behind the script classes Midi and Frame, and their
// stored texts. Plain C++: nothing here needs the interpreter, so stored
// texts from outside can be checked on their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MidiMessage.h"

// A Frame object's samples. The count comes first and the sample pointer sits
// at the next 8-byte boundary, as native code that fills frames expects. A
// borrowed buffer (native code's own memory) is never freed or resized in
// place: changing the frame's size gives it a fresh buffer of its own.
struct FrameRecord {
    static constexpr int32_t kMaxLoadCount = 16777216;  // 64 MiB of samples

    int32_t count = 0;
    alignas(8) float* samples = nullptr;
    bool owned = true;

    FrameRecord() = default;
    ~FrameRecord();
    FrameRecord(const FrameRecord&) = delete;
    FrameRecord& operator=(const FrameRecord&) = delete;

    // Frees an owned buffer; leaves no samples.
    void Clear();
    // A fresh owned copy of `count` samples. False (frame unchanged) when the
    // memory cannot be had.
    bool Assign(const float* from, int32_t count);
    // A fresh owned buffer of `count` samples: the first min(old, new) kept,
    // the rest 0. Below 1: no samples. False (frame unchanged) when the
    // memory cannot be had.
    bool Resize(int64_t count);
    // Native code's buffer, used in place and never freed here.
    void Borrow(float* data, int32_t count);
    // One period of a sine accumulated in float32.
    void FillSine();
};
static_assert(offsetof(FrameRecord, samples) == 8);

// A system-exclusive message owning the bytes (none when empty).
MidiMessage MidiFromSysexBytes(const std::vector<uint8_t>& bytes);

// "status:channel:data1:data2:hex", numbers in decimal.
std::string MidiDumpText(const MidiMessage& message);
MidiMessage MidiLoadText(std::string_view text);

// "count" then ":%f" for each sample, whatever the host's locale.
std::string FrameDumpText(const float* samples, int32_t count);
enum class FrameLoadResult { Loaded,
                             TooLarge };
// A negative count gives no samples; a count above kMaxLoadCount is refused.
FrameLoadResult FrameLoadText(std::string_view text, std::vector<float>& samples);
