/*
 * Sorts texts, floats and integers in ascending order. The text and float sorts use the same
 * comparison functions that callers can use directly, so a sorted list agrees with a single
 * comparison.
 */
#include "components/generic/ValueOrder.h"

#include <algorithm>
#include <cmath>

int CompareOrdinal(const CString& a, const CString& b) {
    // std::string_view compares as unsigned char, the shorter text first on a tie.
    return a.Compare(b);
}

bool FloatSortsBefore(float a, float b) {
    // A plain < is false both ways between NaN and any number, which would break the strict weak
    // order std::sort requires. Testing a first also makes two NaNs equal.
    if (std::isnan(a))
        return false;
    return std::isnan(b) || a < b;
}

void SortFloats(std::vector<float>& values) {
    std::sort(values.begin(), values.end(), FloatSortsBefore);
}

void SortInts(std::vector<int32_t>& values) {
    std::sort(values.begin(), values.end());
}

void SortTexts(std::vector<CString>& values) {
    std::sort(values.begin(), values.end(),
              [](const CString& a, const CString& b) { return CompareOrdinal(a, b) < 0; });
}
