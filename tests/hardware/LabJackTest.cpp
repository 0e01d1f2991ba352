// The LabJack components against the fake UD library: line and timer texts
// become pin types and UD calls, one request batch per tick, resets, analog
// outputs, and texts naming lines that do not exist.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "VendorFakes.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/PrimitiveSymbol.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/InstLabJack.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/Diagnostics.h"
#include "platform/gdiplus/Graphics.h"
#include "support/PixelProbe.h"
#include "support/TemporaryHome.h"

namespace {

// An empty log gives an empty vector, not one empty line, which is what the checks for "no call at
// all" depend on.
std::vector<std::string> Lines(const char* log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Compares whole lines, so the arguments must match exactly and a call with one different number
// does not count.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class LabJack : public ::testing::Test {
protected:
    void SetUp() override {
        // Both settings name the same fake. They are made before a test body runs, and so before
        // Make creates a component that could load the library.
        SetDeviceLibrarySetting("LabJackUD", FakeLibraryPath("tkfake_labjackud"));
        SetDeviceLibrarySetting("LabJackUSB", FakeLibraryPath("tkfake_labjackud"));
    }

    // Links the value inputs only. Inputs 0, 3, 7 and the line inputs from 11 on are fired
    // directly through Trigger, and a line gets its source in the test that drives it.
    CInstLabJack* Make(short id) {
        component = static_cast<CInstLabJack*>(bench.Create(id));
        address = bench.Feed(component, 1, ConnectorType::String);
        lines = bench.Feed(component, 2, ConnectorType::String);
        offset = bench.Feed(component, 4, ConnectorType::Int);
        timers = bench.Feed(component, 5, ConnectorType::String);
        counters = bench.Feed(component, 6, ConnectorType::Int);
        selector = bench.Feed(component, 8, ConnectorType::Int);
        dac = bench.Feed(component, 9, ConnectorType::Float);
        outputs = bench.Watch(component, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        offset->intValue = 4;
        return component;
    }
    void Trigger(int pin) { component->L2R_TriggerId(bench.NewTriggerId(), pin); }
    void Connect() {
        Trigger(0);
        ASSERT_TRUE(component->R2L_GetBoolean(0, 0));
        // Drops the calls made while connecting, so that the log of a test begins with its own
        // first action.
        m_fake.control->reset();
    }
    // Setting the text alone has no effect; the trigger on input 3 applies it.
    void SetLines(const char* text) {
        lines->stringValue = text;
        Trigger(3);
    }
    // Text and counter count are read together when input 7 triggers, along with the pin offset
    // that Make set to 4.
    void SetTimers(const char* text, int counterCount) {
        timers->stringValue = text;
        counters->intValue = counterCount;
        Trigger(7);
    }
    int InType(int pin) { return component->m_inputs[pin]->GetType(); }
    int OutType(int pin) { return component->m_outputs[pin]->GetType(); }
    std::vector<std::string> Log() { return Lines(m_fake.control->callLog()); }

    TemporaryHome m_home;
    FakeHandle m_fake{"tkfake_labjackud"};
    ComponentBench bench;
    CInstLabJack* component = nullptr;
    BenchSource *address, *lines, *offset, *timers, *counters, *selector, *dac;
    TriggerRecorder* outputs = nullptr;
};

TEST(LabJackTexts, TimerModesByLongestName) {
    struct Case {
        const char* token;
        long mode;
    };
    // FIRMCOUNTERDEBOUNCE also begins with FIRMCOUNTER, so the longer name has to win: 6, not 5.
    // Extra characters after a name are ignored, as in SYSTIMERHIGHX. A lower-case, empty or
    // cut-off name gives 0, the same mode as PWM16.
    for (const Case& c : {Case{"FIRMCOUNTERDEBOUNCE", 6}, Case{"FIRMCOUNTER", 5}, Case{"PWM8", 1}, Case{"PWM16", 0},
                          Case{"RISINGEDGES16", 12}, Case{"RISINGEDGES32", 2}, Case{"SYSTIMERHIGHX", 11},
                          Case{"pwm8", 0}, Case{"", 0}, Case{"QUA", 0}}) {
        EXPECT_EQ(LabJackTimerMode(c.token), c.mode) << c.token;
    }
}

// The text is a timer count, a clock with an optional "/divisor", then a mode and a value per
// timer. A count of n therefore needs 2 + 2n tokens, and a text with fewer yields only as many
// timers as it has complete pairs for.
TEST(LabJackTexts, TimerTexts) {
    struct Case {
        const char* text;
        int counters, offset;
        int timers, counted, pinOffset, clockBase, divisor;
        bool divisorClock;
    };
    // Each row gives the text with the counters and offset asked for, then the expected result. In
    // the second row the clock "48/10" gives base 26 with divisor 10, and that divided clock
    // leaves only one of the two counters asked for. Offsets are held between 4 and 8, so 1
    // becomes 4 and 9 becomes 8, and a negative counter count becomes 0.
    const Case cases[] = {
        {"1,4,PWM16,32768", 0, 4, 1, 0, 4, 20, 0, false},
        {"2,48/10,PWM16,32768,DUTYCYCLE,0", 2, 4, 2, 1, 4, 26, 10, true},
        {"2,48/10,PWM16,32768", 0, 4, 1, 0, 4, 26, 10, true},  // too few tokens for two timers
        {"2,12", 0, 9, 0, 0, 8, 20, 0, false},                 // too few for one: none; offset limited
        {"1,1/999,PWM8,5", 7, 1, 1, 1, 4, 23, 255, true},      // divisor at most 255; 2 counters -> 1
        {"1,12/,PWM8,5", -3, 4, 1, 0, 4, 25, 0, false},        // '/' without digits: no divisor flag
        {"9,4,PWM8,1,PWM8,2", 1, 4, 2, 1, 4, 20, 0, false},
        {"-5,48", 0, 4, 0, 0, 4, 20, 0, false},
        {"", 1, 4, 0, 1, 4, 20, 0, false},
    };
    for (const Case& c : cases) {
        const LabJackTimerSetup setup = ParseLabJackTimers(c.text, c.counters, c.offset);
        EXPECT_EQ(setup.timers, c.timers) << c.text;
        EXPECT_EQ(setup.counters, c.counted) << c.text;
        EXPECT_EQ(setup.pinOffset, c.pinOffset) << c.text;
        EXPECT_EQ(setup.clockBase, c.clockBase) << c.text;
        EXPECT_EQ(setup.divisor, c.divisor) << c.text;
        EXPECT_EQ(setup.divisorClock, c.divisorClock) << c.text;
    }
}

TEST_F(LabJack, LineTextsRetypePinsAndPollInOneBatch) {
    Make(CInstLabJack::kPrimitiveId);
    Connect();
    SetLines("DO6,DI7,AI8-SE");
    EXPECT_EQ(Log(), (std::vector<std::string>{"ePut(7,2015,0,271,16)"}));
    EXPECT_EQ(InType(13), ConnectorType::Boolean);
    EXPECT_EQ(OutType(8), ConnectorType::GreyBoolean);
    EXPECT_EQ(InType(14), ConnectorType::GreyBoolean);
    EXPECT_EQ(OutType(9), ConnectorType::Boolean);
    EXPECT_EQ(InType(15), ConnectorType::GreyFloat);
    EXPECT_EQ(OutType(10), ConnectorType::Float);
    // Lines that do not exist change nothing: no call, no type.
    for (const char* text : {"DI40", "DO-1", "DO20", "AI-3", "AI16", "DX99999999999"}) {
        m_fake.control->reset();
        SetLines(text);
        EXPECT_TRUE(Log().empty()) << text;
        EXPECT_EQ(InType(13), ConnectorType::Boolean) << text;
    }
    // One tick: one batch of requests, one GoOne, the results.
    m_fake.control->reset();
    m_fake.control->setValue("state7", 1);
    m_fake.control->setValue("mv8", 2500);
    m_fake.control->setValue("mv0", -1200);
    outputs->Clear();
    bench.Advance(10);
    const std::vector<std::string> log = Log();
    // All requests of a tick go out together, so there must be a single GoOne however many lines
    // are read.
    EXPECT_EQ(std::count(log.begin(), log.end(), "GoOne"), 1);
    EXPECT_TRUE(Has(log, "AddRequest(15,8,0,31)"));
    EXPECT_TRUE(Has(log, "AddRequest(15,0,0,31)"));
    EXPECT_TRUE(Has(log, "AddRequest(30,7,0,0)"));
    EXPECT_FALSE(Has(log, "AddRequest(30,6,0,0)"));  // an output is not read
    EXPECT_TRUE(Has(log, "AddRequest(10,30,0,0)"));
    EXPECT_TRUE(component->R2L_GetBoolean(0, 9));
    EXPECT_FLOAT_EQ(component->R2L_GetFloat(0, 10), 2.5f);
    EXPECT_FLOAT_EQ(component->R2L_GetFloat(0, 2), -1.2f);
    EXPECT_NEAR(component->R2L_GetFloat(0, 1), 25.15f, 1e-3);
    EXPECT_EQ(outputs->CountAt(9), 1);
    EXPECT_EQ(outputs->CountAt(10), 1);
    EXPECT_EQ(outputs->CountAt(1), 1);
    EXPECT_EQ(outputs->CountAt(8), 0);
    // An empty text on the HV model: lines 0 to 3 analog, every other a digital input.
    m_fake.control->reset();
    SetLines("");
    EXPECT_EQ(Log(), (std::vector<std::string>{"ePut(7,2015,0,15,16)"}));
    for (int line = 4; line < 20; ++line) {
        EXPECT_EQ(InType(line + 7), ConnectorType::GreyBoolean) << line;
        EXPECT_EQ(OutType(line + 2), ConnectorType::Boolean) << line;
    }
}

TEST_F(LabJack, DigitalOutputsAndAnalogOutputs) {
    Make(CInstLabJack::kPrimitiveId);
    Connect();
    SetLines("DO6");
    // The source comes after SetLines, since it is "DO6" that makes input 13 a live Boolean input.
    BenchSource* line6 = bench.Feed(component, 13, ConnectorType::Boolean);
    line6->boolValue = true;
    m_fake.control->reset();
    Trigger(13);
    // Values beyond the range are limited, not refused: 7.5 is sent as 5 and -1 as 0.
    dac->floatValue = 7.5f;
    Trigger(9);
    dac->floatValue = -1.0f;
    Trigger(9);
    EXPECT_EQ(Log(), (std::vector<std::string>{"eDO(6,1)", "eDAC(0,5)", "eDAC(0,0)"}));
    // A line that is an input drives nothing.
    m_fake.control->reset();
    BenchSource* line7 = bench.Feed(component, 14, ConnectorType::Boolean);
    line7->boolValue = true;
    Trigger(14);
    EXPECT_TRUE(Log().empty());
}

TEST_F(LabJack, TimersCountersAndResets) {
    Make(CInstLabJack::kPrimitiveId);
    Connect();
    offset->intValue = 4;
    SetTimers("1,4,PWM16,32768", 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"ePut(7,2015,0,15,16)", "eTCConfig(1,0,0,0,4,20,0,0,0,32768,0)"}));
    EXPECT_EQ(OutType(6), ConnectorType::Int);
    EXPECT_EQ(OutType(7), ConnectorType::Boolean);
    m_fake.control->setValue("timer0", 1234);
    outputs->Clear();
    bench.Advance(10);
    EXPECT_EQ(component->R2L_GetInt(0, 6), 1234);
    EXPECT_EQ(outputs->CountAt(6), 1);
    EXPECT_FALSE(Has(Log(), "AddRequest(30,4,0,0)"));  // the timer's line is not read as a line
    // The divided 48 MHz clock with two counters asked: only counter 1.
    m_fake.control->reset();
    SetTimers("2,48/10,PWM16,32768,DUTYCYCLE,0", 2);
    EXPECT_TRUE(Has(Log(), "eTCConfig(1,1,0,1,4,26,10,0,4,32768,0)"));
    EXPECT_EQ(OutType(8), ConnectorType::Int);  // lines 4, 5 timers, 6 counter 1
    EXPECT_EQ(OutType(9), ConnectorType::Boolean);
    m_fake.control->setValue("counter1", 77);
    m_fake.control->reset();
    m_fake.control->setValue("counter1", 77);
    // Selector 2 stands for the second timer. The trigger only notes the request; the next tick
    // carries it out through the fourth argument of eTCValues, which is 1 here and back to 0 a
    // tick later. The first two arguments read the timers and the sixth reads counter 1.
    selector->intValue = 2;
    Trigger(8);
    bench.Advance(10);
    EXPECT_TRUE(Has(Log(), "eTCValues(1,1,0,1,0,1,0,0)"));
    EXPECT_EQ(component->R2L_GetInt(0, 8), 77);
    // The request is taken once.
    m_fake.control->reset();
    bench.Advance(10);
    EXPECT_TRUE(Has(Log(), "eTCValues(1,1,0,0,0,1,0,0)"));
}

TEST_F(LabJack, LvModelStartsWithoutAnalogLines) {
    Make(CInstLabJackLV::kPrimitiveId);
    Connect();
    // With no line analog by default, the mask written for "AI2" is just bit 2, which is 4,
    // without the 15 that the HV model adds.
    EXPECT_EQ(component->Link().AnalogMask(), 0);
    SetLines("AI2,DO0");
    EXPECT_EQ(Log(), (std::vector<std::string>{"ePut(7,2015,0,4,16)"}));
    EXPECT_EQ(InType(13), ConnectorType::GreyFloat);
    EXPECT_EQ(OutType(4), ConnectorType::Float);
    EXPECT_EQ(InType(11), ConnectorType::Boolean);
    EXPECT_EQ(OutType(2), ConnectorType::GreyBoolean);
    BenchSource* line0 = bench.Feed(component, 11, ConnectorType::Boolean);
    line0->boolValue = true;
    m_fake.control->reset();
    Trigger(11);
    EXPECT_EQ(Log(), (std::vector<std::string>{"eDO(0,1)"}));
}

// Connect() is not used here because it clears the log, and the opening calls are what is checked.
// The trigger on input 3 comes before the connection and must leave no call, so the log has to
// begin with the open. The second trigger on input 0 must not open again.
TEST_F(LabJack, ConnectOpensTheFirstU3OnceAndResetsItsPins) {
    Make(CInstLabJack::kPrimitiveId);
    Trigger(3);  // not connected: nothing
    Trigger(0);
    Trigger(0);
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "OpenLabJack(3,1,1,1)");
    EXPECT_EQ(log[1], "ePut(7,2017,0,0,0)");
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("Open"); }), 1);
    EXPECT_TRUE(component->R2L_GetBoolean(0, 0));
}

// The symbol marks each line: an input at the left edge, an output further
// right. Making line 4 an output moves its marker.
TEST_F(LabJack, SymbolMarkersFollowTheLineConfiguration) {
    ASSERT_EQ(Gdiplus::EnsureGdiplusStarted(), GdiplusFlat::Ok);
    Make(CInstLabJack::kPrimitiveId);
    Connect();
    ASSERT_NE(component->m_symbol, nullptr);
    constexpr float zoom = 6.0f;
    // Each call draws on a fresh white bitmap, so nothing of the earlier state remains. The inner
    // block ends the Graphics object before the bitmap is handed out to be read.
    auto render = [&] {
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(600, 600, GdiplusFlat::PixelFormat32bppARGB);
        {
            Gdiplus::Graphics graphics(*bitmap);
            graphics.Clear(0xFFFFFFFF);
            component->Draw(graphics, 10, 10, zoom);
        }
        return bitmap;
    };
    const float left = 10 + component->m_symbol->GetOriginX();
    const float right = left + component->m_symbol->GetWidth() - 2;
    const float row = 10.0f + component->m_inputs[11]->m_y;  // line 4's marker row
    // Positions are in symbol units and are multiplied by the zoom to get pixels. The probe point
    // lies 2.5 units inside the left edge, which is 15 pixels at zoom 6, so that it falls within
    // the marker and not on the outline.
    const int leftX = static_cast<int>((left + 2.5f) * zoom);
    const int rightX = static_cast<int>((right - 4.5f) * zoom);
    const int rowY = static_cast<int>(row * zoom);
    auto before = render();
    PixelProbe first(*before);
    SetLines("DO4");
    auto after = render();
    PixelProbe second(*after);
    // Both sides must change: the left one loses the input marker and the right one gains the
    // output marker.
    EXPECT_NE(first.At(leftX, rowY), second.At(leftX, rowY));
    EXPECT_NE(first.At(rightX, rowY), second.At(rightX, rowY));
    // Line 5 stays an input: its marker does not move.
    EXPECT_EQ(first.At(leftX, rowY + static_cast<int>(2 * zoom)), second.At(leftX, rowY + static_cast<int>(2 * zoom)));
}

// Does not use the fixture, whose SetUp would point the setting at the fake. The path names a file
// that was never created in the temporary home, so loading fails.
TEST(LabJackMissing, WithoutTheLibraryNothingOpensAndTheMessageShowsOnce) {
    TemporaryHome home;
    DiagnosticsCapture capture;
    SetDeviceLibrarySetting("LabJackUD", (home.Root() / "liblabjackud.so").string());
    ComponentBench bench;
    CInst* component = bench.Create(CInstLabJack::kPrimitiveId);
    component->L2R_TriggerId(bench.NewTriggerId(), 0);
    // The second attempt fails like the first, but must not bring up another message box.
    component->L2R_TriggerId(bench.NewTriggerId(), 0);
    EXPECT_FALSE(component->R2L_GetBoolean(0, 0));
    int boxes = 0;
    // Other kinds of diagnostics may be recorded as well, so only message boxes are counted.
    for (const DiagnosticsRecord& record : capture.Records())
        boxes += record.kind == DiagnosticsRecord::Kind::MessageBox ? 1 : 0;
    EXPECT_EQ(boxes, 1);
}

}  // namespace
