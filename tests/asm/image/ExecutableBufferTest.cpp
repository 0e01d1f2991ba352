/*
 * Tests the memory that generated machine code runs from. Bytes are appended while a buffer is
 * open, and Seal then ends appending and makes the code callable. One helper scans the process's
 * memory map for mappings that are writable and executable at once. The last test joins the
 * pieces: it builds a small x86-64 function in an image, places its variables, copies the code
 * into a buffer, seals it and calls it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "asm/image/AsmMem.h"
#include "asm/image/DataMemoryOffsets.h"
#include "asm/image/VarScalar.h"
#include "platform/exec/ExecutableBuffer.h"

namespace {

// Lines of /proc/self/maps whose permissions are both writable and executable.
std::string WritableExecutableMappings() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::string found;
    while (std::getline(maps, line)) {
        // The permissions follow the first space of a line, as in "7f00-7f10 rwxp", so w is at
        // index 1 and x at index 2.
        const std::size_t space = line.find(' ');
        if (space == std::string::npos || space + 4 >= line.size())
            continue;
        const std::string permissions = line.substr(space + 1, 4);
        if (permissions[1] == 'w' && permissions[2] == 'x')
            found += line + "\n";
    }
    return found;
}

TEST(ExecutableBuffer, NeverWritableAndExecutableAtOnce) {
    // Both buffers stay alive during the scan, one still open and one sealed, so each state is
    // checked.
    ExecutableBuffer open(4096 * 3);
    ExecutableBuffer sealed(100);
    const std::uint8_t ret = 0xC3;
    ASSERT_TRUE(sealed.Append(&ret, 1));
    sealed.Seal();
    ASSERT_TRUE(open.Append(&ret, 1));
    EXPECT_EQ(WritableExecutableMappings(), "");
    EXPECT_TRUE(sealed.IsSealed());
    EXPECT_FALSE(open.IsSealed());
}

TEST(ExecutableBuffer, AppendsAreBounded) {
    struct Case {
        const char* what;
        std::size_t capacity;
        std::size_t first;
        bool seal;
        std::size_t second;
        bool accepted;
    };
    // The second append decides the outcome: 8 + 9 = 17 exceeds 16. After Seal even zero bytes are
    // refused. The huge count catches a wrapped sum, since 1 plus the largest size_t is 0 and
    // would seem to fit.
    const Case cases[] = {
        {"fits exactly", 16, 8, false, 8, true},
        {"over capacity", 16, 8, false, 9, false},
        {"after seal", 16, 8, true, 1, false},
        {"empty after seal", 16, 0, true, 0, false},
        {"huge count", 16, 1, false, static_cast<std::size_t>(-1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExecutableBuffer buffer(c.capacity);
        const std::uint8_t bytes[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        ASSERT_TRUE(buffer.Append(bytes, c.first));
        if (c.seal)
            buffer.Seal();
        const std::size_t before = buffer.Size();
        // No source array could back the huge count, so it goes through AppendSpace, which takes
        // only a size.
        const bool accepted = c.second <= sizeof bytes ? buffer.Append(bytes, c.second)
                                                       : buffer.AppendSpace(c.second) != nullptr;
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(buffer.HasOverflowed(), !c.accepted);
        if (!accepted) {
            EXPECT_EQ(buffer.Size(), before);
        }
        EXPECT_EQ(std::memcmp(buffer.Data(), bytes, c.first), 0);
    }
}

TEST(ExecutableBuffer, CapacityIsCapped) {
    EXPECT_THROW(ExecutableBuffer(ExecutableBuffer::kMaxCapacity + 1), ExecutableBufferError);
    ExecutableBuffer largest(ExecutableBuffer::kMaxCapacity);
    EXPECT_EQ(largest.Capacity(), ExecutableBuffer::kMaxCapacity);
    ExecutableBuffer moved = std::move(largest);
    EXPECT_EQ(moved.Capacity(), ExecutableBuffer::kMaxCapacity);
    EXPECT_EQ(largest.Data(), nullptr);
}

// push rbp; mov rbp,rdx; movaps xmm0,x; addps xmm0,xmm0; movaps y,xmm0; pop rbp; ret
std::unique_ptr<CAsmMem> DoublingImage() {
    auto image = std::make_unique<CAsmMem>();
    image->AddVar(std::make_unique<CVarFloat>(CString("x"), 1.5f, -2.f, 3.f, 40.f));
    image->AddVar(std::make_unique<CVarFloat>(CString("y"), 0.f, 0.f, 0.f, 0.f));
    image->EmitByte(0x55);
    for (int b : {0x48, 0x8B, 0xEA})
        image->EmitByte(b);
    // ModRM byte 0x85 addresses rbp plus a 32-bit displacement. The symbol reference emitted after
    // it is that displacement, so placing x or y rewrites the operand of the load or store.
    for (int b : {0x0F, 0x28, 0x85})
        image->EmitByte(b);
    image->EmitSymbolRef(CString("x"), 0);
    for (int b : {0x0F, 0x58, 0xC0})
        image->EmitByte(b);
    for (int b : {0x0F, 0x29, 0x85})
        image->EmitByte(b);
    image->EmitSymbolRef(CString("y"), 0);
    image->EmitByte(0x5D);
    image->EmitByte(0xC3);
    return image;
}

// Offsets must be multiples of 16, because movaps faults on unaligned addresses and the data block
// starts on a 16-byte boundary.
void RunPlacedAt(CAsmMem& image, std::int32_t xOffset, std::int32_t yOffset) {
    constexpr std::size_t kDataBytes = 16384;
    auto* data = static_cast<std::uint8_t*>(std::aligned_alloc(16, kDataBytes));
    std::memset(data, 0, kDataBytes);
    // The offsets come first: PlaceInMemory writes at them, and the code copied below must already
    // contain them.
    image.SetVarOffset(CString("x"), xOffset);
    image.SetVarOffset(CString("y"), yOffset);
    for (int lane = 0; lane < 4; ++lane) {
        image.FindVar(CString("x"))->PlaceInMemory(nullptr, data, lane);
        image.FindVar(CString("y"))->PlaceInMemory(nullptr, data, lane);
    }
    ExecutableBuffer code(static_cast<std::size_t>(image.GetStageSize(1)));
    std::uint8_t* space = code.AppendSpace(static_cast<std::size_t>(image.GetStageSize(1)));
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(image.CopyStageCode(space, 1), image.GetStageSize(1));
    code.Seal();
    EXPECT_EQ(WritableExecutableMappings(), "");

    CallGeneratedCode(code.Data(), 0, data);
    const float expected[4] = {3.f, -4.f, 6.f, 80.f};
    float y[4];
    std::memcpy(y, data + yOffset, sizeof y);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(y[lane], expected[lane]) << lane;
    std::free(data);
}

TEST(ExecutableBuffer, RunsAPlacedImage) {
    auto image = DoublingImage();
    RunPlacedAt(*image, DataMemoryOffset::kFirstVariable, DataMemoryOffset::kFirstVariable + 16);
    // Reusing the image shows that its displacements can be rewritten after it has been copied and
    // run.
    RunPlacedAt(*image, 64, 4096);
}

}  // namespace
