// The orders that comparison, change detection and sorting share: texts
// ordinally by unsigned bytes, and floats with every NaN after every number.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mfc/String.h"

// Negative, 0 or positive as a sorts before, with or after b: unsigned bytes
// over the whole length, a proper prefix first. Embedded NUL bytes are
// ordinary bytes, so this stays a total order for every text.
int CompareOrdinal(const CString& a, const CString& b);

// A strict weak order on floats: by value, -0 equal to +0, every NaN after
// every number and NaNs equal to each other.
bool FloatSortsBefore(float a, float b);

// Ascending, unstable (introsort): equal elements may end in any order.
void SortFloats(std::vector<float>& values);
void SortInts(std::vector<int32_t>& values);
void SortTexts(std::vector<CString>& values);
