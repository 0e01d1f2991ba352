/*
 * Saves code images to bytes and loads them back, checking the result against stored fixtures and
 * against images built in memory. Good input has to survive the round trip byte for byte, older
 * layouts have to load into the present form, and damaged input has to leave an empty image.
 * Loading also patches wave table addresses into the code, so the expected values are computed
 * from the addresses of the running process. The wave table switch is shared by the whole process,
 * and the fixture class sets and clears it around its tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "asm/image/ImageTestSupport.h"
#include "asm/image/VarArray.h"
#include "asm/image/VarMemRef.h"
#include "asm/image/VarScalar.h"
#include "asm/wavetables/WaveTables.h"
#include "base/RunMode.h"

using namespace image_test;

namespace {

class StoredImage : public ::testing::Test {
protected:
    // Loads that patch band-limited tables build them here, without files.
    void SetUp() override { NoWaveTableFiles = true; }
    // Cleared again so that tests outside this fixture do not inherit the setting.
    void TearDown() override { NoWaveTableFiles = false; }
};

// Reads a stored image whole, in binary mode so that no byte is translated. The root comes from
// the environment, or is the working directory when that is unset. A missing file is reported and
// gives empty bytes, so a caller that indexes the result should check it first.
Bytes Fixture(const std::string& name) {
    const char* root = std::getenv("TESSARK_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/tests/data/asm_image/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value that a 32-bit field must hold after patching: address plus addend, cut to the low 32
// bits. A negative addend wraps when converted to unsigned, so adding -4 still subtracts 4.
std::uint32_t Low32(const char* table, std::int32_t addend) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(GetWaveTableAddress(CString(table))) +
                                      static_cast<std::uintptr_t>(addend));
}

TEST_F(StoredImage, EmptyImageIs25Bytes) {
    CAsmMem image;
    const Bytes bytes = SaveImage(image);
    // The fixture was saved by the 64-bit build; a new image names the build's own architecture.
    Bytes expected = Fixture("v156_empty.bin");
    ASSERT_FALSE(expected.empty());
    expected[0] = static_cast<std::uint8_t>(CAsmMem::kBuildArchitecture);
    EXPECT_EQ(bytes, expected);
    ASSERT_EQ(bytes.size(), 25u);
    CAsmMem loaded;
    // Loading must replace what the image held and not add to it, so this input has to be gone
    // afterwards.
    loaded.AddInput(CString("stale"), 5);
    LoadImage(loaded, bytes, 156);
    EXPECT_TRUE(loaded.GetInputs().empty());
    EXPECT_EQ(SaveImage(loaded), bytes);
}

// Builds an image with scalars and arrays of three element types, memory references, pins, and
// references and relocations spread over the four stages. The stage is selected before the code
// that goes into it, and stage 1 is the one left selected.
std::unique_ptr<CAsmMem> ImageWithEverything() {
    auto image = std::make_unique<CAsmMem>();
    image->AddInput(CString("in"), 39);
    image->AddInput(CString("mem"), 35);
    image->AddOutput(CString("out"), 45);
    image->AddVar(std::make_unique<CVarFloat>(CString("f"), 1.f, -2.f, 3.5f, 4.f));
    image->AddVar(std::make_unique<CVarInt>(CString("i"), 1, 2, -3, 2147483647));
    // 1e300 does not fit a float, so it would show a double stored too narrow. -0.0 equals 0.0 as
    // a value, and its lost sign would show in the bytes.
    image->AddVar(std::make_unique<CVarDouble>(CString("d"), 0.25, 1e300, -0.0, 3.0));
    struct ArraySpec {
        std::uint8_t kind;
    };
    // Runs through the init kinds 0 to 4, giving names such as fa0 to fa4. The float arrays also
    // differ in length, 3 to 7, so a mixed-up count would show.
    for (std::uint8_t kind = 0; kind < 5; ++kind) {
        auto fa = std::make_unique<CVarFloatArray>(CString("fa") + CString(static_cast<char>('0' + kind)), 3 + kind);
        fa->SetInitKind(kind);
        fa->SetLaneValues({1.f, 2.f, 3.f, 4.f});
        fa->SetRange(-1.f, 1.f);
        // One float array, fa3, is tied to input 1, which is "mem"; the others carry -1. The round
        // trip test looks up exactly this index.
        fa->SetInputIndex(kind == 3 ? 1 : -1);
        image->AddVar(std::move(fa));
        auto da = std::make_unique<CVarDoubleArray>(CString("da") + CString(static_cast<char>('0' + kind)), 2);
        da->SetInitKind(kind);
        da->SetLaneValues({1.5, 2.5, 3.5, 4.5});
        da->SetRange(-3.0, 3.0);
        image->AddVar(std::move(da));
        auto ia = std::make_unique<CVarIntArray>(CString("ia") + CString(static_cast<char>('0' + kind)), 1);
        ia->SetInitKind(kind);
        ia->SetLaneValues({-1, -2, -3, -4});
        ia->SetRange(-7, 7);
        ia->SetInputIndex(0);
        image->AddVar(std::move(ia));
    }
    auto memRef = std::make_unique<CVarMemRef>(CString("mem"));
    memRef->SetInputIndex(1);
    image->AddVar(std::move(memRef));
    image->AddVar(std::make_unique<CVarMemArrayRef>(CString("mems")));
    image->SetStage(0);
    image->EmitSymbolRef(CString("f"), 0);
    image->SetStage(2);
    image->EmitSymbolRef(CString("d"), 8);
    image->AddRelocation32(CString("sine"), 4);
    image->SetStage(3);
    image->AddRelocation64(CString("p_buffer"), -8);
    image->EmitSymbolRef(CString("mem"), 16);
    image->SetStage(1);
    // This name has no variable in the image. The reference is there so that saving and loading
    // meet an unresolved name too.
    image->EmitSymbolRef(CString("undeclared"), 4);
    // Placed last, after the reference to f was emitted in stage 0, so the saved image contains a
    // variable that already has its offset.
    image->SetVarOffset(CString("f"), 12528);
    return image;
}

TEST_F(StoredImage, RoundTripGivesIdenticalBytes) {
    auto image = ImageWithEverything();
    const Bytes first = SaveImage(*image);
    CAsmMem loaded;
    LoadImage(loaded, first, 156);
    EXPECT_EQ(SaveImage(loaded), first);
    // Equal bytes alone would not show something that saving leaves out, since it would be missing
    // both times. The count and the dump are therefore compared with the original image.
    EXPECT_EQ(loaded.GetVarCount(), image->GetVarCount());
    EXPECT_EQ(loaded.DumpText(), image->DumpText());
    auto* fa3 = dynamic_cast<CVarFloatArray*>(loaded.FindVar(CString("fa3")));
    ASSERT_NE(fa3, nullptr);
    EXPECT_EQ(fa3->GetInputIndex(), 1);
}

// A patched field holds an address of this process: stored, it holds only the
// addend, so that the same image stores as the same bytes in every process;
// loading patches the wave tables' addresses back.
TEST_F(StoredImage, RelocatedFieldsAreStoredWithoutTheirAddress) {
    struct Case {
        const char* name;
        bool is64;
        std::int32_t addend;
        bool patchedByLoad;
    };
    const Case cases[] = {
        {"sine", true, 16, true},
        {"sine", false, -4, true},
        {"sawtooth", true, 0, true},
        {"p_counter", true, -8, false},
        {"p_counter", false, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.is64 ? " 64" : " 32"));
        CAsmMem image;
        // The leading byte moves the field to offset 1, so a mix-up between the start of the stage
        // and the start of the field would show.
        image.EmitByte(0x48);
        if (c.is64)
            image.AddRelocation64(CString(c.name), c.addend);
        else
            image.AddRelocation32(CString(c.name), c.addend);
        // Any address of this process will do here. It fills the field before saving, so the test
        // can see that storing takes the address out again.
        image.SetExternalAddress(CString(c.name), &image);
        const Bytes stored = SaveImage(image);
        // The architecture, two empty pin lists, no variables, an empty stage
        // 0, the size of stage 1, then its bytes: 0x48 and the field.
        constexpr std::size_t kField = 1 + 1 + 1 + 2 + 4 + 4 + 1;
        // kField comes to 14, so the field is bytes 14 to 21 when it has 64 bits and 14 to 17 when
        // it has 32.
        const std::size_t width = c.is64 ? 8 : 4;
        ASSERT_GE(stored.size(), kField + width);
        // Starts at zero because a 32-bit field fills just the low four bytes; the upper half must
        // not hold leftovers when compared.
        std::uint64_t field = 0;
        std::memcpy(&field, stored.data() + kField, width);
        const std::uint64_t mask = c.is64 ? ~std::uint64_t{0} : 0xFFFFFFFFu;
        // Widened with its sign first: -8 becomes FFFFFFFFFFFFFFF8. For a 32-bit field the mask
        // then cuts -4 to FFFFFFFC.
        const auto addend = static_cast<std::uint64_t>(static_cast<std::int64_t>(c.addend));
        EXPECT_EQ(field, addend & mask);

        CAsmMem loaded;
        LoadImage(loaded, stored, CAsmMem::kFormatVersion);
        // The loaded image may hold patched addresses by now, and saving it must take them out
        // again to reach the same bytes.
        EXPECT_EQ(SaveImage(loaded), stored);
        std::uint64_t patched = 0;
        std::memcpy(&patched, loaded.GetStageCode(1) + 1, width);
        const auto address = reinterpret_cast<std::uintptr_t>(GetWaveTableAddress(CString(c.name)));
        // A wave table name is patched on loading, giving address plus addend. For "p_counter" the
        // field still holds the bare addend.
        EXPECT_EQ(patched, c.patchedByLoad ? (address + addend) & mask : addend & mask);
    }
}

// The cases go one step outside what the format can hold: 255 is the top for pin counts and types,
// and 32767 for the counts of variables and references.
TEST_F(StoredImage, SaveRefusesWhatItsFieldsCannotHold) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(CAsmMem&);
    };
    const Case cases[] = {
        {"256 inputs", [](CAsmMem& m) { for (int i = 0; i < 256; ++i) m.AddInput(CString("p"), 39); }},
        {"256 outputs", [](CAsmMem& m) { for (int i = 0; i < 256; ++i) m.AddOutput(CString("p"), 39); }},
        {"type 256", [](CAsmMem& m) { m.AddInput(CString("p"), 256); }},
        {"type -1", [](CAsmMem& m) { m.AddOutput(CString("p"), -1); }},
        {"32768 variables",
         [](CAsmMem& m) {
             for (int i = 0; i < 32768; ++i)
                 m.AddVar(std::make_unique<CVarFloat>(CString("v"), 0.f, 0.f, 0.f, 0.f));
         }},
        {"32768 references",
         [](CAsmMem& m) {
             for (int i = 0; i < 32768; ++i)
                 m.EmitSymbolRef(CString("v"), 0);
         }},
    };
    for (const auto& c : cases) {
        CAsmMem image;
        c.spoil(image);
        EXPECT_FALSE(image.CanSaveBin()) << c.what;
        CMemFile file;
        CArchive archive(&file, CArchive::store);
        EXPECT_THROW(image.SaveBin(archive), AsmImageSaveError) << c.what;
        // An archive buffers what is written, so it is closed before the length is read. Zero then
        // means that the refusal came before the first byte and left no half-written image.
        archive.Close();
        EXPECT_EQ(file.GetLength(), 0u) << c.what;
    }
    // The other side of the limit: 255 inputs of type 255 still fit.
    CAsmMem fits;
    for (int i = 0; i < 255; ++i)
        fits.AddInput(CString("p"), 255);
    EXPECT_TRUE(fits.CanSaveBin());
}

// The fixtures hold in buffer 1 the twelve bytes 10..1B, in buffer 2 eight C3,
// and in buffer 0 four 90 (absent at version 36).
TEST_F(StoredImage, OlderLayouts) {
    struct Case {
        const char* file;
        std::int16_t version;
        int buffer0Size;
        const char* relocationName;
        std::int32_t relocationStage;
        std::int32_t relocationOffset;
        std::int32_t relocationAddend;
        std::size_t relocationCount;
        std::uint8_t arrayKind;
    };
    // Each row gives the version, the size of buffer 0, then what the first relocation must look
    // like after loading: name, stage, offset and addend. The last two are the number of
    // relocations and the init kind of the array.
    const Case cases[] = {
        {"v036_image.bin", 36, 0, "sine", 1, 8, 0, 1, ArrayInitZero},
        {"v091_image.bin", 91, 4, "sawtooth", 2, 0, 0, 1, ArrayInitValues},
        {"v120_image.bin", 120, 4, "sawtooth", 2, 0, 0, 2, ArrayInitValues},
        {"v141_image.bin", 141, 4, "sine", 1, 8, 4, 2, ArrayInitFromInput},
        {"v142_image.bin", 142, 4, "sine", 1, 8, 4, 2, ArrayInitFromInput},
        {"v143_image.bin", 143, 4, "sine", 1, 8, 4, 2, ArrayInitFromInput},
        {"v153_image.bin", 153, 4, "sine", 1, 8, 4, 2, ArrayInitFromInput},
        {"v156_image.bin", 156, 4, "sine", 1, 8, 4, 2, ArrayInitFromInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CAsmMem image;
        LoadImage(image, Fixture(c.file), c.version);
        // Images before 154 name no architecture and take the build's; the
        // version-156 fixture names x86_64, which every build reads as such.
        EXPECT_EQ(image.GetArchitecture(), c.version >= 154 ? CAsmMem::ArchitectureX86_64 : CAsmMem::kBuildArchitecture);
        ASSERT_EQ(image.GetInputs().size(), 2u);
        EXPECT_EQ(image.GetInputs()[1].connectorType, 5);  // stored as 26
        EXPECT_EQ(image.GetInputs()[1].name, "p");
        EXPECT_EQ(image.GetOutputs()[0].connectorType, 39);
        EXPECT_EQ(image.GetStageSize(0), c.buffer0Size);
        EXPECT_EQ(image.GetStageSize(1), 12);
        EXPECT_EQ(image.GetStageSize(2), 8);
        EXPECT_EQ(image.GetStageSize(3), 0);

        auto* x = dynamic_cast<CVarFloat*>(image.FindVar(CString("x")));
        ASSERT_NE(x, nullptr);
        const float firstLane = c.version < 142 ? 1.f : 1.f;
        EXPECT_EQ(x->GetLane(0), firstLane);
        // The layouts before 142 give 1 in the last lane, like the first lane; from 142 on the
        // lanes differ and the last one is 4.
        EXPECT_EQ(x->GetLane(3), c.version < 142 ? 1.f : 4.f);
        ASSERT_EQ(x->GetRelocationCount(), 2);
        EXPECT_EQ(*x->GetRelocation(1), (VarReference{4, 1, 16}));
        auto* array = dynamic_cast<CVarFloatArray*>(image.FindVar(CString("tab")));
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->GetInitKind(), c.arrayKind);
        // The lane values are checked just for the kind that uses them, which here means the
        // images of versions 91 and 120.
        if (c.arrayKind == ArrayInitValues) {
            EXPECT_EQ(array->GetLaneValues()[2], 5.f);
        }

        ASSERT_EQ(image.GetRelocations().size(), c.relocationCount);
        const AsmRelocation& relocation = image.GetRelocations()[0];
        EXPECT_EQ(relocation.name, c.relocationName);
        EXPECT_FALSE(relocation.is64);
        EXPECT_EQ(relocation.stage, c.relocationStage);
        EXPECT_EQ(relocation.offset, c.relocationOffset);
        EXPECT_EQ(relocation.addend, c.relocationAddend);
        // Loading has already patched the field. For the version 141 image, the four bytes at
        // offset 8 of stage 1 must be the low half of the address of "sine" plus 4.
        EXPECT_EQ(static_cast<std::uint32_t>(ReadInt32At(image, c.relocationStage, c.relocationOffset)),
                  Low32(c.relocationName, c.relocationAddend));
        if (c.version >= 143) {
            // "p_counter" is no wave table: left as stored until its owner patches it.
            EXPECT_EQ(image.GetRelocations()[1].name, "p_counter");
            // The four bytes are still the C3 filling of buffer 2. The cast is needed because the
            // value is above the largest signed 32-bit number.
            EXPECT_EQ(ReadInt32At(image, 2, 0), static_cast<std::int32_t>(0xC3C3C3C3));
        }
        // Version 120 has a second relocation too, but it is a wave table in stage 0, so the
        // "p_counter" check above does not apply to it.
        if (c.version == 120) {
            EXPECT_EQ(image.GetRelocations()[1].stage, 0);
            EXPECT_EQ(image.GetRelocations()[1].name, "sine");
        }
        // Whatever stages were read, stage 1 is the selected one after loading, so code emitted
        // next goes there.
        EXPECT_EQ(image.GetStage(), 1);
    }
}

TEST_F(StoredImage, ArchitectureByteFromVersion154) {
    Bytes bytes = Fixture("v156_empty.bin");
    bytes[0] = 1;
    CAsmMem image;
    LoadImage(image, bytes, 156);
    EXPECT_EQ(image.GetArchitecture(), CAsmMem::ArchitectureX86_32);
    // Dropping the first byte turns the same image into the version 153 layout. The object still
    // holds the 32-bit architecture from the load before, which must give way to the build's own.
    LoadImage(image, Bytes(bytes.begin() + 1, bytes.end()), 153);
    EXPECT_EQ(image.GetArchitecture(), CAsmMem::kBuildArchitecture);
}

TEST_F(StoredImage, HostileImagesFailCleanly) {
    struct Case {
        const char* file;
        std::int16_t version;
        const char* message;  // empty: any message
        // Read to its end, failing only its own checks: the archive stands
        // after it, so a reader can go on without the image.
        bool readToEnd;
    };
    const Case cases[] = {
        {"bad_v156_stage_size_negative.bin", 156, "", false},
        {"bad_v156_stage_size_huge.bin", 156, "", false},
        {"bad_v156_relocation_at_end.bin", 156, "", true},
        {"bad_v120_old_code_250.bin", 120, "", true},
        {"bad_v156_var_tag_9.bin", 156, "Missing Loader for VarType", false},
        {"bad_v156_array_count_huge.bin", 156, "", false},
        {"bad_v156_reference_past_buffer.bin", 156, "", true},
        {"bad_v156_var_count_negative.bin", 156, "", false},
        {"bad_v156_reference_stage_7.bin", 156, "", true},
        {"bad_v156_truncated.bin", 156, "", false},
        {"bad_v156_x86_32_relocation_past_code.bin", 156, "relocation outside its stage in stored code image", true},
        {"bad_v156_x86_32_reference_past_code.bin", 156,
         "variable reference outside its stage in stored code image", true},
    };
    // A marker placed behind the image. What is left in the archive after a failure shows how far
    // the loader has read.
    const std::uint32_t kAfter = 0x5A5A5A5A;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CAsmMem image;
        // Gives the object old contents, so that the checks at the end can tell an emptied image
        // from one left as it was.
        image.AddInput(CString("stale"), 39);
        image.EmitByte(1);
        Bytes bytes = Fixture(c.file);
        const std::size_t imageSize = bytes.size();
        bytes.insert(bytes.end(), reinterpret_cast<const BYTE*>(&kAfter), reinterpret_cast<const BYTE*>(&kAfter + 1));
        // The file works on the vector's own memory, so the vector must stay alive and keep its
        // size until the archive is finished.
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive archive(&file, CArchive::load);
        bool checked = false;
        try {
            image.LoadBin(archive, c.version);
            ADD_FAILURE() << "loaded";
        } catch (const AsmImageLoadError& error) {
            checked = dynamic_cast<const AsmImageCheckError*>(&error) != nullptr;
            if (checked) {
                // Exactly the four marker bytes remain, so the image was read in full and nothing
                // behind it was touched. For the other failures the position is not checked.
                EXPECT_EQ(archive.GetBytesLeft(), sizeof kAfter);
            }
            if (*c.message != '\0') {
                EXPECT_STREQ(error.what(), c.message);
            }
        }
        EXPECT_EQ(checked, c.readToEnd) << imageSize;
        // After either kind of failure the image must be empty, holding neither the old contents
        // nor a partly loaded image.
        EXPECT_TRUE(image.GetInputs().empty());
        EXPECT_TRUE(image.GetOutputs().empty());
        EXPECT_EQ(image.GetVarCount(), 0);
        EXPECT_TRUE(image.GetRelocations().empty());
        for (int stage = 0; stage < 4; ++stage)
            EXPECT_EQ(image.GetStageSize(stage), 0);
    }
}

TEST(ImageDump, ShowsPinsVariablesAndStagesInTextOrder) {
    CAsmMem image;
    image.AddInput(CString("in"), 39);
    image.AddOutput(CString("out"), 45);
    image.AddVar(std::make_unique<CVarInt>(CString("n"), 1, 2, 3, 4));
    // A new image emits into stage 1. Twelve bytes are more than one row of the dump holds, so the
    // row break is covered as well.
    for (int i = 0; i < 12; ++i)
        image.EmitByte(0xA0 + i);
    image.SetStage(2);
    image.EmitByte(0x0F);
    // The dump does not number stages by buffer: the byte emitted into buffer 2 appears under
    // stage1, and the twelve from buffer 1 under stage2. A row holds ten bytes behind a decimal
    // offset, so the second row starts at 010 and shows the remaining two.
    const char* expected =
        "----- inputs -----\r\n"
        "type=39 name=in\r\n"
        "----- outputs -----\r\n"
        "type=45 name=out\r\n"
        "----- vars -----\r\n"
        "n={1,2,3,4}\r\n"
        "\r\n----- stage0 -----\r\nsize=0"
        "\r\n----- stage1 -----\r\nsize=1\r\n000--0F "
        "\r\n----- stage2 -----\r\nsize=12\r\n000--A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 \r\n010--AA AB "
        "\r\n----- stage3 -----\r\nsize=0";
    EXPECT_STREQ(image.DumpText().GetString(), expected);
}

}  // namespace
