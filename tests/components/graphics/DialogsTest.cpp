// The stand-alone window settings and their frame commands, the exported
// background, the message box component, message boxes where they may not
// be shown, the scripted dialog answers and the state-change stand-in.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "base/Folders.h"
#include "base/MessageBoxes.h"
#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "components/graphics/InstAppWindow.h"
#include "components/graphics/InstDialogs.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/StateData.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "tests/components/bench/RecordFixtures.h"
#include "tests/support/PixelProbe.h"

namespace {

// A bench whose engine has a schematic window (not shown) with a recording
// frame receiver, in the run mode a test picks.
class DialogBench : public ::testing::Test {
protected:
    // The body runs once all members exist, so the engine can be given the address of the window.
    // The receiver stores each code in commands as it is sent, which lets a test check right after
    // firing.
    DialogBench() {
        SetWindowBackend(&backend);
        window.BindEngine(&bench.Engine());
        window.SetFrameCommandReceiver([this](int32_t code) { commands.push_back(code); });
        bench.Engine().m_schematicWindow = &window;
    }
    // The engine's pointer is cleared first because the window member is destroyed before the
    // bench that owns the engine. The scripts, the run mode and the installed backend outlive the
    // fixture, so they are reset here to keep one test from steering the next.
    ~DialogBench() override {
        bench.Engine().m_schematicWindow = nullptr;
        SetMessageBoxScript({});
        SetDialogScript({});
        RunMode.store(0);
        SetWindowBackend(nullptr);
    }

    // Members are destroyed in reverse order: the window goes before the bench, and the backend
    // outlives both.
    HeadlessWindowBackend backend;
    ComponentBench bench;
    CSchematicWnd window;
    std::vector<int32_t> commands;
};

using AppWindowSettings = DialogBench;

// The code sent is 6 plus the clamped level: 12 counts as 8 and gives 14, while -4 counts as 0 and
// gives 6.
TEST_F(AppWindowSettings, ZoomLevelsBecomeFrameCodesOnlyFromTheApplyInput) {
    struct Case {
        int32_t level;
        int32_t code;
    };
    // Levels beyond 8 count as 8; below 0 as 0, which keeps them off the
    // codes of other commands (5 full screen, 0 to 3 the window's own).
    const Case cases[] = {{12, 14}, {3, 9}, {0, 6}, {8, 14}, {-4, 6}, {-1000000, 6}};
    // Both modes must send the same codes. The component from the first round stays on the bench
    // but has sources of its own, so it adds no command to the second.
    for (int32_t mode : {0, 1}) {
        RunMode.store(mode);
        auto* zoom = bench.Create<CInstExeZoom>(CInstExeZoom::kId);
        BenchSource* level = bench.Feed(zoom, 0, ConnectorType::Int);
        BenchSource* apply = bench.Feed(zoom, 1, ConnectorType::Trigger);
        for (const Case& c : cases) {
            commands.clear();
            level->intValue = c.level;
            level->Fire();  // the level input alone sends nothing
            EXPECT_TRUE(commands.empty()) << c.level;
            apply->Fire();
            // Comparing the whole list also proves that one apply sends exactly one command.
            EXPECT_EQ(commands, std::vector<int32_t>{c.code}) << "mode " << mode << " level " << c.level;
        }
    }
}

TEST_F(AppWindowSettings, CommandsAreSentOnlyWhereTheyApply) {
    auto* zoom = bench.Create<CInstExeZoom>(CInstExeZoom::kId);
    auto* full = bench.Create<CInstFullScreen>(CInstFullScreen::kId);
    BenchSource* apply = bench.Feed(zoom, 1, ConnectorType::Trigger);
    BenchSource* fullTrigger = bench.Feed(full, 0, ConnectorType::Trigger);
    // Plug-in and hosted modes send nothing; full screen only in the
    // stand-alone application.
    for (int32_t mode : {2, 3, 4}) {
        // Zoom commands go out in modes 0 and 1, full screen only in mode 1, so modes 2 to 4 must
        // leave the list empty for both.
        RunMode.store(mode);
        apply->Fire();
        fullTrigger->Fire();
        EXPECT_TRUE(commands.empty()) << mode;
    }
    RunMode.store(0);
    fullTrigger->Fire();
    EXPECT_TRUE(commands.empty());
    RunMode.store(1);
    fullTrigger->Fire();
    EXPECT_EQ(commands, std::vector<int32_t>{kFrameFullScreen});
    // Without a window there is no frame to send to.
    commands.clear();
    // The mode is still 1, where both commands were allowed, so the missing window alone explains
    // the silence.
    bench.Engine().m_schematicWindow = nullptr;
    apply->Fire();
    fullTrigger->Fire();
    EXPECT_TRUE(commands.empty());
    // Without a receiver the window sends nowhere and says so.
    CSchematicWnd bare;
    EXPECT_FALSE(bare.SendFrameCommand(5));
}

TEST_F(AppWindowSettings, FocusModeDoesNothingAndLinkingSendsNoTrigger) {
    // Mode 1 is where full screen does send, so an empty list here comes from the component and
    // not from the mode.
    RunMode.store(1);
    auto* focus = bench.Create<CInstFocusMode>(CInstFocusMode::kId);
    EXPECT_FALSE(focus->TriggerOnLink(0));
    bench.Feed(focus, 0, ConnectorType::Trigger)->Fire();
    EXPECT_TRUE(commands.empty());
}

TEST_F(AppWindowSettings, BackgroundColourPullsAndStoresOpaque) {
    auto* background = bench.Create<CInstExeBackCol>(CInstExeBackCol::kId);
    EXPECT_EQ(background->Colour(), 0xFFFFFFFFu);
    BenchSource* colour = bench.Feed(background, 0, ConnectorType::Colour);
    colour->Fire();  // no colour: unchanged
    EXPECT_EQ(background->Colour(), 0xFFFFFFFFu);
    // In memory the colour keeps its alpha, here 80. Saving writes only red, green and blue, so
    // the alpha is lost and a loaded colour comes back with FF.
    colour->colour = 0x80FF0000u;
    colour->Fire();
    EXPECT_EQ(background->Colour(), 0x80FF0000u);
    EXPECT_EQ(bench.SaveData(background), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(bench.RoundTrip(background, 0)->Colour(), 0xFFFF0000u);
    // The decimal bytes 18, 52 and 86 are 12, 34 and 56 in hexadecimal, which makes the loaded
    // colour easy to read.
    const uint8_t stored[] = {18, 52, 86};
    EXPECT_EQ(bench.LoadData<CInstExeBackCol>(CInstExeBackCol::kId, stored, 0)->Colour(), 0xFF123456u);
}

TEST_F(AppWindowSettings, TheFirstBackgroundComponentColoursTheExportedLook) {
    EXPECT_EQ(FindExportedBackground(&bench.Engine()), 0xFFFFFFFFu) << "white without one";
    EXPECT_EQ(FindExportedBackground(nullptr), 0xFFFFFFFFu);
    const uint8_t first[] = {18, 52, 86};
    // The second component would give FF010203, so the final check shows that the earlier one wins
    // and not the latest.
    const uint8_t second[] = {1, 2, 3};
    ASSERT_NE(bench.LoadData(CInstExeBackCol::kId, first, 0), nullptr);
    ASSERT_NE(bench.LoadData(CInstExeBackCol::kId, second, 0), nullptr);
    EXPECT_EQ(FindExportedBackground(&bench.Engine()), 0xFF123456u);
}

TEST_F(AppWindowSettings, TheExportedPanelIsFilledWithTheBackgroundColour) {
    RunMode.store(1);
    const NativeWindowId host = backend.CreateChild(0, WindowBounds{0, 0, 200, 100}, true, 0);
    // The window has to exist before the probe can read its surface, so a failed creation ends the
    // test here.
    ASSERT_TRUE(window.CreateEx(0, "panel", CSchematicWnd::kChildVisibleStyle, 0, 0, 60, 40, host));
    // Each probe rebuilds the back buffer and repaints before it reads, so a background component
    // added between two probes can show in the second.
    const auto probeAt = [&](int x, int y) {
        window.RebuildBackBuffer();
        window.Repaint();
        const PixelProbe probe(*window.Window().Surface());
        return probe.At(x, y);
    };
    EXPECT_EQ(probeAt(3, 3), 0xFFFFFFFFu) << "white without a background component";
    const uint8_t stored[] = {18, 52, 86};
    ASSERT_NE(bench.LoadData(CInstExeBackCol::kId, stored, 0), nullptr);
    EXPECT_EQ(probeAt(3, 3), 0xFF123456u);
    // In a panel of 60 by 40 pixels this is the last pixel of the last row, so the fill must reach
    // the far corner.
    EXPECT_EQ(probeAt(59, 39), 0xFF123456u);
    // The window is closed while the backend is still installed; the fixture's destructor removes
    // the backend before the window member goes.
    window.DestroyWindow();
}

using MessageBoxComponent = DialogBench;

TEST_F(MessageBoxComponent, FlagsOfIconAndButtonCodes) {
    struct Case {
        int32_t icon;
        int32_t buttons;
        unsigned flags;
    };
    // The codes are the component's own numbering and not the flag values: buttons 2 means yes and
    // no, while MB_YESNO is 4. Button codes outside 0 to 2 give a plain OK, and icon codes outside
    // 1 to 4 give no icon.
    const Case cases[] = {
        {0, 0, MB_OK},
        {1, 1, MB_OKCANCEL | MB_ICONINFORMATION},
        {2, 2, MB_YESNO | MB_ICONQUESTION},
        {3, 3, MB_OK | MB_ICONWARNING},
        {4, -1, MB_OK | MB_ICONERROR},
        {5, 4, MB_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageBoxFlagsOf(c.icon, c.buttons), c.flags) << c.icon << "," << c.buttons;
}

TEST_F(MessageBoxComponent, AnswersNoReadsFalseUntilTheNextBox) {
    auto* box = bench.Create<CInstMsgBox>(CInstMsgBox::kId);
    EXPECT_TRUE(bench.PullBoolean(box, 0)) << "reads as OK before any box";
    BenchSource* show = bench.Feed(box, 0, ConnectorType::Trigger);
    BenchSource* text = bench.Feed(box, 1, ConnectorType::String);
    BenchSource* buttons = bench.Feed(box, 4, ConnectorType::Int);
    TriggerRecorder* recorder = bench.Watch(box, {0});
    text->stringValue = "Save?";
    buttons->intValue = 2;
    // The script supplies the button that would have been clicked, so the box returns without a
    // user.
    SetMessageBoxScript({IDNO});
    DiagnosticsCapture capture;
    const uint32_t id = show->Fire();
    ASSERT_EQ(recorder->Ids(), std::vector<uint32_t>{id}) << "output 1 fires with the incoming id";
    EXPECT_FALSE(bench.PullBoolean(box, 0));
    // The second read shows that pulling the answer does not use it up.
    EXPECT_FALSE(bench.PullBoolean(box, 0));
    ASSERT_EQ(capture.Records().size(), 1u);
    EXPECT_EQ(capture.Records()[0].text, "Save?");
    // The icon input is unlinked, so the flags hold the buttons alone.
    EXPECT_EQ(capture.Records()[0].flags, MB_YESNO);
    EXPECT_EQ(capture.Records()[0].caption, GetProductName().GetString()) << "unlinked caption";
    SetMessageBoxScript({IDYES});
    show->Fire();
    EXPECT_TRUE(bench.PullBoolean(box, 0));
}

TEST_F(MessageBoxComponent, AnEmptyLinkedCaptionStaysEmpty) {
    auto* box = bench.Create<CInstMsgBox>(CInstMsgBox::kId);
    BenchSource* show = bench.Feed(box, 0, ConnectorType::Trigger);
    // The source is linked but its text is left unset. Only an unlinked caption falls back to the
    // product name; a linked one is taken as it is, even when empty.
    bench.Feed(box, 2, ConnectorType::String);
    DiagnosticsCapture capture;
    show->Fire();
    ASSERT_EQ(capture.Records().size(), 1u);
    EXPECT_EQ(capture.Records()[0].caption, "");
}

TEST_F(MessageBoxComponent, WithoutAWindowNothingShowsAndTheLastAnswerStays) {
    auto* box = bench.Create<CInstMsgBox>(CInstMsgBox::kId);
    BenchSource* show = bench.Feed(box, 0, ConnectorType::Trigger);
    bench.Feed(box, 4, ConnectorType::Int)->intValue = 2;
    TriggerRecorder* recorder = bench.Watch(box, {0});
    // A first box answered No moves the output away from its initial true. Without this step the
    // later check could not tell a kept answer from the starting one.
    SetMessageBoxScript({IDNO});
    show->Fire();
    ASSERT_FALSE(bench.PullBoolean(box, 0));
    bench.Engine().m_schematicWindow = nullptr;
    // Had a box been shown, this Yes would turn the output true, so a false reading afterwards
    // proves that the old answer stayed.
    SetMessageBoxScript({IDYES});
    DiagnosticsCapture capture;
    show->Fire();
    EXPECT_TRUE(capture.Records().empty());
    EXPECT_FALSE(bench.PullBoolean(box, 0));
    EXPECT_EQ(recorder->Ids().size(), 2u) << "output 1 still fires";
    EXPECT_FALSE(box->TriggerOnLink(0));
}

TEST_F(MessageBoxComponent, ATriggerOffTheGuiThreadShowsTheBoxOnItAfterReturning) {
    auto* box = bench.Create<CInstMsgBox>(CInstMsgBox::kId);
    bench.Feed(box, 4, ConnectorType::Int)->intValue = 1;
    TriggerRecorder* recorder = bench.Watch(box, {0});
    const std::thread::id gui = std::this_thread::get_id();
    std::thread::id firedOn;
    // The arrival is noted with its thread, because the output has to fire on the GUI thread
    // although the trigger came from another one.
    recorder->onArrival = [&](uint32_t, int) { firedOn = std::this_thread::get_id(); };
    SetMessageBoxScript({IDCANCEL});
    // Joining here proves that the trigger returns without waiting for the box: this thread is the
    // GUI thread and runs no tasks until later. The output therefore still reads its initial true
    // in between.
    std::thread([&] { box->L2R_TriggerId(77, 0); }).join();
    EXPECT_TRUE(recorder->Ids().empty()) << "the trigger returned before the box";
    EXPECT_TRUE(bench.PullBoolean(box, 0));
    // Running the posted task shows the box, stores Cancel as false and fires the output with the
    // original id 77.
    GuiRunLoop().RunPendingTasks();
    EXPECT_EQ(recorder->Ids(), std::vector<uint32_t>{77});
    EXPECT_EQ(firedOn, gui);
    EXPECT_FALSE(bench.PullBoolean(box, 0));
}

TEST_F(MessageBoxComponent, UnderTheStreamLockTheBoxWaitsForTheGuiLoop) {
    auto* box = bench.Create<CInstMsgBox>(CInstMsgBox::kId);
    TriggerRecorder* recorder = bench.Watch(box, {0});
    DiagnosticsCapture capture;
    {
        // The trigger comes from the GUI thread itself, so the held lock alone must cause the
        // delay. The block ends before the tasks run, since the box could not show under the lock.
        StreamLockGuard lock;
        box->L2R_TriggerId(5, 0);
    }
    EXPECT_TRUE(capture.Records().empty());
    GuiRunLoop().RunPendingTasks();
    EXPECT_EQ(recorder->Ids(), std::vector<uint32_t>{5});
    ASSERT_EQ(capture.Records().size(), 1u);
    EXPECT_EQ(capture.Records()[0].kind, DiagnosticsRecord::Kind::MessageBox);
}

TEST_F(MessageBoxComponent, ABoxPostedForADeletedComponentNeverOpens) {
    auto* box = bench.Create<CInstMsgBox>(CInstMsgBox::kId);
    // The join makes sure the box is already posted when the component is deleted, so the task
    // really does run after its component is gone.
    std::thread([&] { box->L2R_TriggerId(9, 0); }).join();
    bench.Delete(box);
    DiagnosticsCapture capture;
    GuiRunLoop().RunPendingTasks();
    EXPECT_TRUE(capture.Records().empty());
}

TEST(AppMessageBoxes, WhereABoxMayNotShowItIsLoggedAndCancelled) {
    ManualMode manual;
    // These answers would be returned if a box did show. The first refused box expects No, so a
    // wrongly used script entry is noticed at once.
    SetMessageBoxScript({IDYES, IDRETRY});
    DiagnosticsCapture capture;
    {
        StreamLockGuard lock;
        EXPECT_FALSE(MayShowModalHere());
        // A refused box answers with the most cautious button it has: No, Abort or Cancel, and OK
        // where there is no other.
        EXPECT_EQ(ShowAppMessageBox("a", "c", MB_YESNO), IDNO);
        EXPECT_EQ(AfxMessageBox("b", MB_ABORTRETRYIGNORE), IDABORT);
        EXPECT_EQ(AfxMessageBox("c", MB_OK), IDOK);
    }
    CSynth engine;
    std::thread([&] {
        // Here the engine's change lock, held on a second thread, is what forbids the box. Passing
        // it to the GUI thread would hang, because that thread is waiting in join and runs no
        // tasks.
        engine.m_changeLock.Lock();
        EXPECT_EQ(ShowAppMessageBox("d", "c", MB_OKCANCEL), IDCANCEL);
        engine.m_changeLock.Unlock();
    }).join();
    // An engine may log lines of its own (its devices): only the boxes count.
    std::vector<DiagnosticsRecord> records;
    for (const DiagnosticsRecord& record : capture.Records()) {
        if (record.kind == DiagnosticsRecord::Kind::MessageBox)
            records.push_back(record);
    }
    ASSERT_EQ(records.size(), 4u);
    // The second record comes from AfxMessageBox, which is given no caption here and so carries
    // the product name.
    EXPECT_EQ(records[1].caption, GetProductName().GetString());
    // The script was left for boxes that do show.
    EXPECT_TRUE(MayShowModalHere());
    // Yes is still the first entry, so none of the four refused boxes took an answer from the
    // script.
    EXPECT_EQ(ShowAppMessageBox("e", "c", MB_YESNO), IDYES);
    SetMessageBoxScript({});
}

TEST(AppMessageBoxes, ABoxFromAnotherThreadRunsOnTheGuiThread) {
    ManualMode manual;
    SetMessageBoxScript({IDRETRY});
    std::thread::id shownOn;
    DiagnosticsCapture capture;
    // The async policy matters: a deferred call would never become ready in the loop below and
    // would not run on another thread.
    auto answer = std::async(std::launch::async, [] { return ShowAppMessageBox("x", "c", MB_RETRYCANCEL); });
    // The worker waits for its answer while this thread shows the box, so this thread has to keep
    // running tasks. Calling get straight away would block both.
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        if (manual.Loop().RunPendingTasks() > 0)
            shownOn = std::this_thread::get_id();
    EXPECT_EQ(answer.get(), IDRETRY);
    EXPECT_EQ(shownOn, std::this_thread::get_id());
    EXPECT_EQ(capture.Records().size(), 1u);
}

TEST(DialogScript, AnswersOfTheAskedKindElseCancel) {
    // Answers are taken in order, one for each question, and a question of another kind still uses
    // one up. The four entries therefore serve exactly the first four questions, and the fifth
    // finds the script empty.
    SetDialogScript({{DialogAnswer::Kind::Colour, 0xFF0000u, {}},
                     {DialogAnswer::Kind::Path, 0, "C:\\a\\b.wav"},
                     {DialogAnswer::Kind::Cancel, 0, {}},
                     {DialogAnswer::Kind::Folder, 0, "C:\\a"}});
    const DialogAnswer colour = NextDialogAnswer(DialogAnswer::Kind::Colour, "Colour");
    EXPECT_EQ(colour.kind, DialogAnswer::Kind::Colour);
    EXPECT_EQ(colour.colour, 0xFF0000u);
    // A path where a folder was asked for cancels and is used up.
    EXPECT_EQ(NextDialogAnswer(DialogAnswer::Kind::Folder, "Choose Folder").kind, DialogAnswer::Kind::Cancel);
    EXPECT_EQ(NextDialogAnswer(DialogAnswer::Kind::Path, "Open").kind, DialogAnswer::Kind::Cancel);
    const DialogAnswer folder = NextDialogAnswer(DialogAnswer::Kind::Folder, "Choose Folder");
    EXPECT_EQ(folder.kind, DialogAnswer::Kind::Folder);
    EXPECT_EQ(folder.path, "C:\\a");
    EXPECT_EQ(NextDialogAnswer(DialogAnswer::Kind::Path, "Open").kind, DialogAnswer::Kind::Cancel) << "empty script";
}

// Applies a text state and counts how often.
class StateHolder : public CInst {
public:
    explicit StateHolder(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {}
    // Every call is counted before the state is looked at, so even a null state would raise the
    // count. The text changes only for a state of the edit type.
    void SetData(CStateData* state) override {
        ++applied;
        if (auto* text = dynamic_cast<CEditBaseStateData*>(state))
            value = text->text;
    }
    int applied = 0;
    CString value;
};

TEST(StateChange, TheNewStateIsAppliedAtOnceWithOrWithoutAWindow) {
    // The holder has no parent, so no window can be reached from it and the state must still be
    // applied directly.
    StateHolder holder(nullptr);
    holder.PushStateChangeUndo(new CEditBaseStateData(CString("chosen")));
    EXPECT_EQ(holder.applied, 1);
    EXPECT_EQ(holder.value, "chosen");
    holder.PushStateChangeUndo(nullptr);
    // The count stays at 1, so a null state never gets as far as SetData.
    EXPECT_EQ(holder.applied, 1);
}

}  // namespace
