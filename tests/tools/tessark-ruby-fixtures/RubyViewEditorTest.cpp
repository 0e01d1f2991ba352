// A Ruby component on a packed plug-in's front panel, played from outside
// with xdotool on an X server of its own (ctest -L xvfb): what its
// script receives (a press's point, a drop list's choice, an edit box's
// changes and end) goes to preset floats, whose changes the host's trace
// records as automation, and to preset strings in the host's chunk.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"
#include "tests/tools/tessark-demo-schematic/HostEditorTest.h"

namespace {

using namespace host_editor;

// Where the host's window is put, away from the other display tests' windows.
constexpr int kWindowX = 900;
constexpr int kWindowY = 420;
constexpr float kZoom = 8.0f;
// The script's inputs that the presets answer on.
constexpr int kAckY = 1;
constexpr int kAckDrop = 2;
constexpr int kAckEdit = 3;
// The float presets in the order the fixture makes them.
enum Parameter { kX,
                 kY,
                 kDropIndex,
                 kDropItem,
                 kChanges,
                 kFinished };

int Pixel(float units) { return static_cast<int>(units * kZoom); }

std::string Automation(int parameter, const char* value) {
    return "automate " + std::to_string(parameter) + " " + value;
}

class RubyViewEditor : public SharedPluginEditorTest<RubyViewEditor, kWindowX, kWindowY> {
public:
    static constexpr const char* kPluginFile = "TessarkRubyView.so";

    static bool MakePlugin(const TemporaryFolder& folder, const std::string& plugin, std::string& output) {
        return RunCollecting(folder,
                             Tool("tools/tessark-ruby-fixtures/tessark-ruby-fixtures") + " --out " +
                                 folder.Path("").string(),
                             output) == 0 &&
               RunCollecting(folder,
                             Tool("tools/tessark-pack/tessark-pack") + " --runtime " + PluginRuntime() +
                                 " --stream " + folder.Path("ruby-view.tks").string() + " --out " + plugin,
                             output) == 0;
    }

protected:
    // A left click at a point of the panel (grid units).
    void ClickPanel(float x, float y) {
        MoveTo(Pixel(x), Pixel(y));
        Xdotool("click 1");
    }

    // The script's answers reach the presets through the Ruby thread and the
    // GUI queue; the presets send the last one back, and the script says so
    // on the host's output. The host writes its trace when it ends.
    bool Acknowledged(int input, const char* value) {
        const std::string line = "ack " + std::to_string(input) + " " + value;
        return WaitFor([&] { return ReadText(Path("host.txt")).find(line) != std::string::npos; }, 20.0);
    }
};

// The press reaches mouseLDown with the panel's grid coordinates.
TEST_F(RubyViewEditor, ClickReachesMouseLDownAtItsGridPoint) {
    ClickPanel(5.0f, 3.0f);
    ASSERT_TRUE(Acknowledged(kAckY, "3.0")) << ReadText(Path("host.txt"));
    StopHost();
    EXPECT_EQ(TraceLines(Automation(kX, "")), std::vector<std::string>{Automation(kX, "5")});
    EXPECT_EQ(TraceLines(Automation(kY, "")), std::vector<std::string>{Automation(kY, "3")});
}

// The drop list opens where the press was; three Downs pass over the
// separator to "Three", the fourth item, which takes the id after it, and
// Return chooses it.
TEST_F(RubyViewEditor, DropListChosenWithTheKeyboardReportsIndexAndText) {
    const std::vector<ListedWindow> before = ListedWindows();
    ClickPanel(10.0f, 8.0f);
    std::optional<ListedWindow> menu;
    ASSERT_TRUE(WaitFor(
        [&] {
            menu = NewWindowAt(before, kWindowX + Pixel(10.0f), kWindowY + Pixel(8.0f), 2);
            return menu.has_value() && IsViewable(menu->id);
        },
        20.0))
        << "no menu window listed";
    // The menu takes the keyboard right after it is mapped.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Xdotool("key --delay 50 Down Down Down Return");
    EXPECT_TRUE(WaitFor([&] { return !IsListed(menu->id); }, 10.0)) << "the menu window is still listed";
    ASSERT_TRUE(Acknowledged(kAckDrop, "3.0")) << ReadText(Path("host.txt"));
    const std::vector<std::string> records = ChunkRecords();
    EXPECT_EQ(TraceLines(Automation(kDropIndex, "")), std::vector<std::string>{Automation(kDropIndex, "3")});
    EXPECT_EQ(TraceLines(Automation(kDropItem, "")), std::vector<std::string>{Automation(kDropItem, "3")});
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[6], "['Three']");
}

// The box opens with the focus; each typed key is one change, Return one
// end, with the typed text.
TEST_F(RubyViewEditor, EditBoxReportsTwoChangesAndOneEnd) {
    ClickPanel(10.0f, 15.0f);
    ASSERT_TRUE(WaitFor([&] { return Focus() != m_window && Focus() != 0; }, 20.0)) << "the box took no focus";
    Xdotool("type --delay 30 ab");
    Xdotool("key Return");
    ASSERT_TRUE(Acknowledged(kAckEdit, "1.0")) << ReadText(Path("host.txt"));
    const std::vector<std::string> records = ChunkRecords();
    // One send for each call; an output triggers from the GUI queue after it
    // was stored, so the first send may read the count the second left.
    const std::vector<std::string> changes = TraceLines(Automation(kChanges, ""));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes.back(), Automation(kChanges, "2"));
    EXPECT_EQ(TraceLines(Automation(kFinished, "")), std::vector<std::string>{Automation(kFinished, "1")});
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[7], "['ab']");
}

}  // namespace
