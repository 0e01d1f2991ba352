// The export's progress counter, its box and the trigger-limit dialog.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "core/ProgressCounter.h"
#include "editor/export/ProgressDlg.h"
#include "editor/export/TriggerLimitDlg.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/DialogWindows.h"
#include "platform/win/RunLoop.h"
#include "platform/win/Window.h"
#include "platform/win/WindowBackend.h"
#include "support/ProcessState.h"

namespace {

// Checks how an export's progress counter, its box and the trigger-limit dialog work together. A
// counter hooks itself into the engine through m_progress when it is built, saving the fixture's
// module tree steps it, and an attached bar is told the range and the positions. Aborting the
// counter makes a save or load give up, and ending or detaching it clears the engine's pointer.
// The dialog tests need their script, or their posted clicks, in place before DoModal runs.
class RecordingBar : public ProgressBar {
public:
    void SetRange(int low, int high) override { ranges.push_back({low, high}); }
    void SetPosition(int position) override { positions.push_back(position); }
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> positions;
};

// Holds the root module outside the engine's top module, so a test can save it alone or hand it
// over. Because the window backend is registered by address, TearDown has to unregister it before
// the member is destroyed.
class ExportProgress : public ::testing::Test {
public:
    void SetUp() override {
        SetWindowBackend(&m_backend);
        RunMode.store(2);
        RegisterAllCreators();
        m_engine = std::make_unique<CSynth>();
        m_root = std::make_unique<CInstCustom>(0, m_engine.get(), m_engine->GetTopModule(), 10, 10);
        // Two sub-modules of two value components each, and one beside them.
        for (int i = 0; i < 2; ++i) {
            auto* module = new CInstCustom(1, m_engine.get(), m_root.get(), 20, static_cast<short>(10 + 10 * i));
            m_root->GetContents().AddInst(module);
            for (int j = 0; j < 2; ++j)
                module->GetContents().AddInst(CreateInstById(402, m_engine.get(), module, 4, static_cast<short>(4 * j)));
        }
        m_root->GetContents().AddInst(CreateInstById(402, m_engine.get(), m_root.get(), 40, 4));
    }
    void TearDown() override {
        // The tree was built with the engine's pointer, so it goes first, while the engine still
        // exists.
        m_root.reset();
        m_engine.reset();
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    // Returns the root's record as bytes; the result is empty when the counter was aborted
    // beforehand.
    std::vector<uint8_t> Save() {
        CMemFile file;
        {
            // The archive buffers its output, so its scope must close before the file's buffer and
            // length are read, or the tail could be absent.
            CArchive archive(&file, CArchive::store);
            m_root->SaveBin(archive);
        }
        return std::vector<uint8_t>(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
    }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    std::unique_ptr<CSynth> m_engine;
    std::unique_ptr<CInstCustom> m_root;
};

TEST_F(ExportProgress, CountsUpToItsTotalAndShowsItOnTheBar) {
    ProgressCounter counter(m_engine.get(), 3);
    EXPECT_EQ(m_engine->m_progress, &counter);
    RecordingBar bar;
    counter.AttachBar(&bar);
    // Steps 0, 2 and 4 are pumped. The position goes 1, 2, 3 and then stays at the total of 3, so
    // the bar hears 0 on attaching, 1 after step 0, and 3 after steps 2 and 4.
    for (int i = 0; i < 5; ++i)
        counter.Step(i % 2 == 0);
    EXPECT_EQ(counter.GetPosition(), 3);
    EXPECT_EQ(bar.ranges, (std::vector<std::pair<int, int>>{{0, 3}}));
    // The bar moves only on pumped steps.
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 1, 3, 3}));
    counter.Finish();
    EXPECT_EQ(bar.positions.back(), 3);
    counter.Detach();
    EXPECT_EQ(m_engine->m_progress, nullptr);
}

TEST_F(ExportProgress, AZeroTotalCountsTheModulesOutsideEditors) {
    // Releasing the root hands it to the top module, where the statistics can find it; TearDown's
    // reset then works on a null pointer.
    m_engine->GetTopModule()->GetContents().AddInst(m_root.release());
    SchematicStats stats;
    m_engine->GetSchematicStats(stats, true, true, false, false, false);
    // A total of 0 asks the counter to work it out itself. The root and its two sub-modules alone
    // already make 3.
    ProgressCounter counter(m_engine.get(), 0);
    EXPECT_EQ(counter.GetTotal(), stats.fields[SchematicStats::kModulesOutside]);
    EXPECT_GE(counter.GetTotal(), 3);
}

TEST_F(ExportProgress, EverySavedComponentStepsTheCounter) {
    // Saved with no counter in place, as the reference: counting must not change a single byte.
    const std::vector<uint8_t> plain = Save();
    {
        // The total is far above the eight steps expected, so the cap at the total cannot hide a
        // component counted twice.
        ProgressCounter counter(m_engine.get(), 100);
        EXPECT_EQ(Save(), plain);
        // The root, two modules and five components.
        EXPECT_EQ(counter.GetPosition(), 8);
    }
    EXPECT_EQ(m_engine->m_progress, nullptr) << "the counter lets go when it ends";
}

TEST_F(ExportProgress, ACancelledCounterStopsTheSaveAndTheLoad) {
    // Taken before the counter exists, so the bytes are complete and the load below can fail only
    // through the cancelled counter.
    const std::vector<uint8_t> plain = Save();
    ProgressCounter counter(m_engine.get(), 100);
    counter.Abort();
    EXPECT_TRUE(Save().empty());
    EXPECT_EQ(counter.GetPosition(), 0);

    CMemFile file;
    file.Write(plain.data(), static_cast<UINT>(plain.size()));
    file.SeekToBegin();
    CArchive archive(&file, CArchive::load);
    short id = 0;
    // LoadBin expects the stream just behind the record's id, so the id is read off first.
    archive >> id;
    CInstCustom loaded(1, m_engine.get(), m_engine->GetTopModule(), 0, 0);
    EXPECT_THROW(loaded.LoadBin(archive, GetSchematicVersion()), SchematicLoadError);
    EXPECT_TRUE(loaded.GetContents().m_insts.empty());
}

// Input that arrives while the tree is written reaches only the progress
// box: its Cancel stops the save, the schematic's windows hear nothing.
TEST_F(ExportProgress, WhileTheBoxIsUpOnlyItTakesInput) {
    const std::vector<uint8_t> plain = Save();
    PlatformWindow other(m_backend);
    ASSERT_TRUE(other.CreateTopLevel("schematic", WindowBounds{0, 0, 200, 200}, TopLevelOptions{}));
    std::vector<unsigned> heard;
    other.SetMessageHandler([&](const WindowMessage& message) { heard.push_back(message.message); });

    ProgressCounter counter(m_engine.get(), 0);
    CProgressDlg box(m_engine.get(), m_backend);
    box.SetCaption("Creating VST plugin...");
    ASSERT_TRUE(box.Create());
    counter.AttachBar(&box);
    const NativeWindowId boxWindow = box.Window().Handle();
    const WindowBounds cancel = box.ButtonRect("Cancel");
    ASSERT_GT(cancel.width, 0);
    // The task waits in the run loop until a step of the save pumps it, so the input arrives
    // halfway through the tree. The schematic window is tried first, while the box is still up,
    // and Cancel is pressed last.
    GuiRunLoop().Post([&] {
        m_backend.Press(other.Handle(), 1, 10, 10);
        m_backend.Key(other.Handle(), 'A', true);
        m_backend.Press(boxWindow, 1, cancel.x + 4, cancel.y + 4);
    });
    const std::vector<uint8_t> written = Save();
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(counter.IsAborted());
    // The save stopped partway, so it wrote less than the reference; a Cancel handled only after
    // the save would leave the sizes equal.
    EXPECT_LT(written.size(), plain.size());
    box.DestroyWindow();

    // Once the box is gone the window takes input again.
    m_backend.Press(other.Handle(), 1, 10, 10);
    EXPECT_FALSE(heard.empty());
}

TEST_F(ExportProgress, TheTriggerLimitDialogSwitchesBetweenOneAndAThousand) {
    struct Case {
        int stored;
        std::vector<DialogAnswer> script;
        int expectStored;
    };
    // Builds a script of one answer that sets the check box and confirms. A default DialogAnswer
    // stands for leaving the dialog without confirming, which must keep the stored value.
    auto set = [](bool checked) {
        DialogAnswer answer;
        answer.kind = DialogAnswer::Kind::Controls;
        answer.controls = {{CTriggerLimitDlg::kLimitCheck, checked ? "1" : "0"}};
        return std::vector<DialogAnswer>{answer};
    };
    const Case cases[] = {
        {1000, set(false), 1},
        {1, set(true), 1000},
        {1000, {DialogAnswer{}}, 1000},
        {1, {DialogAnswer{}}, 1},
    };
    for (const Case& c : cases) {
        GetPreferences().m_triggerLimit = c.stored;
        // The engine starts from the same value as the preference, so the unconfirmed cases show
        // that neither of the two was touched.
        m_engine->GetServices()->SetTriggerLimitMode(c.stored);
        CTriggerLimitDlg dialog(m_engine.get());
        SetDialogScript(c.script);
        EXPECT_EQ(dialog.DoModal(), c.script.front().kind == DialogAnswer::Kind::Controls) << c.stored;
        EXPECT_EQ(GetPreferences().m_triggerLimit, c.expectStored) << c.stored;
        EXPECT_EQ(m_engine->GetServices()->GetTriggerLimitMode(), c.expectStored) << c.stored;
    }
}

TEST_F(ExportProgress, TheTriggerLimitBoxStartsFromThePreference) {
    // Only 1 leaves the box unchecked; 20, which the dialog itself does not store, counts as
    // checked like 1000.
    for (int stored : {1, 1000, 20}) {
        GetPreferences().m_triggerLimit = stored;
        CTriggerLimitDlg dialog(m_engine.get());
        SetDialogScript({});
        EXPECT_FALSE(dialog.DoModal());
        EXPECT_EQ(dialog.IsChecked(CTriggerLimitDlg::kLimitCheck), stored != 1) << stored;
    }
}

// The drawn form: a click on the box's row and on OK, as a user does it.
TEST_F(ExportProgress, TheDrawnTriggerLimitDialogTakesClicks) {
    SetDrawnDialogsOnHeadless(true);
    GetPreferences().m_triggerLimit = 1000;
    bool posted = false;
    // Posted before DoModal, because that call blocks and its own loop has to deliver the clicks.
    GuiRunLoop().Post([&] {
        ModalDialogWindow* window = ActiveDialog();
        // A failed ASSERT leaves only this lambda, so the flag set at its end tells the test body
        // whether the clicks were made.
        ASSERT_NE(window, nullptr);
        const NativeWindowId handle = window->Window().Handle();
        const WindowBounds row = ControlDialogRowRect(0);
        // The preference of 1000 starts the box checked, so one click clears it and OK stores 1.
        m_backend.Press(handle, 1, row.x + 6, row.y + 10);
        m_backend.Release(handle, 1, row.x + 6, row.y + 10);
        const WindowBounds ok = window->ButtonRect("OK");
        m_backend.Press(handle, 1, ok.x + 10, ok.y + 10);
        posted = true;
    });
    CTriggerLimitDlg dialog(m_engine.get());
    EXPECT_TRUE(dialog.DoModal());
    // The switch is global, so it is turned back for the tests that answer dialogs by script.
    SetDrawnDialogsOnHeadless(false);
    EXPECT_TRUE(posted);
    EXPECT_EQ(GetPreferences().m_triggerLimit, 1);
    EXPECT_EQ(m_engine->GetServices()->GetTriggerLimitMode(), 1);
}

}  // namespace
