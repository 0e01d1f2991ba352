// Values a script sends for a later time: at that time they go into the
// component's outputs, where later runs and pulls find them, drawing objects
// included. Run under ThreadSanitizer too (label threads): the engine's
// timer, the GUI queue and the Ruby thread all take part.
#include <gtest/gtest.h>

#include <string>

#include "platform/crt/Format.h"
#include "tests/ruby/RubyComponentFixture.h"
#include "tests/ruby/RubyPullText.h"

namespace {

using namespace ConnectorType;

// What a pull of output 0 answers, as text; a Float with its text too.
std::string PullOutput(ComponentBench& bench, CInstRubyEdit* component, int type) {
    if (type != Float)
        return PullText(bench, component, type);
    return PullText(bench, component, Float) + " " + PullText(bench, component, String);
}

using RubyDelayedOutput = RubyComponentTest;

TEST_F(RubyDelayedOutput, AValueSentForLaterIsKeptByLaterRunsAndPulls) {
    struct Case {
        int16_t type;
        std::string value;
        const char* describe;  // of `x`, as the script sees @outs[0] (bitmap sizes in grid units)
        const char* seen;
        const char* before;  // the pull before the value's time
        const char* pulled;
    };
    const Case cases[] = {
        {Float, "0.1", "x.inspect", "0.1", "0 ", "0.100000001 0.1"},
        {String, "'late'", "x.inspect", "\"late\"", "", "late"},
        {Pen, "Pen.new(Color.new(255, 0, 0), 0.5)", "x._dump(0)", "255:255:0:0:0.500000", "null", "FFFF0000 0.5"},
        {Bitmap, kBitmap, "\"#{x.width}x#{x.height}\"", "2.0x2.0", "null", "16 16 FF00FF00 FF0000FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CrtFormat("pin type %d", c.type));
        auto* component = Make("def event(p, v, t)\n  if p == 0\n    output 0, " + c.value +
                                   ", time + 0.5\n  else\n    output 1, (x = @outs[0]; " + c.describe +
                                   ")\n  end\nend",
                               {{Trigger, "go"}, {Trigger, "check"}}, {{c.type, "out"}, {String, "seen"}});
        BenchSource* go = bench.Feed(component, 0, Trigger);
        BenchSource* check = bench.Feed(component, 1, Trigger);
        TriggerRecorder* fired = bench.Watch(component, {0});
        go->Fire();
        bench.Advance(300);
        EXPECT_EQ(PullOutput(bench, component, c.type), c.before);
        EXPECT_TRUE(fired->arrivals.empty());
        bench.Advance(400);
        EXPECT_EQ(fired->arrivals.size(), 1u);
        EXPECT_EQ(PullOutput(bench, component, c.type), c.pulled);
        bench.Advance(300);
        // A later run sees the value, and leaves it in place.
        check->Fire();
        EXPECT_STREQ(component->GetOutputSnapshot(1).GetString().GetString(), c.seen);
        EXPECT_EQ(PullOutput(bench, component, c.type), c.pulled);
        EXPECT_EQ(fired->arrivals.size(), 1u);
        EXPECT_STREQ(component->GetStatusText().GetString(), "");
    }
}

}  // namespace
