// The GUI edit box on the X11 backend, played by xdotool and xclip: a click
// opens the field, typed keys reach it through the input focus, Return ends
// it and the focus goes back; Control+V pastes another client's text, cut at
// the text limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/graphics/InstGuiEdit.h"
#include "core/InstModuleGui.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/WindowX11.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/graphics/MouseDoubles.h"
#include "tests/support/ShellCommand.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include "tests/support/X11Connect.h"

namespace {

using namespace ConnectorType;
constexpr float kX11Zoom = 8.0f;

bool HasTools() { return std::system("command -v xdotool >/dev/null 2>&1 && command -v xclip >/dev/null 2>&1") == 0; }

// The panel's window: a press in it goes to the panel as a record in grid units.
class X11Panel : public PanelDouble, public ISchematicControlParent {
public:
    X11Panel(CSynth* engine, CInstCustom* parent, WindowBackend& backend)
        : PanelDouble(engine, parent), window(backend), m_area(nullptr) {
        m_area.SetParent(this);
        // The scale factor the controls ask with; the shown module's zoom is 8.
        m_area.SetZoom(1.0f);
        window.SetMessageHandler([this](const WindowMessage& message) {
            if (message.message == WM_LBUTTONDOWN)
                Send(GuiMouseEvent::kLeftDown, static_cast<float>(message.x) / kX11Zoom,
                     static_cast<float>(message.y) / kX11Zoom);
        });
    }
    NativeWindowId GetWnd() override { return window.Handle(); }
    CSchematicControlArea* R2L_GetWndArea(uint32_t, const Gdiplus::RectF* area, float, int) override {
        if (area == nullptr)
            return nullptr;
        m_area.SetRect({area->X * kX11Zoom, area->Y * kX11Zoom, area->Width * kX11Zoom, area->Height * kX11Zoom});
        return &m_area;
    }

    PlatformWindow window;

private:
    CSchematicControlArea m_area;
};

class GuiEditX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || !HasTools())
            GTEST_SKIP() << "no display, xdotool or xclip";
        // The pointer and the focus are the display's: one test at a time.
        ASSERT_TRUE(UsePrivateDisplay());
        // The bench runs a manual GUI loop on this thread: the backend made
        // after it reads its events here, when the test syncs.
        m_bench = std::make_unique<ComponentBench>();
        m_x11 = ConnectX11Backend();
        m_observer = ConnectObserver();
        ASSERT_NE(m_x11, nullptr);
        ASSERT_NE(m_observer, nullptr);
        SetWindowBackend(m_x11.get());
        m_host = XCreateSimpleWindow(m_observer, DefaultRootWindow(m_observer), 650, 450, 300, 200, 0, 0, 0);
        XMapRaised(m_observer, m_host);
        XSync(m_observer, False);
        m_edit = m_bench->Create<CInstGuiEdit>(CInstGuiEdit::kId);
        m_panel = new X11Panel(&m_bench->Engine(), &m_bench->Root(), *m_x11);
        ASSERT_TRUE(m_panel->window.Create(m_host, {0, 0, 300, 200}, true, 0xFFFFFF));
        m_bench->Join(m_panel, 0, m_edit, 0);
        m_bench->Feed(m_edit, 1, Area)->area = Gdiplus::RectF{2, 2, 20, 3};
        TriggerRecorder* watch = m_bench->Watch(m_edit, {1, 2});
        watch->onArrival = [this](uint32_t, int pin) {
            if (pin == 0)
                m_sent.push_back(m_bench->PullString(m_edit, 1).GetString());
            else
                m_editing.push_back(m_bench->PullBoolean(m_edit, 2));
        };
        m_x11->Sync();
    }

    void TearDown() override {
        if (m_x11 == nullptr) {
            m_bench.reset();
            return;
        }
        if (m_edit != nullptr)
            m_edit->Unplug();
        if (m_panel != nullptr)
            m_panel->window.Destroy();
        if (m_host != 0)
            XDestroyWindow(m_observer, m_host);
        if (m_observer != nullptr)
            XCloseDisplay(m_observer);
        SetWindowBackend(nullptr);
        m_x11.reset();
        m_bench.reset();
    }

    void Xdotool(const std::string& arguments) { RunXdotool(*m_x11, arguments); }
    Window Focus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_observer, &focus, &revert);
        return focus;
    }
    // Clicks inside the edit box's area.
    void ClickTheBox(int x = 40) {
        MovePointerTo(m_observer, *m_x11, static_cast<Window>(m_panel->GetWnd()), x, 24);
        Xdotool("click 1");
        // The field's own focus and grab events reach it.
        m_x11->Sync();
    }

    std::unique_ptr<WindowBackend> m_x11;
    Display* m_observer = nullptr;
    Window m_host = 0;
    std::unique_ptr<ComponentBench> m_bench;
    CInstGuiEdit* m_edit = nullptr;
    X11Panel* m_panel = nullptr;
    std::vector<std::string> m_sent;
    std::vector<bool> m_editing;
};

TEST_F(GuiEditX11, ClickTypeAndReturnSendTheTextAndGiveTheFocusBack) {
    Xdotool("windowfocus --sync " + std::to_string(m_panel->GetWnd()));
    const Window before = Focus();
    ASSERT_EQ(before, static_cast<Window>(m_panel->GetWnd()));
    ClickTheBox();
    ASSERT_TRUE(m_edit->IsEditing());
    EXPECT_EQ(Focus(), static_cast<Window>(m_edit->EditWindow().Handle()));
    Xdotool("type --delay 20 ab");
    Xdotool("key Return");
    EXPECT_EQ(m_sent, (std::vector<std::string>{"a", "ab"}));
    EXPECT_EQ(m_editing, (std::vector<bool>{true, false}));
    EXPECT_FALSE(m_edit->IsEditing());
    EXPECT_EQ(Focus(), before);

    // The idle box draws the text, its ink inside the area.
    Gdiplus::Bitmap bitmap(300, 200, Gdiplus::PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics graphics(bitmap);
        graphics.Clear(0xFFFFFFFF);
        m_edit->L2R_Draw(m_bench->NewTriggerId(), graphics, kX11Zoom, 0, 0, 0, nullptr);
    }
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 300; ++x) {
            Gdiplus::ARGB colour = 0;
            bitmap.GetPixel(x, y, &colour);
            if ((colour & 0xFFFFFF) == 0xFFFFFF)
                continue;
            const bool inArea = x >= 16 && x < 176 && y >= 16 && y < 40;
            ++(inArea ? inside : outside);
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

TEST_F(GuiEditX11, ControlVPastesAnotherClientsTextCutAtTheLimit) {
    const std::string path = std::string(std::getenv("TESSARK_BINARY_DIR") ? std::getenv("TESSARK_BINARY_DIR") : "/tmp") +
                             "/gui-edit-paste-" + std::to_string(getpid()) + ".txt";
    // Each round clicks elsewhere in the box: a click where the last one was,
    // within the double-click time, would be a double click.
    int x = 40;
    for (const size_t length : {size_t{12}, size_t{30005}}) {
        SCOPED_TRACE(length);
        {
            std::ofstream file(path, std::ios::binary);
            file << std::string(length, 'k');
        }
        ASSERT_TRUE(OfferClipboardFile(path, length));
        Xdotool("windowfocus --sync " + std::to_string(m_panel->GetWnd()));
        ClickTheBox(x);
        x += 40;
        ASSERT_TRUE(m_edit->IsEditing());
        Xdotool("key ctrl+v");
        // The text arrives from the other client after the key: Return waits for it.
        const int expected = static_cast<int>(std::min<size_t>(length, 30000));
        for (int attempt = 0; attempt < 500 && m_edit->GetText().GetLength() != expected; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_x11->Sync();
        }
        Xdotool("key Return");
        EXPECT_EQ(m_edit->GetText().GetLength(), expected);
    }
    std::remove(path.c_str());
}

}  // namespace
