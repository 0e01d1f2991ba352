/*
 * Checks the CVar classes for their printed text, byte sizes, memory contents, cloning and loading
 * from old records. The placement tests give a variable a data offset, write it into a DataMemory
 * block lane by lane, and read the bytes back with At. PlaceInMemory also stores the address that
 * UpdateFromConnector later writes through, so the order of these two calls matters. The array
 * warning test works on a flag in the shared preferences and resets it before it builds an array.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "asm/image/ImageTestSupport.h"
#include "base/Preferences.h"
#include "asm/image/VarArray.h"
#include "asm/image/VarMemRef.h"
#include "asm/image/VarScalar.h"
#include "platform/win/Diagnostics.h"

using namespace image_test;

namespace {

// 16-byte aligned, zeroed data memory as a sound process has.
struct DataMemory {
    // Takes a size in bytes that should be a multiple of 16, as aligned_alloc expects; the default
    // of 4096 is 256 such blocks. Zeroing the block lets a test prove that a variable wrote
    // nothing past its end, because untouched bytes still read as 0.
    explicit DataMemory(std::size_t bytes = 4096)
        : size(bytes), data(static_cast<std::uint8_t*>(std::aligned_alloc(16, bytes))) {
        std::memset(data, 0, size);
    }
    ~DataMemory() { std::free(data); }
    // The offset counts bytes, not elements of T. Copying through memcpy lets one block be read as
    // float, int32 or uint32 without breaking the aliasing rules.
    template <typename T>
    T At(std::size_t offset) const {
        T value;
        std::memcpy(&value, data + offset, sizeof value);
        return value;
    }
    std::size_t size;
    std::uint8_t* data;
};

// Passes the start of the block, not the variable's own address: the variable adds its data offset
// itself. The component is null, so an array bound to an input finds nothing to pull.
void PlaceAllLanes(CVar& var, DataMemory& memory) {
    for (int lane = 0; lane < 4; ++lane)
        var.PlaceInMemory(nullptr, memory.data, lane);
}

// The second text line lists the relocations as stage, dot, offset. AddRelocation takes the offset
// first and the stage last, so (12, 0, 1) prints as "1.12,".
TEST(CodeVariables, ScalarLanesAndText) {
    CVarFloat x(CString("x"), 1.f, 2.f, 3.f, 4.f);
    // With offset 16 the four floats fill bytes 16 to 31. The float at 32 is the first one outside
    // the variable and has to stay 0.
    x.SetDataOffset(16);
    x.AddRelocation(12, 0, 1);
    x.AddRelocation(40, 0, 2);
    DataMemory memory;
    PlaceAllLanes(x, memory);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(memory.At<float>(16 + 4 * lane), static_cast<float>(lane + 1));
    EXPECT_EQ(memory.At<float>(32), 0.f);
    EXPECT_EQ(x.GetMemory(), memory.data + 16);
    EXPECT_STREQ(x.GetText().GetString(), "x={1.000000,2.000000,3.000000,4.000000}\r\n  1.12,2.40,\r\n");
    // Only the variable's pointer is dropped here. The block still belongs to DataMemory, whose
    // destructor frees it.
    x.ClearMemory();
    EXPECT_EQ(x.GetMemory(), nullptr);
}

TEST(CodeVariables, TextOfEveryClass) {
    struct Case {
        std::unique_ptr<CVar> var;
        const char* text;
    };
    // The text depends on the init kind. An array of values prints its four lane values once,
    // whatever the element count: f has 2 elements and 8 floats in memory but still shows four
    // numbers.
    auto floatValues = std::make_unique<CVarFloatArray>(CString("f"), 2);
    floatValues->SetInitKind(ArrayInitValues);
    floatValues->SetLaneValues({1.f, 2.f, 3.f, 4.f});
    auto doubleRandom = std::make_unique<CVarDoubleArray>(CString("d"), 5);
    doubleRandom->SetInitKind(ArrayInitRandom);
    doubleRandom->SetRange(-1.0, 0.5);
    auto intValues = std::make_unique<CVarIntArray>(CString("i"), 3);
    intValues->SetInitKind(ArrayInitValues);
    intValues->SetLaneValues({1, -2, 3, 4});
    // No range is set here, so the expected text pins the default, which spans the whole int32
    // range.
    auto intRandom = std::make_unique<CVarIntArray>(CString("r"), 3);
    intRandom->SetInitKind(ArrayInitRandom);
    auto fromInput = std::make_unique<CVarFloatArray>(CString("g"), 7);
    fromInput->SetInitKind(ArrayInitFromInput);
    // Kind 9 is none of the named kinds used here. Like an array filled from input, it prints just
    // the name and count, without even a line end.
    auto odd = std::make_unique<CVarFloatArray>(CString("h"), 7);
    odd->SetInitKind(9);

    // A plain array is initialised element by element, so the unique_ptr members can be moved in.
    // An initializer list for a vector would have to copy them, which does not compile.
    Case cases[] = {
        {std::make_unique<CVarInt>(CString("n"), 1, -2, 3, 2147483647), "n={1,-2,3,2147483647}\r\n"},
        {std::make_unique<CVarDouble>(CString("z"), 0.5, 0.0, -1.0, 2.0), "z={0.500000,0.000000,-1.000000,2.000000}\r\n"},
        {std::make_unique<CVarFloatArray>(CString("a"), 4), "a[4]=Zero\r\n"},
        {std::move(floatValues), "f[2]={1.000000,2.000000,3.000000,4.000000}\r\n"},
        {std::move(doubleRandom), "d[5]=rand(-1.000000,0.500000)\r\n"},
        {std::move(intValues), "i[3]={1,-2,3,4}\r\n"},
        {std::move(intRandom), "r[3]=rand(-2147483648,2147483647)\r\n"},
        {std::move(fromInput), "g[7]"},
        {std::move(odd), "h[7]"},
        {std::make_unique<CVarMemRef>(CString("m")), "m\r\n"},
        {std::make_unique<CVarMemArrayRef>(CString("ma")), "ma\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.var->GetText().GetString(), c.text);
}

// Scalars take four lanes of one element, so 4 * 4 = 16 bytes for float and int and 4 * 8 = 32 for
// double. Arrays multiply that by the count: 3 doubles need 3 * 32 = 96 bytes, and a count of 0
// needs none. The two reference classes have fixed sizes of 48 and 64 bytes.
TEST(CodeVariables, ByteSizes) {
    struct Case {
        std::unique_ptr<CVar> var;
        std::int32_t element;
        std::int32_t bytes;
    };
    Case cases[] = {
        {std::make_unique<CVarFloat>(CString("a"), 0.f, 0.f, 0.f, 0.f), 4, 16},
        {std::make_unique<CVarInt>(CString("b"), 0, 0, 0, 0), 4, 16},
        {std::make_unique<CVarDouble>(CString("c"), 0., 0., 0., 0.), 8, 32},
        {std::make_unique<CVarFloatArray>(CString("d"), 3), 4, 48},
        {std::make_unique<CVarDoubleArray>(CString("e"), 3), 8, 96},
        {std::make_unique<CVarIntArray>(CString("f"), 0), 4, 0},
        {std::make_unique<CVarMemRef>(CString("g")), 8, 48},
        {std::make_unique<CVarMemArrayRef>(CString("h")), 8, 64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.var->GetElementSize(), c.element) << c.var->GetName().GetString();
        EXPECT_EQ(c.var->GetByteSize(), c.bytes) << c.var->GetName().GetString();
    }
}

// The size is count * 4 lanes * element size and must fit a signed 32-bit integer. For floats
// 134217727 * 16 = 2147483632 still fits, while one element more gives 2147483648, one above the
// limit, and yields -1. A negative count yields -1 as well, but 0 is a valid size.
TEST(CodeVariables, ArrayByteSizeIsBoundedIn64Bits) {
    struct Case {
        std::int64_t count;
        std::int32_t element;
        std::int64_t bytes;
    };
    const Case cases[] = {
        {134217727, 4, 2147483632},
        {134217728, 4, -1},
        {67108863, 8, 2147483616},
        {67108864, 8, -1},
        {2147483647, 4, -1},
        {-1, 4, -1},
        {0, 8, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArrayByteSize(c.count, c.element), c.bytes) << c.count;
    // The constructors turn a rejected size into an exception, so no array object exists with a
    // count whose byte size cannot be represented.
    EXPECT_THROW(CVarFloatArray(CString("a"), 2147483647), std::length_error);
    EXPECT_THROW(CVarDoubleArray(CString("a"), 67108864), std::length_error);
    EXPECT_THROW(CVarIntArray(CString("a"), -3), std::length_error);
}

// All four lanes of one element lie side by side before the next element starts, so lane l of
// element e is at byte 16 * e + 4 * l. Lane 3 of element 2 is therefore at 44, and 48 is the first
// byte past the array.
TEST(CodeVariables, ArrayValuesAreElementMajor) {
    CVarFloatArray array(CString("a"), 3);
    array.SetInitKind(ArrayInitValues);
    array.SetLaneValues({5.f, 6.f, 7.f, 8.f});
    EXPECT_EQ(array.GetByteSize(), 48);
    DataMemory memory;
    PlaceAllLanes(array, memory);
    for (int element = 0; element < 3; ++element) {
        EXPECT_EQ(memory.At<float>(16 * element), 5.f);
        EXPECT_EQ(memory.At<float>(16 * element + 12), 8.f);
    }
    EXPECT_EQ(memory.At<float>(48), 0.f);
}

TEST(CodeVariables, RandomFillStaysInRange) {
    CVarIntArray ints(CString("i"), 64);
    ints.SetInitKind(ArrayInitRandom);
    ints.SetRange(10, 12);
    CVarFloatArray floats(CString("f"), 64);
    floats.SetInitKind(ArrayInitRandom);
    floats.SetRange(-2.f, 3.f);
    // The integer array fills 64 * 16 = 1024 bytes from offset 0, so the floats start directly
    // behind it and end at 2048, inside the 4096-byte block.
    floats.SetDataOffset(1024);
    DataMemory memory;
    PlaceAllLanes(ints, memory);
    PlaceAllLanes(floats, memory);
    // Both ends of the range are inclusive. With 256 draws over only three values, a missing 12
    // would show that the high end is left out of the range.
    bool seen[3] = {};
    for (int i = 0; i < 64 * 4; ++i) {
        const std::int32_t value = memory.At<std::int32_t>(4 * i);
        // These have to be ASSERT checks, since they leave the test before a value outside 10 to
        // 12 could index past the seen array.
        ASSERT_GE(value, 10);
        ASSERT_LE(value, 12);
        seen[value - 10] = true;
        const float f = memory.At<float>(1024 + 4 * i);
        ASSERT_GE(f, -2.f);
        ASSERT_LE(f, 3.f);
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

// The cases are chosen for a span of high - low + 1. For the full int32 range that is 2^32, which
// wraps to 0 in 32 bits, and for {5, 4} it is 0 outright, so either could end in a division by
// zero. A reversed range is expected to give the low value in every lane.
TEST(CodeVariables, IntegerRandomRangesWithoutDivisionFaults) {
    struct Case {
        std::int32_t low;
        std::int32_t high;
    };
    const Case cases[] = {
        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
        {5, 4},
        {7, 7},
        {-2147483648, -2147483640},
    };
    for (const auto& c : cases) {
        CVarIntArray array(CString("i"), 16);
        array.SetInitKind(ArrayInitRandom);
        array.SetRange(c.low, c.high);
        DataMemory memory;
        PlaceAllLanes(array, memory);
        // 16 elements of four lanes make 64 integers.
        for (int i = 0; i < 64; ++i) {
            const std::int32_t value = memory.At<std::int32_t>(4 * i);
            if (c.high < c.low) {
                EXPECT_EQ(value, c.low);
            } else {
                EXPECT_GE(value, c.low);
                EXPECT_LE(value, c.high);
            }
        }
    }
}

TEST(CodeVariables, UnboundArraysAndMemRefsWriteZeros) {
    DataMemory memory;
    // A non-zero pattern tells zeros that were written from bytes that were left alone, which the
    // zeroed block could not do.
    std::memset(memory.data, 0x5A, memory.size);
    CVarFloatArray array(CString("a"), 4);
    array.SetInitKind(ArrayInitFromInput);
    array.PlaceInMemory(nullptr, memory.data, 0);
    EXPECT_EQ(memory.At<std::uint32_t>(0), 0x5A5A5A5Au);  // no component: nothing pulled
    // Nothing was written above, but PlaceInMemory has kept the address. The update uses it and,
    // having no input to read, clears all 4 * 4 floats.
    array.UpdateFromConnector(1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(memory.At<float>(4 * i), 0.f);

    CVarMemRef ref(CString("m"));
    ref.SetDataOffset(256);
    ref.PlaceInMemory(nullptr, memory.data, 0);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(memory.data[256 + i], 0) << i;
    // The byte after the 48 of the reference keeps the pattern, so the clearing stops at the
    // variable's own size.
    EXPECT_EQ(memory.data[256 + 48], 0x5A);

    CVarMemArrayRef arrayRef(CString("ma"));
    arrayRef.SetDataOffset(512);
    arrayRef.PlaceInMemory(nullptr, memory.data, 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(memory.data[512 + i], 0) << i;
    EXPECT_EQ(arrayRef.GetChannelTable(), nullptr);
}

// Neither variable has been through PlaceInMemory, so there is no address to write to and the
// update has to return without touching memory.
TEST(CodeVariables, UpdateWithoutAddressDoesNothing) {
    CVarMemRef ref(CString("m"));
    ref.UpdateFromConnector(3);
    CVarFloatArray array(CString("a"), 2);
    array.UpdateFromConnector(3);
    EXPECT_EQ(ref.GetMemory(), nullptr);
}

// The clone is taken after the first relocation, then each side adds one of its own. Both must end
// with two entries that differ at index 1, which a shared list would not give.
TEST(CodeVariables, ClonesOwnTheirReferences) {
    CVarFloat source(CString("x"), 1.f, 2.f, 3.f, 4.f);
    source.AddRelocation(4, 0, 1);
    source.SetDataOffset(48);
    std::unique_ptr<CVar> clone = source.Clone();
    source.AddRelocation(8, 16, 2);
    clone->AddRelocation(12, 0, 3);
    ASSERT_EQ(source.GetRelocationCount(), 2);
    ASSERT_EQ(clone->GetRelocationCount(), 2);
    EXPECT_EQ(clone->GetRelocation(1)->offset, 12);
    EXPECT_EQ(source.GetRelocation(1)->offset, 8);
    EXPECT_EQ(clone->GetDataOffset(), 48);
    EXPECT_EQ(dynamic_cast<CVarFloat&>(*clone).GetLanes(), source.GetLanes());
    // An index below zero or equal to the count returns null, so a caller can test the pointer
    // without checking the range first.
    EXPECT_EQ(clone->GetRelocation(-1), nullptr);
    EXPECT_EQ(clone->GetRelocation(2), nullptr);

    CVarMemRef ref(CString("m"));
    ref.SetInputIndex(3);
    auto refClone = ref.Clone();
    EXPECT_EQ(dynamic_cast<CVarMemRef&>(*refClone).GetInputIndex(), 3);
    // The cast proves that Clone keeps the derived class. The temporary clone lives until the end
    // of the full expression, so the raw pointer is valid while it is compared.
    EXPECT_EQ(dynamic_cast<CVarMemArrayRef*>(CVarMemArrayRef(CString("ma")).Clone().get()) != nullptr, true);
}

// One record of a variable stored at an old version, read through the image
// loader's path: tag byte, then the class's fields.
std::unique_ptr<CVar> LoadRecord(std::unique_ptr<CVar> var, const Bytes& record, std::int16_t version) {
    // CMemFile wants a writable buffer and does not copy it, so the const record is duplicated and
    // the copy has to outlive the archive. The file is declared before the archive for the same
    // reason, as the archive is destroyed first.
    Bytes copy = record;
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    CArchive archive(&file, CArchive::load);
    var->LoadBin(archive, version);
    return var;
}

TEST(CodeVariables, OldRecords) {
    // name "x", one float 2.5, offset 32, one reference {offset 7, stage 1, addend byte 3}
    const Bytes floatAt141 = {1, 'x', 0, 0, 0x20, 0x40, 32, 0, 0, 0, 1, 0, 7, 0, 0, 0, 1, 3, 0, 0, 0};
    // The record holds a length byte and the name, then 00 00 20 40, which is 2.5 as a
    // little-endian float. The single stored value must end up in all four lanes.
    auto x = LoadRecord(std::make_unique<CVarFloat>(CString(), 0.f, 0.f, 0.f, 0.f), floatAt141, 141);
    auto& xf = dynamic_cast<CVarFloat&>(*x);
    EXPECT_EQ(xf.GetName(), "x");
    for (float lane : xf.GetLanes())
        EXPECT_EQ(lane, 2.5f);
    EXPECT_EQ(xf.GetDataOffset(), 32);
    ASSERT_EQ(xf.GetRelocationCount(), 1);
    // The extra parentheses are for the preprocessor, which would otherwise split the macro
    // arguments at the commas inside the braces.
    EXPECT_EQ(*xf.GetRelocation(0), (VarReference{7, 1, 3}));

    // a reference stored at version 100: offset int32, stage, addend / 4
    const Bytes floatAt100 = {1, 'y', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 9, 0, 0, 0, 2, 3};
    auto y = LoadRecord(std::make_unique<CVarFloat>(CString(), 0.f, 0.f, 0.f, 0.f), floatAt100, 100);
    // The stored addend byte 3 counts units of four bytes, so it loads as 3 * 4 = 12. At version
    // 141 the addend is read unscaled.
    EXPECT_EQ(*y->GetRelocation(0), (VarReference{9, 2, 12}));

    // version 36: offset uint16, no init kind after a float array's references
    const Bytes arrayAt36 = {1, 'a', 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 3, 1};
    // FF FF is the largest 16-bit offset and must load as 65535, not -1. As the record ends after
    // the references, the init kind has to fall back to zero.
    auto a = LoadRecord(std::make_unique<CVarFloatArray>(CString(), 0), arrayAt36, 36);
    auto& af = dynamic_cast<CVarFloatArray&>(*a);
    EXPECT_EQ(af.GetCount(), 5);
    EXPECT_EQ(af.GetInitKind(), ArrayInitZero);
    EXPECT_EQ(*af.GetRelocation(0), (VarReference{65535, 3, 4}));

    // version 137: a float array from input has no input index
    const Bytes arrayAt137 = {1, 'b', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    auto b = LoadRecord(std::make_unique<CVarFloatArray>(CString(), 0), arrayAt137, 137);
    // The last byte, 3, is the init kind. With no index in the record, -1 marks the array as
    // having no input.
    EXPECT_EQ(dynamic_cast<CVarFloatArray&>(*b).GetInputIndex(), -1);
    EXPECT_EQ(dynamic_cast<CVarFloatArray&>(*b).GetInitKind(), ArrayInitFromInput);
}

}  // namespace

namespace {

TEST(CodeVariables, LargeArrayWarningIsShownOnceAndNeverBlocks) {
    // The flag lives in the shared preferences, so a large array built by an earlier test could
    // have set it. It has to be cleared before the first large array is constructed.
    GetPreferences().m_largeArrayWarningShown = false;
    DiagnosticsCapture capture;
    // 6000000 elements is the largest count that stays silent; 6000001 is the first to warn. The
    // clone and the second array are both above the limit but must not add another record.
    CVarFloatArray small(CString("s"), 6000000);
    EXPECT_TRUE(capture.Records().empty());
    CVarIntArray first(CString("a"), 6000001);
    auto clone = first.Clone();
    CVarDoubleArray second(CString("b"), 7000000);
    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, DiagnosticsRecord::Kind::MessageBox);
    // A type of MB_OK means the box asks no question, so the answer cannot change whether the
    // array gets built.
    EXPECT_EQ(records[0].flags & MB_TYPEMASK, MB_OK);
    EXPECT_FALSE(records[0].text.empty());
    EXPECT_TRUE(GetPreferences().m_largeArrayWarningShown);
    EXPECT_EQ(first.GetCount(), 6000001);
}

}  // namespace
