// Texts that stand for values come from edit boxes, files and the network.
// The input is a selector byte, a zoom and a value (two little-endian floats)
// and a text. Every text form reads the text, the evaluator parses and
// evaluates it, the edit and MIDI texts are made from the value, and the
// formatting component formats the value with the text as its format.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/Preferences.h"
#include "catalogue/ConnectorTypes.h"
#include "components/generic/MathEvaluator.h"
#include "components/generic/ValueTextForms.h"
#include "components/values/StringFormatWords.h"
#include "engine/MidiMessage.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

float ReadFloat(const uint8_t* bytes) {
    float value = 0.0f;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void ReadForms(const CString& text, float zoom) {
    ParseColourText(text);
    ParseAreaText(text);
    ParseFontText(text, zoom);
    Gdiplus::ARGB colour = 0xFF000000;
    ParsePenText(text, zoom, colour);
    ParseStringFormatText(text);
    ParseFloatArrayText(text);
    ParseIntArrayText(text);
    ParseStringArrayText(text);
    ReadStringFormatFlags(text);
    ReadStringFormatAlignment(text);
    ReadStringFormatLineAlignment(text);
    ParseEditFloat(text);
    ParseEditInt(text);
    ParseEditBoolean(text);
}

void Evaluate(const CString& text) {
    MathEvaluator evaluator;
    double value = 0.0;
    if (!evaluator.Parse(text.View())) {
        if (evaluator.Evaluate(value))
            __builtin_trap();
        return;
    }
    double plain = 0.0;
    if (!evaluator.Evaluate(plain, true) || !evaluator.Evaluate(value) || !evaluator.Evaluate(value))
        __builtin_trap();
    // Folding changes nothing about the value.
    if (!(plain == value || (std::isnan(plain) && std::isnan(value))))
        __builtin_trap();
}

void FormatValue(float value, uint8_t selector) {
    GetPreferences().m_displayExactFloats = (selector & 1) != 0;
    FormatEditFloat(value);
    int32_t valueBits = 0;
    std::memcpy(&valueBits, &value, sizeof valueBits);
    FormatEditInt(valueBits);
    FormatEditBoolean(value > 0.0f);
    uint8_t bits[4];
    std::memcpy(bits, &value, sizeof bits);
    MidiMessageToText(MidiMessage(bits[0], bits[1], bits[2], bits[3]));
}

void FormatWithComponent(const CString& format, float value, uint8_t selector) {
    static const int kSourceTypes[] = {ConnectorType::Float, ConnectorType::Int, ConnectorType::String,
                                       ConnectorType::Area};
    ComponentBench bench;
    CInst* component = bench.Create(407);
    BenchSource* source = bench.Feed(component, 0, kSourceTypes[(selector >> 1) % 4]);
    BenchSource* formatSource = bench.Feed(component, 1, ConnectorType::String);
    source->floatValue = value;
    source->intValue = static_cast<int32_t>(selector) - 128;
    source->stringValue = format;
    formatSource->stringValue = format;
    const CString result = bench.PullString(component, 0);
    // Only one field can be padded, and not beyond the bound.
    if (result.GetLength() > format.GetLength() + 4096 + 1100)
        __builtin_trap();
    formatSource->Fire();
    bench.PullString(component, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9)
        return 0;
    const uint8_t selector = data[0];
    float zoom = ReadFloat(data + 1);
    if (!std::isfinite(zoom) || std::fabs(zoom) > 1000.0f)
        zoom = 8.0f;
    const float value = ReadFloat(data + 5);
    const CString text(std::string_view(reinterpret_cast<const char*>(data + 9), size - 9));
    DiagnosticsCapture quiet;
    ReadForms(text, zoom);
    Evaluate(text);
    FormatValue(value, selector);
    FormatWithComponent(text, value, selector);
    return 0;
}
