// Writes, for every arithmetic member and every row of its table, the
// results over generated operands, one line each, for tests/oracles/allmaths.py:
//   <id> <row> <operand>... <result>
// Operand and result forms:
//   f<8 hex digits>   a float by its bits       i<decimal>   an integer
//   s<hex bytes>      a text                    t            an unlinked input
//   F<n>:<hex>,...    a float array (bits)      I<n>:<decimal>,...
//   S<n>:<hex>,...    a text array              N            no array
//   z                 every pull of an undecided output gave 0, empty or none
// A row whose types the component does not take prints "ERROR ...".
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "components/generic/InstAllBase.h"
#include "tests/components/generic/GenericBench.h"

namespace {

using namespace generic_test;

// For each listed component id and each row of its type table, main links a source to every input
// with a decided type, then repeatedly overwrites the sources and pulls output 0. Feed stores an
// operand and returns its printed form, so the operands on a line are the ones the component can
// pull. All values come from one seeded generator, so the order of ids, rows, pins and draws is
// part of the output: one extra draw changes every operand after it.
constexpr int kCasesPerRow = 40;

// Held as bit patterns because a NaN's sign and payload have no plain decimal literal.
const uint32_t kSpecialFloatBits[] = {
    0x7FC00000,  // NaN
    0xFFC00001,  // NaN, sign set
    0x7F800000,  // +inf
    0xFF800000,  // -inf
    0x00000000,  // +0
    0x80000000,  // -0
    0x00000001,  // smallest subnormal
    0x80000001,
    0x007FFFFF,  // largest subnormal
    0x00800000,  // smallest normal
    0x7F7FFFFF,  // largest finite
    0xFF7FFFFF,
    0x3F800000,  // 1
    0xBF800000,  // -1
    0x40000000,  // 2
    0xC0E00000,  // -7
    0x40B00000,  // 5.5
    0x4B800000,  // 2^24
    0x4EFFFFFF,  // just below 2^31
    0x4F000000,  // 2^31
};

// Several values sit at arithmetic edges: 46341 squared is 2147488281, just over 2^31-1; 65536
// squared is 2^32; 16777217 is 2^24+1, which a float cannot hold exactly; -7 with 2 or 3 separates
// truncating from flooring division.
const int32_t kSpecialInts[] = {kIntMin, kIntMin + 1, -65536, -7, -2, -1, 0, 1, 2, 3, 7, 46341, 65536, 16777217, kIntMax};

class Operands {
public:
    float Float() {
        // Two draws in three take a special value, so unusual pairs such as NaN with infinity turn
        // up often within a row's cases.
        if (Pick(3) != 0)
            return std::bit_cast<float>(kSpecialFloatBits[Pick(std::size(kSpecialFloatBits))]);
        // An ordinary value of a random scale and sign.
        const float mantissa = std::uniform_real_distribution<float>(1.0f, 2.0f)(m_random);
        // Gives -40 to 39. With mantissa 1.5 and exponent 3 the magnitude is 12.
        const int exponent = static_cast<int>(Pick(80)) - 40;
        return std::ldexp(Pick(2) ? -mantissa : mantissa, exponent);
    }
    int32_t Int() {
        if (Pick(2) != 0)
            return kSpecialInts[Pick(std::size(kSpecialInts))];
        // Uses all 32 generated bits, so negative values are as likely as non-negative ones.
        return static_cast<int32_t>(m_random());
    }
    CString Text() {
        // Zero to three bytes, each 1 to 255, so the empty text occurs but a zero byte inside a
        // text does not.
        std::string bytes(Pick(4), ' ');
        for (char& byte : bytes)
            byte = static_cast<char>(1 + Pick(255));
        return CString(std::move(bytes));
    }
    template <typename Make>
    auto Array(Make make) -> std::optional<std::vector<decltype(make())>> {
        // One time in ten there is no array at all. That differs from an array of length zero,
        // which the next draw can also give.
        if (Pick(10) == 0)
            return std::nullopt;
        std::vector<decltype(make())> values(Pick(10));
        for (auto& value : values)
            value = make();
        return values;
    }
    // The result is 0 to count - 1, and count must not be zero because it is the divisor.
    uint32_t Pick(std::size_t count) { return static_cast<uint32_t>(m_random() % count); }

private:
    std::mt19937 m_random{20240607};
};

std::string Hex(const std::string& bytes) {
    std::string text;
    char digits[3];
    for (const char byte : bytes) {
        // Going through uint8_t keeps a byte above 7F at two digits; a negative char widened
        // directly would become FFFFFFxx and be cut off by the buffer.
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(static_cast<uint8_t>(byte)));
        text += digits;
    }
    return text;
}

std::string FloatForm(float value) {
    // Eight digits and the terminator need nine characters.
    char text[10];
    std::snprintf(text, sizeof text, "%08X", std::bit_cast<uint32_t>(value));
    return text;
}

template <typename T, typename Form>
std::string ArrayForm(char tag, const std::vector<T>* values, Form form) {
    // A null pointer prints N while an empty array prints its tag with a zero count, such as F0:.
    // The count also separates S0: from S1:, which is an array holding one empty text.
    if (!values)
        return "N";
    std::string text = tag + std::to_string(values->size()) + ":";
    for (std::size_t i = 0; i < values->size(); ++i)
        text += (i ? "," : "") + form((*values)[i]);
    return text;
}

std::string IntForm(int32_t value) {
    return std::to_string(value);
}

std::string TextForm(const CString& value) {
    return Hex(value.Bytes());
}

// Sets a source of the type to new values and answers their form.
std::string Feed(BenchSource* source, int type, Operands& operands) {
    switch (type) {
        case F:
            source->floatValue = operands.Float();
            return "f" + FloatForm(source->floatValue);
        case I:
            source->intValue = operands.Int();
            return "i" + IntForm(source->intValue);
        case S:
            source->stringValue = operands.Text();
            return "s" + TextForm(source->stringValue);
        case FA:
            // The optional becomes a pointer for ArrayForm, null when no array was drawn.
            source->floatArray = operands.Array([&] { return operands.Float(); });
            return ArrayForm('F', source->floatArray ? &*source->floatArray : nullptr, FloatForm);
        case IA:
            source->intArray = operands.Array([&] { return operands.Int(); });
            return ArrayForm('I', source->intArray ? &*source->intArray : nullptr, IntForm);
        case SA:
            source->stringArray = operands.Array([&] { return operands.Text(); });
            return ArrayForm('S', source->stringArray ? &*source->stringArray : nullptr, TextForm);
        default:
            return "t";
    }
}

std::string Pull(ComponentBench& bench, CInst* component) {
    CConnectorOut& output = *component->m_outputs[0];
    // One new id per pull; the undecided case below uses the same id for all six getters.
    const uint32_t id = bench.NewTriggerId();
    switch (output.GetType()) {
        case F:
            return "f" + FloatForm(output.GetFloat(id));
        case I:
            return "i" + IntForm(output.GetInt(id));
        case S:
            return "s" + TextForm(output.GetString(id));
        case FA:
            return ArrayForm('F', output.GetFloatArray(id), FloatForm);
        case IA:
            return ArrayForm('I', output.GetIntArray(id), IntForm);
        case SA:
            return ArrayForm('S', output.GetStringArray(id), TextForm);
        default: {
            // An undecided output is asked for every type directly on the component. Negative zero
            // passes as 0, while NaN fails the comparison and leads to x.
            const bool quiet = component->R2L_GetFloat(id, 0) == 0.0f && component->R2L_GetInt(id, 0) == 0 &&
                               component->R2L_GetString(id, 0).IsEmpty() && !component->R2L_GetFloatArray(id, 0) &&
                               !component->R2L_GetIntArray(id, 0) && !component->R2L_GetStringArray(id, 0);
            return quiet ? "z" : "x";
        }
    }
}

}  // namespace

int main() {
    ComponentBench bench;
    Operands operands;
    for (const int id : {1042, 1043, 1044, 1045, 1170, 1046, 1047, 1194, 1199, 1166, 1168}) {
        const auto* probe = bench.Create<CInstAllBase>(id);
        const TypeCombinations& table = probe->GetTypeCombinations();
        for (int row = 0; row < table.GetRowCount(); ++row) {
            const TypeRow types = table.GetRow(row);
            // Each row gets its own component, because the links made for one row would otherwise
            // still be there for the next.
            auto* component = bench.Create<CInstAllBase>(id);
            const int inputs = component->GetInputCount();
            std::vector<BenchSource*> sources(inputs, nullptr);
            for (int pin = 0; pin < inputs; ++pin) {
                // Template pins stay unlinked, and their null source later prints as t.
                if (types[pin] != T)
                    sources[pin] = LinkSource(bench, component, pin, types[pin]);
            }
            // Compares all pins, outputs included, once the links are made. A row that fails draws
            // no operands and the run goes on, still returning 0, so the ERROR line is the only
            // sign of it.
            if (PinTypes(component) != std::vector<int>(types.begin(), types.end())) {
                std::cout << "ERROR " << id << " " << row << " takes other types\n";
                continue;
            }
            for (int k = 0; k < kCasesPerRow; ++k) {
                std::string line = std::to_string(id) + " " + std::to_string(row);
                for (int pin = 0; pin < inputs; ++pin)
                    line += " " + (sources[pin] ? Feed(sources[pin], types[pin], operands) : std::string("t"));
                // The operands are already in the sources when the pull runs, since the loop above
                // fed every linked pin first.
                std::cout << line << " " << Pull(bench, component) << '\n';
            }
        }
    }
    return 0;
}
