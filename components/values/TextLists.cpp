/*
 * Grows, rebuilds and stores lists of texts so that a failed step never leaves a half-made list
 * behind. The growing functions check the size limit first, then reserve room inside a try block,
 * and change the list last. Rebuilding and loading work on a local list and swap it in.
 */
#include "components/values/TextLists.h"

#include <algorithm>
#include <new>

#include "components/values/FloatLists.h"
#include "platform/mfc/Archive.h"

namespace {

constexpr int64_t kMaxTexts = kMaxStorageBytes / static_cast<int64_t>(sizeof(CString));

// Room for length texts: doubling as the list grows, never past the limit.
void Reserve(TextList& list, int64_t length) {
    if (static_cast<size_t>(length) <= list.capacity())
        return;
    // Capacity 4 asked for 5 texts becomes 8, asked for 20 becomes 20; kMaxTexts caps the
    // doubling.
    const int64_t doubled = std::max<int64_t>(2 * static_cast<int64_t>(list.capacity()), 1);
    list.reserve(static_cast<size_t>(std::min(std::max(doubled, length), kMaxTexts)));
}

}  // namespace

bool TryGrowTexts(TextList& list, int64_t length) {
    if (!FitsStorage(length, sizeof(CString)))
        return false;
    if (static_cast<size_t>(length) <= list.size())
        return true;
    try {
        Reserve(list, length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Room is already reserved, so this resize does not reallocate the list.
    list.resize(static_cast<size_t>(length));
    return true;
}

bool TryInsertText(TextList& list, size_t position, CString value) {
    const int64_t length = static_cast<int64_t>(list.size()) + 1;
    if (!FitsStorage(length, sizeof(CString)))
        return false;
    try {
        Reserve(list, length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::move(value));
    return true;
}

void RebuildTexts(TextList& list, const std::function<void(TextList&)>& fill) {
    TextList fresh;
    try {
        fill(fresh);
    } catch (const std::bad_alloc&) {
        // Partial results are dropped, so the swap below empties the list instead of leaving old
        // texts.
        fresh.clear();
    }
    list.swap(fresh);
}

void ReadTextList(CArchive& ar, TextList& list) {
    const int32_t count = ReadStoredCount(ar, 1);
    TextList loaded(static_cast<size_t>(count));
    for (CString& text : loaded)
        ArchiveReadString(ar, text);
    // An exception while reading skips this swap and leaves the caller's list as it was.
    list.swap(loaded);
}

void WriteTextList(CArchive& ar, const TextList& list) {
    ArchiveWriteInt32(ar, static_cast<int32_t>(list.size()));
    for (const CString& text : list)
        ArchiveWriteString(ar, text);
}
