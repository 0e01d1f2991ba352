// A Ruby component's pen on a packed plug-in's front panel: its script sets
// the Pen output, a line primitive draws with it, tessark-render paints the
// editor at zoom 8 and tests/oracles/pixels.py checks the line's thickness.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace {

// The line runs from (32, 80) to (192, 80) in pixels over the panel's grid
// (background D7D7D7); a pen w pixels wide covers rows 80 - w/2 to 80 + w/2,
// its edge rows half.
struct PenCase {
    const char* name;
    const char* fixture;
    int top;     // the first wholly red row
    int bottom;  // the last wholly red row
};

class RubyPenPanel : public ::testing::TestWithParam<PenCase> {};

TEST_P(RubyPenPanel, LineHasThePensWidthAtZoom8) {
    const PenCase& c = GetParam();
    TemporaryFolder folder;
    const std::string plugin = folder.Path("pen.so").string();
    ASSERT_NO_FATAL_FAILURE(MakeRubyFixturePlugin(folder, c.fixture, plugin));
    const std::string png = folder.Path("editor.png").string();
    ASSERT_NO_FATAL_FAILURE(RenderEditor(folder, plugin, 8, png));

    const std::string red = "FFFF0000";
    const std::string grid = "FFD7D7D7";
    const int rows = c.bottom - c.top + 1;
    std::ofstream figures(folder.Path("figures.txt"));
    figures << "area 34 " << c.top << " 156 " << rows << " " << red << " line body\n"
            << "near 100 " << c.top - 1 << " 80FF0000 " << grid << " 8 top edge row, half covered\n"
            << "near 100 " << c.bottom + 1 << " 80FF0000 " << grid << " 8 bottom edge row, half covered\n"
            << "near 100 " << c.top - 2 << " " << grid << " " << grid << " 0 above the line\n"
            << "near 100 " << c.bottom + 2 << " " << grid << " " << grid << " 0 below the line\n"
            << "near 28 79 " << grid << " " << grid << " 0 before its start\n"
            << "near 196 79 " << grid << " " << grid << " 0 after its end\n";
    figures.close();
    std::string output;
    ASSERT_EQ(CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/pixels.py").string() + " check " +
                                 folder.Path("figures.txt").string() + " " + png,
                             output),
              0)
        << output;
}

// 0.5 units at zoom 8: 4 pixels; 1.0: 8 pixels.
INSTANTIATE_TEST_SUITE_P(Widths, RubyPenPanel,
                         ::testing::Values(PenCase{"HalfUnit", "ruby-pen.tks", 79, 81},
                                           PenCase{"WholeUnit", "ruby-pen-wide.tks", 77, 83}),
                         [](const ::testing::TestParamInfo<PenCase>& info) { return std::string(info.param.name); });

}  // namespace
