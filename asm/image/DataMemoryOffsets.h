#pragma once

#include <cstdint>

// Fixed byte offsets inside the data memory of a sound process. The engine
// keeps its per-voice fields here (four 32-bit lanes each); generated code
// reaches them through the data-memory base register. Nobody else repeats
// these numbers.
namespace DataMemoryOffset {

// 16 bytes that nothing writes: they stay zero.
constexpr std::int32_t kZeroBlock = 4096;

constexpr std::int32_t kChannelGate = 4112;
constexpr std::int32_t kChannelTrigger = 4128;
constexpr std::int32_t kSamplePosition = 4144;
constexpr std::int32_t kFramePosition = 4160;
constexpr std::int32_t kChannelMask = 4176;
constexpr std::int32_t kChannelGlobalId = 4192;

// Two 16-byte slots where the 64-bit prologue saves xmm6 and xmm7.
constexpr std::int32_t kSavedXmm6 = 4208;
constexpr std::int32_t kSavedXmm7 = 4224;

constexpr std::int32_t kIsPolyProcess = 4240;

// The stream probe record fills 4256 up to the first component variable.
constexpr std::int32_t kProbeRecord = 4256;
constexpr std::int32_t kProbeValueOffset = 4256;
constexpr std::int32_t kProbePrecision = 4260;
constexpr std::int32_t kProbeWriteIndex = 4264;
constexpr std::int32_t kProbeMinimum = 4272;
constexpr std::int32_t kProbeMaximum = 4304;
constexpr std::int32_t kProbeHistory = 4336;

// Variables of the stream components are laid out from here upwards.
constexpr std::int32_t kFirstVariable = 12528;

}  // namespace DataMemoryOffset
