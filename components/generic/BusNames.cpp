#include "components/generic/BusNames.h"

#include <limits>

#include "engine/StringHelpers.h"

std::vector<CString> SplitBusNames(const CString& text) {
    std::vector<CString> names;
    if (!text.IsEmpty())
        SplitString(text, names, ",", true, true);
    return names;
}

short PinOffsetOfWidth(float width) {
    constexpr float kLargest = std::numeric_limits<short>::max();
    if (!(width < kLargest))
        return std::numeric_limits<short>::max();
    return width > 0.0f ? static_cast<short>(width) : short{0};
}

float AtLeastWidth(float stored, float minimum) {
    return stored >= minimum ? stored : minimum;
}
