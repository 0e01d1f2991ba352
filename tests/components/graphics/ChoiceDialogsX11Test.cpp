// The drawn colour and file dialogs on the X11 backend, played with xdotool:
// a dialog is a top-level window of its own while open, transient for the
// owner's top-level window; a name typed into the
// file dialog and Return choose the full path, in save mode an existing file
// asks first; the colour dialog takes typed red, green and blue values.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "catalogue/ConnectorTypes.h"
#include "components/graphics/InstChoiceDialogs.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/win/DialogWindows.h"
#include "platform/win/MessageBoxWindow.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowX11.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/support/TemporaryFolder.h"

#include "tests/support/ShellCommand.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include "tests/support/X11Connect.h"

namespace {

class ChoiceDialogsX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || !HasTool("xdotool") || !HasTool("xwininfo"))
            GTEST_SKIP() << "no display, xdotool or xwininfo";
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
        m_host = XCreateSimpleWindow(m_observer, DefaultRootWindow(m_observer), 50, 50, 300, 200, 0, 0, 0);
        XMapRaised(m_observer, m_host);
        XSync(m_observer, False);
        m_window = std::make_unique<CSchematicWnd>();
        m_window->BindEngine(&m_bench->Engine());
        ASSERT_TRUE(m_window->CreateEx(0, "panel", CSchematicWnd::kChildVisibleStyle, 0, 0, 300, 200, m_host));
        m_bench->Engine().m_schematicWindow = m_window.get();
        m_x11->Sync();
    }

    void TearDown() override {
        SetMessageBoxScript({});
        if (m_x11 == nullptr) {
            m_bench.reset();
            return;
        }
        if (m_bench != nullptr)
            m_bench->Engine().m_schematicWindow = nullptr;
        if (m_window != nullptr)
            m_window->DestroyWindow();
        m_window.reset();
        if (m_host != 0)
            XDestroyWindow(m_observer, m_host);
        if (m_observer != nullptr)
            XCloseDisplay(m_observer);
        SetWindowBackend(nullptr);
        m_x11.reset();
        m_bench.reset();
    }

    void Xdotool(const std::string& arguments) {
        const std::string command = "xdotool " + arguments;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        m_x11->Sync();
    }
    // Clicks into the field, selects its text and types over it.
    void TypeInto(const DialogField* field, const std::string& text) {
        // Without --sync: the pointer may already lie there, and XTEST keeps
        // the move before the click.
        Xdotool("mousemove --window " + std::to_string(field->Handle()) + " 5 5 click 1");
        Xdotool("key ctrl+a");
        Xdotool("type --delay 20 '" + text + "'");
    }

    // Triggers the dialog; once it is open the steps run on its nested loop,
    // which then reads the display's events until the dialog ends.
    void Play(BenchSource* open, const std::function<void(ModalDialogWindow&)>& steps) {
        open->Fire();
        bool played = false;
        int polls = 0;
        // The next poll is posted first: a question the dialog asks runs a
        // nested loop inside this one, and that loop needs a task to run.
        std::function<void()> poll = [&] {
            if ((played && ActiveDialog() == nullptr) || ++polls >= 500)
                return;
            GuiRunLoop().Post([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                poll();
            });
            m_x11->Sync();
            ModalDialogWindow* dialog = ActiveDialog();
            if (dialog != nullptr && !played) {
                played = true;
                steps(*dialog);
            } else if (dialog != nullptr && m_confirmAgain && !OpenMessageBoxes().empty()) {
                // A question drawn on the display: note its text and click Yes.
                const OpenMessageBox box = OpenMessageBoxes().back();
                std::string text;
                for (const std::string& line : box.layout.lines)
                    text += line + " ";
                m_drawnQuestions.push_back(text);
                for (size_t i = 0; i < box.layout.answers.size(); ++i) {
                    if (box.layout.answers[i] != IDYES)
                        continue;
                    const WindowBounds& button = box.layout.buttons[i];
                    Xdotool("mousemove --window " + std::to_string(box.window) + " " +
                            std::to_string(button.x + button.width / 2) + " " +
                            std::to_string(button.y + button.height / 2) + " click 1");
                }
                m_confirmAgain = false;
            }
        };
        GuiRunLoop().Post(poll);
        GuiRunLoop().RunPendingTasks();
        EXPECT_TRUE(played) << "the dialog opened";
        EXPECT_EQ(ActiveDialog(), nullptr) << "the dialog ended";
    }

    std::unique_ptr<WindowBackend> m_x11;
    Display* m_observer = nullptr;
    Window m_host = 0;
    std::unique_ptr<ComponentBench> m_bench;
    std::unique_ptr<CSchematicWnd> m_window;
    bool m_confirmAgain = false;
    std::vector<std::string> m_drawnQuestions;
};

TEST_F(ChoiceDialogsX11, ANameTypedIntoTheFileDialogIsChosenAndSaveAsksBeforeOverwriting) {
    TemporaryFolder folder;
    std::ofstream(folder.Path("kept.wav")) << "x";
    auto* dialog = m_bench->Create<CInstFileDialog>(CInstFileDialog::kId);
    BenchSource* open = m_bench->Feed(dialog, 0, ConnectorType::Trigger);
    BenchSource* mode = m_bench->Feed(dialog, 2, ConnectorType::Int);
    m_bench->Feed(dialog, 1, ConnectorType::String)->stringValue = "Wave files|wav";
    m_bench->Feed(dialog, 4, ConnectorType::String)->stringValue = FromNativePath(folder.Path().string());
    TriggerRecorder* outputs = m_bench->Watch(dialog, {0, 1, 2});

    mode->intValue = 1;
    std::string listed;
    std::string transient;
    int clientWidth = 0;
    Play(open, [&](ModalDialogWindow& shown) {
        listed = RunAndRead("xwininfo -id " + std::to_string(shown.Window().Handle()));
        transient = RunAndRead("xprop -id " + std::to_string(shown.Window().Handle()) + " WM_TRANSIENT_FOR");
        clientWidth = shown.Window().Bounds().width;
        TypeInto(dynamic_cast<FileDialogWindow&>(shown).NameField(), "take one.wav");
        Xdotool("key Return");
    });
    EXPECT_NE(listed.find("Width: " + std::to_string(clientWidth)), std::string::npos) << listed;
    EXPECT_NE(listed.find("Choose File"), std::string::npos) << listed;
    char host[32];
    std::snprintf(host, sizeof host, "0x%lx", static_cast<unsigned long>(m_host));
    EXPECT_NE(transient.find(host), std::string::npos) << "transient for the owner's top-level window: " << transient;
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(dialog->Path(), FromNativePath(folder.Path("take one.wav").string()));

    // Save: the default extension is appended, and replacing the existing
    // file is asked first.
    mode->intValue = 0;
    outputs->Clear();
    SetMessageBoxScript({IDYES});
    m_confirmAgain = true;
    DiagnosticsCapture capture;
    Play(open, [&](ModalDialogWindow& shown) {
        TypeInto(dynamic_cast<FileDialogWindow&>(shown).NameField(), "kept");
        Xdotool("key Return");
    });
    int questions = 0;
    for (const std::string& text : m_drawnQuestions)
        questions += text.find("kept.wav already exists") != std::string::npos ? 1 : 0;
    for (const DiagnosticsRecord& record : capture.Records())
        questions += record.kind == DiagnosticsRecord::Kind::MessageBox &&
                             record.text.find("kept.wav already exists") != std::string::npos
                         ? 1
                         : 0;
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(dialog->Path(), FromNativePath(folder.Path("kept.wav").string()));
}

TEST_F(ChoiceDialogsX11, TheColourDialogTakesTypedRedGreenAndBlue) {
    auto* dialog = m_bench->Create<CInstColourDialog>(CInstColourDialog::kId);
    BenchSource* open = m_bench->Feed(dialog, 0, ConnectorType::Trigger);
    TriggerRecorder* outputs = m_bench->Watch(dialog, {0, 1, 2});
    Play(open, [&](ModalDialogWindow& shown) {
        auto& colour = dynamic_cast<ColourDialogWindow&>(shown);
        TypeInto(colour.RedField(), "10");
        TypeInto(colour.GreenField(), "20");
        TypeInto(colour.BlueField(), "30");
        Xdotool("key Return");
    });
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(*dialog->R2L_GetColor(m_bench->NewTriggerId(), 0, 0), 0xFF0A141Eu);

    // Escape cancels.
    outputs->Clear();
    Play(open, [&](ModalDialogWindow& shown) {
        TypeInto(dynamic_cast<ColourDialogWindow&>(shown).RedField(), "99");
        Xdotool("key Escape");
    });
    EXPECT_EQ(outputs->Pins(), std::vector<int>{2});
    EXPECT_EQ(dialog->Colour(), 0x1E140Au);
}

}  // namespace
