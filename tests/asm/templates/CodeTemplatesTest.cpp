// The template registry, the glue kinds and their builders, and native runs
// of every conversion and of the probe capture against C++ references.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "asm/assembler/AsmMachine.h"
#include "asm/image/DataMemoryOffsets.h"
#include "asm/templates/CodeTemplates.h"
#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "asm/templates/GlueProgram.h"
#include "catalogue/ConnectorTypes.h"
#include "platform/exec/CallThunk.h"
#include "stream/GuardedProgram.h"

namespace {

using gluetest::DataMemory;
using gluetest::ProgramBytes;
namespace Type = ConnectorType;

// A writer over a plain vector, for copying stages in the tests.
class VectorWriter : public IStreamCodeWriter {
public:
    // Grows the vector as needed and returns true in every case, which agrees with HasOverflowed
    // answering false. The stage copies can therefore be judged by their returned counts and by
    // bytes_ alone.
    bool Append(const void* bytes, std::size_t count) override {
        auto* begin = static_cast<const std::uint8_t*>(bytes);
        bytes_.insert(bytes_.end(), begin, begin + count);
        return true;
    }
    // The three typed operations refuse and leave bytes_ as it is. The tests using this writer
    // copy finished stages, which arrive through Append.
    bool AppendStreamLoad(int, int, std::int32_t, std::int32_t, int) override { return false; }
    bool AppendStreamSum(int, int, std::int32_t, std::int32_t, int) override { return false; }
    bool AppendStreamStore(int, std::int32_t, int) override { return false; }
    std::size_t GetPosition() const override { return bytes_.size(); }
    bool HasOverflowed() const override { return false; }
    std::vector<std::uint8_t> bytes_;
};

// 0 and 1 are the prologue and epilogue and 2 the probe capture. Loads are 10 + 3 * source +
// accumulator, sums the same from 20, and stores 30 + accumulator, with value kinds 0 float, 1
// double, 2 mask. Kind 15, for example, loads a double source into a mask accumulator. A new kind
// has to be added here to be covered by the tests that walk this list.
const int kGlueKinds[] = {0, 1, 2, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32};

TEST(CodeTemplates, EveryGlueKindAssembles) {
    for (int kind : kGlueKinds) {
        const CAsmMem* image = GetGlueCode(kind);
        // Must be an ASSERT, since the next lines dereference the image.
        ASSERT_NE(image, nullptr) << kind;
        EXPECT_FALSE(image->HasError()) << kind << ": " << GetGlueCodeText(kind).GetString();
        EXPECT_GT(image->GetStageSize(1), 0) << kind;
    }
}

TEST(CodeTemplates, RegistryAndBuilderEdgeCases) {
    // Each check is a lambda, so a failing ASSERT inside it returns from that lambda only and the
    // remaining cases still run.
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"same kind twice: one image; cloned twice: two images, same bytes",
         [] {
             EXPECT_EQ(GetGlueCode(14), GetGlueCode(14));
             auto a = CloneGlueCode(14);
             auto b = CloneGlueCode(14);
             ASSERT_TRUE(a && b);
             EXPECT_NE(a.get(), b.get());
             // A clone has to be distinct from the shared image as well as from other clones,
             // otherwise changing one copy would show in all of them.
             EXPECT_NE(a.get(), GetGlueCode(14));
             ASSERT_EQ(a->GetStageSize(1), b->GetStageSize(1));
             EXPECT_EQ(0, std::memcmp(a->GetStageCode(1), b->GetStageCode(1), a->GetStageSize(1)));
         }},
        {"FindCodeTemplate of an unknown name is null and registers nothing",
         [] {
             EXPECT_EQ(FindCodeTemplate("NoSuchTemplate:edge"), nullptr);
             // The second lookup is the real check: had the first one registered an entry, this
             // one would find it.
             EXPECT_EQ(FindCodeTemplate("NoSuchTemplate:edge"), nullptr);
         }},
        {"CopyCodeTemplateStage registers a new text under itself, once",
         [] {
             const CString text = "mov eax,12345;inc eax;";
             // The text must still be unknown here, so no other test may register the same string
             // before this case runs.
             EXPECT_EQ(FindCodeTemplate(text), nullptr);
             VectorWriter writer;
             const std::int32_t copied = CopyCodeTemplateStage(text, writer, 1);
             const CAsmMem* registered = FindCodeTemplate(text);
             ASSERT_NE(registered, nullptr);
             EXPECT_EQ(copied, registered->GetStageSize(1));
             // The second copy finds the text already registered. It appends the same bytes again,
             // so the writer ends with twice the stage size while the registry keeps the same
             // image.
             EXPECT_EQ(CopyCodeTemplateStage(text, writer, 1), copied);
             EXPECT_EQ(FindCodeTemplate(text), registered);
             EXPECT_EQ(writer.bytes_.size(), 2u * static_cast<std::size_t>(copied));
         }},
        {"3, 19, 33 and -1 are no glue kinds",
         [] {
             VectorWriter writer;
             // Both ends of each gap in the numbering, 3 and 9 as well as 19 and 29, then the
             // numbers just past the last kind and below the first.
             for (int kind : {3, 9, 19, 29, 33, -1}) {
                 EXPECT_EQ(GetGlueCode(kind), nullptr) << kind;
                 EXPECT_EQ(CloneGlueCode(kind), nullptr) << kind;
                 EXPECT_EQ(CopyGlueCodeStage(kind, writer, 1), 0) << kind;
             }
             // One writer serves all six kinds, so this single check shows that none of the
             // refused copies appended anything.
             EXPECT_TRUE(writer.bytes_.empty());
         }},
        {"load Stream from Stream without tmp works",
         [] { EXPECT_NE(BuildStreamLoadCode(Type::Stream, Type::Stream, 100, -1), nullptr); }},
        {"load Stream into StreamDouble without tmp throws",
         [] {
             // Written out instead of using EXPECT_THROW because the message text is checked too.
             try {
                 BuildStreamLoadCode(Type::Stream, Type::StreamDouble, 100, -1);
                 ADD_FAILURE() << "no exception";
             } catch (const StreamTypeDifferenceError& error) {
                 EXPECT_STREQ(error.what(), "Unexpected stream type difference");
             }
         }},
        {"load Stream into StreamBoolean without tmp throws although kind 12 needs none",
         [] {
             // A tmp of -1 means no scratch slot. Conversions between different value kinds are
             // refused without one, whatever the kind's code would use: this load would be kind 10
             // + 3 * 0 + 2 = 12, the sum below 20 + 3 * 1 + 0 = 23.
             EXPECT_THROW(BuildStreamLoadCode(Type::Stream, Type::StreamBoolean, 100, -1), StreamTypeDifferenceError);
             EXPECT_THROW(BuildStreamSumCode(Type::StreamDouble, Type::Stream, 100, -1), StreamTypeDifferenceError);
         }},
        {"MonoInt counts as float: a plain 16-byte move",
         [] {
             EXPECT_EQ(GetStreamValueKind(Type::MonoInt), 0);
             auto image = BuildStreamLoadCode(Type::MonoInt, Type::Stream, 0x1234, -1);
             // Kind 10 is the float to float load, 10 + 3 * 0 + 0. Equal sizes show that no
             // conversion code was added for MonoInt.
             const CAsmMem* kind10 = GetGlueCode(10);
             ASSERT_EQ(image->GetStageSize(1), kind10->GetStageSize(1));
             // movaps xmm0,[rbp+disp32] with io placed.
             const std::uint8_t expected[] = {0x0F, 0x28, 0x85, 0x34, 0x12, 0x00, 0x00};
             // Three bytes of opcode and operand form, then the displacement 0x1234 in
             // little-endian order: 34 12 00 00. The offset is no multiple of 16, as movaps would
             // need at run time, but this image is compared and not run.
             ASSERT_EQ(image->GetStageSize(1), 7);
             EXPECT_EQ(0, std::memcmp(image->GetStageCode(1), expected, 7));
         }},
        {"value kinds of the stream types",
         [] {
             // The numbers returned are the value kinds used throughout these tests: 1 for double
             // lanes, 2 for mask lanes and 0 for whatever is handled as float.
             for (int type : {45, 46, 47, 48})
                 EXPECT_EQ(GetStreamValueKind(type), 1) << type;
             for (int type : {25, 31, 44})
                 EXPECT_EQ(GetStreamValueKind(type), 2) << type;
             for (int type : {5, 6, 28, 34, 39, 0, 2})
                 EXPECT_EQ(GetStreamValueKind(type), 0) << type;
         }},
        {"buffers 0, 2 and 3 of a glue image copy nothing, buffer 1 the whole glue",
         [] {
             for (int kind : kGlueKinds) {
                 const CAsmMem* image = GetGlueCode(kind);
                 // Stages 4 and -1 go beyond the buffers named in the title: an index out of range
                 // has to copy nothing as well. Each stage gets a fresh writer, so a stray copy is
                 // reported with the stage that caused it.
                 for (int stage : {0, 2, 3, 4, -1}) {
                     VectorWriter writer;
                     EXPECT_EQ(CopyGlueCodeStage(kind, writer, stage), 0) << kind << " stage " << stage;
                     EXPECT_TRUE(writer.bytes_.empty());
                 }
                 VectorWriter writer;
                 EXPECT_EQ(CopyGlueCodeStage(kind, writer, 1), image->GetStageSize(1));
                 EXPECT_EQ(0, std::memcmp(writer.bytes_.data(), image->GetStageCode(1), writer.bytes_.size()));
             }
         }},
        {"replacing a named template keeps the old image alive",
         [] {
             const CAsmMem* first = CompileCodeTemplate("GlueTest:replace", "mov eax,1;");
             // Read after the first compile, so images retired earlier do not matter and the
             // second compile must add exactly one.
             const std::size_t retired = GetCodeTemplateRegistry().GetRetiredCount();
             const CAsmMem* second = CompileCodeTemplate("GlueTest:replace", "mov eax,2;");
             EXPECT_NE(first, second);
             EXPECT_EQ(FindCodeTemplate("GlueTest:replace"), second);
             EXPECT_EQ(GetCodeTemplateRegistry().GetRetiredCount(), retired + 1);
             // Byte 2 is the low byte of the immediate in the encoding expected here. Reading 1
             // through the old pointer shows that the second compile neither freed nor overwrote
             // the first image.
             EXPECT_EQ(first->GetStageCode(1)[2], 1);  // mov eax,1 still readable
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// ---------------------------------------------------------------------------
// Native runs of the conversions.

constexpr std::int32_t kSource = 12544;
// The four slots lie 64 bytes apart on multiples of 16, which aligned SSE moves require. Four
// doubles take 32 bytes, so at least 32 bytes of fill follow each slot and a write past its end is
// noticed.
constexpr std::int32_t kAccumulator = 12608;
constexpr std::int32_t kTmp = 12672;
constexpr std::int32_t kOut = 12736;
constexpr std::size_t kMemorySize = 12800;
// A non-zero fill, so that code clearing bytes it should leave alone is caught by the before and
// after comparison.
constexpr std::uint8_t kFill = 0xA5;

// Raw bits instead of numbers, so that NaN patterns, negative zero and partial masks pass through
// the reference unchanged.
struct Lanes {
    std::uint64_t bits[4];  // float and mask lanes in the low 32 bits
};

float AsFloat(std::uint64_t bits) { return std::bit_cast<float>(static_cast<std::uint32_t>(bits)); }
double AsDouble(std::uint64_t bits) { return std::bit_cast<double>(bits); }
// The 32-bit pattern is widened with zeros, the same form ReadLane returns for a 32-bit lane, so
// the two can be compared as whole 64-bit values.
std::uint64_t FloatBits(float value) { return std::bit_cast<std::uint32_t>(value); }
std::uint64_t DoubleBits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Truth of a lane as the compare with 0.0 (unordered not-equal) sees it.
bool Truth(int kind, std::uint64_t bits) {
    // Written as a negated equality so that NaN counts as true, while both zeros count as false.
    // Masks take the float path: 0xFFFFFFFF is a NaN and true, but 0x80000000 is -0.0 and
    // therefore false although a bit is set.
    if (kind == 1)
        return !(AsDouble(bits) == 0.0);
    return !(AsFloat(bits) == 0.0f);
}

// The value of a lane of kind `from` converted to kind `to`.
std::uint64_t Convert(int from, int to, std::uint64_t bits) {
    // This has to come before the mask rules: a mask loaded as a mask keeps 0x00000001 as it is,
    // where the next rule would turn it into 0xFFFFFFFF.
    if (from == to)
        return bits;  // same kind: a plain move, masks included
    if (to == 2)
        return Truth(from, bits) ? 0xFFFFFFFFu : 0u;
    if (from == 2)
        return to == 1 ? DoubleBits(Truth(2, bits) ? 1.0 : 0.0) : FloatBits(Truth(2, bits) ? 1.0f : 0.0f);
    // Only float to double and double to float are left here. Narrowing rounds to float, so 1e300
    // becomes infinity and 4.9e-324 becomes zero.
    return to == 1 ? DoubleBits(static_cast<double>(AsFloat(bits))) : FloatBits(static_cast<float>(AsDouble(bits)));
}

// Both values are already in the accumulator's kind, as Convert runs first. The addition is then
// done in that precision, and masks are joined with a bitwise or.
std::uint64_t Combine(int kind, std::uint64_t accumulator, std::uint64_t value) {
    if (kind == 2)
        return accumulator | value;
    if (kind == 1)
        return DoubleBits(AsDouble(accumulator) + AsDouble(value));
    return FloatBits(AsFloat(accumulator) + AsFloat(value));
}

bool IsNan(int kind, std::uint64_t bits) {
    // Masks are excluded on purpose: 0xFFFFFFFF would be a NaN as a float, but as a mask it has to
    // match bit for bit.
    return kind == 1 ? std::isnan(AsDouble(bits)) : kind == 0 && std::isnan(AsFloat(bits));
}

int TypeOf(int kind) {
    return kind == 1 ? Type::StreamDouble : kind == 2 ? Type::StreamBoolean
                                                      : Type::Stream;
}

// Double lanes are 8 bytes apart and fill 32 bytes; float and mask lanes are 4 bytes apart and
// fill 16. ReadLane must use the same spacing.
void WriteLanes(DataMemory& data, std::int32_t offset, int kind, const Lanes& lanes) {
    for (int lane = 0; lane < 4; ++lane) {
        if (kind == 1)
            data.Set<std::uint64_t>(offset + 8 * lane, lanes.bits[lane]);
        else
            data.Set<std::uint32_t>(offset + 4 * lane, static_cast<std::uint32_t>(lanes.bits[lane]));
    }
}

std::uint64_t ReadLane(const DataMemory& data, std::int32_t offset, int kind, int lane) {
    return kind == 1 ? data.Get<std::uint64_t>(offset + 8 * lane) : data.Get<std::uint32_t>(offset + 4 * lane);
}

// Inputs at the edges of each conversion: NaN, infinities, both zeros, denormals and values that
// change when narrowed. Each set is run through every accumulator kind.
std::vector<Lanes> SourceSets(int kind) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // ~0ull is a NaN with all bits set. 1e300 is too large for a float, and 3e-40 is an ordinary
    // double that becomes a float denormal.
    if (kind == 1)
        return {
            {{DoubleBits(nan), DoubleBits(-0.0), DoubleBits(4.9e-324), DoubleBits(inf)}},
            {{DoubleBits(-inf), ~0ull, DoubleBits(1e300), DoubleBits(0.0)}},
            {{DoubleBits(1.0), DoubleBits(-2.5), DoubleBits(1.0000001), DoubleBits(3e-40)}},
        };
    // Masks other than all zeros or all ones are included because a same-kind load must keep their
    // bits, while a conversion reads only their truth: 0x00000001 is true and 0x80000000 false.
    if (kind == 2)
        return {
            {{0xFFFFFFFFu, 0u, 0x00000001u, 0x80000000u}},
            {{0x7FFFFFFFu, 0xFFFF0000u, 0u, 0xFFFFFFFFu}},
        };
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    return {
        {{FloatBits(fnan), FloatBits(-0.0f), FloatBits(1e-40f), FloatBits(finf)}},
        {{FloatBits(-finf), 0xFFFFFFFFu, FloatBits(1.0f), FloatBits(0.0f)}},
        {{0x00000001u, 0x80000000u, FloatBits(-3.25f), FloatBits(3.4e38f)}},
    };
}

Lanes AccumulatorSet(int kind) {
    if (kind == 1)
        return {{DoubleBits(1.5), DoubleBits(-2.25), DoubleBits(0.0), DoubleBits(1e30)}};
    // Alternating lanes let the or meet both a clear and a set accumulator: with the first source
    // set, lane 0 gives 0 | 0xFFFFFFFF and lane 1 gives 0xFFFFFFFF | 0.
    if (kind == 2)
        return {{0u, 0xFFFFFFFFu, 0u, 0xFFFFFFFFu}};
    return {{FloatBits(1.5f), FloatBits(-2.25f), FloatBits(0.0f), FloatBits(1e30f)}};
}

// prologue; [load accumulator;] load or sum of the source; store; epilogue.
ExecutableBuffer ConversionProgram(int source, int accumulator, bool sum) {
    const int accumulatorType = TypeOf(accumulator);
    ProgramBytes bytes;
    bytes.Glue(0);
    if (sum) {
        // The accumulator is loaded as its own type, so no conversion takes place and no tmp is
        // needed. It must be loaded before the sum, which adds to what is already in the
        // registers.
        bytes.Placed(BuildStreamLoadCode(accumulatorType, accumulatorType, kAccumulator, -1));
        bytes.Placed(BuildStreamSumCode(TypeOf(source), accumulatorType, kSource, kTmp));
    } else {
        bytes.Placed(BuildStreamLoadCode(TypeOf(source), accumulatorType, kSource, kTmp));
    }
    bytes.Placed(BuildStreamStoreCode(accumulatorType, kOut));
    bytes.Glue(1);
    return bytes.Seal();
}

// Bytes the program may change: the two prologue save slots, tmp and the output.
bool MayChange(std::size_t offset) {
    // Half-open ranges: with begin 12736 and size 32, byte 12767 is inside and 12768 is not.
    const auto in = [offset](std::size_t begin, std::size_t size) { return offset >= begin && offset < begin + size; };
    // tmp and the output get the full double width for every kind. The source and accumulator
    // slots are not listed, so a program writing back to its inputs fails.
    return in(DataMemoryOffset::kSavedXmm6, 32) || in(kTmp, 32) || in(kOut, 32);
}

TEST(StreamGlue, EveryLoadSumAndStoreKindMatchesTheReference) {
    for (bool sum : {false, true}) {
        for (int source = 0; source < 3; ++source) {
            for (int accumulator = 0; accumulator < 3; ++accumulator) {
                // Only names the combination in failure messages; the builders choose the code
                // from the types. A sum of double into mask shows as 20 + 3 * 1 + 2 = 25.
                const int kind = (sum ? 20 : 10) + 3 * source + accumulator;
                SCOPED_TRACE("kind " + std::to_string(kind));
                ExecutableBuffer code = ConversionProgram(source, accumulator, sum);
                for (const Lanes& lanes : SourceSets(source)) {
                    DataMemory data(kMemorySize, kFill);
                    WriteLanes(data, kSource, source, lanes);
                    const Lanes start = AccumulatorSet(accumulator);
                    WriteLanes(data, kAccumulator, accumulator, start);
                    // Taken after the inputs are written and before the call, so every later
                    // difference comes from the generated code.
                    const auto before = data.Snapshot();
                    TessarkCallGeneratedCode(code.Data(), 0, data.Data());

                    for (int lane = 0; lane < 4; ++lane) {
                        std::uint64_t expected = Convert(source, accumulator, lanes.bits[lane]);
                        if (sum)
                            expected = Combine(accumulator, start.bits[lane], expected);
                        const std::uint64_t actual = ReadLane(data, kOut, accumulator, lane);
                        // The sign and payload of a NaN may differ between the reference and the
                        // generated code, so only its being a NaN is required. Other lanes must
                        // match in every bit, which also tells -0.0 from 0.0.
                        if (IsNan(accumulator, expected)) {
                            EXPECT_TRUE(IsNan(accumulator, actual)) << "lane " << lane;
                        } else {
                            EXPECT_EQ(actual, expected) << "lane " << lane << " source " << std::hex << lanes.bits[lane];
                        }
                    }
                    const auto after = data.Snapshot();
                    for (std::size_t i = 0; i < after.size(); ++i) {
                        if (!MayChange(i)) {
                            // ASSERT stops at the first changed byte; otherwise one stray write
                            // could report a long run of failures.
                            ASSERT_EQ(after[i], before[i]) << "byte " << i << " changed";
                        }
                    }
                }
            }
        }
    }
}

TEST(StreamGlue, ConversionsLeaveTheX87StackEmpty) {
    // The float to double, double to float and mask to number conversions, each as load and as
    // sum.
    for (int kind : {11, 13, 16, 17, 21, 23, 26, 27}) {
        // Undoes the kind formula: 27 gives 7 / 3 = 2 and 7 % 3 = 1, a mask summed into double.
        const int source = (kind % 10) / 3;
        const int accumulator = (kind % 10) % 3;
        ExecutableBuffer code = ConversionProgram(source, accumulator, kind >= 20);
        DataMemory data(kMemorySize);
        // The x87 stack has eight registers, so code that left even one value behind per call
        // would have filled it well before the twentieth.
        for (int i = 0; i < 20; ++i)
            TessarkCallGeneratedCode(code.Data(), i, data.Data());
        unsigned char environment[28];
        __asm__ volatile("fnstenv %0"
                         : "=m"(environment));
        // fnstenv masks the x87 exceptions after storing the environment, so loading it again puts
        // the control word back for the code that follows.
        __asm__ volatile("fldenv %0"
                         :
                         : "m"(environment));
        // The tag word is at byte 8 of the 28-byte environment, two bits per register. 11 means
        // empty, so eight empty registers read 0xFFFF.
        EXPECT_EQ(environment[8] | (environment[9] << 8), 0xFFFF) << kind;
    }
}

// The 32-bit build: the same conversions, with its own prologue and epilogue,
// assembled for x86_32 and run by the 32-bit runner.
std::unique_ptr<CAsmMem> Placed32(int kind, std::int32_t io, std::int32_t tmp) {
    auto image = gluetest::AssembleOrFail(GetGlueCodeText(kind, CAsmMem::ArchitectureX86_32).GetString(),
                                          CAsmMem::ArchitectureX86_32);
    // The offsets are set on the freshly assembled image, before its bytes are added to a program.
    // Both are set whatever the kind, so callers pass a tmp even for plain moves and stores.
    image->SetVarOffset("io", io);
    image->SetVarOffset("tmp", tmp);
    return image;
}

TEST(StreamGlue, The32BitBuildGivesTheSameLanes) {
    if (!asmtest::AsmMachine::Run32Unavailable().empty())
        GTEST_SKIP() << asmtest::AsmMachine::Run32Unavailable();
    constexpr int x86 = CAsmMem::ArchitectureX86_32;
    // The data memory arrives in edx, the register the 32-bit runner passes it in, and the two
    // saves go 16 bytes apart into that memory.
    EXPECT_EQ(std::string(GetGlueCodeText(0, x86).GetString()),
              "push ebp;mov ebp,edx;movaps [ebp+4208],xmm6;movaps [ebp+4224],xmm7;");
    // Mirrors the prologue: both registers are read back while ebp still addresses the data
    // memory, and only then is the caller's ebp popped.
    EXPECT_EQ(std::string(GetGlueCodeText(1, x86).GetString()),
              "movaps xmm7,[ebp+4224];movaps xmm6,[ebp+4208];pop ebp;ret;");
    for (bool sum : {false, true}) {
        for (int source = 0; source < 3; ++source) {
            for (int accumulator = 0; accumulator < 3; ++accumulator) {
                const int kind = (sum ? 20 : 10) + 3 * source + accumulator;
                SCOPED_TRACE("kind " + std::to_string(kind));
                ProgramBytes bytes(x86);
                bytes.Glue(0);
                // The same-kind load for the accumulator: 10 + 3 * a + a, which gives 10, 14 or
                // 18.
                if (sum)
                    bytes.Placed(Placed32(10 + 4 * accumulator, kAccumulator, kTmp));
                bytes.Placed(Placed32(kind, kSource, kTmp));
                bytes.Placed(Placed32(30 + accumulator, kOut, kTmp));
                bytes.Glue(1);
                for (const Lanes& lanes : SourceSets(source)) {
                    DataMemory native(kMemorySize, kFill);
                    WriteLanes(native, kSource, source, lanes);
                    WriteLanes(native, kAccumulator, accumulator, AccumulatorSet(accumulator));
                    std::vector<std::uint8_t> input;
                    const auto put32 = [&input](std::uint32_t value) {
                        for (int b = 0; b < 4; ++b)
                            input.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
                    };
                    // Copied before the native run further down changes this memory, so both
                    // builds start from identical bytes.
                    const auto memory = native.Snapshot();
                    // The runner's input order is fixed: code size, code, data size, data, call
                    // count. The sizes and the count are 32-bit little-endian, and here the count
                    // is one call.
                    put32(static_cast<std::uint32_t>(bytes.Bytes().size()));
                    input.insert(input.end(), bytes.Bytes().begin(), bytes.Bytes().end());
                    put32(static_cast<std::uint32_t>(memory.size()));
                    input.insert(input.end(), memory.begin(), memory.end());
                    put32(1);
                    std::vector<std::uint8_t> output;
                    ASSERT_TRUE(asmtest::RunProgram(asmtest::Run32Launcher(), input, &output));
                    // The runner returns the whole data memory followed by the two bytes of the
                    // x87 tag word. The size must be right before the indexing below.
                    ASSERT_EQ(output.size(), memory.size() + 2);
                    EXPECT_EQ(output[memory.size()] | (output[memory.size() + 1] << 8), 0xFFFF) << "x87 stack";

                    ExecutableBuffer code = ConversionProgram(source, accumulator, sum);
                    TessarkCallGeneratedCode(code.Data(), 0, native.Data());
                    for (int lane = 0; lane < 4; ++lane) {
                        const std::size_t width = accumulator == 1 ? 8 : 4;
                        const std::size_t at = static_cast<std::size_t>(kOut) + width * static_cast<std::size_t>(lane);
                        // Compares raw bytes of the two builds, without the allowance for NaN
                        // lanes that the comparison with the C++ reference makes.
                        EXPECT_EQ(0, std::memcmp(output.data() + at, native.Data() + at, width)) << "lane " << lane;
                    }
                    for (std::size_t i = 0; i < memory.size(); ++i) {
                        if (!MayChange(i)) {
                            ASSERT_EQ(output[i], memory[i]) << "byte " << i << " changed";
                        }
                    }
                }
            }
        }
    }
}

// A program may write xmm6 and xmm7 (templates do); its prologue and epilogue
// give the caller its values back in both builds. The 64-bit thunk's own test
// covers the 64-bit build; here the 32-bit call, in the registers themselves.
TEST(StreamGlue, TheProgramGivesXmm6AndXmm7Back) {
#if defined(__i386__)
    // The program clears both registers between prologue and epilogue, so the caller's values can
    // only come back through the save slots.
    ExecutableBuffer code = ProgramBytes().Glue(0).Text("xorps xmm6,xmm6;xorps xmm7,xmm7;").Glue(1).Seal();
    DataMemory data(kMemorySize, 0);
    using Thunk = void (*)(const void*, std::intptr_t, void*);
    // The assembly below addresses these fields by number: thunk 0, entry 4, data 8, before 16,
    // after 48. The unused word fills bytes 12 to 15; moving or resizing a field means changing
    // those offsets too.
    struct Call {
        Thunk thunk;
        const void* entry;
        void* data;
        std::uint32_t unused;
        std::uint8_t before[32];
        std::uint8_t after[32];
    } call{&TessarkCallGeneratedCode, code.Data(), data.Data(), 0, {}, {}};
    // 32 different bytes, 0xA0 to 0xBF, so registers restored in swapped order are noticed as
    // well.
    for (int i = 0; i < 32; ++i)
        call.before[i] = static_cast<std::uint8_t>(0xA0 + i);
    // One statement loads the registers, makes the call and stores them, so the compiler cannot
    // use xmm6 or xmm7 in between. The struct's address is pushed first to survive the call. The
    // arguments follow from last to first, data, counter 7 and entry, and the caller drops their
    // 12 bytes. movdqu is used because the struct need not be 16-byte aligned.
    asm volatile(
        "movdqu 16(%0), %%xmm6\n\t"
        "movdqu 32(%0), %%xmm7\n\t"
        "push %0\n\t"
        "push 8(%0)\n\t"
        "push $7\n\t"
        "push 4(%0)\n\t"
        "call *(%0)\n\t"
        "add $12, %%esp\n\t"
        "pop %0\n\t"
        "movdqu %%xmm6, 48(%0)\n\t"
        "movdqu %%xmm7, 64(%0)\n\t"
        :
        : "r"(&call)
        : "eax", "ecx", "edx", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    EXPECT_EQ(0, std::memcmp(call.after, call.before, sizeof call.before));
#else
    GTEST_SKIP() << "the 64-bit build's registers are checked with its call thunk";
#endif
}

// ---------------------------------------------------------------------------
// Probe capture.

namespace Probe = DataMemoryOffset;

TEST(StreamGlue, ProbeCaptureKeepsHistoryMinimumAndMaximum) {
    ExecutableBuffer code = ProgramBytes().Glue(0).Glue(2).Glue(1).Seal();
    for (bool precise : {false, true}) {
        SCOPED_TRACE(precise ? "double" : "float");
        constexpr std::int32_t kValue = 64;
        // One history entry holds four lanes, of 8 bytes each when precise and 4 otherwise.
        const std::size_t entry = precise ? 32 : 16;
        // The 256 bytes from the first variable on keep the fill and serve as a guard zone behind
        // the probe record.
        DataMemory data(Probe::kFirstVariable + 256, kFill);
        std::memset(data.Data() + Probe::kProbeRecord, 0, Probe::kFirstVariable - Probe::kProbeRecord);
        data.Set<std::int32_t>(Probe::kProbeValueOffset, kValue);
        data.Set<std::int32_t>(Probe::kProbePrecision, precise ? 1 : 0);
        // The index names the newest entry, so -1 stands for no capture yet and the first call has
        // to write entry 0.
        data.Set<std::int32_t>(Probe::kProbeWriteIndex, -1);
        const auto tail = std::vector<std::uint8_t>(data.Data() + Probe::kFirstVariable,
                                                    data.Data() + Probe::kFirstVariable + 256);

        // Rises slowly while swinging by lane, so lanes and neighbouring samples differ: sample 9
        // in lane 2 gives (2 - 3) * 3 + 4.5 = 1.5. Results are small multiples of one half, which
        // a float holds exactly.
        const auto value = [](int sample, int lane) { return (sample % 7 - 3) * (lane + 1) + 0.5 * sample; };
        double minimum[4], maximum[4];
        for (int sample = 0; sample < 300; ++sample) {
            for (int lane = 0; lane < 4; ++lane) {
                const double v = value(sample, lane);
                if (precise)
                    data.Set<double>(kValue + 8 * lane, v);
                else
                    data.Set<float>(kValue + 4 * lane, static_cast<float>(v));
                // The reference starts from the first sample instead of zero, matching what the
                // first capture is checked for below.
                minimum[lane] = sample == 0 ? v : std::min(minimum[lane], v);
                maximum[lane] = sample == 0 ? v : std::max(maximum[lane], v);
            }
            TessarkCallGeneratedCode(code.Data(), sample, data.Data());
            if (sample == 0) {
                EXPECT_EQ(data.Get<std::int32_t>(Probe::kProbeWriteIndex), 0);
                for (int lane = 0; lane < 4; ++lane) {
                    const double first = precise ? data.Get<double>(Probe::kProbeMinimum + 8 * lane)
                                                 : data.Get<float>(Probe::kProbeMinimum + 4 * lane);
                    EXPECT_EQ(first, precise ? value(0, lane) : static_cast<float>(value(0, lane)));
                }
            }
        }
        // 300 captures from -1: the newest is entry 299 & 255 = 43, the oldest 44.
        const int newest = data.Get<std::int32_t>(Probe::kProbeWriteIndex);
        ASSERT_EQ(newest, 299 % 256);
        for (int age = 0; age < 256; ++age) {
            // Adding 256 keeps the index from going negative: with newest 43, age 43 gives entry 0
            // and age 44 gives 255, which holds sample 255 from before the wrap.
            const int index = (newest - age + 256) % 256;
            const int sample = 299 - age;
            for (int lane = 0; lane < 4; ++lane) {
                const std::size_t at = Probe::kProbeHistory + entry * index;
                const double stored = precise ? data.Get<double>(at + 8 * lane) : data.Get<float>(at + 4 * lane);
                const double wanted = precise ? value(sample, lane) : static_cast<float>(value(sample, lane));
                ASSERT_EQ(stored, wanted) << "entry " << index << " lane " << lane;
            }
        }
        for (int lane = 0; lane < 4; ++lane) {
            // The extremes must cover all 300 samples, not just the 256 still stored. The minimum
            // of every lane is at sample 0, -3 in lane 0 and -12 in lane 3, and the history has
            // overwritten that sample.
            const double low = precise ? data.Get<double>(Probe::kProbeMinimum + 8 * lane)
                                       : data.Get<float>(Probe::kProbeMinimum + 4 * lane);
            const double high = precise ? data.Get<double>(Probe::kProbeMaximum + 8 * lane)
                                        : data.Get<float>(Probe::kProbeMaximum + 4 * lane);
            EXPECT_EQ(low, precise ? minimum[lane] : static_cast<float>(minimum[lane])) << lane;
            EXPECT_EQ(high, precise ? maximum[lane] : static_cast<float>(maximum[lane])) << lane;
        }
        EXPECT_EQ(0, std::memcmp(data.Data() + Probe::kFirstVariable, tail.data(), tail.size()))
            << "a byte at or beyond the first variable changed";
    }
}

// ---------------------------------------------------------------------------
// The code writer over an executable buffer.

TEST(StreamGlue, TheWriterStopsAtCapacityAndReportsIt) {
    ExecutableBuffer buffer(4096);
    ExecutableStreamCodeWriter writer(buffer);
    // Sized from the buffer's real capacity, so exactly five bytes stay free.
    std::vector<std::uint8_t> filler(buffer.Capacity() - 5, 0x90);
    ASSERT_TRUE(writer.Append(filler.data(), filler.size()));
    EXPECT_FALSE(writer.HasOverflowed());
    // A double load (two movapd) is longer than the 5 bytes left.
    EXPECT_FALSE(writer.AppendStreamLoad(Type::StreamDouble, Type::StreamDouble, 12528, -1, 1));
    EXPECT_TRUE(writer.HasOverflowed());
    // A refused append must leave the position where it was, so the code written before it is
    // still intact and correctly measured.
    EXPECT_EQ(writer.GetPosition(), filler.size());
    // The free bytes must still be zero: a load that does not fit may not leave its first part
    // behind.
    for (std::size_t i = filler.size(); i < buffer.Capacity(); ++i)
        EXPECT_EQ(buffer.Data()[i], 0) << i;
    // On a full writer the stage copy reports 0 bytes, the same count an empty stage gives, so
    // callers have to ask HasOverflowed to tell the two apart.
    EXPECT_EQ(CopyGlueCodeStage(1, writer, 1), 0);
}

}  // namespace
