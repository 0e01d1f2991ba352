// The front-panel controls in a plug-in's editor, played from outside with
// xdotool on an X server of its own (ctest -L xvfb): the host opens
// the editor of a plug-in made from the controls panel, and what the user
// typed or chose reaches the plug-in's presets, read back from the host's
// chunk and trace. Menus and lists are top-level windows while open.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win/Menu.h"
#include "support/TemporaryFolder.h"
#include "tests/support/ShellCommand.h"
#include "tests/tools/tessark-demo-schematic/DemoPanelProbes.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"
#include "tests/tools/tessark-demo-schematic/HostEditorTest.h"
#include "tools/tessark-demo-schematic/ControlsPanel.h"

namespace {

using namespace ControlsPanel;
using namespace host_editor;

// Where the host's window is put, away from the other display tests' windows.
constexpr int kWindowX = 900;
constexpr int kWindowY = 100;
// The parameters the panel's float presets are, in the order they are made.
constexpr int kEditingParameter = 0;
constexpr int kPopupIndexParameter = 2;
constexpr int kDropIndexParameter = 3;

// A panel point (grid units) in the host window's pixels.
int Pixel(float units) { return static_cast<int>(units * kZoom); }

class ControlsEditor : public SharedPluginEditorTest<ControlsEditor, kWindowX, kWindowY> {
public:
    static constexpr const char* kPluginFile = "TessarkControls.so";

    static bool MakePlugin(const TemporaryFolder& folder, const std::string& plugin, std::string& output) {
        const std::string stream = folder.Path("controls.tks").string();
        return RunCollecting(folder,
                             Tool("tools/tessark-demo-schematic/tessark-demo-schematic") + " --controls --out " +
                                 stream,
                             output) == 0 &&
               RunCollecting(folder,
                             Tool("tools/tessark-pack/tessark-pack") + " --runtime " + PluginRuntime() +
                                 " --stream " + stream + " --out " + plugin,
                             output) == 0;
    }

protected:
    // A point of the panel (grid units) under the pointer.
    void MoveToPanel(float x, float y) { MoveTo(Pixel(x), Pixel(y)); }

    // Pixels of the host's screenshot inside the rectangle (window pixels)
    // that are not the panel's background.
    int InkIn(const PixelProbe& pixels, int left, int top, int right, int bottom) {
        int ink = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                ink += (pixels.At(x, y) & 0xFFFFFF) != (kBackground & 0xFFFFFF) ? 1 : 0;
        return ink;
    }
};

// The records in the order the panel makes its presets.
enum Record { kTyped,
              kEditing,
              kChanges,
              kPopped,
              kPopupIndex,
              kDropped,
              kDropIndex };
const std::vector<std::string> kUntouched = {"['']", "[0.0]", "[0.0]", "['']", "[0.0]", "['']", "[0.0]"};

// A click opens the edit box with the focus, typed text goes into it, Return
// ends it: the text reaches the preset, sent once for each key, the editing
// flag goes true and then false (the host's begin and end of an edit), the
// focus is back on the host's window and the idle box draws the text inside
// its area.
TEST_F(ControlsEditor, TypingIntoTheEditBox) {
    MoveToPanel(kEditBox[0] + kEditBox[2] / 2, kEditBox[1] + kEditBox[3] / 2);
    Xdotool("click 1");
    ASSERT_TRUE(WaitFor([&] { return Focus() != m_window && Focus() != 0; }, 10.0)) << "the field took no focus";
    Xdotool("type --delay 30 ab");
    Xdotool("key Return");
    EXPECT_TRUE(WaitFor([&] { return Focus() == m_window; }, 10.0)) << "the focus did not come back";

    std::vector<std::string> expected = kUntouched;
    expected[kTyped] = "['ab']";
    expected[kChanges] = "[2.0]";
    EXPECT_EQ(ChunkRecords(), expected);
    const std::string parameter = " " + std::to_string(kEditingParameter) + " ";
    std::vector<std::string> edits;
    for (const std::string& line : TraceLines("audioMaster"))
        if (line.find("audioMasterBeginEdit" + parameter) != std::string::npos)
            edits.push_back("begin");
        else if (line.find("audioMasterEndEdit" + parameter) != std::string::npos)
            edits.push_back("end");
    EXPECT_EQ(edits, (std::vector<std::string>{"begin", "end"}));

    const auto picture = demo_probes::LoadPicture(Path("shot.png"));
    ASSERT_NE(picture, nullptr);
    const PixelProbe pixels(*picture);
    const int left = Pixel(kEditBox[0]);
    const int top = Pixel(kEditBox[1]);
    const int right = Pixel(kEditBox[0] + kEditBox[2]);
    const int bottom = Pixel(kEditBox[1] + kEditBox[3]);
    EXPECT_GT(InkIn(pixels, left, top, right, bottom), 0);
    // Nothing of it around the area.
    EXPECT_EQ(InkIn(pixels, left - 8, top - 8, right + 8, top), 0);
    EXPECT_EQ(InkIn(pixels, left - 8, bottom, right + 8, bottom + 8), 0);
    EXPECT_EQ(InkIn(pixels, right, top, right + 8, bottom), 0);
}

// Control+V in the open edit box pastes another client's clipboard text:
// one change, the whole text.
TEST_F(ControlsEditor, PastingIntoTheEditBox) {
    if (std::system("command -v xclip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xclip";
    std::ofstream(Path("clip.txt")) << "pasted";
    ASSERT_TRUE(OfferClipboardFile(Path("clip.txt"), 6));
    MoveToPanel(kEditBox[0] + kEditBox[2] / 2, kEditBox[1] + kEditBox[3] / 2);
    Xdotool("click 1");
    ASSERT_TRUE(WaitFor([&] { return Focus() != m_window && Focus() != 0; }, 10.0)) << "the field took no focus";
    Xdotool("key ctrl+v");
    Xdotool("key Return");
    EXPECT_TRUE(WaitFor([&] { return Focus() == m_window; }, 10.0)) << "the focus did not come back";

    std::vector<std::string> expected = kUntouched;
    expected[kTyped] = "['pasted']";
    expected[kChanges] = "[1.0]";
    EXPECT_EQ(ChunkRecords(), expected);
}

// The button shows the drop list's menu, a top-level window while it is
// open; a click on its third leaf sends "Three" and index 2, and the window
// is gone after.
TEST_F(ControlsEditor, PickingTheThirdLeafOfTheDropList) {
    const std::vector<ListedWindow> before = ListedWindows();
    MoveToPanel(kDropButton[0] + kDropButton[2] / 2, kDropButton[1] + kDropButton[3] / 2);
    Xdotool("click 1");
    std::optional<ListedWindow> menu;
    ASSERT_TRUE(WaitFor(
        [&] {
            menu = NewWindowAt(before, kWindowX + Pixel(kMenuX), kWindowY + Pixel(kMenuY));
            return menu.has_value();
        },
        10.0))
        << "no menu window listed";
    // Four rows inside a one-pixel frame.
    EXPECT_EQ(menu->height, 4 * kMenuRowHeight + 2);
    Xdotool("mousemove --sync " + std::to_string(menu->x + menu->width / 2) + " " +
            std::to_string(menu->y + 1 + 2 * kMenuRowHeight + kMenuRowHeight / 2));
    Xdotool("click 1");
    EXPECT_TRUE(WaitFor([&] { return !IsListed(menu->id); }, 10.0)) << "the menu window is still listed";

    std::vector<std::string> expected = kUntouched;
    expected[kDropped] = "['Three']";
    expected[kDropIndex] = "[2.0]";
    EXPECT_EQ(ChunkRecords(), expected);
    EXPECT_EQ(TraceLines("automate ").size(), 1u);
    EXPECT_FALSE(TraceLines("automate " + std::to_string(kDropIndexParameter) + " 2").empty());
}

// A press on the popup list opens its list over the control, the first item
// (the one shown) over the area; releasing the button on the fourth row
// chooses "Cyan", index 3, and the list window is gone.
TEST_F(ControlsEditor, ChoosingFromThePopupList) {
    const std::vector<ListedWindow> before = ListedWindows();
    MoveToPanel(kPopupList[0] + kPopupList[2] / 2, kPopupList[1] + kPopupList[3] / 2);
    Xdotool("mousedown 1");
    std::optional<ListedWindow> list;
    const bool opened = WaitFor(
        [&] {
            list = NewWindowAt(before, kWindowX + Pixel(kPopupList[0]), kWindowY + Pixel(kPopupList[1]) + 1);
            return list.has_value();
        },
        10.0);
    if (!opened)
        Xdotool("mouseup 1");
    ASSERT_TRUE(opened) << "no list window listed";
    const int rowHeight = (list->height - 2) / 4;
    ASSERT_GT(rowHeight, 0);
    Xdotool("mousemove --sync " + std::to_string(list->x + list->width / 2) + " " +
            std::to_string(list->y + 3 * rowHeight + rowHeight / 2));
    Xdotool("mouseup 1");
    EXPECT_TRUE(WaitFor([&] { return !IsListed(list->id); }, 10.0)) << "the list window is still listed";

    std::vector<std::string> expected = kUntouched;
    expected[kPopped] = "['Cyan']";
    expected[kPopupIndex] = "[3.0]";
    EXPECT_EQ(ChunkRecords(), expected);
    EXPECT_FALSE(TraceLines("automate " + std::to_string(kPopupIndexParameter) + " 3").empty());
}

}  // namespace
