// The engine's report of a crash in generated stream code: built once by its
// timer, with the listing of the code before the fault and from it.
#include "asm/listing/StreamCrashRecord.h"
#include "base/RunMode.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/StreamRig.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <string>
#include <vector>

namespace {

constexpr int kAssemblerCode = 22;
const std::string kHeader = "Stream assmembler code caused a crash\r\n";

// Run mode 0 and a clean record for the test, both put back after it.
class StreamCrashReport : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedMode = RunMode.load();
        RunMode.store(0);
        GetStreamCrashRecord().Clear();
    }
    void TearDown() override {
        GetStreamCrashRecord().Clear();
        RunMode.store(m_savedMode);
    }

    std::string Tick() {
        m_rig.m_manual.Loop().Advance(CSynth::kStreamCrashCheckPeriod);
        return m_rig.m_engine.GetStreamFaultReport().GetString();
    }

    int32_t m_savedMode = 0;
    streamtest::Rig m_rig;
};

TEST_F(StreamCrashReport, ListsTheCodeAroundTheFaultOnce) {
    m_rig.m_engine.AddHostAudioInput(0);
    m_rig.m_engine.AddHostAudioOutput(0);
    auto* code = dynamic_cast<CInstStreamCode*>(m_rig.Create(kAssemblerCode));
    ASSERT_NE(code, nullptr);
    CMultiLineStateData state;
    // The listing decodes the build's own code.
    const bool is32 = sizeof(void*) == 4;
    state.text = is32 ? "streamin a; streamout b; movaps xmm0,a; mov eax,0; mov eax,[eax]; movaps b,xmm0;"
                      : "streamin a; streamout b; movaps xmm0,a; mov rax,0; mov eax,[rax]; movaps b,xmm0;";
    code->SetData(&state);
    m_rig.WireBetweenHost(code);
    ASSERT_TRUE(m_rig.IsProgramReady());

    std::vector<float> input(64, 0.5f);
    std::vector<float> output(64, -9.0f);
    float* inputs[1] = {input.data()};
    float* outputs[1] = {output.data()};
    m_rig.m_engine.Process(inputs, outputs, 0, 64, true);
    ASSERT_NE(GetStreamCrashRecord().faultAddress.load(), 0u);
    EXPECT_EQ(m_rig.m_engine.GetStreamFaultReport().GetString(), std::string());

    const std::string report = Tick();
    ASSERT_EQ(report.rfind(kHeader, 0), 0u) << report;
    // The instructions of the last 100 bytes end with the one before the fault; the
    // marker stands before the faulting read.
    const std::size_t marker = report.find(">>>  ");
    ASSERT_NE(marker, std::string::npos) << report;
    const std::size_t previousLine = report.rfind("\r\n", marker - 3) + 2;
    EXPECT_EQ(report.compare(previousLine, 10, is32 ? "mov eax,0;" : "mov rax,0;"), 0) << report;
    EXPECT_EQ(report.compare(marker, 24, is32 ? ">>>  mov eax,[eax];     " : ">>>  mov eax,[rax];     "), 0) << report;
    EXPECT_EQ(report.find("<-ERROR->"), std::string::npos) << report;

    EXPECT_EQ(Tick(), report);
}

TEST_F(StreamCrashReport, WithoutListableCodeOnlyTheFirstLine) {
    // A page that was released since the fault, as a rebuild releases the old program.
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    const auto base = reinterpret_cast<std::uintptr_t>(page);
    ASSERT_EQ(munmap(page, 4096), 0);
    StreamCrashRecord& record = GetStreamCrashRecord();
    record.codeBase.store(base);
    record.codeSize.store(64);
    record.faultAddress.store(base + 8);
    EXPECT_EQ(Tick(), kHeader);

    // A fault outside the recorded code.
    m_rig.m_engine.m_deviceError.Empty();
    static const std::uint8_t code[] = {0x55, 0xC3};
    record.codeBase.store(reinterpret_cast<std::uintptr_t>(code));
    record.codeSize.store(2);
    record.faultAddress.store(reinterpret_cast<std::uintptr_t>(code) + 2);
    EXPECT_EQ(Tick(), kHeader);

    // The fault at the first byte: no listing before it.
    m_rig.m_engine.m_deviceError.Empty();
    record.faultAddress.store(reinterpret_cast<std::uintptr_t>(code));
    const std::string report = Tick();
    EXPECT_EQ(report, kHeader + (sizeof(void*) == 4 ? ">>>  push ebp;" : ">>>  push rbp;") + std::string(21, ' ') + "\t// 55\r\nret;" + std::string(26, ' ') + "\t// c3\r\n");
}

TEST_F(StreamCrashReport, NothingWithoutAFault) {
    EXPECT_EQ(Tick(), "");
    m_rig.m_engine.CheckStreamCrash();
    EXPECT_EQ(m_rig.m_engine.GetStreamFaultReport().GetString(), std::string());
}

}  // namespace
