/*
 * Checks the code image: four byte buffers called stages, a list of variables and a list of named
 * relocations. Emit calls append to the stage that SetStage chose last. A symbol reference leaves
 * a 32-bit field and a record on its variable, and SetVarOffset fills in the field once the
 * variable has a place. Relocations against outside addresses are filled in by SetExternalAddress
 * in the same way, matched by name. The remaining tests cover copying an image, resetting it and
 * looking up fixed offsets.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "asm/image/AsmMem.h"
#include "asm/image/DataMemoryOffsets.h"
#include "asm/image/VarArray.h"
#include "asm/image/VarMemRef.h"
#include "asm/image/VarScalar.h"
#include "asm/wavetables/WaveTables.h"
#include "asm/image/ImageTestSupport.h"

using namespace image_test;

namespace {

std::uintptr_t AddressOf(const char* table) {
    return reinterpret_cast<std::uintptr_t>(GetWaveTableAddress(CString(table)));
}

TEST(AsmMem, NewImageIsEmptyInStageOne) {
    CAsmMem image;
    EXPECT_EQ(image.GetStage(), 1);
    EXPECT_EQ(image.GetArchitecture(), CAsmMem::kBuildArchitecture);
    EXPECT_FALSE(image.HasError());
    for (int stage = 0; stage < 4; ++stage)
        EXPECT_EQ(image.GetStageSize(stage), 0);
    // Queries do not clamp as SetStage does: an index outside 0 to 3 gives a null pointer or a
    // size of 0.
    EXPECT_EQ(image.GetStageCode(4), nullptr);
    EXPECT_EQ(image.GetStageCode(-1), nullptr);
    EXPECT_EQ(image.GetStageSize(4), 0);

    std::uint8_t sentinel[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // Stage 1 now holds one byte, so a copy that fell back to the current stage would overwrite
    // the 0xAA pattern.
    image.EmitByte(1);
    EXPECT_EQ(image.CopyStageCode(sentinel, -1), 0);
    EXPECT_EQ(image.CopyStageCode(sentinel, 4), 0);
    EXPECT_EQ(sentinel[0], 0xAA);
}

TEST(AsmMem, SetStageClampsToTheFourBuffers) {
    struct Case {
        int requested;
        int selected;
    };
    // Requests below 0 land on stage 0 and those above 3 on stage 3, so 7 selects 3 and -2 selects
    // 0.
    const Case cases[] = {{7, 3}, {-2, 0}, {0, 0}, {2, 2}, {3, 3}};
    for (const auto& c : cases) {
        CAsmMem image;
        image.SetStage(c.requested);
        EXPECT_EQ(image.GetStage(), c.selected) << c.requested;
        image.EmitByte(0x1FF);
        EXPECT_EQ(image.GetStageSize(c.selected), 1);
        EXPECT_EQ(image.GetStageCode(c.selected)[0], 0xFF);
    }
}

TEST(AsmMem, EmitsLittleEndian) {
    CAsmMem image;
    image.EmitInt32(0x12345678);
    image.EmitInt64(0x0102030405060708LL);
    EXPECT_EQ(StageBytes(image, 1), (Bytes{0x78, 0x56, 0x34, 0x12, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(AsmMem, PlacingRewritesEveryReferenceFromItsAddend) {
    CAsmMem image;
    image.AddVar(std::make_unique<CVarFloat>(CString("x"), 0.f, 0.f, 0.f, 0.f));
    image.EmitByte(0x90);
    image.EmitSymbolRef(CString("x"), 0);
    image.SetStage(2);
    image.EmitSymbolRef(CString("x"), 16);

    // Both stages are patched, whichever one is selected: 12528 + 0 in stage 1 and 12528 + 16 =
    // 12544 in stage 2.
    image.SetVarOffset(CString("x"), DataMemoryOffset::kFirstVariable);
    EXPECT_EQ(ReadInt32At(image, 1, 1), 12528);
    EXPECT_EQ(ReadInt32At(image, 2, 0), 12544);
    EXPECT_EQ(image.FindVar(CString("x"))->GetDataOffset(), 12528);

    // A second placement starts again from the stored addend, giving 100 + 16 = 116. Adding to the
    // old field contents instead would give 12644.
    image.SetVarOffset(CString("x"), 100);
    EXPECT_EQ(ReadInt32At(image, 1, 1), 100);
    EXPECT_EQ(ReadInt32At(image, 2, 0), 116);

    image.SetVarOffset(CString("nobody"), 5);
    EXPECT_EQ(ReadInt32At(image, 1, 1), 100);
}

TEST(AsmMem, SymbolReferences) {
    struct Case {
        const char* name;
        std::int32_t addend;
        std::int32_t field;  // the emitted 32-bit field
        bool createsVar;
        VarType type;
    };
    // A predefined offset goes straight into the field with its addend, so 4152 + 8 gives 4160 and
    // no variable is needed. Other names get a variable on first use, a double for DPI and a float
    // for the rest shown here. Their field stays 0, even with addend 4, until the variable is
    // placed. Matching is case-sensitive, which makes the lower-case spelling an ordinary
    // variable.
    const Case cases[] = {
        {"TK_FRAME_POS_OFFSET", 8, 4160, false, VarTypeNone},
        {"TK_CHANNEL_GATE_OFFSET", 0, 4112, false, VarTypeNone},
        {"TK_IS_POLY_PROCESS", 0, 4240, false, VarTypeNone},
        {"DPI", 0, 0, true, VarTypeDouble},
        {"PI", 0, 0, true, VarTypeFloat},
        {"someName", 4, 0, true, VarTypeFloat},
        {"tk_frame_pos_offset", 0, 0, true, VarTypeFloat},
    };
    for (const auto& c : cases) {
        CAsmMem image;
        image.EmitSymbolRef(CString(c.name), c.addend);
        EXPECT_EQ(image.GetStageSize(1), 4) << c.name;
        EXPECT_EQ(ReadInt32At(image, 1, 0), c.field) << c.name;
        CVar* var = image.FindVar(CString(c.name));
        if (!c.createsVar) {
            EXPECT_EQ(var, nullptr) << c.name;
            EXPECT_EQ(image.GetVarCount(), 0);
            continue;
        }
        ASSERT_NE(var, nullptr) << c.name;
        EXPECT_EQ(var->GetType(), c.type) << c.name;
        ASSERT_EQ(var->GetRelocationCount(), 1);
        // The record keeps what patching needs later: the field's offset 0, its stage 1 and the
        // addend.
        EXPECT_EQ(*var->GetRelocation(0), (VarReference{0, 1, c.addend}));
    }
}

TEST(AsmMem, NamedConstantsHaveExactBitsAndAreFoundAgain) {
    CAsmMem image;
    image.EmitSymbolRef(CString("DPI"), 0);
    // The second use finds the variable made by the first, so five references yield four variables
    // and DPI carries two records.
    image.EmitSymbolRef(CString("DPI"), 8);
    image.EmitSymbolRef(CString("PI"), 0);
    image.EmitSymbolRef(CString("SQRT2"), 0);
    image.EmitSymbolRef(CString("DE"), 0);
    ASSERT_EQ(image.GetVarCount(), 4);
    auto* dpi = dynamic_cast<CVarDouble*>(image.GetVar(0));
    ASSERT_NE(dpi, nullptr);
    EXPECT_EQ(dpi->GetRelocationCount(), 2);
    // Comparing bit patterns pins down the exact rounding of the constant, and the loop shows that
    // each lane holds the same value.
    for (double lane : dpi->GetLanes())
        EXPECT_EQ(std::bit_cast<std::uint64_t>(lane), 0x400921FB54442D18u);
    auto* pi = dynamic_cast<CVarFloat*>(image.FindVar(CString("PI")));
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(pi->GetLane(3)), 0x40490FDBu);
    auto* sqrt2 = dynamic_cast<CVarFloat*>(image.FindVar(CString("SQRT2")));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sqrt2->GetLane(0)), 0x3FB504F3u);
    auto* de = dynamic_cast<CVarDouble*>(image.FindVar(CString("DE")));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(de->GetLane(2)), 0x4005BF0A8B145769u);
}

TEST(AsmMem, DeclaredVariableHidesConstant) {
    CAsmMem image;
    // A declared variable takes precedence over the predefined offset of the same name. The field
    // therefore stays 0 and a record is added, where the bare name would have written a fixed
    // offset.
    image.AddVar(std::make_unique<CVarInt>(CString("TK_SAMPLE_POS_OFFSET"), 0, 0, 0, 0));
    image.EmitSymbolRef(CString("TK_SAMPLE_POS_OFFSET"), 0);
    EXPECT_EQ(ReadInt32At(image, 1, 0), 0);
    EXPECT_EQ(image.GetVar(0)->GetRelocationCount(), 1);
}

TEST(AsmMem, RelocationsArePatchedByName) {
    CAsmMem image;
    // Until the address is known, the field holds just the addend, here 8 across eight bytes.
    image.AddRelocation64(CString("p_buffer"), 8);
    image.SetStage(3);
    image.AddRelocation32(CString("p_buffer"), -4);
    image.AddRelocation32(CString("other"), 2);
    EXPECT_EQ(ReadUInt64At(image, 1, 0), 8u);
    EXPECT_EQ(ReadInt32At(image, 3, 4), 2);

    alignas(16) static char target[64];
    const auto address = reinterpret_cast<std::uintptr_t>(target);
    image.SetExternalAddress(CString("p_buffer"), target);
    EXPECT_EQ(ReadUInt64At(image, 1, 0), address + 8);
    // A 32-bit relocation keeps the low half of address plus addend, so both sides are cut to 32
    // bits before comparing.
    EXPECT_EQ(static_cast<std::uint32_t>(ReadInt32At(image, 3, 0)), static_cast<std::uint32_t>(address - 4));
    EXPECT_EQ(ReadInt32At(image, 3, 4), 2);

    ASSERT_EQ(image.GetRelocations().size(), 3u);
    const AsmRelocation& first = image.GetRelocations()[0];
    EXPECT_TRUE(first.is64);
    EXPECT_EQ(first.stage, 1);
    EXPECT_EQ(first.offset, 0);
    EXPECT_EQ(first.addend, 8);
    image.SetExternalAddress(CString("P_BUFFER"), nullptr);
    EXPECT_EQ(ReadUInt64At(image, 1, 0), address + 8);
}

TEST(AsmMem, WaveTableRelocationHoldsTheAddressAtOnce) {
    CAsmMem image;
    // Names of wave tables are resolved while the relocation is added, without a
    // SetExternalAddress call. A name that is no table, such as p_counter, leaves only its addend
    // of 4 in the field.
    image.AddRelocation32(CString("sine"), 4);
    image.AddRelocation32(CString("p_counter"), 4);
    image.AddRelocation64(CString("cosine"), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(ReadInt32At(image, 1, 0)), static_cast<std::uint32_t>(AddressOf("sine") + 4));
    EXPECT_EQ(ReadInt32At(image, 1, 4), 4);
    EXPECT_EQ(ReadUInt64At(image, 1, 8), AddressOf("cosine"));
}

TEST(AsmMem, CloneIsDeepAndIndependent) {
    CAsmMem source;
    source.AddInput(CString("in"), 39);
    source.AddOutput(CString("out"), 45);
    source.AddVar(std::make_unique<CVarFloat>(CString("x"), 1.f, 2.f, 3.f, 4.f));
    // The array gets settings of its own class, so a clone that copied only the common variable
    // part would be noticed.
    auto array = std::make_unique<CVarIntArray>(CString("a"), 3);
    array->SetInitKind(ArrayInitRandom);
    array->SetRange(5, 9);
    array->SetInputIndex(2);
    source.AddVar(std::move(array));
    source.SetStage(0);
    source.EmitByte(0xC3);
    source.SetStage(2);
    source.EmitSymbolRef(CString("x"), 0);
    source.SetStage(3);
    source.AddRelocation32(CString("p"), 12);
    source.SetVarOffset(CString("x"), 64);

    std::unique_ptr<CAsmMem> clone = source.Clone();
    for (int stage = 0; stage < 4; ++stage)
        EXPECT_EQ(StageBytes(*clone, stage), StageBytes(source, stage));
    ASSERT_EQ(clone->GetInputs().size(), 1u);
    EXPECT_EQ(clone->GetInputs()[0].name, "in");
    EXPECT_EQ(clone->GetOutputs()[0].connectorType, 45);
    ASSERT_EQ(clone->GetRelocations().size(), 1u);
    EXPECT_EQ(clone->GetRelocations()[0].addend, 12);
    EXPECT_EQ(clone->GetStage(), source.GetStage());
    auto* clonedArray = dynamic_cast<CVarIntArray*>(clone->FindVar(CString("a")));
    ASSERT_NE(clonedArray, nullptr);
    EXPECT_EQ(clonedArray->GetInitKind(), ArrayInitRandom);
    EXPECT_EQ(clonedArray->GetHigh(), 9);
    EXPECT_EQ(clonedArray->GetInputIndex(), 2);

    CVar* clonedX = clone->FindVar(CString("x"));
    ASSERT_NE(clonedX, source.FindVar(CString("x")));
    EXPECT_EQ(clonedX->GetDataOffset(), 64);
    // Moving x in the clone patches the clone's bytes through its own records. The source stays at
    // 64, which shows that neither buffers nor variables are shared.
    clone->SetVarOffset(CString("x"), 200);
    EXPECT_EQ(ReadInt32At(*clone, 2, 0), 200);
    EXPECT_EQ(ReadInt32At(source, 2, 0), 64);
    EXPECT_EQ(source.FindVar(CString("x"))->GetDataOffset(), 64);
}

TEST(AsmMem, ResetEmptiesEverything) {
    CAsmMem image;
    image.SetArchitecture(CAsmMem::ArchitectureX86_32);
    image.SetError(true);
    image.AddInput(CString("a"), 5);
    image.EmitSymbolRef(CString("v"), 0);
    image.AddRelocation32(CString("r"), 0);
    image.SetStage(0);
    image.Reset();
    EXPECT_EQ(image.GetArchitecture(), CAsmMem::kBuildArchitecture);
    EXPECT_FALSE(image.HasError());
    EXPECT_EQ(image.GetStage(), 1);
    EXPECT_EQ(image.GetVarCount(), 0);
    EXPECT_TRUE(image.GetInputs().empty());
    EXPECT_TRUE(image.GetRelocations().empty());
    EXPECT_EQ(image.GetStageSize(1), 0);
}

// The lookup returns -1 for names that are not fixed data offsets. PI falls in that group because
// its value lives in a variable.
TEST(AsmMem, PredefinedConstants) {
    EXPECT_EQ(GetPredefinedConstant(CString("TK_CHANNEL_TRIGGER_OFFSET")), DataMemoryOffset::kChannelTrigger);
    EXPECT_EQ(GetPredefinedConstant(CString("TK_SAMPLE_POS_OFFSET")), DataMemoryOffset::kSamplePosition);
    EXPECT_EQ(GetPredefinedConstant(CString("TK_CHANNEL_MASK_OFFSET")), DataMemoryOffset::kChannelMask);
    EXPECT_EQ(GetPredefinedConstant(CString("TK_CHANNEL_GLOBAL_ID_OFFSET")), DataMemoryOffset::kChannelGlobalId);
    EXPECT_EQ(GetPredefinedConstant(CString("PI")), -1);
    EXPECT_EQ(GetPredefinedConstant(CString("")), -1);
}

}  // namespace
