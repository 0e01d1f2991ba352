// Writes, for tests/oracles/sort.py, generated arrays of each kind and what
// the any-type sort component answers for them, one array a line:
//   F <n> <input bits>... <sorted bits>...      floats by their bits (hex)
//   I <n> <input>... <sorted>...                int32 in decimal
//   S <n> x<hex bytes>... x<hex bytes>...       texts, "x" alone for an empty one
// Float arrays hold NaNs (payloads and signs), both zeros and both
// infinities; texts hold bytes above 0x7F and NUL bytes.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "components/generic/InstAllArrayTools.h"
#include "tests/components/generic/AnyTypeValueBench.h"

namespace {

using namespace anytype_test;

constexpr int kArraysPerKind = 1000;

const uint32_t kSpecialFloatBits[] = {
    0x7FC00000,
    0xFFC00000,
    0x7FC00123,
    0x7F800001,  // NaNs, one signalling
    0x7F800000,
    0xFF800000,  // infinities
    0x00000000,
    0x80000000,  // zeros
    0x00000001,
    0x7F7FFFFF,
    0xFF7FFFFF,
    0x3F800000,
    0xBF800000,
};

class Generator {
public:
    unsigned Pick(unsigned count) { return static_cast<unsigned>(m_random() % count); }
    // Mostly short arrays, some beyond the insertion-sort threshold.
    std::size_t Length() { return Pick(4) == 0 ? 17 + Pick(60) : Pick(18); }

    float Float() {
        if (Pick(2) == 0)
            return std::bit_cast<float>(kSpecialFloatBits[Pick(std::size(kSpecialFloatBits))]);
        return static_cast<float>(static_cast<int>(Pick(11)) - 5) * 0.5f;
    }
    int32_t Int() {
        if (Pick(3) == 0)
            return static_cast<int32_t>(m_random());
        return static_cast<int32_t>(Pick(9)) - 4;
    }
    CString Text() {
        std::string bytes(Pick(4), '\0');
        const char alphabet[] = {'\0', '\x01', 'A', 'B', 'a', 'b', '\x7f', '\x80', '\xe9', '\xff'};
        for (char& byte : bytes)
            byte = alphabet[Pick(std::size(alphabet))];
        return CString(std::move(bytes));
    }

private:
    std::mt19937 m_random{20240611};
};

void PrintFloats(const std::vector<float>& values) {
    char digits[12];
    for (const float value : values) {
        std::snprintf(digits, sizeof digits, " %08X", std::bit_cast<uint32_t>(value));
        std::cout << digits;
    }
}

void PrintInts(const std::vector<int32_t>& values) {
    for (const int32_t value : values)
        std::cout << ' ' << value;
}

void PrintTexts(const std::vector<CString>& values) {
    char digits[4];
    for (const CString& value : values) {
        std::cout << " x";
        for (const char byte : value.View()) {
            std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(static_cast<uint8_t>(byte)));
            std::cout << digits;
        }
    }
}

// A sort component of the type with its source; every array is pulled with a
// new id.
template <typename Array, typename Make, typename SetSource, typename Pull, typename Print>
void Run(ComponentBench& bench, char kind, int type, Make make, SetSource set, Pull pull, Print print) {
    Generator generator;
    Wired wired = WireUp(bench, bench.Create(1169), {type});
    for (int i = 0; i < kArraysPerKind; ++i) {
        Array values(generator.Length());
        for (auto& value : values)
            value = make(generator);
        set(*wired.in[0], values);
        const Array* sorted = pull(*wired.component->m_outputs[0], bench.NewTriggerId());
        if (!sorted) {
            std::cout << "ERROR " << kind << " no array\n";
            continue;
        }
        std::cout << kind << ' ' << values.size();
        print(values);
        print(*sorted);
        std::cout << '\n';
    }
}

}  // namespace

int main() {
    ComponentBench bench;
    Run<std::vector<float>>(
        bench, 'F', FA, [](Generator& g) { return g.Float(); },
        [](BenchSource& s, const std::vector<float>& v) { s.floatArray = v; },
        [](CConnectorOut& out, uint32_t id) { return out.GetFloatArray(id); }, PrintFloats);
    Run<std::vector<int32_t>>(
        bench, 'I', IA, [](Generator& g) { return g.Int(); },
        [](BenchSource& s, const std::vector<int32_t>& v) { s.intArray = v; },
        [](CConnectorOut& out, uint32_t id) { return out.GetIntArray(id); }, PrintInts);
    Run<std::vector<CString>>(
        bench, 'S', SA, [](Generator& g) { return g.Text(); },
        [](BenchSource& s, const std::vector<CString>& v) { s.stringArray = v; },
        [](CConnectorOut& out, uint32_t id) { return out.GetStringArray(id); }, PrintTexts);
    return 0;
}
