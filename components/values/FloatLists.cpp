/*
 * Resizes, inserts into, allocates and stores numeric lists under one byte limit. The growing
 * functions test FitsStorage first and turn a failed allocation into a false or null result, while
 * the archive functions report bad data by throwing. ReadFloatList mirrors WriteFloatList: the
 * count comes first, ReadStoredCount checks it, and ReadFloats then fills the list.
 */
#include "components/values/FloatLists.h"

#include <algorithm>
#include <new>

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"

namespace {

// The archive moves UINT-sized pieces.
constexpr int32_t kFloatsPerPiece = 1 << 20;

}  // namespace

bool TryResizeFloats(std::vector<float>& list, int64_t length) {
    if (!FitsStorage(length, sizeof(float)))
        return false;
    try {
        list.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool TryInsertFloat(std::vector<float>& list, size_t position, float value) {
    const int64_t size = static_cast<int64_t>(list.size());
    if (!FitsStorage(size + 1, sizeof(float)))
        return false;
    try {
        // Doubling as the list grows, but never past the limit.
        if (list.size() == list.capacity()) {
            // The limit is 536,870,911 floats, so a full list of 400,000,000 reserves that rather
            // than twice its size; an empty one starts at 1. Reserving here keeps the vector's own
            // growth policy from choosing the capacity.
            const int64_t limit = kMaxStorageBytes / static_cast<int64_t>(sizeof(float));
            list.reserve(static_cast<size_t>(std::min(std::max<int64_t>(2 * size, 1), limit)));
        }
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), value);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::unique_ptr<float[]> TryAllocateFloats(int64_t count) {
    if (!FitsStorage(count, sizeof(float)))
        return nullptr;
    try {
        return std::unique_ptr<float[]>(new float[static_cast<size_t>(count)]());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool TryResizeDoubles(std::vector<double>& scratch, int64_t count) {
    if (!FitsStorage(count, sizeof(double)))
        return false;
    try {
        // assign also clears values left from an earlier use, which resize would keep.
        scratch.assign(static_cast<size_t>(count), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int32_t ReadStoredCount(CArchive& ar, int64_t elementBytes, bool negativeAllowed) {
    int32_t count = 0;
    ArchiveReadInt32(ar, count);
    if (count < 0) {
        if (negativeAllowed)
            return count;
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
    }
    // The product is taken in 64 bits: a count of 1,000,000,000 floats needs 4,000,000,000 bytes,
    // more than an int32 holds.
    if (static_cast<uint64_t>(count) * static_cast<uint64_t>(elementBytes) > ar.GetBytesLeft())
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    return count;
}

void ReadFloats(CArchive& ar, float* target, int32_t count) {
    for (int32_t done = 0; done < count;) {
        // For example, 3,000,000 floats move as two pieces of 1,048,576 and one of 902,848.
        const int32_t piece = std::min(count - done, kFloatsPerPiece);
        const auto bytes = static_cast<UINT>(piece) * sizeof(float);
        if (ar.Read(target + done, bytes) != bytes)
            AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
        done += piece;
    }
}

void WriteFloats(CArchive& ar, std::span<const float> values) {
    for (size_t done = 0; done < values.size();) {
        const size_t piece = std::min(values.size() - done, static_cast<size_t>(kFloatsPerPiece));
        ar.Write(values.data() + done, static_cast<UINT>(piece * sizeof(float)));
        done += piece;
    }
}

void ReadFloatList(CArchive& ar, std::vector<float>& list) {
    const int32_t count = ReadStoredCount(ar, sizeof(float));
    // The count has passed the check against the bytes left, so one that is too large throws
    // before it can claim memory.
    list.assign(static_cast<size_t>(count), 0.0f);
    ReadFloats(ar, list.data(), count);
}

void WriteFloatList(CArchive& ar, std::span<const float> list) {
    ArchiveWriteInt32(ar, static_cast<int32_t>(list.size()));
    WriteFloats(ar, list);
}
