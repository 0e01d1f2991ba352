// Growth and storage of the float lists that float array components own.
//
// Lengths come from pins (MIDI, files, the network) and from stored records,
// so growth is bounded: the system's byte sizes are int32 (stored records,
// memory blocks), and a list whose floats would need more than 2^31 - 1 bytes
// is refused, as is one whose allocation fails. A refused growth leaves the
// list as it was; nothing throws out of a trigger handler.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CArchive;

inline constexpr int64_t kMaxStorageBytes = 2147483647;

// Whether count elements of elementBytes each fit the byte size limit.
constexpr bool FitsStorage(int64_t count, int64_t elementBytes) {
    return count >= 0 && count <= kMaxStorageBytes / elementBytes;
}

// Resizes to length floats, new ones 0. False, and the list unchanged, when
// the length is refused.
bool TryResizeFloats(std::vector<float>& list, int64_t length);

// Inserts value before position (at most the size). False, and the list
// unchanged, when the list cannot grow by one.
bool TryInsertFloat(std::vector<float>& list, size_t position, float value);

// A zero-filled block of count floats, or null when count is refused.
std::unique_ptr<float[]> TryAllocateFloats(int64_t count);

// A zero-filled list of count doubles in scratch, or false when refused.
bool TryResizeDoubles(std::vector<double>& scratch, int64_t count);

// A stored count of elements of elementBytes each: read, then checked
// against the bytes the archive still holds before anything is reserved.
// A count that cannot be there raises CArchiveException(endOfFile); a
// negative one badIndex, unless negativeAllowed (the caller gives it a
// meaning).
int32_t ReadStoredCount(CArchive& ar, int64_t elementBytes, bool negativeAllowed = false);

// count floats from the archive (count already checked by ReadStoredCount).
void ReadFloats(CArchive& ar, float* target, int32_t count);
void WriteFloats(CArchive& ar, std::span<const float> values);

// A count, then the floats: the stored form of every float list.
void ReadFloatList(CArchive& ar, std::vector<float>& list);
void WriteFloatList(CArchive& ar, std::span<const float> list);
