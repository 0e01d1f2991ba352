// The Ruby bar panel in a real X window (ctest -L xvfb): tessark-host opens
// the packed plug-in's editor under its own Xvfb, a script sets "Level" to
// 0.75 and the screenshot shows the bar at that level, the rest unchanged.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/PrivateDisplay.h"
#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"
#include "tests/tools/tessark-ruby-fixtures/RubyBarProbes.h"

namespace {

TEST(RubyBarEditor, AParameterMovesTheBarInTheXWindow) {
    if (RunCommand("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb is not installed";
    TemporaryFolder folder;
    const std::string plugin = folder.Path("bar.so").string();
    ASSERT_NO_FATAL_FAILURE(MakeRubyFixturePlugin(folder, "ruby-bar.tks", plugin));
    std::string output;
    const std::string script = folder.Path("level.txt").string();
    std::ofstream(script) << "0.1s param 0 0.75\n";
    const std::string png = folder.Path("editor.png").string();
    ASSERT_EQ(RunCollecting(folder,
                            "TESSARK_WINDOW_BACKEND=x11 " + XvfbRun("1024x768x24") +
                                Tool("tools/tessark-host/tessark-host") + " --editor 300 --seconds 0.5 --script " +
                                script + " --screenshot " + png + " --out " + folder.Path("out.wav").string() + " " +
                                plugin,
                            output),
              0)
        << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    ruby_bar::ExpectPanel(png, 8, 0.75f);
}

}  // namespace
