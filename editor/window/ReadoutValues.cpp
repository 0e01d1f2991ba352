#include "editor/window/ReadoutValues.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/crt/Format.h"

PlotRange FindPlotRange(const double* samples, int lanes, int count) {
    PlotRange range;
    for (int i = 0; i < lanes * count; ++i) {
        const double value = samples[i];
        if (!std::isfinite(value))
            continue;
        const double held = std::clamp(value, -kPlotLimit, kPlotLimit);
        if (!range.finite) {
            range.low = held;
            range.high = held;
            range.finite = true;
            continue;
        }
        range.low = std::min(range.low, held);
        range.high = std::max(range.high, held);
    }
    return range;
}

float PlotHeight(double value, const PlotRange& range, float top, float height, float zoom) {
    const double span = range.high - range.low;
    if (!(span > 0))
        return top + height / 2;
    const double held = std::isfinite(value) ? std::clamp(value, range.low, range.high) : range.low;
    const double fraction = 1.0 - (held - range.low) / span;
    return top + zoom / 4 + static_cast<float>((height - zoom / 2) * fraction);
}

void SplitReadoutNumber(double value, CString& mantissa, CString& exponent) {
    const double size = std::fabs(value);
    if (size >= 0.01 && size < 10000) {
        mantissa = CrtFormat("%.05f", value).c_str();
        exponent = "+000";
        return;
    }
    const std::string text = CrtFormat("%.05e", value);
    const size_t e = text.find('e');
    if (e == std::string::npos) {
        mantissa = text.c_str();
        exponent = "";
        return;
    }
    mantissa = text.substr(0, e).c_str();
    exponent = text.substr(e + 1).c_str();
}

bool IsZeroExponent(const CString& exponent) {
    const int length = exponent.GetLength();
    return length >= 3 && exponent.Right(3) == CString("000");
}

CString ReadoutTextPart(const CString& text) {
    // Windows-1252: every byte is a whole character.
    return text.GetLength() > kReadoutTextLimit ? text.Left(kReadoutTextLimit) : text;
}

void ColourReadoutRows(uint32_t argb, ColourRow (&rows)[4]) {
    static constexpr const char* kLabels[4] = {"A", "R", "G", "B"};
    for (int row = 0; row < 4; ++row) {
        const unsigned channel = (argb >> (24 - 8 * row)) & 0xFF;
        rows[row].label = CrtFormat("%s:", kLabels[row]).c_str();
        rows[row].value = CrtFormat("%d", static_cast<int>(channel)).c_str();
        rows[row].hex = CrtFormat("(0x%02X)", channel).c_str();
    }
}
