// Dumps seeded inputs and our outputs for the Python oracles:
//   float_arrays_runner transforms FILE   the seven float array transforms
//   float_arrays_runner spectra FOLDER    ComputeFFT and the spectrum components
//   float_arrays_runner biquad FILE       the biquad curves
// Every value is stored as its exact bits (little-endian) in records that
// tests/oracles/float_arrays.py, spectra.py and biquad.py read.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/Fft.h"
#include "core/ConnectorOut.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Floats = std::vector<float>;
using Ints = std::vector<int32_t>;

// A record: kind, input integers, input arrays, output integers, output
// arrays; every count a uint32, arrays of float32.
class RecordWriter {
public:
    // Binary mode keeps a byte such as 0x0A inside a float from being turned into a line ending on
    // platforms that translate text. If the file can't be opened, the constructor doesn't throw;
    // the failure only shows later through Good().
    explicit RecordWriter(const std::string& path) : m_out(path, std::ios::binary) {}
    // Stream errors are sticky, so asking once after the last record also catches a failed open
    // and any write the stream has already reported as failed.
    bool Good() const { return m_out.good(); }

    // The order of these calls is the file format. An empty list still writes its zero count,
    // which keeps the reader aligned. A record with one input integer, one input array of two
    // floats, no output integers and one output array of two floats takes 4 + 8 + 16 + 4 + 16 = 48
    // bytes.
    void Write(uint32_t kind, const Ints& inInts, const std::vector<Floats>& inArrays, const Ints& outInts,
               const std::vector<Floats>& outArrays) {
        Put(kind);
        PutInts(inInts);
        PutArrays(inArrays);
        PutInts(outInts);
        PutArrays(outArrays);
    }

private:
    // The argument's type decides how many bytes are written, which is why the callers cast size_t
    // counts to uint32_t first: four bytes instead of the eight of a 64-bit size_t. The bytes come
    // out in the host's order.
    template <typename T>
    void Put(T value) {
        m_out.write(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void PutInts(const Ints& values) {
        Put(static_cast<uint32_t>(values.size()));
        for (const int32_t value : values)
            Put(value);
    }
    void PutArrays(const std::vector<Floats>& arrays) {
        Put(static_cast<uint32_t>(arrays.size()));
        for (const Floats& array : arrays) {
            Put(static_cast<uint32_t>(array.size()));
            // Copies the floats straight from memory, four bytes each, so NaN payloads and the
            // sign of zero survive. An empty array adds nothing after its length.
            m_out.write(reinterpret_cast<const char*>(array.data()), static_cast<std::streamsize>(array.size() * 4));
        }
    }

    std::ofstream m_out;
};

// Seeded values with every kind of float: normal, NaN, signed zeros,
// infinities, denormals.
class Inputs {
public:
    // All draws come from one engine, so an added, removed or reordered draw changes every value
    // that follows it. The standard leaves the distributions' algorithms open, so another library
    // can give other values for the same seed.
    explicit Inputs(uint64_t seed) : m_random(seed) {}

    // Both ends are included: Int(0, 19) has twenty outcomes. low must not exceed high.
    int32_t Int(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(m_random); }

    // Cases 0 to 5 each have a chance of one in twenty; the other fourteen outcomes fall to the
    // default and give an ordinary value.
    float Value() {
        const int kind = Int(0, 19);
        switch (kind) {
            case 0:
                return std::numeric_limits<float>::quiet_NaN();
            case 1:
                return 0.0f;
            case 2:
                return -0.0f;
            case 3:
                return Int(0, 1) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
            case 4:
                // A zero exponent field with a nonzero mantissa is a denormal. Starting at 1 keeps
                // zero out: bits 1 give 2^-149, about 1.4e-45. The optional top bit makes the
                // value negative.
                return std::bit_cast<float>(static_cast<uint32_t>(Int(1, 0x7FFFFF)) | (Int(0, 1) ? 0x80000000u : 0));
            case 5:
                // Spreads magnitudes over the float exponent range: 0.5 with exponent 10 gives
                // 512. The scaling runs in double and narrows on return, so tiny results can
                // become denormal or zero.
                return std::ldexp(Uniform(-1, 1), Int(-126, 127));
            default:
                return static_cast<float>(Uniform(-100, 100));
        }
    }

    // Mostly ordinary values, so that most results are not NaN.
    Floats Array(int32_t length, bool special) {
        Floats values(static_cast<size_t>(length));
        // With special set, a quarter of the elements come from Value(), where six outcomes in
        // twenty are unusual, so about 7.5% of the array is. Without it the short circuit skips
        // the choice draw altogether, which also changes how far the engine advances.
        for (float& value : values)
            value = special && Int(0, 3) == 0 ? Value() : static_cast<float>(Uniform(-100, 100));
        return values;
    }

    int32_t Length() {
        // Half of the calls take one of these edge lengths, so an empty array turns up about once
        // in eight calls.
        const int32_t lengths[] = {0, 1, 2, 1000};
        return Int(0, 1) ? lengths[Int(0, 3)] : Int(3, 300);
    }

    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_random); }

private:
    std::mt19937_64 m_random;
};

// These numbers are the first field of each record, so the reader depends on them. DumpTransforms
// counts from kDecibel to kShift, so they must stay contiguous with those two at the ends.
enum Kind : uint32_t {
    kDecibel = 0,
    kMax = 1,
    kMin = 2,
    kNorm = 3,
    kResample = 4,
    kSection = 5,
    kShift = 6,
};

// One component of each transform with sources on its inputs.
struct Transforms {
    explicit Transforms(ComponentBench& bench) : bench(bench) {}

    // Pin 0 takes the float array, and ints follows the order of intPins, so ints[0] feeds the
    // first pin listed. A negative boolPin means the component has no Boolean input and leaves
    // flag null.
    CInst* Make(int id, std::initializer_list<int> intPins, int boolPin) {
        CInst* component = bench.Create(id);
        array = bench.Feed(component, 0, ConnectorType::FloatArray);
        ints.clear();
        for (const int pin : intPins)
            ints.push_back(bench.Feed(component, pin, ConnectorType::Int));
        flag = boolPin >= 0 ? bench.Feed(component, boolPin, ConnectorType::Boolean) : nullptr;
        sent = bench.Watch(component, {0});
        return component;
    }

    // Copies the array, so the record doesn't depend on the component's own storage. A null result
    // is recorded as an empty array.
    Floats Result(CInst* component) {
        const Floats* result = bench.PullFloatArray(component, 0);
        return result ? *result : Floats();
    }

    ComponentBench& bench;
    BenchSource* array = nullptr;
    std::vector<BenchSource*> ints;
    BenchSource* flag = nullptr;
    TriggerRecorder* sent = nullptr;
};

void WriteTransform(RecordWriter& out, ComponentBench& bench, Inputs& in, Kind kind, const Floats& input) {
    Transforms t(bench);
    switch (kind) {
        case kDecibel:
        case kNorm: {
            CInst* component = t.Make(kind == kDecibel ? 229 : 195, {}, -1);
            t.array->floatArray = input;
            t.array->Fire();
            out.Write(kind, {}, {input}, {}, {t.Result(component)});
            break;
        }
        case kMax:
        case kMin: {
            CInst* component = t.Make(kind == kMax ? 232 : 550, {}, -1);
            t.array->floatArray = input;
            t.array->Fire();
            // Output 1 is read both as an integer and as a float; the float is stored as an array
            // of one element, since records have no single-float field.
            out.Write(kind, {}, {input}, {bench.PullInt(component, 0), bench.PullInt(component, 1)},
                      {{bench.PullFloat(component, 1)}});
            break;
        }
        case kResample: {
            CInst* component = t.Make(529, {1, 2}, 3);
            // Covers empty, tiny and negative target lengths beside ordinary ones. The random
            // entry is drawn whichever one is picked.
            const int32_t lengths[] = {0, 1, 2, 3, -4, in.Int(4, 2000)};
            const int32_t length = lengths[in.Int(0, 5)];
            const int32_t mode = in.Int(-2, 4);
            const bool wrap = in.Int(0, 1) != 0;
            t.array->floatArray = input;
            t.ints[0]->intValue = length;
            t.ints[1]->intValue = mode;
            t.flag->boolValue = wrap;
            // The integers and the flag are set but not fired, so the recorded arrival count shows
            // how many triggers output 0 passed on for the array's trigger alone.
            t.array->Fire();
            out.Write(kind, {length, mode, wrap ? 1 : 0}, {input}, {static_cast<int32_t>(t.sent->arrivals.size())},
                      {t.Result(component)});
            break;
        }
        case kSection: {
            CInst* component = t.Make(168, {1, 2}, -1);
            const int32_t count = in.Int(-3, 40);
            const int32_t start = in.Int(-3, 40);
            t.array->floatArray = input;
            t.ints[0]->intValue = count;
            t.ints[1]->intValue = start;
            t.ints[0]->Fire();
            t.ints[1]->Fire();
            // The count and start triggers fired above may have reached the recorder too. Clearing
            // it here makes the stored count cover just the array's trigger.
            t.sent->Clear();
            t.array->Fire();
            out.Write(kind, {count, start}, {input}, {static_cast<int32_t>(t.sent->arrivals.size())},
                      {t.Result(component)});
            break;
        }
        case kShift: {
            CInst* component = t.Make(454, {1}, -1);
            // The two extremes exercise index arithmetic at the limits of int32. The range of 2000
            // either way goes beyond the longest input of 1000 elements, and the last range stays
            // near zero.
            const int32_t shifts[] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                      in.Int(-2000, 2000), in.Int(-5, 5)};
            const int32_t shift = shifts[in.Int(0, 3)];
            t.array->floatArray = input;
            t.ints[0]->intValue = shift;
            // Make joined sources to pins 0 and 1 only, so this trigger is delivered by a direct
            // call with a fresh id, after both inputs hold their values.
            component->L2R_TriggerId(bench.NewTriggerId(), 2);
            out.Write(kind, {shift}, {input}, {}, {t.Result(component)});
            break;
        }
    }
}

int DumpTransforms(const std::string& path) {
    RecordWriter out(path);
    Inputs in(20240611);
    for (int round = 0; round < 60; ++round) {
        ComponentBench bench;
        for (uint32_t kind = kDecibel; kind <= kShift; ++kind) {
            // The input is drawn before WriteTransform draws its parameters. Sixty rounds of seven
            // kinds give 420 records, and the three long resamples below bring the file to 423.
            const Floats input = in.Array(in.Length(), true);
            WriteTransform(out, bench, in, static_cast<Kind>(kind), input);
        }
    }
    // Cubic reads past the end of the input: the position passes m - 1.
    ComponentBench bench;
    // Stretching 4097 elements to 100000 takes about 24 output points per input step, and
    // stretching 10 takes 10000. Passing false to Array keeps these inputs finite, between -100
    // and 100.
    for (const auto& [m, wrap] : {std::pair{4097, false}, std::pair{4097, true}, std::pair{10, true}}) {
        Transforms t(bench);
        CInst* component = t.Make(529, {1, 2}, 3);
        const Floats input = in.Array(m, false);
        t.array->floatArray = input;
        t.ints[0]->intValue = 100000;
        t.ints[1]->intValue = 2;
        t.flag->boolValue = wrap;
        t.array->Fire();
        out.Write(kResample, {100000, 2, wrap ? 1 : 0}, {input}, {static_cast<int32_t>(t.sent->arrivals.size())},
                  {t.Result(component)});
    }
    return out.Good() ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Spectra

void WriteDoubles(const std::string& path, const std::vector<std::vector<double>>& arrays) {
    // No counts are written here, unlike in RecordWriter: the reader must take n from the file
    // name and know the order of the arrays.
    std::ofstream out(path, std::ios::binary);
    for (const auto& array : arrays)
        out.write(reinterpret_cast<const char*>(array.data()), static_cast<std::streamsize>(array.size() * 8));
}

int DumpSpectra(const std::string& folder) {
    Inputs in(777);
    for (int power = 0; power <= 16; ++power) {
        // The sizes run through the powers of two from 1 to 65536. Each file holds eight arrays of
        // n doubles, 64 * n bytes in all, so 65536 bytes for n = 1024.
        const int32_t n = 1 << power;
        std::vector<double> re(static_cast<size_t>(n));
        std::vector<double> im(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            re[static_cast<size_t>(i)] = in.Uniform(-1, 1);
            im[static_cast<size_t>(i)] = in.Uniform(-1, 1);
        }
        // ComputeFFT overwrites the arrays it is given, so every transform gets its own copy and
        // re and im stay intact for the file.
        std::vector<double> forwardRe = re, forwardIm = im;
        ComputeFFT(kForwardFFT, n, forwardRe.data(), forwardIm.data());
        std::vector<double> inverseRe = re, inverseIm = im;
        ComputeFFT(kInverseFFT, n, inverseRe.data(), inverseIm.data());
        // The earlier inverse ran on the original input; this one runs on the forward result,
        // which records the round trip.
        std::vector<double> backRe = forwardRe, backIm = forwardIm;
        ComputeFFT(kInverseFFT, n, backRe.data(), backIm.data());
        WriteDoubles(folder + "/fft_" + std::to_string(n) + ".f64",
                     {re, im, forwardRe, forwardIm, inverseRe, inverseIm, backRe, backIm});
    }

    // The components: kind 0 FFT, 1 IFFT, 2 to magnitude and phase, 3 back.
    RecordWriter out(folder + "/components.rec");
    ComponentBench bench;
    const int ids[] = {1195, 1196, 1197, 1198};
    for (int round = 0; round < 40; ++round) {
        for (uint32_t kind = 0; kind < 4; ++kind) {
            CInst* component = bench.Create(ids[kind]);
            BenchSource* first = bench.Feed(component, 0, ConnectorType::FloatArray);
            BenchSource* second = bench.Feed(component, 1, ConnectorType::FloatArray);
            // One very short length, one arbitrary length and one power of two from 1 to 4096. All
            // three are drawn before one is picked.
            const int32_t lengths[] = {in.Int(0, 2), in.Int(3, 700), 1 << in.Int(0, 12)};
            const int32_t firstLength = lengths[in.Int(0, 2)];
            // Half of the time the lengths agree outright; otherwise the second pick can still
            // land on the same entry. So at least two thirds of the pairs match, and the rest
            // record how mismatched lengths are handled.
            const int32_t secondLength = in.Int(0, 1) ? firstLength : lengths[in.Int(0, 2)];
            Floats a(static_cast<size_t>(firstLength));
            Floats b(static_cast<size_t>(secondLength));
            // Only the two conversions receive special values, in about one element of ten. In a
            // Fourier transform every output depends on every input, so a single NaN would spread
            // over the whole result.
            const bool conversion = kind >= 2;
            for (float& x : a)
                x = conversion && in.Int(0, 9) == 0 ? in.Value() : static_cast<float>(in.Uniform(-1, 1));
            for (float& x : b)
                x = conversion && in.Int(0, 9) == 0 ? in.Value() : static_cast<float>(in.Uniform(-4, 4));
            first->floatArray = a;
            second->floatArray = b;
            component->L2R_TriggerId(bench.NewTriggerId(), 2);
            // Both outputs are dereferenced directly, so they must yield an array even for empty
            // inputs; Transforms::Result accepts null instead.
            out.Write(kind, {}, {a, b}, {},
                      {*bench.PullFloatArray(component, 0), *bench.PullFloatArray(component, 1)});
        }
    }
    return out.Good() ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Biquad curves

// A stable biquad: poles at radius r < 1, numerator anywhere.
int DumpBiquad(const std::string& path) {
    RecordWriter out(path);
    Inputs in(4242);
    ComponentBench bench;
    for (int filter = 0; filter < 20; ++filter) {
        const double radius = in.Uniform(0.1, 0.95);
        const double angle = in.Uniform(0.05, 3.0);
        const float a0 = static_cast<float>(in.Uniform(0.5, 2.0));
        // The order is the numerator's three coefficients, then a0, a1 and a2. The poles sit at
        // radius * e^(±i * angle), and the denominator is scaled by a0: radius 0.5, a cosine of 0
        // and a0 = 2 give 2, 0 and 0.5.
        const float coefficients[] = {static_cast<float>(in.Uniform(-2, 2)),
                                      static_cast<float>(in.Uniform(-2, 2)),
                                      static_cast<float>(in.Uniform(-2, 2)),
                                      a0,
                                      static_cast<float>(-2.0 * radius * std::cos(angle) * a0),
                                      static_cast<float>(radius * radius * a0)};
        for (const bool logarithmic : {false, true}) {
            // The two ranges don't overlap, so lowest is always below highest, and highest stays
            // under 24000, half the sample rate.
            const float lowest = static_cast<float>(in.Uniform(10, 200));
            const float highest = static_cast<float>(in.Uniform(5000, 22000));
            const int32_t points = in.Int(1, 300);
            const float sampleRate = 48000.0f;
            Floats results[3];
            int slot = 0;
            // Fixes the order of the output arrays: id 356 without decibels, id 356 with decibels,
            // then id 357.
            for (const auto& [id, decibels] : {std::pair{356, false}, std::pair{356, true}, std::pair{357, false}}) {
                CInst* curve = bench.Create(id);
                for (int pin = 0; pin < 6; ++pin)
                    bench.Feed(curve, pin, ConnectorType::Float)->floatValue = coefficients[pin];
                bench.Feed(curve, 6, ConnectorType::Float)->floatValue = lowest;
                bench.Feed(curve, 7, ConnectorType::Float)->floatValue = highest;
                bench.Feed(curve, 8, ConnectorType::Int)->intValue = points;
                bench.Feed(curve, 9, ConnectorType::Float)->floatValue = sampleRate;
                if (id == 356)
                    bench.Feed(curve, 10, ConnectorType::Boolean)->boolValue = decibels;
                // Id 357 has no decibels input, so its logarithmic flag sits one pin earlier, at
                // 10 instead of 11.
                bench.Feed(curve, id == 356 ? 11 : 10, ConnectorType::Boolean)->boolValue = logarithmic;
                results[slot++] = *bench.PullFloatArray(curve, 0);
            }
            // The decibels flag isn't stored; the reader has to know it from the position of the
            // output array.
            out.Write(0, {points, logarithmic ? 1 : 0},
                      {Floats(std::begin(coefficients), std::end(coefficients)), {lowest, highest, sampleRate}}, {},
                      {results[0], results[1], results[2]});
        }
    }
    return out.Good() ? 0 : 1;
}

}  // namespace

// Exits with 0 when the dump was written, 1 when an output stream checked by the dump failed, and
// 2 for a wrong argument count or an unknown dump name.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s transforms|spectra|biquad PATH\n", argv[0]);
        return 2;
    }
    const std::string what = argv[1];
    if (what == "transforms")
        return DumpTransforms(argv[2]);
    if (what == "spectra")
        return DumpSpectra(argv[2]);
    if (what == "biquad")
        return DumpBiquad(argv[2]);
    std::fprintf(stderr, "unknown dump %s\n", argv[1]);
    return 2;
}
