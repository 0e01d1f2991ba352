// The custom timer on the manual clock, the parser over rule components, and
// setting one pixel of a bitmap.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/bench/RuleGrammars.h"
#include "components/system/InstCustomParser.h"
#include "components/system/InstCustomTimer.h"
#include "components/system/InstSetPixel.h"
#include "core/InstCustom.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/Diagnostics.h"

namespace {

namespace CT = ConnectorType;

// Exercises three components on a bench: a timer driven by a manual clock, a text parser built
// from rule components, and a component that sets one pixel of a bitmap. The timer tests fire
// interval, start and stop inputs, advance the clock and count the ticks of that stretch. The
// parser tests check both the result and the order in which the outputs fire. The pixel tests wire
// in a bitmap they own and read it back after the trigger. Each case builds what it changes anew,
// except the parser cases, which share one parser and clear its recorder.
struct TimerBench {
    TimerBench() {
        timer = bench.Create<CInstCustomTimer>(327);
        interval = bench.Feed(timer, 0, CT::Int);
        start = bench.Feed(timer, 1, CT::Trigger);
        stop = bench.Feed(timer, 2, CT::Trigger);
        ticks = bench.Watch(timer, {0});
    }
    // Ticks during the next stretch of the manual clock.
    int TicksDuring(uint64_t milliseconds) {
        // Earlier ticks are dropped first, so the count covers this stretch alone, including a
        // tick that falls on its last millisecond.
        ticks->Clear();
        bench.Advance(milliseconds);
        return ticks->CountAt(0);
    }

    ComponentBench bench;
    CInstCustomTimer* timer = nullptr;
    BenchSource* interval = nullptr;
    BenchSource* start = nullptr;
    BenchSource* stop = nullptr;
    TriggerRecorder* ticks = nullptr;
};

TEST(CustomTimer, TicksAtTheIntervalOnlyWhileStarted) {
    TimerBench t;
    ASSERT_NE(t.timer, nullptr);
    // Nothing runs before a start, whatever the interval.
    t.interval->intValue = 100;
    t.interval->Fire();
    EXPECT_EQ(t.TicksDuring(1000), 0);
    // An interval below 1 keeps a started timer silent ...
    t.interval->intValue = 0;
    t.start->Fire();
    EXPECT_TRUE(t.timer->IsActive());
    EXPECT_EQ(t.TicksDuring(1000), 0);
    // ... until a usable interval arrives.
    t.interval->intValue = 100;
    t.interval->Fire();
    // 1000 / 100 = 10 ticks. The second stretch gives 10 again, so the timer repeats and loses
    // nothing at the boundary between two advances.
    EXPECT_EQ(t.TicksDuring(1000), 10);
    EXPECT_EQ(t.TicksDuring(1000), 10);
    t.stop->Fire();
    EXPECT_FALSE(t.timer->IsActive());
    EXPECT_EQ(t.TicksDuring(1000), 0);
    // While stopped a new interval starts nothing; the next start reads it.
    t.interval->intValue = 250;
    t.interval->Fire();
    EXPECT_EQ(t.TicksDuring(1000), 0);
    t.start->Fire();
    // The interval that arrived while stopped is in use now: 1000 / 250 = 4.
    EXPECT_EQ(t.TicksDuring(1000), 4);
}

TEST(CustomTimer, NewIntervalOrStartRestartsTheTimer) {
    // Pin 0 fires the interval input again with the same value, pin 1 the start input; both must
    // begin a full new interval.
    for (int pin : {0, 1}) {
        SCOPED_TRACE(pin);
        TimerBench t;
        t.interval->intValue = 100;
        t.start->Fire();
        EXPECT_EQ(t.TicksDuring(60), 0);
        // Restarted 60 ms in: the next tick is 100 ms later, not 40.
        (pin == 0 ? t.interval : t.start)->Fire();
        // 120 ms have passed since the first start, so a timer that had not been restarted would
        // have ticked at 100.
        EXPECT_EQ(t.TicksDuring(60), 0);
        // 60 + 40 = 100 ms since the restart, so the tick falls exactly at the end of this
        // stretch.
        EXPECT_EQ(t.TicksDuring(40), 1);
        EXPECT_EQ(t.timer->GetRunningInterval(), 100);
    }
}

TEST(CustomTimer, CloseAndUnplugStopTheTimer) {
    for (bool unplug : {false, true}) {
        SCOPED_TRACE(unplug);
        TimerBench t;
        t.interval->intValue = 10;
        t.start->Fire();
        ASSERT_EQ(t.TicksDuring(100), 10);
        if (unplug) {
            t.timer->Unplug();
        } else {
            t.timer->OnAboutToClose();
        }
        EXPECT_EQ(t.TicksDuring(100), 0);
        // A running interval of 0 means no timer is running. It is separate from the active flag,
        // which closing and unplugging leave set.
        EXPECT_EQ(t.timer->GetRunningInterval(), 0);
        if (unplug)
            t.timer->Replug();
        // The active flag stayed: the next interval restarts it.
        t.interval->Fire();
        EXPECT_EQ(t.TicksDuring(100), 10);
    }
}

TEST(CustomTimer, StrayTickIsLoggedWithoutWaitingForAnyone) {
    TimerBench t;
    DiagnosticsCapture capture;
    WindowsTimer stray;
    // Both captures must be in place before OnTimer, as the record and the stderr text are
    // produced within that call. The timer was never started, so the tick belongs to none of its
    // own.
    testing::internal::CaptureStderr();
    t.timer->OnTimer(stray);
    const std::string logged = testing::internal::GetCapturedStderr();
    const auto records = capture.Records();
    // An ASSERT, because the next lines index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, DiagnosticsRecord::Kind::MessageBox);
    EXPECT_EQ(records[0].text, "Error: Timer trigger when inactive");
    // A box that was not shown, so the GUI thread's timer never waits on it.
    EXPECT_NE(logged.find("[message box not shown]"), std::string::npos) << logged;
    EXPECT_EQ(t.ticks->CountAt(0), 0);
}

TEST(CustomParser, MatchesTheWholeTextAfterLeadingBlanks) {
    ComponentBench bench;
    RuleGraph graph(bench);
    CInst* parser = graph.Parser(graph.Seq(graph.Str("abc"), graph.Int()));
    ASSERT_NE(dynamic_cast<CInstCustomParser*>(parser), nullptr);
    // The recorder numbers its pins by their place in this list, not by the parser's outputs: its
    // pin 0 is output 1, pin 1 is output 2 and pin 2 is output 3.
    TriggerRecorder* fired = bench.Watch(parser, {1, 2, 3});
    struct Case {
        const char* text;
        bool matched;
    };
    // The rule is "abc" followed by an integer. Blanks are skipped before each part, so "abc 12"
    // matches, but a blank or a letter left after the number makes the whole text fail.
    const Case cases[] = {
        {"abc12", true},
        {" \t\r\n abc 12", true},
        {"abc12 ", false},
        {"abc", false},
        {"abc12x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fired->Clear();
        EXPECT_EQ(graph.Parse(parser, c.text), c.matched);
        // Before, matched, after: each once, with the trigger's id.
        EXPECT_EQ(fired->Pins(), (std::vector<int>{1, 0, 2}));
    }
}

TEST(CustomParser, WithoutARuleOnlyTheResultFires) {
    ComponentBench bench;
    RuleGraph graph(bench);
    CInst* parser = graph.Parser(nullptr);
    TriggerRecorder* fired = bench.Watch(parser, {1, 2, 3});
    EXPECT_FALSE(graph.Parse(parser, "anything"));
    // Recorder pin 0 is output 1, the result. The outputs that fire before and after a match stay
    // silent when there is no rule to run.
    EXPECT_EQ(fired->Pins(), (std::vector<int>{0}));
    EXPECT_FALSE(bench.PullBoolean(parser, 1));
}

// Hands out a bitmap that it keeps owning, so a test can look at the same pixels after the
// component has written to them. Until a test sets the bitmap, the answer is null.
class BitmapSource : public BenchSource {
public:
    explicit BitmapSource(CInstCustom* parent) : BenchSource(parent, CT::Bitmap) {}
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t, int, int) override { return bitmap.get(); }
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
};

TEST(SetPixel, SetsOnlyPixelsInsideTheImage) {
    constexpr int kWidth = 4;
    constexpr int kHeight = 3;
    constexpr Gdiplus::ARGB kRed = 0xFFFF0000u;
    struct Case {
        float x;
        float y;
        bool changes;
    };
    // Coordinates come from Float sources, as any wire may bring them.
    const Case cases[] = {
        {0, 0, true},
        {kWidth - 1, kHeight - 1, true},
        {kWidth, 0, false},
        {0, kHeight, false},
        {-1, 0, false},
        {0, -1, false},
        {4.0e9f, 0, false},
        {0, -4.0e9f, false},
        {NAN, NAN, false},
        {INFINITY, 0, false},
    };
    // The last valid place is (3, 2), one below each size. 4.0e9 is above the largest int,
    // 2147483647, and NaN and infinity have no int value; converting these to int is undefined in
    // C++, so a range check has to work on the floats.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        ComponentBench bench;
        auto* pixel = bench.Create<CInstSetPixel>(376);
        ASSERT_NE(pixel, nullptr);
        auto* image = new BitmapSource(&bench.Root());
        bench.Root().GetContents().AddInst(image);
        image->bitmap = std::make_unique<Gdiplus::Bitmap>(kWidth, kHeight, GdiplusFlat::PixelFormat32bppARGB);
        bench.Join(image, 0, pixel, 0);
        bench.Feed(pixel, 1, CT::Float)->floatValue = c.x;
        bench.Feed(pixel, 2, CT::Float)->floatValue = c.y;
        BenchSource* colour = bench.Feed(pixel, 3, CT::Colour);
        colour->colour = kRed;
        bench.Feed(pixel, 4, CT::Trigger)->Fire();
        int changed = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                Gdiplus::ARGB found = 0;
                ASSERT_EQ(image->bitmap->GetPixel(x, y, &found), GdiplusFlat::Ok);
                // The position is checked at each red pixel and the total after the loops, so a
                // pixel set in the wrong place and one set in addition both fail.
                if (found == kRed) {
                    ++changed;
                    EXPECT_EQ(x, static_cast<int>(c.x));
                    EXPECT_EQ(y, static_cast<int>(c.y));
                }
            }
        }
        EXPECT_EQ(changed, c.changes ? 1 : 0);
    }
}

TEST(SetPixel, MissingInputsChangeNothing) {
    // 0 leaves out the bitmap wire and 3 the colour wire. The coordinates are left unfed in both
    // rounds.
    for (int missing : {0, 3}) {
        SCOPED_TRACE(missing);
        ComponentBench bench;
        auto* pixel = bench.Create<CInstSetPixel>(376);
        auto* image = new BitmapSource(&bench.Root());
        bench.Root().GetContents().AddInst(image);
        image->bitmap = std::make_unique<Gdiplus::Bitmap>(2, 2, GdiplusFlat::PixelFormat32bppARGB);
        if (missing != 0)
            bench.Join(image, 0, pixel, 0);
        if (missing != 3)
            bench.Feed(pixel, 3, CT::Colour)->colour = 0xFF00FF00u;
        bench.Feed(pixel, 4, CT::Trigger)->Fire();
        // Starting from 1 keeps a GetPixel that wrote nothing from passing as an untouched pixel,
        // which reads 0.
        Gdiplus::ARGB found = 1;
        ASSERT_EQ(image->bitmap->GetPixel(0, 0, &found), GdiplusFlat::Ok);
        EXPECT_EQ(found, 0u);
    }
}

}  // namespace
