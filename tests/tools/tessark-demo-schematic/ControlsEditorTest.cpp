// The front-panel controls in a plug-in's editor, played from outside with
// xdotool on the display ctest runs under (ctest -L xvfb): the host opens
// the editor of a plug-in made from the controls panel, and what the user
// typed or chose reaches the plug-in's presets, read back from the host's
// chunk and trace. Menus and lists are top-level windows while open.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Menu.h"
#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPanelProbes.h"
#include "tests/support/ShellCommand.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"
#include "tools/tessark-demo-schematic/ControlsPanel.h"

namespace {

using namespace ControlsPanel;

// Where the host's window is put, away from the other display tests' windows.
constexpr int kWindowX = 900;
constexpr int kWindowY = 100;
// The parameters the panel's float presets are, in the order they are made.
constexpr int kEditingParameter = 0;
constexpr int kPopupIndexParameter = 2;
constexpr int kDropIndexParameter = 3;

std::string Capture(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Polls until the condition holds; false when the time ran out.
bool WaitFor(const std::function<bool()>& condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A window as `xwininfo -root -tree` lists it, its place in screen pixels.
struct ListedWindow {
    unsigned long id = 0;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};

// Each window's line: its id first, then its name, and last its size and
// place relative to its parent ("WxH+x+y") and on the screen ("+X+Y").
std::vector<ListedWindow> ListedWindows() {
    std::vector<ListedWindow> windows;
    std::istringstream tree(Capture("xwininfo -root -tree 2>/dev/null"));
    std::string text;
    while (std::getline(tree, text)) {
        std::istringstream words(text);
        std::vector<std::string> tokens;
        for (std::string word; words >> word;)
            tokens.push_back(word);
        if (tokens.size() < 3 || tokens.front().rfind("0x", 0) != 0)
            continue;
        ListedWindow window;
        window.id = std::strtoul(tokens.front().c_str(), nullptr, 16);
        if (std::sscanf(tokens[tokens.size() - 2].c_str(), "%dx%d", &window.width, &window.height) != 2 ||
            std::sscanf(tokens.back().c_str(), "%d%d", &window.x, &window.y) != 2)
            continue;
        windows.push_back(window);
    }
    return windows;
}

bool IsListed(unsigned long id) {
    for (const ListedWindow& window : ListedWindows())
        if (window.id == id)
            return true;
    return false;
}

// The first window listed now that was not listed before and whose top-left
// corner is the given one.
std::optional<ListedWindow> NewWindowAt(const std::vector<ListedWindow>& before, int x, int y) {
    for (const ListedWindow& window : ListedWindows()) {
        bool old = false;
        for (const ListedWindow& seen : before)
            old = old || seen.id == window.id;
        if (!old && window.x == x && window.y == y)
            return window;
    }
    return std::nullopt;
}

// A panel point (grid units) in the host window's pixels.
int Pixel(float units) { return static_cast<int>(units * kZoom); }

class ControlsEditor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new TemporaryFolder();
        s_plugin = s_folder->Path("TessarkControls.so").string();
        std::string output;
        const std::string stream = s_folder->Path("controls.tks").string();
        s_made = RunCollecting(*s_folder,
                               Tool("tools/tessark-demo-schematic/tessark-demo-schematic") + " --controls --out " +
                                   stream,
                               output) == 0 &&
                 RunCollecting(*s_folder,
                               Tool("tools/tessark-pack/tessark-pack") + " --runtime " + Tool("plugrt64.so") +
                                   " --stream " + stream + " --out " + s_plugin,
                               output) == 0;
        s_output = output;
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr ||
            std::system("command -v xdotool >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no display, xdotool or xwininfo";
        ASSERT_TRUE(s_made) << s_output;
        // The pointer and the focus are the display's: one gesture at a time.
        const char* dir = std::getenv("TESSARK_BINARY_DIR");
        const std::string lock = std::string(dir != nullptr ? dir : "/tmp") + "/x-pointer.lock";
        m_lock = open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ASSERT_GE(m_lock, 0);
        ASSERT_EQ(flock(m_lock, LOCK_EX), 0);
        ASSERT_NO_FATAL_FAILURE(StartHost());
    }

    void TearDown() override {
        if (m_lock < 0)
            return;
        StopHost();
        close(m_lock);
    }

    // The host with the plug-in's editor open until the stop file appears,
    // its window moved to its place, on top and with the input focus.
    void StartHost() {
        const std::string command =
            "TESSARK_WINDOW_BACKEND=x11 " + Tool("tools/tessark-host/tessark-host") +
            " --editor 45000 --editor-until " + Path("stop") + " --trace " + Path("trace") + " --save-chunk " +
            Path("chunk.fxb") + " --screenshot " + Path("shot.png") + " " + s_plugin + " > " + Path("host.txt") +
            " 2>&1";
        const std::string background = "sh -c '" + command + " & echo $! > " + Path("pid") + "; wait $!; echo $? > " +
                                       Path("status") + "' > /dev/null 2>&1 &";
        ASSERT_EQ(std::system(background.c_str()), 0);
        m_started = true;
        // Loading the plug-in under the sanitizers takes a while on a loaded machine.
        ASSERT_TRUE(WaitFor([&] { return ReadText(Path("host.txt")).find("editor window: 0x") != std::string::npos; },
                            40.0))
            << ReadText(Path("host.txt"));
        const std::string output = ReadText(Path("host.txt"));
        m_window = std::stoul(output.substr(output.find("editor window: 0x") + 15), nullptr, 16);
        // The plug-in's own window inside it.
        ASSERT_TRUE(WaitFor(
            [&] {
                return Capture("xwininfo -children -id " + WindowId() + " 2>/dev/null").find("1 child") !=
                       std::string::npos;
            },
            20.0));
        Xdotool("windowmove --sync " + WindowId() + " " + std::to_string(kWindowX) + " " + std::to_string(kWindowY));
        Xdotool("windowraise " + WindowId());
        Xdotool("windowfocus --sync " + WindowId());
        ASSERT_EQ(Focus(), m_window);
    }

    // Ends the host and waits for it; a host that does not end (a menu it
    // cannot leave) is killed after a while.
    void StopHost() {
        if (!m_started)
            return;
        std::ofstream(Path("stop")) << "stop\n";
        const bool ended = WaitFor([&] { return !ReadText(Path("status")).empty(); }, 30.0);
        if (!ended) {
            const std::string pid = ReadText(Path("pid"));
            if (!pid.empty())
                std::system(("kill -9 " + pid).c_str());
            ADD_FAILURE() << "the host did not end\n"
                          << ReadText(Path("host.txt"));
        } else {
            EXPECT_EQ(std::atoi(ReadText(Path("status")).c_str()), 0) << ReadText(Path("host.txt"));
        }
        m_started = false;
    }

    std::string Path(const std::string& name) const { return m_folder.Path(name).string(); }
    std::string WindowId() const { return std::to_string(m_window); }

    void Xdotool(const std::string& arguments) {
        const std::string command = "xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    unsigned long Focus() { return std::strtoul(Capture("xdotool getwindowfocus 2>/dev/null").c_str(), nullptr, 10); }

    // A point of the panel (grid units) under the pointer.
    void MoveToPanel(float x, float y) {
        Xdotool("mousemove --sync --window " + WindowId() + " " + std::to_string(Pixel(x)) + " " +
                std::to_string(Pixel(y)));
    }

    // The host ended; the records of its chunk as the dump prints them.
    std::vector<std::string> ChunkRecords() {
        StopHost();
        std::string dump;
        EXPECT_EQ(RunCollecting(m_folder,
                                "/usr/bin/python3 " + SourcePath("tests/oracles/preset_chunk.py").string() +
                                    " dump " + Path("chunk.fxb") + " bank",
                                dump),
                  0)
            << dump;
        std::vector<std::string> records;
        std::istringstream lines(dump);
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind("record ", 0) == 0)
                records.push_back(line.substr(line.find(": ") + 2));
        return records;
    }

    // The lines of the trace that hold the text.
    std::vector<std::string> TraceLines(const std::string& text) {
        std::vector<std::string> found;
        std::istringstream trace(ReadText(Path("trace")));
        std::string line;
        while (std::getline(trace, line))
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }

    // Pixels of the host's screenshot inside the rectangle (window pixels)
    // that are not the panel's background.
    int InkIn(const PixelProbe& pixels, int left, int top, int right, int bottom) {
        int ink = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                ink += (pixels.At(x, y) & 0xFFFFFF) != (kBackground & 0xFFFFFF) ? 1 : 0;
        return ink;
    }

    static TemporaryFolder* s_folder;
    static std::string s_plugin;
    static bool s_made;
    static std::string s_output;
    TemporaryFolder m_folder;
    int m_lock = -1;
    bool m_started = false;
    unsigned long m_window = 0;
};

TemporaryFolder* ControlsEditor::s_folder = nullptr;
std::string ControlsEditor::s_plugin;
bool ControlsEditor::s_made = false;
std::string ControlsEditor::s_output;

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
