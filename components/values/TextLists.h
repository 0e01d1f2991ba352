// Growth and storage of the text lists that text array components own.
//
// Indexes come from pins, so growth follows the float lists' rule
// (FloatLists.h): a list whose texts would need more than 2^31 - 1 bytes of
// storage is refused, as is one whose allocation fails. A refused growth
// leaves the list exactly as it was (CString moves cannot throw).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/mfc/String.h"

class CArchive;

using TextList = std::vector<CString>;

// Grows to length texts, new ones empty. False, and the list unchanged, when
// the length is refused.
bool TryGrowTexts(TextList& list, int64_t length);

// Inserts value before position (at most the size). False, and the list
// unchanged, when the list cannot grow by one.
bool TryInsertText(TextList& list, size_t position, CString value);

// Fills a fresh list and swaps it in, so a component whose own output feeds
// its input reads the list it had. A fill that runs out of memory leaves
// the list empty.
void RebuildTexts(TextList& list, const std::function<void(TextList&)>& fill);

// A count, then the texts in the archive form of CString. A count that the
// archive cannot hold (each text takes at least one byte) raises endOfFile,
// a negative one badIndex, before anything is reserved; nothing is changed
// when reading fails.
void ReadTextList(CArchive& ar, TextList& list);
void WriteTextList(CArchive& ar, const TextList& list);
