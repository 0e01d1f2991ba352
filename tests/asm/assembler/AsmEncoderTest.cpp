// ModRM, SIB and field bytes of hand-filled operand records.
#include "asm/assembler/AsmEncoder.h"
#include "asm/image/VarScalar.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One operand and the bytes it must encode to. regField lands in the middle three bits of ModRM. A
// small rm names a register, while the rows with 255 encode the memory operand that fill sets up.
// An empty bytes64 means the 32-bit bytes hold in 64-bit code too.
struct ModRMCase {
    const char* what;
    int regField;
    int rm;
    std::function<void(AsmMemOperand&)> fill;
    Bytes bytes32;
    Bytes bytes64;
};

void NoMemory(AsmMemOperand&) {}

// Fills fresh operands over an image that declares x and returns what EmitModRM wrote to stage 1.
// With keep the caller's image is used, so its relocations can be read afterwards; it is reset
// first, so one image can serve several calls.
Bytes Encode(int architecture, const ModRMCase& c, CAsmMem* keep = nullptr) {
    CAsmMem local;
    CAsmMem& image = keep ? *keep : local;
    image.Reset();
    image.SetArchitecture(static_cast<CAsmMem::Architecture>(architecture));
    image.AddVar(std::make_unique<CVarFloat>("x", 0.0f, 0.0f, 0.0f, 0.0f));
    AsmState state;
    state.image = &image;
    ResetOperands(state.ops);
    c.fill(state.ops.mem);
    EmitModRM(state, c.regField, c.rm);
    const std::uint8_t* code = image.GetStageCode(1);
    return Bytes(code, code + image.GetStageSize(1));
}

TEST(AsmEncoder, ModRMSibAndFieldBytes) {
    const Bytes sameIn64;
    // Traced for eax + ebx*4 + 8 with field 2: 0x94 is mod 2, field 2, rm 4 (SIB follows), 0x98 is
    // scale 4, index 3, base 0, then 8 as four bytes. Base esp needs a SIB since rm 4 announces
    // one; base ebp needs a zero displacement since mod 0 with rm 5 means no base. In 64-bit code
    // that last form is RIP-relative, so an absolute address goes through SIB 0x25.
    const std::vector<ModRMCase> cases = {
        {"register rm", 0, 3, NoMemory, {0xC3}, {}},
        {"register field 2, rm 1", 2, 1, NoMemory, {0xD1}, {}},
        {"base eax", 0, 255, [](AsmMemOperand& m) { m.base = 0; }, {0x00}, {}},
        {"base eax + 8", 0, 255, [](AsmMemOperand& m) { m.base = 0; m.disp = 8; }, {0x80, 8, 0, 0, 0}, {}},
        {"base ebp", 0, 255, [](AsmMemOperand& m) { m.base = 5; }, {0x85, 0, 0, 0, 0}, {}},
        {"base esp", 0, 255, [](AsmMemOperand& m) { m.base = 4; }, {0x04, 0x24}, {}},
        {"base eax index ebx*4 + 8, field 2", 2, 255, [](AsmMemOperand& m) { m.base = 0; m.index = 3; m.scale = '4'; m.disp = 8; }, {0x94, 0x98, 8, 0, 0, 0}, {}},
        {"index ebx*2 alone", 0, 255, [](AsmMemOperand& m) { m.index = 3; m.scale = '2'; }, {0x04, 0x5D, 0, 0, 0, 0}, {}},
        {"displacement 0x100 alone", 0, 255, [](AsmMemOperand& m) { m.disp = 0x100; }, {0x05, 0x00, 0x01, 0, 0}, {0x04, 0x25, 0x00, 0x01, 0, 0}},
        {"nothing at all", 0, 255, NoMemory, {0x05, 0, 0, 0, 0}, {0x04, 0x25, 0, 0, 0, 0}},
        {"variable x", 0, 255, [](AsmMemOperand& m) { m.varName = std::string("x"); }, {0x85, 0, 0, 0, 0}, {}},
        {"variable x index ecx*4", 0, 255, [](AsmMemOperand& m) { m.varName = std::string("x"); m.index = 1; m.scale = '4'; }, {0x84, 0x8D, 0, 0, 0, 0}, {}},
        {"base eax + external", 0, 255, [](AsmMemOperand& m) { m.base = 0; m.externName = std::string("p"); m.disp = 4; }, {0x80, 4, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(1, c), c.bytes32) << c.what << " in x86_32";
        const Bytes& expected64 = c.bytes64.empty() ? c.bytes32 : c.bytes64;
        EXPECT_EQ(Encode(2, c), expected64) << c.what << " in x86_64";
        EXPECT_EQ(Encode(3, c), expected64) << c.what << " in both";
    }
}

TEST(AsmEncoder, FieldsRecordReferencesAndRelocations) {
    CAsmMem image;
    ModRMCase external{"", 0, 255, [](AsmMemOperand& m) { m.base = 0; m.externName = std::string("p"); m.disp = -3; }, {}, {}};
    Encode(1, external, &image);
    ASSERT_EQ(image.GetRelocations().size(), 1u);
    EXPECT_EQ(image.GetRelocations()[0].name, "p");
    // The field comes right after the single ModRM byte, hence offset 1.
    EXPECT_EQ(image.GetRelocations()[0].offset, 1);
    EXPECT_EQ(image.GetRelocations()[0].addend, -3);

    // The index adds a SIB byte, which moves the field to offset 2. This reference is read from
    // the variable itself.
    ModRMCase variable{"", 0, 255, [](AsmMemOperand& m) { m.varName = std::string("x"); m.index = 1; m.disp = 12; }, {}, {}};
    Encode(2, variable, &image);
    const CVar* x = image.FindVar("x");
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->GetRelocationCount(), 1);
    EXPECT_EQ(x->GetRelocation(0)->offset, 2);
    EXPECT_EQ(x->GetRelocation(0)->addend, 12);
}

TEST(AsmEncoder, LiteralsAndDisplacementScaling) {
    // Immediates are wider than 32 bits: 0xFFFFFFFF stays positive and differs from -1, whereas
    // true is -1, all bits set.
    EXPECT_EQ(ReadImmediateLiteral("0xFFFFFFFF"), 4294967295);
    EXPECT_EQ(ReadImmediateLiteral("-1"), -1);
    EXPECT_EQ(ReadImmediateLiteral("true"), -1);
    EXPECT_EQ(ReadImmediateLiteral("false"), 0);
    EXPECT_EQ(ReadImmediateLiteral("0x123456789abcdef0"), 0x123456789abcdef0);
    // Displacements wrap to signed 32 bits: 2^32 - 16 becomes -16.
    EXPECT_EQ(ReadDisplacementLiteral("0xFFFFFFF0"), -16);

    struct Case {
        const char* name;
        bool byteDisp;
        const char* text;
        std::int32_t expected;
    };
    CAsmMem image;
    image.AddVar(std::make_unique<CVarFloat>("f", 0.0f, 0.0f, 0.0f, 0.0f));
    image.AddVar(std::make_unique<CVarDouble>("d", 0.0, 0.0, 0.0, 0.0));
    // The number in brackets counts elements: 4 bytes for a float or an undeclared name, 8 for a
    // double, 1 without a name or with byteDisp. The product wraps at 32 bits: 0x7FFFFFFF * 4 =
    // 0x1FFFFFFFC, which leaves -4.
    const Case cases[] = {
        {"f", false, "3", 12},
        {"f", true, "3", 3},
        {"d", false, "3", 24},
        {"undeclared", false, "3", 12},
        {"", false, "3", 3},
        {"d", false, "0x80000000", 0},
        {"f", false, "0x7FFFFFFF", -4},
    };
    for (const auto& c : cases) {
        AsmState state;
        state.image = &image;
        state.ops.mem.varName = c.name;
        state.byteDisp = c.byteDisp;
        CaptureDisplacement(state, c.text);
        EXPECT_EQ(state.ops.mem.disp, c.expected) << c.name << " " << c.text;
    }
}

}  // namespace
