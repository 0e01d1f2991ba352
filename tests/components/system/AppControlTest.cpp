// Quitting, the redraw limiter on the manual clock, the cursor through the
// headless backend's cursor, the sleep seam and the smoothing of a draw.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/ApplicationQuit.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/system/InstAppControl.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "engine/Ticker.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/CursorServices.h"

namespace {

namespace CT = ConnectorType;

// Puts the run mode and its override back at the end of a test.
class RunModeScope {
public:
    // The current values are read in the initialiser list, before the body overwrites them. The
    // destructor puts them back on every way out of the scope, including the early return of a
    // failed ASSERT, so one test cannot change the mode for the next.
    RunModeScope(int32_t mode, bool override) : m_mode(RunMode.load()), m_override(RunModeOverride.load()) {
        RunMode = mode;
        RunModeOverride = override;
    }
    ~RunModeScope() {
        RunMode = m_mode;
        RunModeOverride = m_override;
    }

private:
    int32_t m_mode;
    bool m_override;
};

TEST(QuitExe, AsksTheApplicationToQuitOnlyWhenStandAlone) {
    struct Case {
        int32_t mode;
        bool override;
        int quits;
    };
    // Without the override only mode 1 quits. The override makes the component quit in the other
    // modes too, as the cases for modes 0 and 2 show.
    const Case cases[] = {{0, false, 0}, {1, false, 1}, {2, false, 0}, {3, false, 0}, {0, true, 1}, {2, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " override " << c.override);
        ComponentBench bench;
        RunModeScope scope(c.mode, c.override);
        int quits = 0;
        // The handler refers to the local counter, so it has to be taken out again before the
        // counter goes out of scope.
        SetApplicationQuitHandler([&quits] { ++quits; });
        auto* quit = bench.Create<CInstQuitExe>(558);
        ASSERT_NE(quit, nullptr);
        bench.Feed(quit, 0, CT::Trigger)->Fire();
        SetApplicationQuitHandler(nullptr);
        EXPECT_EQ(quits, c.quits);
    }
    // Without an application shell nothing happens.
    ComponentBench bench;
    // Mode 1 would quit, but no handler is set any more. The trigger has to pass without calling
    // one.
    RunModeScope scope(1, false);
    bench.Feed(bench.Create(558), 0, CT::Trigger)->Fire();
}

struct LimiterBench {
    LimiterBench() {
        limiter = bench.Create<CInstRedrawLimiter>(478);
        in = bench.Feed(limiter, 0, CT::Trigger);
        out = bench.Watch(limiter, {0});
    }
    // Counts what has come out since the bench was made, so the expected numbers in a test add up
    // from step to step.
    int Passed() const { return out->CountAt(0); }

    ComponentBench bench;
    CInstRedrawLimiter* limiter = nullptr;
    BenchSource* in = nullptr;
    TriggerRecorder* out = nullptr;
};

TEST(RedrawLimiter, FoldsTheTriggersOfOneTickIntoOneMore) {
    LimiterBench t;
    ASSERT_NE(t.limiter, nullptr);
    // The first trigger passes at once and the other nine are only remembered, so ten triggers
    // give one now and a single one at the next tick.
    for (int i = 0; i < 10; ++i)
        t.in->Fire();
    EXPECT_EQ(t.Passed(), 1);
    t.bench.Advance(10);
    EXPECT_EQ(t.Passed(), 2);
    // The remembered trigger was used up by the tick before, so further ticks have nothing to
    // send.
    t.bench.Advance(50);
    EXPECT_EQ(t.Passed(), 2);
    // After a quiet tick the next trigger passes at once again.
    t.in->Fire();
    EXPECT_EQ(t.Passed(), 3);
    // A lone trigger leaves nothing pending, so unlike the burst above it has no second one at the
    // tick.
    t.bench.Advance(10);
    EXPECT_EQ(t.Passed(), 3);
}

TEST(RedrawLimiter, PlugInWithItsEditorClosedPassesNothing) {
    struct Case {
        int32_t mode;
        bool editorOpen;
        bool override;
        int passed;
    };
    // Two triggers are fired in each case, so an open limiter gives 2: one at once and one at the
    // tick. Modes 2 and 3 with a closed editor give 0, unless the override is on, and mode 1 does
    // not depend on the editor.
    const Case cases[] = {
        {2, false, false, 0},
        {3, false, false, 0},
        {2, true, false, 2},
        {2, false, true, 2},
        {1, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " editor " << c.editorOpen);
        LimiterBench t;
        // The scope is declared after the bench, so it is destroyed first and the run mode is
        // restored before the components go.
        RunModeScope scope(c.mode, c.override);
        t.bench.Engine().m_editorOpen = c.editorOpen ? 1 : 0;
        t.in->Fire();
        t.in->Fire();
        t.bench.Advance(20);
        EXPECT_EQ(t.Passed(), c.passed);
    }
}

TEST(RedrawsSuspended, FollowsTheInitDepth) {
    ComponentBench bench;
    CInst* suspended = bench.Create(477);
    EXPECT_FALSE(bench.PullBoolean(suspended, 0));
    // No trigger is sent after the change: the component works out its answer at the moment it is
    // pulled, so the new depth shows at once.
    bench.Engine().m_initDepth = 2;
    EXPECT_TRUE(bench.PullBoolean(suspended, 0));
    bench.Engine().m_initDepth = 0;
}

struct CursorComponent {
    CursorComponent(ComponentBench& bench) {
        component = bench.Create<CInstShowCursor>(329);
        show = bench.Feed(component, 0, CT::Boolean);
        restore = bench.Feed(component, 1, CT::Boolean);
    }
    void Show() {
        show->boolValue = true;
        show->Fire();
    }
    // The restore flag is set before the show input fires, since the component acts on that
    // trigger and the flag has to be in place by then.
    void Hide(bool restoreAfter) {
        show->boolValue = false;
        restore->boolValue = restoreAfter;
        show->Fire();
    }

    CInstShowCursor* component = nullptr;
    BenchSource* show = nullptr;
    BenchSource* restore = nullptr;
};

POINT CursorAt() {
    // The point starts outside the positions the tests use, so a failed call cannot pass for a
    // real position. EXPECT_TRUE is used because ASSERT macros return without a value and cannot
    // stand in a function that returns one.
    POINT point{-1, -1};
    EXPECT_TRUE(GetCursorPos(&point));
    return point;
}

TEST(ShowCursor, RestoresThePositionWhereTheCursorWasHidden) {
    for (bool restore : {true, false}) {
        SCOPED_TRACE(restore);
        ComponentBench bench;
        CursorComponent cursor(bench);
        SetCursorPos(120, 80);
        cursor.Hide(restore);
        // The display count works as in Windows: the cursor is visible from 0 upwards, so one hide
        // brings it to -1.
        EXPECT_EQ(CursorDisplayCount(), -1);
        // The cursor is moved while hidden, so the two cases end apart: with restore it returns to
        // 120, 80, and without it stays at 300, 200.
        SetCursorPos(300, 200);
        cursor.Show();
        EXPECT_EQ(CursorDisplayCount(), 0);
        const POINT at = CursorAt();
        EXPECT_EQ(at.x, restore ? 120 : 300);
        EXPECT_EQ(at.y, restore ? 80 : 200);
    }
}

TEST(ShowCursor, ComponentsShareOneHide) {
    ComponentBench bench;
    CursorComponent first(bench);
    CursorComponent second(bench);
    first.Hide(false);
    second.Hide(false);
    // Two components hide, but the display count drops only once because the hidden state is
    // shared. Otherwise it would be -2, and a single show would not bring the cursor back.
    EXPECT_EQ(CursorDisplayCount(), -1);
    EXPECT_FALSE(CInstShowCursor::IsCursorShown());
    second.Show();
    EXPECT_EQ(CursorDisplayCount(), 0);
    // The cursor is already visible, so this show must not raise the count to 1; a later hide
    // would then only reach 0 and leave it visible.
    first.Show();
    EXPECT_EQ(CursorDisplayCount(), 0);
    EXPECT_TRUE(CInstShowCursor::IsCursorShown());
}

TEST(ShowCursor, NewComponentLeavesAHiddenCursorHidden) {
    ComponentBench bench;
    CursorComponent first(bench);
    first.Hide(false);
    // Creating a component must not reset the shared state, or the first one's hide would be
    // forgotten while the cursor was still off.
    CursorComponent added(bench);
    EXPECT_FALSE(CInstShowCursor::IsCursorShown());
    // The hide is still on record, so a show brings the cursor back.
    first.Show();
    EXPECT_EQ(CursorDisplayCount(), 0);
    EXPECT_TRUE(CInstShowCursor::IsCursorShown());
}

TEST(ShowCursor, UnlinkedShowInputTogglesFromHidden) {
    ComponentBench bench;
    CursorComponent linked(bench);
    auto* unlinked = bench.Create<CInstShowCursor>(329);
    linked.Hide(false);
    // Input 0 has no source, so there is no value to read and the trigger itself flips the state.
    // The hide came from another component, which shows that the flip uses the shared state.
    unlinked->L2R_TriggerId(bench.NewTriggerId(), 0);
    EXPECT_EQ(CursorDisplayCount(), 0);
    EXPECT_TRUE(CInstShowCursor::IsCursorShown());
}

TEST(Sleep, PausesForTheBoundedTimeThenPassesTheTriggerOn) {
    std::vector<uint32_t> pauses;
    // The replacement only notes the requested time, so the test never really waits. It refers to
    // the local vector and is therefore removed at the end of the test.
    CInstSleep::SetSleepFunction([&pauses](uint32_t milliseconds) { pauses.push_back(milliseconds); });
    struct Case {
        int32_t milliseconds;
        uint32_t paused;
    };
    // Negative times become 0 before the conversion to unsigned. Converted directly, -5 would be
    // 4294967291 milliseconds, and INT32_MIN would be a pause of almost 25 days.
    const Case cases[] = {{250, 250}, {0, 0}, {-5, 0}, {INT32_MIN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        pauses.clear();
        ComponentBench bench;
        CInst* sleep = bench.Create(261);
        BenchSource* trigger = bench.Feed(sleep, 0, CT::Trigger);
        bench.Feed(sleep, 1, CT::Int)->intValue = c.milliseconds;
        TriggerRecorder* out = bench.Watch(sleep, {0});
        const uint32_t id = trigger->Fire();
        // Exactly one pause is expected in each case, so a time of zero still calls the sleep
        // function, with 0.
        EXPECT_EQ(pauses, std::vector<uint32_t>{c.paused});
        // The trigger goes out with the identifier it came in with, not a new one, so components
        // further on can tell that it is the same event.
        EXPECT_EQ(out->Ids(), std::vector<uint32_t>{id});
    }
    CInstSleep::SetSleepFunction(nullptr);
}

// A view input that keeps the graphics' settings at each draw.
class DrawProbe : public CInst {
public:
    // The probe needs an input of the view type so that it can be joined to the smoothing
    // component's output and be reached by its draw.
    explicit DrawProbe(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(CT::View);
    }
    void L2R_Draw(uint32_t, Gdiplus::Graphics& graphics, float, float, float, int,
                  const Gdiplus::RectF*) override {
        mode = graphics.GetSmoothingMode();
        hint = graphics.GetTextRenderingHint();
    }
    // Both values stay empty until a draw arrives. An empty optional never equals a real setting,
    // so the test also fails if the component does not pass the draw on.
    std::optional<Gdiplus::SmoothingMode> mode;
    std::optional<Gdiplus::TextRenderingHint> hint;
};

TEST(Smooth, ChoosesSmoothingAndTextHintForTheBranchBelow) {
    using namespace Gdiplus;
    struct Case {
        bool smooth;
        std::optional<bool> text;  // none: input 2 unlinked
        SmoothingMode mode;        // libgdiplus reads high quality back as anti-aliasing
        TextRenderingHint hint;
    };
    // With input 2 unlinked the text hint follows the smoothing flag. Once linked, input 2 alone
    // decides: true gives ClearType and false the system default, whatever the smoothing flag
    // says.
    const Case cases[] = {
        {false, std::nullopt, SmoothingModeNone, TextRenderingHintClearTypeGridFit},
        {true, std::nullopt, SmoothingModeAntiAlias, TextRenderingHintAntiAlias},
        {true, true, SmoothingModeAntiAlias, TextRenderingHintClearTypeGridFit},
        {false, false, SmoothingModeNone, TextRenderingHintSystemDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.smooth << " " << (c.text ? int(*c.text) : -1));
        ComponentBench bench;
        auto* smooth = bench.Create<CInstSmooth>(224);
        ASSERT_NE(smooth, nullptr);
        auto* probe = new DrawProbe(&bench.Root());
        bench.Root().GetContents().AddInst(probe);
        bench.Join(smooth, 0, probe, 0);
        bench.Feed(smooth, 1, CT::Boolean)->boolValue = c.smooth;
        // The source is made only when the case has a value, since creating it links the input,
        // and a linked false is not the same as no link.
        if (c.text)
            bench.Feed(smooth, 2, CT::Boolean)->boolValue = *c.text;
        Bitmap bitmap(8, 8, PixelFormat32bppARGB);
        Graphics graphics(bitmap);
        // The drawing starts with the opposite smoothing and with a text hint that no case
        // expects, so a component that changes nothing cannot pass.
        graphics.SetSmoothingMode(c.smooth ? SmoothingModeNone : SmoothingModeAntiAlias);
        graphics.SetTextRenderingHint(TextRenderingHintSingleBitPerPixel);
        // The setting is read back and not assumed, because the library may report a different
        // value from the one that was set.
        const SmoothingMode before = graphics.GetSmoothingMode();
        smooth->L2R_Draw(bench.NewTriggerId(), graphics, 1.0f, 0.0f, 0.0f, 0, nullptr);
        EXPECT_EQ(probe->mode, c.mode);
        EXPECT_EQ(probe->hint, c.hint);
        // Both settings are back as they were.
        EXPECT_EQ(graphics.GetTextRenderingHint(), TextRenderingHintSingleBitPerPixel);
        EXPECT_EQ(graphics.GetSmoothingMode(), before);
    }
}

TEST(LowLevel, MarksItsModuleAsNotHighPriority) {
    ComponentBench bench;
    EXPECT_TRUE(bench.Root().IsHighPriority());
    // Nothing is triggered or pulled: the presence of the component is enough to change the answer
    // of the module that contains it.
    bench.Create(405);
    EXPECT_FALSE(bench.Root().IsHighPriority());
}

}  // namespace
