// Writes seeded cases of the text array converters and the text case
// selector with our answers, for tests/oracles/text_arrays.py:
//   text_arrays_runner FILE [SEED [COUNT]]
// A record: uint32 kind; the inputs, then the outputs, each as integers
// (uint32 count, int32 each), texts (uint32 count, each uint32 length and
// its bytes) and text arrays (uint32 count, each int32 length, -1 for none,
// and its texts). Everything little-endian.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Texts = std::vector<CString>;
using Array = std::optional<Texts>;

// The numbers go into the file as the first field of a record, and WriteCases derives them from
// the case counter modulo 7, so the values must stay 0 to 6 without gaps and a new kind needs a
// larger modulus.
enum Kind : uint32_t {
    kFind = 0,
    kSplit = 1,
    kJoin = 2,
    kJoinWithSeparator = 3,
    kBytes = 4,
    kCut = 5,
    kCase = 6,
};

// One side of a case, its inputs or its answers. Which lists are filled depends on the kind; an
// empty list still writes its zero count, so the layout is the same for the different kinds.
struct Record {
    std::vector<int32_t> ints;
    Texts texts;
    std::vector<Array> arrays;
};

class RecordWriter {
public:
    explicit RecordWriter(const std::string& path) : m_out(path, std::ios::binary) {}
    bool Good() const { return m_out.good(); }

    // A kFind case with the sought text "a" and no array takes 49 bytes: 4 for the kind, 12 for
    // two ints, 9 for the text, 8 for the missing array, then 8, 4 and 4 for the answer's one int
    // and two empty lists.
    void Write(Kind kind, const Record& in, const Record& out) {
        Put(static_cast<uint32_t>(kind));
        Put(in);
        Put(out);
    }

private:
    // Copies the value's memory as it lies, so the output is little-endian only on a little-endian
    // host, and the width written is that of T. Hence the casts at the calls: a bare size() would
    // write a size_t. Texts and records go to the overloads below, which win over the template.
    template <typename T>
    void Put(T value) {
        m_out.write(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // The length goes first and the bytes follow without a terminator, so a NUL inside a text
    // survives.
    void Put(const CString& text) {
        Put(static_cast<uint32_t>(text.GetLength()));
        m_out.write(text.View().data(), static_cast<std::streamsize>(text.GetLength()));
    }
    void Put(const Record& record) {
        Put(static_cast<uint32_t>(record.ints.size()));
        for (const int32_t value : record.ints)
            Put(value);
        Put(static_cast<uint32_t>(record.texts.size()));
        for (const CString& text : record.texts)
            Put(text);
        Put(static_cast<uint32_t>(record.arrays.size()));
        for (const Array& array : record.arrays) {
            // An absent array writes -1 and an empty one 0, since the two are different inputs and
            // different answers.
            Put(array ? static_cast<int32_t>(array->size()) : -1);
            if (array)
                for (const CString& text : *array)
                    Put(text);
        }
    }

    std::ofstream m_out;
};

// One generator serves all draws, so the cases depend on the seed and on the exact order of the
// calls. Adding, dropping or moving a draw changes what follows it for the same seed. The standard
// does not fix the algorithm of the distributions, so another standard library may give other
// cases.
class Inputs {
public:
    explicit Inputs(uint64_t seed) : m_random(seed) {}

    // Both ends are included, and low must not exceed high.
    int32_t Int(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(m_random); }
    bool OneIn(int n) { return Int(0, n - 1) == 0; }
    // Taking the table by reference lets the compiler deduce n, so a table can grow without a
    // change here.
    template <typename T, size_t n>
    const T& Pick(const T (&choices)[n]) {
        return choices[static_cast<size_t>(Int(0, static_cast<int32_t>(n) - 1))];
    }

    // Bytes from a small alphabet, so that texts repeat and compare equal;
    // letters of both cases, bytes above 0x7F, NUL and white space.
    CString Text(int32_t maxLength, std::string_view alphabet = std::string_view("aAbB\xE9\xC9\x80\xFF\0 ", 10)) {
        std::string bytes;
        const int32_t length = Int(0, maxLength);
        for (int32_t i = 0; i < length; ++i)
            bytes += alphabet[static_cast<size_t>(Int(0, static_cast<int32_t>(alphabet.size()) - 1))];
        return CString(std::move(bytes));
    }

    Texts Items(int32_t maxCount, int32_t maxLength) {
        Texts items(static_cast<size_t>(Int(0, maxCount)));
        for (CString& item : items)
            item = Text(maxLength);
        return items;
    }

    // One draw in ten gives no array at all, which differs from the empty array that Items may
    // return.
    Array MaybeItems(int32_t maxCount, int32_t maxLength) {
        if (OneIn(10))
            return std::nullopt;
        return Items(maxCount, maxLength);
    }

    // Arrays drawn by WriteCases hold at most six items, so -3 to 9 falls before, inside and past
    // them; one draw in eight takes a value from the extremes instead.
    int32_t Index() {
        const int32_t extremes[] = {-2147483647 - 1, -1, 0, 2147483647};
        return OneIn(8) ? Pick(extremes) : Int(-3, 9);
    }

private:
    std::mt19937_64 m_random;
};

// A component with sources on its inputs.
struct Station {
    CInst* component = nullptr;
    // The position equals the pin number, because Make feeds the pins in order from 0; WriteCases
    // relies on this when it sets inputs[n].
    std::vector<BenchSource*> inputs;
};

Station Make(ComponentBench& bench, int id, std::initializer_list<int> types) {
    Station station{bench.Create(id), {}};
    int pin = 0;
    for (const int type : types)
        station.inputs.push_back(bench.Feed(station.component, pin++, type));
    return station;
}

// Copies the list behind the pointer, so the record keeps its answer when the component is pulled
// again; null becomes an absent array.
Array Answer(const Texts* answer) {
    return answer ? Array(*answer) : std::nullopt;
}

// Number texts for the case tables: signs, white space, fractions, exponents,
// trailing junk, out-of-range integers, and texts that read no number.
const char* const kNumberTexts[] = {
    "0",
    "12",
    "12abc",
    " -7",
    "+3",
    "\t\n42",
    "99999999999",
    "-99999999999",
    "2.5",
    " -1e3x",
    "0.1",
    ".5",
    "5.",
    "-.e1",
    "1e-2",
    "x",
    "",
    "0x10",
    "\xE9"
    "5",
    "-0",
    "3.25e2",
    "1,5",
    "inf",
    "nan",
    "1e999",
    "-1e-999",
    "2147483647",
    "-2147483648",
    "2147483648",
    " +.25",
    "7 8",
    "1.0000001",
};

const char* const kOperators[] = {"=", "<", "<=", ">=", ">", "==", "!=", "", "=<", " <"};

// Spellings of the type input by the kind they select (0 int, 1 float, 2 text).
const char* const kIntTypes[] = {"int", "INT", "Int", "iNT"};
const char* const kFloatTypes[] = {"float", "FLOAT", "Float"};
// Near misses such as "int " and "integer" stand here because a spelling must match as a whole,
// apart from case, to select a number type.
const char* const kTextTypes[] = {"text", "", "integer", "flt", "in", "int ", "string"};

// Many of these equal a number in kNumberTexts, such as -1000 for " -1e3x" and 325 for "3.25e2",
// so that equal comparisons occur and not just smaller and larger ones.
const float kFloatValues[] = {0.0f, 12.0f, -7.0f, 3.0f, 42.0f, 2.5f, -1000.0f, 0.1f, 0.5f, 5.0f,
                              0.01f, 325.0f, 1.0f, -0.0f, 7.0f, 0.25f, 1e30f, -1e30f};

// The components are made once and reused, and their sources keep the values of the previous case.
// Each branch must therefore set all the inputs of its component before it pulls the answer.
void WriteCases(RecordWriter& out, ComponentBench& bench, Inputs& in, int count) {
    using namespace ConnectorType;
    Station find = Make(bench, 493, {StringArray, String, Boolean, Boolean});
    Station split = Make(bench, 494, {StringArray, Int});
    Station join = Make(bench, 441, {StringArray});
    Station joinWith = Make(bench, 573, {StringArray, String});
    Station bytes = Make(bench, 438, {String});
    Station cut = Make(bench, 572, {String, String, Int});
    // One selector per kind of value source; the type input decides how the
    // component reads it.
    Station selectors[3] = {
        Make(bench, 1006, {String, Int, String, StringArray, StringArray, String}),
        Make(bench, 1006, {String, Float, String, StringArray, StringArray, String}),
        Make(bench, 1006, {String, String, String, StringArray, StringArray, String}),
    };

    for (int i = 0; i < count; ++i) {
        // The kinds take turns, so their shares differ by one at most: of 3000 cases, kinds 0 to 3
        // get 429 each and kinds 4 to 6 get 428.
        const auto kind = static_cast<Kind>(i % 7);
        Record input;
        Record output;
        switch (kind) {
            case kFind: {
                const Array items = in.MaybeItems(6, 2);
                // Same alphabet and same maximum length as the items, so that matches are
                // frequent, also those that differ only in case.
                const CString sought = in.Text(2);
                const bool caseSensitive = in.OneIn(2);
                const bool fromEnd = in.OneIn(2);
                find.inputs[0]->stringArray = items;
                find.inputs[1]->stringValue = sought;
                find.inputs[2]->boolValue = caseSensitive;
                find.inputs[3]->boolValue = fromEnd;
                input = {{caseSensitive, fromEnd}, {sought}, {items}};
                output.ints = {bench.PullInt(find.component, 0)};
                break;
            }
            case kSplit: {
                const Array items = in.MaybeItems(6, 3);
                const int32_t index = in.Index();
                split.inputs[0]->stringArray = items;
                split.inputs[1]->intValue = index;
                input = {{index}, {}, {items}};
                // The first list is evaluated and copied before the second pull runs, so it holds
                // even if both outputs share storage.
                output.arrays = {Answer(bench.PullStringArray(split.component, 0)),
                                 Answer(bench.PullStringArray(split.component, 1))};
                break;
            }
            case kJoin: {
                const Array items = in.MaybeItems(6, 4);
                join.inputs[0]->stringArray = items;
                input = {{}, {}, {items}};
                output.texts = {bench.PullString(join.component, 0)};
                break;
            }
            case kJoinWithSeparator: {
                const Array items = in.MaybeItems(6, 4);
                const CString separator = in.Text(3);
                joinWith.inputs[0]->stringArray = items;
                joinWith.inputs[1]->stringValue = separator;
                input = {{}, {separator}, {items}};
                output.texts = {bench.PullString(joinWith.component, 0)};
                break;
            }
            case kBytes: {
                const CString text = in.Text(12);
                bytes.inputs[0]->stringValue = text;
                input = {{}, {text}, {}};
                output.arrays = {Answer(bench.PullStringArray(bytes.component, 0))};
                break;
            }
            case kCut: {
                const char* const separators[] = {",", ", ", "ab", "\r\n", " ", "\xE9", "", "a,"};
                // The alphabet contains the bytes of each separator above, so even the two-byte
                // ones turn up in the texts. The length 10 is given because the last byte is a
                // NUL.
                const CString text = in.Text(24, std::string_view("ab,\xE9 \t\r\n\x80\0", 10));
                const CString separator = in.Pick(separators);
                const int32_t chunk = in.OneIn(8) ? in.Index() : in.Int(-2, 6);
                cut.inputs[0]->stringValue = text;
                cut.inputs[1]->stringValue = separator;
                cut.inputs[2]->intValue = chunk;
                input = {{chunk}, {text, separator}, {}};
                output.arrays = {Answer(bench.PullStringArray(cut.component, 0))};
                break;
            }
            case kCase: {
                const int valueKind = in.Int(0, 2);
                const CString type = valueKind == 0   ? in.Pick(kIntTypes)
                                     : valueKind == 1 ? in.Pick(kFloatTypes)
                                                      : in.Pick(kTextTypes);
                // The source on input 1 has a fixed type, so the spelling and the selector must
                // come from the same valueKind.
                Station& selector = selectors[valueKind];
                const int32_t intValue = in.OneIn(4) ? in.Index() : in.Int(-8, 50);
                const float floatValue = in.OneIn(10) ? std::bit_cast<float>(0x7FC00000u) : in.Pick(kFloatValues);
                const CString textValue = in.Text(3);
                Texts cases(static_cast<size_t>(in.Int(0, 5)));
                // Half of the cases for a text value are short texts like textValue itself, which
                // makes equality likely. The second draw happens only for valueKind 2, because the
                // && stops before it otherwise.
                for (CString& c : cases)
                    c = valueKind == 2 && in.OneIn(2) ? in.Text(3) : CString(in.Pick(kNumberTexts));
                // Cases and results are drawn apart, so their counts often differ and either can
                // be missing.
                const Array caseArray = in.OneIn(12) ? Array() : Array(cases);
                const Array results = in.OneIn(12) ? Array() : Array(in.Items(5, 3));
                const CString op = in.Pick(kOperators);
                const CString otherwise = in.Text(2);
                selector.inputs[0]->stringValue = type;
                // The three fields belong to one source, and all three values go into the record
                // whatever the kind.
                selector.inputs[1]->intValue = intValue;
                selector.inputs[1]->floatValue = floatValue;
                selector.inputs[1]->stringValue = textValue;
                selector.inputs[2]->stringValue = op;
                selector.inputs[3]->stringArray = caseArray;
                selector.inputs[4]->stringArray = results;
                selector.inputs[5]->stringValue = otherwise;
                // The float travels as its bits, 1.0f as 0x3F800000, so nothing is lost to
                // rounding and -0.0f stays distinct from 0.0f.
                input = {{valueKind, intValue, std::bit_cast<int32_t>(floatValue)},
                         {type, op, textValue, otherwise},
                         {caseArray, results}};
                output.texts = {bench.PullString(selector.component, 0)};
                break;
            }
        }
        out.Write(kind, input, output);
    }
}

}  // namespace

// Returns 2 when the path is missing or the file cannot be opened.
int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20240613;
    // A count that atoi reads as zero or less, also a text without a number, gives an empty file.
    const int count = argc > 3 ? std::atoi(argv[3]) : 3000;
    RecordWriter out(argv[1]);
    if (!out.Good())
        return 2;
    ComponentBench bench;
    Inputs inputs(seed);
    WriteCases(out, bench, inputs, count);
    return out.Good() ? 0 : 1;
}
