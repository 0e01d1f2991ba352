// Stored Midi and Frame texts and system-exclusive hex text from outside,
// read without the interpreter. The first byte picks the reader; the rest is
// the text. Every result is well formed, and a dumped result reads back to
// the same dump.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "components/midi/SysexText.h"
#include "platform/crt/Parse.h"
#include "ruby/ScriptDumpTexts.h"

namespace {

void CheckSysex(const uint8_t* bytes, size_t length) {
    if (length == 0)
        return;
    if (bytes == nullptr || length < 2 || bytes[0] != 0xF0 || bytes[length - 1] != 0xF7)
        std::abort();
}

void CheckMidi(std::string_view text) {
    const MidiMessage message = MidiLoadText(text);
    CheckSysex(message.sysexData.get(), message.sysexData ? message.sysexLength : 0);
    const std::string dumped = MidiDumpText(message);
    if (MidiDumpText(MidiLoadText(dumped)) != dumped)
        std::abort();
}

// Counts this large are only read for their refusal: allocating and dumping
// millions of samples would leave the fuzzer no time for anything else.
constexpr int32_t kLargestFuzzedCount = 65536;

void CheckFrame(std::string_view text) {
    const int32_t declared = CrtAtol(std::string(text.substr(0, text.find(':'))).c_str());
    std::vector<float> samples;
    if (declared > kLargestFuzzedCount && declared <= FrameRecord::kMaxLoadCount)
        return;
    if (FrameLoadText(text, samples) == FrameLoadResult::TooLarge) {
        if (declared <= FrameRecord::kMaxLoadCount || !samples.empty())
            std::abort();
        return;
    }
    if (samples.size() > static_cast<size_t>(FrameRecord::kMaxLoadCount))
        std::abort();
    for (float sample : samples)
        if (!std::isfinite(sample))
            return;  // an overflowing number has no text that reads back
    const std::string dumped = FrameDumpText(samples.data(), static_cast<int32_t>(samples.size()));
    std::vector<float> again;
    if (FrameLoadText(dumped, again) != FrameLoadResult::Loaded || again.size() != samples.size() ||
        FrameDumpText(again.data(), static_cast<int32_t>(again.size())) != dumped)
        std::abort();
}

void CheckHex(std::string_view text) {
    const std::vector<uint8_t> bytes = SysexFromHexText(text);
    CheckSysex(bytes.data(), bytes.size());
    if (bytes.size() < 2 || bytes.size() > text.size() / 2 + 2)
        std::abort();
    if (SysexFromHexText(HexTextOfSysex(bytes)) != bytes)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0:
            CheckMidi(text);
            break;
        case 1:
            CheckFrame(text);
            break;
        default:
            CheckHex(text);
            break;
    }
    return 0;
}
