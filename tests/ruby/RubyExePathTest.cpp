// $EXE_PATH: the folder of the running plug-in, or in the editor the
// program's folder, with its RubyBin folder on the load path. The prelude
// runs once per process, so each case needs a process of its own (ctest
// runs every case so).
#include <gtest/gtest.h>

#include <filesystem>

#include "base/Folders.h"
#include "base/RunMode.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/win/FileSystem.h"
#include "tests/ruby/RubyComponentFixture.h"

namespace {

using namespace ConnectorType;

class RubyExePath : public RubyComponentTest {
protected:
    void SetUp() override {
        if (RubyHost::GetInstance().IsAvailable()) {
            GTEST_SKIP() << "the interpreter started earlier in this process";
        }
    }

    // $EXE_PATH and whether its RubyBin folder is on the load path.
    std::string Answer() {
        RubyComponentTest::SetUp();
        auto* component = Make(std::string("$intern_outs[0] = [$EXE_PATH, $LOAD_PATH.include?($EXE_PATH + '") +
                                   kBuildNames.rubyLibraryFolder + "')].inspect",
                               {}, {{String, "answer"}});
        component->PostRun(false, true);
        return component->R2L_GetString(bench.NewTriggerId(), 0).GetString();
    }
};

TEST_F(RubyExePath, IsTheFolderOfTheRunningPlugin) {
    RunMode = 2;
    SetPluginPath("/opt/Tessark plug-ins/Synth/Tessark Synth.so");
    EXPECT_EQ(Answer(), "[\"/opt/Tessark plug-ins/Synth\", true]");
    RunMode = 0;
}

TEST_F(RubyExePath, IsTheProgramsFolderInTheEditor) {
    RunMode = 0;
    SetPluginPath("");
    const std::string folder = std::filesystem::path(GetExecutablePath()).parent_path().string();
    EXPECT_EQ(Answer(), "[\"" + folder + "\", true]");
}

}  // namespace
