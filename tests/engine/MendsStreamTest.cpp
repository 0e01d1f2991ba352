// Stream work that must keep the audio thread going: assembly runs outside
// the stream lock, and layout offsets grow only through the checked helper.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "asm/assembler/AsmCompiler.h"
#include "asm/image/SaveArchitecture.h"
#include "base/StreamLock.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Link.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "stream/InstStreamBase.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/StreamRig.h"

namespace {

using streamtest::Rig;
using streamtest::TestStream;

// The code that makes the rig create an instance castable to CInstStreamCode; the test stops at
// once if the cast gives null.
constexpr int kAssemblerCode = 22;

// One assembler call as the hook saw it, kept so that the checks can run after the work is over.
struct AssemblyCall {
    int architecture;
    bool underStreamLock;
};

// The hook is a plain function and can capture nothing, so its record lives in this static, which
// the cases share and which is cleared before each of them.
std::vector<AssemblyCall>& AssemblyCalls() {
    static std::vector<AssemblyCall> calls;
    return calls;
}

std::unique_ptr<CAsmMem> WatchedAssemble(const CString& text, int architecture) {
    // The lock is sampled on entry, before the assembler runs. The call is then passed on, so the
    // instance still gets real code.
    AssemblyCalls().push_back({architecture, HoldsStreamLock()});
    return AssembleCode(text, architecture);
}

// A compile and a save in the other architecture assemble with the stream
// lock free; the image, pins and bindings still change together.
TEST(StreamMends, AssemblyRunsOutsideTheStreamLock) {
    Rig rig;
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kAssemblerCode));
    ASSERT_NE(code, nullptr);
    const auto previous = CInstStreamCode::SetAssembleFunction(&WatchedAssemble);
    // On a 64-bit build this is the 32-bit architecture and the other way round, so the save asks
    // for code that the compile did not produce.
    const CAsmMem::Architecture other = CAsmMem::kBuildArchitecture == CAsmMem::ArchitectureX86_64
                                            ? CAsmMem::ArchitectureX86_32
                                            : CAsmMem::ArchitectureX86_64;
    struct Case {
        const char* name;
        std::function<void()> run;
        int architecture;
    };
    const Case cases[] = {
        {"a compile of a new text",
         [&] {
             CMultiLineStateData state;
             state.text = "streamin a; streamin b; streamout c; movaps xmm0, a; addps xmm0, b; movaps c, xmm0;";
             code->SetData(&state);
         },
         CAsmMem::kBuildArchitecture},
        {"a save in the other architecture",
         [&] {
             // The scope has to last for the whole save, since it is what makes SaveBinData ask
             // for the other architecture.
             SaveArchitectureScope scope(other);
             CMemFile file;
             CArchive archive(&file, CArchive::store);
             code->SaveBinData(archive);
             archive.Close();
         },
         other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssemblyCalls().clear();
        c.run();
        // No call would mean that the work went past the hook, and two that the text was assembled
        // twice. It is an assert because the next lines index entry 0.
        ASSERT_EQ(AssemblyCalls().size(), 1u);
        EXPECT_EQ(AssemblyCalls()[0].architecture, c.architecture);
        EXPECT_FALSE(AssemblyCalls()[0].underStreamLock);
        EXPECT_EQ(code->GetInputCount(), 2);
        // The text declares one streamout, yet two outputs are expected: the instance has one more
        // than its text names.
        EXPECT_EQ(code->GetOutputCount(), 2);
    }
    CInstStreamCode::SetAssembleFunction(previous);
}

// Near the data limit every slot kind stops the offset and notes the
// overflow, rather than wrapping a signed int.
TEST(StreamMends, LayoutSlotsNearTheDataLimitOverflowCleanly) {
    Rig rig;
    TestStream* first = rig.AddTest({}, {ConnectorType::Stream});
    TestStream* second = rig.AddTest({}, {ConnectorType::Stream});
    TestStream* mixer = rig.AddTest({ConnectorType::Stream}, {});
    rig.Link(first, 0, mixer, 0);
    rig.Link(second, 0, mixer, 0);
    TestStream* valueSource = rig.AddTest({}, {ConnectorType::Float});
    TestStream* bus = rig.AddTest({ConnectorType::Bus}, {});
    TestStream* busA = rig.AddTest({}, {ConnectorType::Bus});
    TestStream* busB = rig.AddTest({}, {ConnectorType::Bus});
    rig.Link(busA, 0, bus, 0);
    rig.Link(busB, 0, bus, 0);
    // The sound devices' inputs place their own variables.
    CInst* asioInput = rig.Create(158);
    CInst* soundInput = rig.Create(552);
    ASSERT_NE(asioInput, nullptr);
    ASSERT_NE(soundInput, nullptr);
    struct Case {
        const char* name;
        std::function<void(uint32_t, int&)> layOut;
    };
    const Case cases[] = {
        {"the mix slot of an input with two links",
         [&](uint32_t id, int& cursor) { mixer->m_inputs[0]->R2L_AllocateOffsets(id, cursor); }},
        {"the four lanes of a value output",
         [&](uint32_t id, int& cursor) { valueSource->m_outputs[0]->R2L_AllocateOffsets(id, cursor); }},
        {"the base slot of a bus input with two links",
         [&](uint32_t id, int& cursor) { bus->m_inputs[0]->R2L_BusAllocateOffsets(CString(), id, cursor); }},
        {"the ASIO input's variables", [&](uint32_t id, int& cursor) { asioInput->R2L_AllocateOffsets(id, cursor, 0); }},
        {"the sound device input's slots and variables",
         [&](uint32_t id, int& cursor) { soundInput->R2L_AllocateOffsets(id, cursor, 0); }},
    };
    uint32_t id = 1000;
    for (const Case& c : cases) {
        // With 8 bytes left, four float lanes of 4 bytes each cannot fit. From INT_MAX - 8, which
        // is 2147483639, adding those 16 bytes would give 2147483655, past the 2147483647 that an
        // int can hold.
        for (int start : {static_cast<int>(kMaxStreamDataSize - 8), INT_MAX - 8}) {
            SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(start));
            // The flag is shared, so without this reset an overflow noted by one case would
            // satisfy the next one.
            ResetStreamLayoutOverflow();
            int cursor = start;
            // The same objects are laid out twice, so each call gets an id not used before,
            // beginning at 1001.
            c.layOut(++id, cursor);
            EXPECT_TRUE(HasStreamLayoutOverflowed());
            // A refused slot leaves the cursor exactly where it was; it is neither advanced nor
            // clamped to the limit.
            EXPECT_EQ(cursor, start);
        }
    }
    ResetStreamLayoutOverflow();
}

}  // namespace
