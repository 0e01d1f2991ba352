// The authoring window's timers on the manual clock: the crash check in run
// mode 0 only and in the active window only, the proposal chain (delay, three
// blinks, commit); the focus and the audio devices' owner; and the
// pre-translation of F10 and Alt.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/GraphFixture.h"
#include "editor/SchematicWnd.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "stream/devices/AsioDriverLayer.h"
#include "stream/devices/DirectSoundLayer.h"
#include "support/ProcessState.h"

namespace {

// Checks what a window's timers do as time passes and the focus moves, with a clock the tests move
// by hand. Each test first calls Open, which sets the run mode and creates the window on the
// fixture's engine; there is no SetUp, because the mode differs between tests. Advance then moves
// the clock and runs the tasks, after which the test reads the window's counters. The run mode,
// the window backend, the active window and the device owners are shared by the whole process, so
// TearDown destroys the window before it resets them.
class WindowTimersTest : public ::testing::Test {
protected:
    void Open(int runMode) {
        ResetProcessState();
        RegisterAllCreators();
        RunMode.store(runMode);
        SetWindowBackend(&m_backend);
        synth.m_viewedModule = synth.GetTopModule();
        synth.m_rootModule = synth.GetTopModule();
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&synth);
        synth.m_schematicWindow = window.get();
        ASSERT_TRUE(window->CreateEx(0, "timers", CSchematicWnd::kChildVisibleStyle, 0, 0, 400, 300, 0x7e570003));
    }
    void TearDown() override {
        // The window goes first, while the backend and the engine it was bound to still exist; the
        // engine's plain pointer to it is cleared right after.
        window.reset();
        synth.m_schematicWindow = nullptr;
        SetWindowBackend(nullptr);
        RunMode.store(0);
        ResetProcessState();
    }

    ProbeInst& Add(int x) {
        // The module's contents take the new component and nothing here deletes it. The reference
        // is for looking at its pins later.
        auto* component = new ProbeInst(synth.GetTopModule());
        component->m_x = static_cast<short>(x);
        component->m_y = 4;
        synth.GetTopModule()->GetContents().AddInst(component);
        // The input is added before the output: the proposal test calls the input pin 0 and the
        // output pin 1.
        component->AddInput(ConnectorType::Float);
        component->AddOutput(ConnectorType::Float);
        return *component;
    }

    void Advance(uint64_t milliseconds) {
        // Moving the clock and running the queued tasks are two steps, and a test that did only
        // the first could look too early.
        m_manual.Advance(milliseconds);
        m_manual.Loop().RunPendingTasks();
    }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    CSynth synth;
    std::unique_ptr<CSchematicWnd> window;
};

TEST_F(WindowTimersTest, CrashCheckRunsInRunModeZeroOnly) {
    for (int runMode : {0, 2}) {
        SCOPED_TRACE(runMode);
        Open(runMode);
        EXPECT_EQ(window->IsCrashCheckRunning(), runMode == 0);
        // Long enough for the check to have fired, so in mode 0 it still runs only if it was
        // started again.
        Advance(250);
        EXPECT_EQ(window->IsCrashCheckRunning(), runMode == 0) << "it starts itself again";
        // Open builds the next window before the assignment would delete the old one; the reset
        // keeps two windows from sharing the engine.
        window.reset();
    }
}

TEST_F(WindowTimersTest, TheCrashCheckFollowsTheFocusAndTheDevicesTheirEngine) {
    Open(0);
    CSynth otherEngine;
    otherEngine.m_viewedModule = otherEngine.GetTopModule();
    otherEngine.m_rootModule = otherEngine.GetTopModule();
    CSchematicWnd other;
    other.BindEngine(&otherEngine);
    ASSERT_TRUE(other.CreateEx(0, "other", CSchematicWnd::kChildVisibleStyle, 0, 0, 400, 300, 0x7e570003));
    // The argument is the window that loses the focus; 0 stands for none.
    window->OnSetFocus(0);
    EXPECT_EQ(CSchematicWnd::GetActiveSchematicWnd(), window.get());
    EXPECT_EQ(GetDirectSoundOwnerSynth(), &synth);
    EXPECT_EQ(GetAsioOwnerSynth(), &synth);

    other.OnSetFocus(window->GetSafeHwnd());
    EXPECT_EQ(CSchematicWnd::GetActiveSchematicWnd(), &other);
    EXPECT_FALSE(window->IsCrashCheckRunning());
    EXPECT_TRUE(other.IsCrashCheckRunning());
    Advance(250);
    EXPECT_FALSE(window->IsCrashCheckRunning()) << "only the active window checks";
    EXPECT_EQ(GetDirectSoundOwnerSynth(), &otherEngine);

    // The same focus change again leaves the devices where they are.
    SetDirectSoundOwnerSynth(nullptr);
    // The owner was set to null as a marker: had this second call claimed the device again, it
    // would be otherEngine.
    other.OnSetFocus(window->GetSafeHwnd());
    EXPECT_EQ(GetDirectSoundOwnerSynth(), nullptr);

    window->OnSetFocus(other.GetSafeHwnd());
    EXPECT_TRUE(window->IsCrashCheckRunning());
    EXPECT_FALSE(other.IsCrashCheckRunning());
    EXPECT_EQ(GetAsioOwnerSynth(), &synth);
    window.reset();
    EXPECT_EQ(CSchematicWnd::GetActiveSchematicWnd(), nullptr) << "a destroyed window is not active";
    // The owners are plain pointers, and otherEngine ends with this test.
    SetDirectSoundOwnerSynth(nullptr);
    SetAsioOwnerSynth(nullptr);
}

TEST_F(WindowTimersTest, InTheEditorsOfTheHostedModesTheDevicesStayAndNoCrashCheckRuns) {
    Open(3);
    window->OnSetFocus(0);
    EXPECT_EQ(CSchematicWnd::GetActiveSchematicWnd(), window.get());
    EXPECT_FALSE(window->IsCrashCheckRunning());
    EXPECT_EQ(GetDirectSoundOwnerSynth(), nullptr);
    EXPECT_EQ(GetAsioOwnerSynth(), nullptr);
}

TEST_F(WindowTimersTest, ProposalsBlinkThreeTimesThenBecomeLinks) {
    Open(0);
    ProbeInst& source = Add(4);
    ProbeInst& target = Add(20);
    LinkProposal proposal;
    proposal.source = &source;
    proposal.sourcePin = 1;
    proposal.target = &target;
    proposal.targetPin = 0;
    window->ShowLinkProposals({proposal, proposal});
    // Showing counts as two already. With 50 ms a step the count is 3, 4 and 5 at 50, 100 and 150
    // ms, and the link is made at 200 ms.
    EXPECT_EQ(window->GetBlinkCount(), 2);
    for (int count : {3, 4, 5}) {
        Advance(50);
        EXPECT_EQ(window->GetBlinkCount(), count);
        EXPECT_EQ(target.In(0).GetLinkCount(), 0);
    }
    // 49 ms and then 1 ms pin the commit to the exact millisecond.
    Advance(49);
    EXPECT_EQ(target.In(0).GetLinkCount(), 0);
    Advance(1);
    EXPECT_EQ(target.In(0).GetLinkCount(), 1) << "an equal proposal is made once";
    EXPECT_TRUE(window->GetShownProposals().empty());
    EXPECT_FALSE(window->IsProposalTimerRunning());
    EXPECT_EQ(window->GetUndoStack().DoneActions().size(), 1u);

    // The delay before proposals leads to the first blink 100 ms later.
    window->StartProposalTimer(CSchematicWnd::kProposalDelayTimer, 300);
    Advance(300);
    // The count is read after the delay has run out, so the test needs no absolute value, just
    // that it grows by one.
    const int before = window->GetBlinkCount();
    Advance(99);
    EXPECT_EQ(window->GetBlinkCount(), before);
    Advance(1);
    EXPECT_EQ(window->GetBlinkCount(), before + 1);
}

TEST_F(WindowTimersTest, F10ReachesTheKeyHandlerAndAltOpensNothing) {
    Open(0);
    std::vector<unsigned> keys;
    // The handler returns false, yet PreTranslateMessage must return true for all four messages
    // below.
    window->SetAcceleratorHandler([&keys](unsigned key) {
        keys.push_back(key);
        return false;
    });
    struct Case {
        unsigned message;
        unsigned key;
        bool seen;
    };
    const Case cases[] = {
        {WM_SYSKEYDOWN, 0x79, true},
        {WM_SYSKEYUP, 0x79, false},
        {WM_SYSKEYDOWN, 0x12, false},
        {WM_SYSKEYUP, 0x12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        keys.clear();
        WindowMessage message;
        message.message = c.message;
        message.key = c.key;
        message.repeat = 1;
        EXPECT_TRUE(window->PreTranslateMessage(message));
        EXPECT_EQ(keys == std::vector<unsigned>{c.key}, c.seen);
        EXPECT_FALSE(window->HasPendingPopupMenu());
    }
    window->SetEditing(false, true);
    WindowMessage alt;
    alt.message = WM_SYSKEYDOWN;
    alt.key = 0x12;
    EXPECT_FALSE(window->PreTranslateMessage(alt)) << "without schematic editing Alt goes on";
}

}  // namespace
