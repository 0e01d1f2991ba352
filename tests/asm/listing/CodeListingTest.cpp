// The code listing from bytes: the 32-bit decoding rules with exact texts, and
// the 64-bit code of the native build.
#include "asm/assembler/AsmOperands.h"
#include "asm/listing/CodeListing.h"
#include "asm/listing/InstructionDecoder.h"
#include "tests/asm/assembler/AsmTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using asmtest::Bytes;
using asmtest::ParseHex;

constexpr int kX86_32 = CAsmMem::ArchitectureX86_32;
constexpr int kX86_64 = CAsmMem::ArchitectureX86_64;

// Calls the formatter with the whole vector. The start offset and the instruction limit default to
// values that leave short samples uncut.
std::string List(const Bytes& bytes, int architecture, int startOffset = 0, int maxCount = 400) {
    return FormatCodeListing(bytes.data(), static_cast<std::int32_t>(bytes.size()), startOffset, maxCount, architecture)
        .GetString();
}

std::string List(const char* hex, int architecture, int startOffset = 0, int maxCount = 400) {
    return List(ParseHex(hex), architecture, startOffset, maxCount);
}

// One listing line: the text padded to 30 columns, a tab, the byte column.
std::string Line(const std::string& text, const char* bytes) {
    // The bytes argument brings its own leading blank, so " c3" gives "// c3". A short text such
    // as "ret;" gets 26 blanks, while one of 30 characters or more gets none and meets the tab
    // directly.
    std::string line = text;
    if (line.size() < 30)
        line.append(30 - line.size(), ' ');
    return line + "\t//" + bytes + "\r\n";
}

// An error block has five rows of ten bytes. When ten or fewer bytes are left they fill the first
// row, and the other four are printed as bare line ends. A listing adds one more line end after
// the block; DecodeInstruction alone does not.
const std::string kNoMoreRows = "\r\n\r\n\r\n\r\n";

// The instruction text alone, or the error text, of the first instruction.
std::string Decode(const char* hex, int architecture) {
    // The cursor holds a pointer into this vector and the index of the last byte, not the length,
    // so three bytes give 2. The vector therefore has to live until decoding is done.
    const Bytes bytes = ParseHex(hex);
    CodeCursor cursor{bytes.data(), 0, static_cast<std::int64_t>(bytes.size()) - 1, architecture};
    return DecodeInstruction(cursor);
}

// Compares whole listings, including padding, byte column and line ends. Three kinds of failure
// show up: an unknown opcode gives the error block and ends the listing, a missing operand puts
// the marker inside the instruction text, and a line with such a marker has no byte column.
TEST(CodeListing, ThirtyTwoBitRules) {
    struct Case {
        const char* bytes;
        int startOffset;
        int maxCount;
        std::string listing;
    };
    // Two operands traced: in 66 0F 7E 84 8B 00 01 00 00 the SIB byte 8B selects scale 4, index
    // ecx and base ebx, and the displacement 00 01 00 00 is 256. In F3 0F 2C 85 F8 FF FF FF the
    // displacement is -8 and prints as "+-8", because the plus sign is written whatever the sign
    // of the number.
    const Case cases[] = {
        {"55 8B EC", 0, 400, Line("push ebp;", " 55") + Line("mov ebp,esp;", " 8b ec")},
        // mod 1 reads no displacement: its byte is the next opcode.
        {"8B 45 08", 0, 400, Line("mov eax,[ebp];", " 8b 45") + "\r\n<-ERROR->\r\n08 \r\n" + kNoMoreRows + "\r\n"},
        {"8B 05 10 00 00 00", 0, 400, Line("mov eax,[16];", " 8b 05 10 00 00 00")},
        {"8B 04 8D 00 00 00 00", 0, 400, Line("mov eax,[ecx*4];", " 8b 04 8d 00 00 00 00")},
        {"8B 04 24", 0, 400, Line("mov eax,[esp];", " 8b 04 24")},
        {"81 C1 FF FF FF FF", 0, 400, Line("add ecx,-1;", " 81 c1 ff ff ff ff")},
        {"C1 E0 03", 0, 400, Line("shl eax,3;", " c1 e0 03")},
        {"E8 FB FF FF FF", 0, 400, Line("call -5;", " e8 fb ff ff ff")},
        {"F3 0F 11 05 10 00 00 00", 0, 400, Line("movss [16],xmm0;", " f3 0f 11 05 10 00 00 00")},
        {"0F 12 C1", 0, 400, Line("movhlps xmm0,xmm1;", " 0f 12 c1")},
        {"0F C2 C1 01", 0, 400, Line("cmpps xmm0,xmm1,1;", " 0f c2 c1 01")},
        {"66 0F 72 D0 04", 0, 400, Line("psrld xmm0,4;", " 66 0f 72 d0 04")},
        {"48 8B EA", 0, 400, "\r\n<-ERROR->\r\n48 8b ea \r\n" + kNoMoreRows + "\r\n"},
        {"66 90", 0, 400, "\r\n<-ERROR->\r\n66 90 \r\n" + kNoMoreRows + "\r\n"},
        {"0F", 0, 400, "\r\n<-ERROR->\r\n0f \r\n" + kNoMoreRows + "\r\n"},
        {"C3 D8", 0, 400, Line("ret;", " c3") + "\r\n<-ERROR->\r\nd8 \r\n" + kNoMoreRows + "\r\n"},
        {"C1 E0", 0, 400, "shl eax,<-ERROR->;\r\n"},
        {"01", 0, 400, "add <-ERROR->\r\n"},
        {"69 04", 0, 400, "imul eax,<-ERROR->,<-ERROR->;\r\n"},
        {"99 99 99 99 99", 0, 0, "// there are 5 more machine codes\r\n"},
        {"", 0, 400, ""},
        // A start offset inside an instruction skips it; one past the end skips all.
        {"8B 04 24 99", 1, 400, Line("cdq;", " 99")},
        {"8B 04 24 99", 4, 400, ""},
        {"8B 04 24 99", -3, 1, Line("mov eax,[esp];", " 8b 04 24") + "// there are 1 more machine codes\r\n"},
        {"99 C3", 0, 2, Line("cdq;", " 99") + Line("ret;", " c3")},
        {"99 C3 99", 0, 2, Line("cdq;", " 99") + Line("ret;", " c3") + "// there are 1 more machine codes\r\n"},
        // A failure before the start offset still shows.
        {"07 99", 1, 400, "\r\n<-ERROR->\r\n07 99 \r\n" + kNoMoreRows + "\r\n"},
        {"F3 0F 2C 85 F8 FF FF FF", 0, 400, Line("cvttss2si eax,[ebp+-8];", " f3 0f 2c 85 f8 ff ff ff")},
        {"66 0F 7E 84 8B 00 01 00 00", 0, 400, Line("movd [ebx+ecx*4+256],xmm0;", " 66 0f 7e 84 8b 00 01 00 00")},
        // Never cut: a long text is followed directly by the tab.
        {"66 0F 2F 84 24 00 00 00 80", 0, 400,
         "comisd xmm0,[esp+-2147483648];\t// 66 0f 2f 84 24 00 00 00 80\r\n"},
        {"8B 05 00 00 00 00", 0, 400, Line("mov eax,[0];", " 8b 05 00 00 00 00")},
    };
    for (const Case& c : cases) {
        // Adds the byte string to a failure message, since several cases expect similar texts.
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(List(c.bytes, kX86_32, c.startOffset, c.maxCount), c.listing);
    }
}

TEST(CodeListing, TheErrorBlockShowsFiftyBytesInRowsOfTen) {
    Bytes bytes(60, 0x07);
    // Each byte equals its index, so a wrong or repeated byte in a row would be noticed. Only byte
    // 0 is changed to 07, which the decoder does not know, so the error comes at once. The last
    // ten of the 60 bytes must not appear.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i == 0 ? 0x07 : i);
    const std::string listing = List(bytes, kX86_32);
    std::string expected = "\r\n<-ERROR->\r\n";
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 10; ++column) {
            // Two hex digits, a blank and the terminator fill the buffer exactly.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x ", row * 10 + column == 0 ? 7 : row * 10 + column);
            expected += hex;
        }
        expected += "\r\n";
    }
    EXPECT_EQ(listing, expected + "\r\n");
}

// Operands that are the default are left out: DE C1 is plain "faddp;", but DE C2 names st(2). For
// scales, 8B 04 4D has the SIB byte 4D, meaning index ecx times 2 and no base, so the 32-bit
// number 8 follows as displacement.
TEST(CodeListing, X87AndScaleTexts) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    const Case cases[] = {
        {"D8 C1", "fadd st(1);"},
        {"DC C1", "fadd st(1),st(0);"},
        {"DE C2", "faddp st(2),st(0);"},
        {"DE C1", "faddp;"},
        {"D9 C9", "fxch;"},
        {"D9 CB", "fxch st(3);"},
        {"DD 45 10", "dfld [ebp];"},
        {"DD 85 10 00 00 00", "dfld [ebp+16];"},
        {"DB F3", "fcomi st(3);"},
        {"DF EA", "fucomip st(2);"},
        {"D9 E8", "fld1;"},
        {"D8 D0",
         "\r\n<-ERROR->\r\nd8 d0 \r\n"
         "\r\n\r\n\r\n\r\n"},
        {"DE 05 00 00 00 00",
         "\r\n<-ERROR->\r\nde 05 00 00 00 00 \r\n"
         "\r\n\r\n\r\n\r\n"},
        {"8B 04 4D 08 00 00 00", "mov eax,[ecx*2+8];"},
        {"8B 04 CD 08 00 00 00", "mov eax,[ecx*8+8];"},
        {"8B 04 25 08 00 00 00", "mov eax,[8];"},
        {"8B 44 24", "mov eax,[esp];"},
        {"F7 D8",
         "\r\n<-ERROR->\r\nf7 d8 \r\n"
         "\r\n\r\n\r\n\r\n"},
        {"0F 16 05 00 01 00 00", "movhps xmm0,[256];"},
        {"0F 16", "movlhps <-ERROR->"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.bytes, kX86_32), c.text) << c.bytes;
}

// Decodes the same bytes for both architectures. Opcode 55 is valid in both and only the register
// name changes, whereas code starting with a REX prefix has to fail in 32-bit mode.
TEST(CodeListing, SixtyFourBitCode) {
    struct Case {
        const char* bytes;
        const char* x86_64;
        const char* x86_32;  // null: the error block
    };
    // The immediate of 48 B8 is eight bytes, low byte first: 89 67 45 23 01 is 0x123456789 =
    // 4886718345. Operand size depends on the instruction too: without a prefix, FF F2 pushes rdx
    // in 64-bit code, yet FF C2 still increments edx. 48 3B C3 and 48 39 D8 swap the operand roles
    // but list as the same text.
    const Case cases[] = {
        {"55", "push rbp;", "push ebp;"},
        {"48 8B EA", "mov rbp,rdx;", nullptr},
        {"5D", "pop rbp;", "pop ebp;"},
        {"0F 29 B5 70 10 00 00", "movaps [rbp+4208],xmm6;", "movaps [ebp+4208],xmm6;"},
        {"0F 28 04 28", "movaps xmm0,[rax+rbp];", "movaps xmm0,[eax+ebp];"},
        {"48 B8 89 67 45 23 01 00 00 00", "mov rax,4886718345;", nullptr},
        {"48 B9 FF FF FF FF FF FF FF FF", "mov rcx,-1;", nullptr},
        {"48 63 D3", "movsxd rdx,ebx;", nullptr},
        {"48 63 04 24", "movsxd rax,[rsp];", nullptr},
        {"48 87 D3", "xchg rdx,rbx;", nullptr},
        {"48 3B C3", "cmp rax,rbx;", nullptr},
        {"48 39 D8", "cmp rax,rbx;", nullptr},
        {"48 81 FA 64 00 00 00", "cmp rdx,100;", nullptr},
        {"48 C7 C2 64 00 00 00", "mov rdx,100;", nullptr},
        {"48 C7 04 25 10 00 00 00 64 00 00 00", "mov [16],100;", nullptr},
        {"8A CA", "mov cl,dl;", "mov cl,dl;"},
        {"88 CC", "mov ah,cl;", "mov ah,cl;"},
        {"8A 4D 00", "mov cl,[rbp];", "mov cl,[ebp];"},
        {"88 8C 8D 10 00 00 00", "mov [rbp+rcx*4+16],cl;", "mov [ebp+ecx*4+16],cl;"},
        {"FF D2", "call rdx;", "call edx;"},
        {"FF E3", "jmp rbx;", "jmp ebx;"},
        {"FF F2", "push rdx;", "push edx;"},
        {"8F C3", "pop rbx;", "pop ebx;"},
        {"FF C2", "inc edx;", "inc edx;"},
        {"8B 04 25 10 00 00 00", "mov eax,[16];", "mov eax,[16];"},
        {"C7 C2 64 00 00 00", "mov edx,100;", "mov edx,100;"},
        // The register pass's glue and rewrites: xmm8 .. xmm15 through REX.R and REX.B.
        {"48 81 EC 20 00 00 00", "sub rsp,32;", nullptr},
        {"48 81 C4 20 00 00 00", "add rsp,32;", nullptr},
        {"44 0F 29 84 24 10 00 00 00", "movaps [rsp+16],xmm8;", nullptr},
        {"44 0F 28 BD F0 30 00 00", "movaps xmm15,[rbp+12528];", nullptr},
        {"41 0F 28 C7", "movaps xmm0,xmm15;", nullptr},
        {"41 0F 29 C1", "movaps xmm9,xmm0;", nullptr},
        {"45 0F 58 C1", "addps xmm8,xmm9;", nullptr},
        {"66 41 0F 54 C0", "andpd xmm0,xmm8;", nullptr},
        {"41 0F C2 C2 05", "cmpps xmm0,xmm10,5;", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Decode(c.bytes, kX86_64), c.x86_64);
        const std::string thirtyTwo = Decode(c.bytes, kX86_32);
        // A null text stands for the error block, so only its beginning is compared and the byte
        // rows are left open.
        if (c.x86_32)
            EXPECT_EQ(thirtyTwo, c.x86_32);
        else
            EXPECT_EQ(thirtyTwo.rfind("\r\n<-ERROR->\r\n", 0), 0u) << thirtyTwo;
    }
    // Every REX prefix but 48 stays unknown; 48 only before the forms the assembler emits.
    for (int prefix = 0x40; prefix <= 0x4F; ++prefix) {
        const Bytes bytes = {static_cast<std::uint8_t>(prefix), 0x8B, 0xEA};
        CodeCursor cursor{bytes.data(), 0, 2, kX86_64};
        const std::string text = DecodeInstruction(cursor);
        // 48 8B EA is the one valid sequence in this loop and is already checked in the table
        // above.
        if (prefix == 0x48)
            continue;
        EXPECT_EQ(text.rfind("\r\n<-ERROR->\r\n", 0), 0u) << prefix;
        // A failure is reported in the text and also through the cursor, which is what a caller
        // can test without searching the text.
        EXPECT_TRUE(cursor.HasFailed());
    }
    for (const char* bytes : {"48 01 C0", "48 81 C8 01 00 00 00", "48 C7 C8 00 00 00 00", "48", "48 0F 28 C1"})
        EXPECT_EQ(Decode(bytes, kX86_64).rfind("\r\n<-ERROR->\r\n", 0), 0u) << bytes;
    // Nor REX.B on a memory operand's base, nor R or B on a general register.
    for (const char* bytes : {"41 0F 28 00", "44 0F 2C C0", "41 0F 6E C0"})
        EXPECT_NE(Decode(bytes, kX86_64).find("<-ERROR->"), std::string::npos) << bytes;
    // Only two of the eight immediate bytes are there. The opcode and register are already known,
    // so they stay in the text and the marker replaces just the operand.
    EXPECT_EQ(Decode("48 B8 01 02", kX86_64), "mov rax,<-ERROR->;");
}

TEST(CodeListing, ThePrologueOfEveryNativeProgramLists) {
    // The same four bytes give two instructions in 64-bit code. In 32-bit code the listing stops
    // at 48, and the error block shows the remaining three bytes.
    EXPECT_EQ(List("55 48 8B EA", kX86_64), Line("push rbp;", " 55") + Line("mov rbp,rdx;", " 48 8b ea"));
    EXPECT_EQ(List("55 48 8B EA", kX86_32, 0, 400), Line("push ebp;", " 55") + "\r\n<-ERROR->\r\n48 8b ea \r\n" + kNoMoreRows + "\r\n");
}

TEST(CodeListing, ScaleBitsAndFailure) {
    AsmMemOperand mem;
    // The scale is stored as a character, not a number. Bits 0 to 3 give 1, 2, 4 and 8, and the
    // value 4, which two bits cannot hold, falls back to 1.
    const char expected[] = {'1', '2', '4', '8', '1'};
    for (int bits = 0; bits < 5; ++bits) {
        SetScaleFromBits(mem, bits);
        EXPECT_EQ(mem.scale, expected[bits]) << bits;
    }
    const Bytes bytes = {0x90};
    // One byte, so the last valid index is 0.
    CodeCursor cursor{bytes.data(), 0, 0, kX86_32};
    EXPECT_EQ(DecodeFailure(cursor), "<-ERROR->");
    // Failing moves the position well past the end, and HasFailed reports it. Setting the position
    // back to 0 is all the following calls need to start afresh.
    EXPECT_EQ(cursor.position, 10);
    EXPECT_TRUE(cursor.HasFailed());
    cursor.position = 0;
    // A 32-bit immediate needs four bytes and only one is available.
    EXPECT_EQ(FormatImmediateOperand(cursor, 32), "<-ERROR->");
    cursor.position = 0;
    // 0x90 prints as 144, so an 8-bit immediate is shown unsigned, unlike the 32-bit FF FF FF FF
    // above, which lists as -1.
    EXPECT_EQ(FormatImmediateOperand(cursor, 8), "144");
    EXPECT_EQ(cursor.position, 1);
    // Position 1 is just behind the only byte. That is the normal end of the code and must not
    // count as a failure.
    EXPECT_FALSE(cursor.HasFailed());
}

}  // namespace
