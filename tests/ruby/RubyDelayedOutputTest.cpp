// Values a script sends for a later time: at that time they go into the
// component's outputs, where later runs and pulls find them, drawing objects
// included. Run under ThreadSanitizer too (label threads): the engine's
// timer, the GUI queue and the Ruby thread all take part.
#include <gtest/gtest.h>

#include <string>

#include "platform/crt/Format.h"
#include "tests/ruby/RubyComponentFixture.h"

namespace {

using namespace ConnectorType;

// A 16 x 16 PNG, left half green and right half blue once painted.
constexpr const char* kBitmap =
    "(b = Bitmap._load('89504e470d0a1a0a0000000d49484452000000100000001008060000001ff3ff61000000194944'"
    "'4154789c63f8cfc0f09f12cc306ac0a801a3060c17030030c4fe101c27e4000000000049454e44ae426082'); "
    "d = b.lock; d.fromArray(([0, 255, 0, 255] * 8 + [255, 0, 0, 255] * 8) * 16); b.unlock(d); b)";

// What a pull of output 0 answers, as text.
std::string PullOutput(ComponentBench& bench, CInstRubyEdit* component, int type) {
    const uint32_t id = bench.NewTriggerId();
    switch (type) {
        case Float:
            return CrtFormat("%.9g %s", component->R2L_GetFloat(id, 0), component->R2L_GetString(id, 0).GetString());
        case String:
            return component->R2L_GetString(id, 0).GetString();
        case Pen: {
            Gdiplus::Pen* pen = component->R2L_GetPen(id, 1.0, 0);
            return pen == nullptr ? "null" : CrtFormat("%08X %g", pen->GetColor(), pen->GetWidth());
        }
        case Bitmap: {
            Gdiplus::Bitmap* bitmap = component->R2L_GetBitmap(id, 0, 0);
            if (bitmap == nullptr) {
                return "null";
            }
            Gdiplus::ARGB left = 0;
            Gdiplus::ARGB right = 0;
            bitmap->GetPixel(0, 0, &left);
            bitmap->GetPixel(15, 0, &right);
            return CrtFormat("%u %u %08X %08X", bitmap->GetWidth(), bitmap->GetHeight(), left, right);
        }
        default:
            return "";
    }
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
