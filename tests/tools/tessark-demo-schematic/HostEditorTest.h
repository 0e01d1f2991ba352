// A plug-in's editor opened by tessark-host on an X server of the test
// process's own and played from outside with xdotool: the host runs in the
// background until the test ends it, its window placed where the test asks, with the
// trace and the chunk it saves left for the test to read. Menus and lists
// are top-level windows while open.
#pragma once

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

#include "support/TemporaryFolder.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/ShellCommand.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace host_editor {

inline std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Polls until the condition holds; false when the time ran out.
inline bool WaitFor(const std::function<bool()>& condition, double seconds) {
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
inline std::vector<ListedWindow> ListedWindows() {
    std::vector<ListedWindow> windows;
    std::istringstream tree(RunAndRead("xwininfo -root -tree 2>/dev/null"));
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

inline bool IsListed(unsigned long id) {
    for (const ListedWindow& window : ListedWindows())
        if (window.id == id)
            return true;
    return false;
}

// Listed and mapped: a window is listed from its creation on.
inline bool IsViewable(unsigned long id) {
    return RunAndRead("xwininfo -id " + std::to_string(id) + " 2>/dev/null").find("IsViewable") != std::string::npos;
}

// The first window listed now that was not listed before and whose top-left
// corner is within `slack` pixels of the given one.
inline std::optional<ListedWindow> NewWindowAt(const std::vector<ListedWindow>& before, int x, int y, int slack = 0) {
    for (const ListedWindow& window : ListedWindows()) {
        bool old = false;
        for (const ListedWindow& seen : before)
            old = old || seen.id == window.id;
        if (!old && std::abs(window.x - x) <= slack && std::abs(window.y - y) <= slack)
            return window;
    }
    return std::nullopt;
}

// The pointer and the focus are the display's: each test process plays on an
// X server of its own (UsePrivateDisplay).
class HostEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || !HasTool("xdotool") || !HasTool("xwininfo"))
            GTEST_SKIP() << "no display, xdotool or xwininfo";
        ASSERT_TRUE(UsePrivateDisplay());
        m_display = true;
    }

    void TearDown() override {
        if (m_display)
            StopHost();
    }

    // The host with the plug-in's editor open until the stop file appears,
    // its window moved to (x, y), on top and with the input focus.
    void StartHost(const std::string& plugin, int x, int y) {
        const std::string command =
            "TESSARK_WINDOW_BACKEND=x11 " + Tool("tools/tessark-host/tessark-host") +
            " --editor 45000 --editor-until " + Path("stop") + " --trace " + Path("trace") + " --save-chunk " +
            Path("chunk.fxb") + " --screenshot " + Path("shot.png") + " " + plugin + " > " + Path("host.txt") +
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
        // The plug-in's own window inside it: as slow to come as the host's on a loaded machine.
        ASSERT_TRUE(WaitFor(
            [&] {
                return RunAndRead("xwininfo -children -id " + WindowId() + " 2>/dev/null").find("1 child") !=
                       std::string::npos;
            },
            40.0))
            << ReadText(Path("host.txt"));
        Xdotool("windowmove --sync " + WindowId() + " " + std::to_string(x) + " " + std::to_string(y));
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

    unsigned long Focus() {
        return std::strtoul(RunAndRead("xdotool getwindowfocus 2>/dev/null").c_str(), nullptr, 10);
    }

    // A point of the host's window (pixels) under the pointer.
    void MoveTo(int x, int y) {
        Xdotool("mousemove --sync --window " + WindowId() + " " + std::to_string(x) + " " + std::to_string(y));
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

    TemporaryFolder m_folder;
    bool m_display = false;
    bool m_started = false;
    unsigned long m_window = 0;
};

// A suite whose tests share one plug-in, made once by
// Suite::MakePlugin(folder, plugin, output) under the name Suite::kPluginFile;
// each test starts with the host's editor open at (X, Y).
template <typename Suite, int X, int Y>
class SharedPluginEditorTest : public HostEditorTest {
protected:
    static void SetUpTestSuite() {
        s_folder = new TemporaryFolder();
        s_plugin = s_folder->Path(Suite::kPluginFile).string();
        s_made = Suite::MakePlugin(*s_folder, s_plugin, s_output);
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override {
        HostEditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(s_made) << s_output;
        ASSERT_NO_FATAL_FAILURE(StartHost(s_plugin, X, Y));
    }

    static inline TemporaryFolder* s_folder = nullptr;
    static inline std::string s_plugin;
    static inline bool s_made = false;
    static inline std::string s_output;
};

}  // namespace host_editor
