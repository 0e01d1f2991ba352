// The chunk format against tests/oracles/preset_chunk.py, which writes and
// parses it with Python's struct: both ways, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "presets/PresetGraph.h"
#include "presets/PresetKindDoubles.h"
#include "support/ProcessState.h"

namespace {

// The oracle's layout and values.
const std::vector<CString> kNames = {"Lead", "Pad", "Bass"};
// The float, array and string lists each hold one entry per program, in program order. The float
// values are exact in binary, so the tests can compare them with plain equality.
const std::vector<float> kFloatA = {0.5f, 0.25f, 1.0f};
const std::vector<std::vector<float>> kArray = {{1, 2}, {3, 4}, {5, 6}};
// The tab and the single backslash must come back from a chunk as they are, since ExpectBank
// compares whole strings.
const std::vector<CString> kStrings = {"a", "b\tc", "C:\\temp"};
const std::vector<float> kFloatB = {-1.0f, 0.0f, 2.5f};

// Builds a command line for std::system. With TESSARK_SOURCE_DIR unset, the script is looked up
// from the working directory, which must then be the source root.
std::string Oracle(const std::string& arguments) {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    return "/usr/bin/python3 " + std::string(source ? source : ".") + "/tests/oracles/preset_chunk.py " + arguments;
}

// A file that cannot be opened gives an empty vector and no error, so a missing file only shows in
// what the caller does with the bytes.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PresetOracleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        floatA = graph.AddFloat(0.0f);
        array = graph.AddPreset(new ArrayPresetDouble(&graph.Module(), 2, 0.0f));
        // The floats are added with 0 and 3; keys 1 and 2 place the array and the text between
        // them.
        array->SetOrderKey(1.0f);
        text = graph.AddPreset(new StringPresetDouble(&graph.Module(), ""));
        text->SetOrderKey(2.0f);
        floatB = graph.AddFloat(3.0f);
        // Not a host parameter, so its values outside 0..1 travel unchanged.
        graph.Feed(floatB, 5, ConnectorType::Boolean)->boolValue = false;
        graph.SetProgramCount(3);
        // The test's name is part of the folder name, so the two tests here keep apart even when
        // they run as parallel processes.
        folder = std::filesystem::temp_directory_path() /
                 ("preset_oracle_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        ResetProcessState();
    }

    // SetParameter reaches the current program only, so each program is made current before its
    // floats are written. The two doubles expose their program lists and are filled directly.
    void Fill() {
        for (int program = 0; program < 3; ++program) {
            graph.manager->SetCurrentProgram(program, false, false);
            floatA->SetParameter(0, kFloatA[static_cast<size_t>(program)]);
            floatB->SetParameter(0, kFloatB[static_cast<size_t>(program)]);
            graph.manager->SetProgramName(program, kNames[static_cast<size_t>(program)]);
        }
        array->programs = kArray;
        text->programs = kStrings;
        // Program 1 stays current: ExpectBank asks for it after a bank load, and it is the program
        // a preset chunk is made from.
        graph.manager->SetCurrentProgram(1, false, false);
    }

    void ExpectBank() {
        EXPECT_EQ(floatA->GetProgramValues(), kFloatA);
        EXPECT_EQ(floatB->GetProgramValues(), kFloatB);
        EXPECT_EQ(array->programs, kArray);
        EXPECT_EQ(text->programs, kStrings);
        for (size_t i = 0; i < kNames.size(); ++i)
            EXPECT_EQ(graph.manager->GetProgramName(static_cast<int32_t>(i)), kNames[i]);
        EXPECT_EQ(graph.manager->GetCurrentProgram(), 1);
    }

    // The graph takes the components made with new; the pointers below only refer to them and are
    // not deleted here.
    PresetGraph graph;
    CInstPresetFloat* floatA = nullptr;
    CInstPresetFloat* floatB = nullptr;
    ArrayPresetDouble* array = nullptr;
    StringPresetDouble* text = nullptr;
    std::filesystem::path folder;
};

TEST_F(PresetOracleTest, OracleParsesOurChunks) {
    Fill();
    for (bool isPreset : {false, true}) {
        void* data = nullptr;
        // The chunk's memory is borrowed from the manager: it is written to disk before the next
        // GetChunk call and not freed here.
        const int32_t size = graph.manager->GetChunk(&data, isPreset);
        const std::filesystem::path path = folder / (isPreset ? "preset.bin" : "bank.bin");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before Python opens it.
        std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), size);
        EXPECT_EQ(std::system(Oracle("check " + path.string() + (isPreset ? " preset" : " bank")).c_str()), 0)
            << (isPreset ? "preset" : "bank");
    }
}

TEST_F(PresetOracleTest, WeLoadTheOraclesChunks) {
    ASSERT_EQ(std::system(Oracle("write " + folder.string()).c_str()), 0);
    for (const char* name : {"bank_f2_header.bin", "bank_f2.bin", "bank_f1.bin", "bank_f1_header.bin"}) {
        // Starting from program 0 means that the current program 1 which ExpectBank finds must
        // come from the chunk.
        graph.manager->SetCurrentProgram(0, false, false);
        graph.manager->L2R_TriggerId(graph.synth.m_triggerId + 100, 10);
        // Format 1 selects the first component's current program.
        floatA->L2R_SetCurrentProg(1, 0, true);
        const std::vector<uint8_t> bytes = ReadFile(folder / name);
        ASSERT_TRUE(graph.manager->SetChunk(bytes.data(), static_cast<int32_t>(bytes.size()), false)) << name;
        ExpectBank();
    }
    // This is the version left by the last bank of the loop, bank_f1_header.bin.
    EXPECT_EQ(graph.manager->GetLoadedChunkVersion(), 7);

    for (const char* name : {"preset_f2_header.bin", "preset_f1.bin"}) {
        // The oracle's preset holds the values of index 1, but it is loaded while program 2 is
        // current. The selection must stay at 2, and that program's name must change from Bass to
        // Pad.
        graph.manager->SetCurrentProgram(2, false, false);
        graph.manager->L2R_TriggerId(graph.synth.m_triggerId + 100, 10);
        const std::vector<uint8_t> bytes = ReadFile(folder / name);
        ASSERT_TRUE(graph.manager->SetChunk(bytes.data(), static_cast<int32_t>(bytes.size()), true)) << name;
        EXPECT_EQ(graph.manager->GetCurrentProgram(), 2);
        EXPECT_EQ(graph.manager->GetProgramName(2), CString("Pad"));
        EXPECT_EQ(floatA->GetValue(), kFloatA[1]);
        EXPECT_EQ(floatB->GetValue(), kFloatB[1]);
        EXPECT_EQ(array->live, kArray[1]);
        EXPECT_EQ(text->live, kStrings[1]);
    }
}

}  // namespace
