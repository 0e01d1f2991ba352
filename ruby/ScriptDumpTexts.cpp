/*
 * Manages the sample buffers of frames and converts frames and MIDI messages to and from
 * colon-separated text. FrameRecord either owns its buffer or borrows one, and each change of
 * buffer goes through Clear, which frees only owned memory. Both loaders split their text with
 * NextPart and accept missing fields, which become zeros.
 */
#include "ruby/ScriptDumpTexts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "components/midi/SysexText.h"
#include "platform/crt/Format.h"
#include "platform/crt/Parse.h"

namespace {

// Returns null instead of throwing, and zeroes the samples; Resize relies on those zeros for the
// part it adds.
float* NewSamples(int64_t count) {
    return new (std::nothrow) float[static_cast<size_t>(count)]();
}

// The part of `text` before the next ':' (all of it without one); `text`
// keeps what follows the ':'. False when nothing is left to split.
bool NextPart(std::string_view& text, std::string_view& part, bool& exhausted) {
    // The flag separates an empty last part from the end of the text: "1:" yields "1", then an
    // empty part, and only then false.
    if (exhausted) {
        part = {};
        return false;
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        part = text;
        text = {};
        exhausted = true;
        return true;
    }
    part = text.substr(0, colon);
    text.remove_prefix(colon + 1);
    return true;
}

// The copy supplies the terminating zero that a string_view lacks; without it parsing could run
// past the part.
int32_t ReadInteger(std::string_view part) { return CrtAtol(std::string(part).c_str()); }

}  // namespace

FrameRecord::~FrameRecord() { Clear(); }

// Resets `owned` to true, which Assign and Resize depend on: they install their new buffer
// afterwards without setting the flag.
void FrameRecord::Clear() {
    if (owned) {
        delete[] samples;
    }
    samples = nullptr;
    count = 0;
    owned = true;
}

// The copy is complete before Clear runs, so `from` may point into this frame's own samples. With
// a count below 1 `from` is not read.
bool FrameRecord::Assign(const float* from, int32_t newCount) {
    float* fresh = nullptr;
    if (newCount > 0) {
        fresh = NewSamples(newCount);
        if (fresh == nullptr) {
            return false;
        }
        std::memcpy(fresh, from, static_cast<size_t>(newCount) * sizeof(float));
    }
    Clear();
    samples = fresh;
    count = newCount > 0 ? newCount : 0;
    return true;
}

bool FrameRecord::Resize(int64_t newCount) {
    // An unchanged size returns early, so a borrowed buffer stays borrowed.
    if (newCount == count) {
        return true;
    }
    if (newCount > INT32_MAX) {
        return false;
    }
    float* fresh = nullptr;
    if (newCount > 0) {
        fresh = NewSamples(newCount);
        if (fresh == nullptr) {
            return false;
        }
        // Going from 4 to 6 samples copies 4 and leaves two zeros; going from 6 to 4 copies the
        // first 4.
        const int64_t kept = std::min<int64_t>(count, newCount);
        if (kept > 0 && samples != nullptr) {
            std::memcpy(fresh, samples, static_cast<size_t>(kept) * sizeof(float));
        }
    }
    Clear();
    samples = fresh;
    count = fresh != nullptr ? static_cast<int32_t>(newCount) : 0;
    return true;
}

// Clear frees an owned buffer first, so `data` must not be this frame's own. `owned` has to be set
// after Clear, which turns it on.
void FrameRecord::Borrow(float* data, int32_t newCount) {
    Clear();
    samples = data;
    count = data != nullptr && newCount > 0 ? newCount : 0;
    owned = false;
}

void FrameRecord::FillSine() {
    if (count <= 0 || samples == nullptr) {
        return;
    }
    // The period's end point is not repeated: 4 samples step by about 1.5708 and give roughly 0,
    // 1, 0, -1. Computing i * step instead of adding up would change the rounding.
    const float step = 6.2831855f / static_cast<float>(count);
    float phase = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        // The sine of the float32 phase, rounded once to float32.
        samples[i] = static_cast<float>(std::sin(static_cast<double>(phase)));
        phase += step;
    }
}

MidiMessage MidiFromSysexBytes(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) {
        return MidiMessage();
    }
    auto buffer = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return MidiMessage::ConstructSysex(std::move(buffer), static_cast<uint32_t>(bytes.size()));
}

std::string MidiDumpText(const MidiMessage& message) {
    const std::string hex = HexTextOfSysex(
        std::span<const uint8_t>(message.sysexData.get(), message.sysexData ? message.sysexLength : 0));
    return CrtFormat("%d:%d:%d:%d:%s", static_cast<int>(message.status), static_cast<int>(message.channel),
                     static_cast<int>(message.data1), static_cast<int>(message.data2), hex.c_str());
}

// Missing numbers stay 0, so "144:0" gives 144, 0, 0, 0. Any text after the fourth colon is taken
// as hex bytes, and the four numbers are then ignored. Without it each number is cut to 8 bits, so
// 300 becomes 44.
MidiMessage MidiLoadText(std::string_view text) {
    int32_t numbers[4] = {0, 0, 0, 0};
    bool exhausted = false;
    std::string_view part;
    for (int32_t& number : numbers) {
        if (NextPart(text, part, exhausted)) {
            number = ReadInteger(part);
        }
    }
    const std::string_view rest = exhausted ? std::string_view() : text;
    if (!rest.empty()) {
        return MidiFromSysexBytes(SysexFromHexText(rest));
    }
    return MidiMessage(static_cast<uint8_t>(numbers[0]), static_cast<uint8_t>(numbers[1]),
                       static_cast<uint8_t>(numbers[2]), static_cast<uint8_t>(numbers[3]));
}

// Samples 0.5 and -1 give "2:0.500000:-1.000000"; six decimals mean small differences are lost. A
// null pointer writes the count alone.
std::string FrameDumpText(const float* samples, int32_t count) {
    std::string text = CrtFormat("%d", count);
    for (int32_t i = 0; i < count && samples != nullptr; ++i) {
        text += CrtFormat(":%f", static_cast<double>(samples[i]));
    }
    return text;
}

FrameLoadResult FrameLoadText(std::string_view text, std::vector<float>& samples) {
    samples.clear();
    bool exhausted = false;
    std::string_view part;
    NextPart(text, part, exhausted);
    const int32_t count = ReadInteger(part);
    // Tested before the resize, so an oversized count allocates nothing; `samples` is already
    // empty by then.
    if (count > FrameRecord::kMaxLoadCount) {
        return FrameLoadResult::TooLarge;
    }
    if (count <= 0) {
        return FrameLoadResult::Loaded;
    }
    // Sized by the count, not by the parts present: "3:0.5" gives 0.5, 0, 0, and parts beyond the
    // count are ignored.
    samples.resize(static_cast<size_t>(count), 0.0f);
    for (float& sample : samples) {
        if (!NextPart(text, part, exhausted)) {
            break;
        }
        sample = static_cast<float>(CrtAtof(std::string(part).c_str()));
    }
    return FrameLoadResult::Loaded;
}
