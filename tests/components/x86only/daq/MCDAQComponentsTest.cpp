// The three DAQ board components on the bench, against the fake board
// library: configuration texts as calls and pin types, polling on the manual
// clock, change publishing, the status text, writes from the inputs, and the
// missing library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DaqSupport.h"
#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/x86only/daq/InstMCDAQ.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/vendor/daq/CbwLibrary.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int kFloat = ConnectorType::Float;
constexpr int kGreyFloat = ConnectorType::GreyFloat;
constexpr int kBoolean = ConnectorType::Boolean;
constexpr int kGreyBoolean = ConnectorType::GreyBoolean;

// Puts one board component on the bench with its board number and text inputs fed and all its
// outputs recorded. The pointers belong to the latest Make, so a test that makes several
// components deletes each one through the bench before the next.
class DaqComponents : public DaqFake {
protected:
    CInstMCDAQ* Make(short id) {
        component = bench.Create<CInstMCDAQ>(id);
        EXPECT_NE(component, nullptr) << id;
        board = bench.Feed(component, 0, ConnectorType::Int);
        text = bench.Feed(component, 1, ConnectorType::String);
        std::vector<int> outputs;
        for (int pin = 0; pin < static_cast<int>(component->m_outputs.size()); ++pin)
            outputs.push_back(pin);
        recorder = bench.AddRecorder(static_cast<int>(outputs.size()));
        // Output pin n goes to recorder pin n, so recorded pin numbers can be read as the
        // component's own.
        for (int pin : outputs)
            bench.Join(component, pin, recorder, pin);
        return component;
    }
    void Trigger(int pin) { component->L2R_TriggerId(bench.NewTriggerId(), pin); }
    // Setting the text alone changes nothing; the trigger on pin 2 makes the component read and
    // apply it.
    void Configure(const char* configuration) {
        text->stringValue = configuration;
        Trigger(2);
    }
    int InType(int pin) { return component->m_inputs[pin]->GetType(); }
    int OutType(int pin) { return component->m_outputs[pin]->GetType(); }
    // Types of the line pins: input pin type and output pin type per line.
    std::vector<std::pair<int, int>> LineTypes(int firstInput) {
        std::vector<std::pair<int, int>> types;
        for (int line = 0; line < component->LineCount(); ++line)
            types.emplace_back(InType(firstInput + line), OutType(CInstMCDAQ::kFirstDigitalOutput + line));
        return types;
    }
    std::vector<int> AnalogTypes() {
        std::vector<int> types;
        for (int channel = 0; channel < 8; ++channel)
            types.push_back(OutType(CInstMCDAQ::kFirstAnalogOutput + channel));
        return types;
    }

    ComponentBench bench;
    CInstMCDAQ* component = nullptr;
    BenchSource* board = nullptr;
    BenchSource* text = nullptr;
    TriggerRecorder* recorder = nullptr;
};

// An input line is read from the component's output pin, so its input pin is greyed; an output
// line is the reverse. "IO" gives {GreyBoolean, Boolean}, {Boolean, GreyBoolean}.
std::vector<std::pair<int, int>> LinesOf(const char* directions) {
    std::vector<std::pair<int, int>> types;
    for (const char* d = directions; *d != 0; ++d)
        types.emplace_back(*d == 'I' ? kGreyBoolean : kBoolean, *d == 'I' ? kBoolean : kGreyBoolean);
    return types;
}

// One text applied over the defaults: the configuration calls, the pin types
// after retyping, and the ranges kept.
TEST_F(DaqComponents, ConfigurationTexts) {
    struct Case {
        short id;
        const char* text;
        Lines calls;
        const char* lines;  // 'I' input, 'O' output, per line
        std::vector<int> analogTypes;
        std::vector<int32_t> ranges;
    };
    const std::vector<int> plain(8, kFloat);
    const std::vector<int> differential = {kFloat, kGreyFloat, kFloat, kGreyFloat,
                                           kFloat, kGreyFloat, kFloat, kGreyFloat};
    const std::vector<int32_t> bip10(8, 1);
    // Items are split at commas and line ends, and unknown or out-of-range ones are skipped. Only
    // the final state makes calls: DO3 followed by DI3 makes none. R1:BIP5VOLTS sets code 0 in the
    // first row but is ignored in the second, where S makes the board single-ended. Range names
    // depend on the board: BIPPT5VOLTS sets 6 on 1031 and leaves the default on 1025. Differential
    // mode greys the odd analog outputs.
    const Case cases[] = {
        {1025, "AO,BI,D,R1:BIP5VOLTS", {"cbDConfigPort(0,10,1)", "cbSetConfig(2,0,0,7,4)"}, "OOOOOOOOIIIIIIII", differential, {1, 0, 1, 1, 1, 1, 1, 1}},
        {1025, "AO,BI,S,R1:BIP5VOLTS", {"cbDConfigPort(0,10,1)"}, "OOOOOOOOIIIIIIII", plain, bip10},
        {1025, "BO,D,R0:BIP20VOLTS,R7:BIP1PT25VOLTS,R3:BIPPT5VOLTS  \r\n", {"cbDConfigPort(0,11,1)", "cbSetConfig(2,0,0,7,4)"}, "IIIIIIIIOOOOOOOO", differential, {15, 1, 1, 1, 1, 1, 1, 3}},
        {1025, "A", {"cbDConfigPort(0,10,1)"}, "OOOOOOOOIIIIIIII", plain, bip10},
        {1025, "D\nR8:BIP5VOLTS\rR-1:BIP5VOLTS,R12:BIP5VOLTS,Q,,", {"cbSetConfig(2,0,0,7,4)"}, "IIIIIIIIIIIIIIII", differential, {1, 1, 1, 1, 1, 1, 1, 1}},
        {1031, "R0:BIP5VOLTS,R1:BIP2VOLTS,R7:BIPPT5VOLTS", {}, "IIIIIIII", plain, {1, 14, 1, 1, 1, 1, 1, 6}},
        {1031, "DO3,DI3,DO7,DO8,DO-1,DO,DX5,DO99999999999", {"cbDConfigBit(0,1,5,1)", "cbDConfigBit(0,1,7,1)"}, "IIIIIOIO", plain, bip10},
        {1073, "SF2,V,R5:BIP5VOLTS,R2:BIP5VOLTS", {}, "IIIIIIII", plain, {1, 1, 1, 1, 1, 0, 1, 1}},
        {1073, "DO0,DO6,SK9", {"cbDConfigBit(0,1,0,1)", "cbDConfigBit(0,1,6,1)"}, "OIIIIIOI", plain, bip10},
    };
    for (const Case& c : cases) {
        // A fresh component per row, so the expected calls are differences from the defaults and
        // not from the row before.
        Make(c.id);
        ClearLog();
        Configure(c.text);
        EXPECT_EQ(Log(), c.calls) << c.text;
        // The 1208FS has two analog inputs at pins 3 and 4, which push its line pins to 5; the
        // other two boards start their lines at 3.
        const int firstInput = c.id == 1025 ? 5 : 3;
        EXPECT_EQ(LineTypes(firstInput), LinesOf(c.lines)) << c.text;
        EXPECT_EQ(AnalogTypes(), c.analogTypes) << c.text;
        std::vector<int32_t> ranges;
        for (int channel = 0; channel < 8; ++channel)
            ranges.push_back(component->Board().GetRange(channel));
        EXPECT_EQ(ranges, c.ranges) << c.text;
        bench.Delete(component);
    }
}

TEST_F(DaqComponents, UsbTempTextPicksScalesAndVoltageMode) {
    auto* temp = static_cast<CInstMCDAQUSBTEMP*>(Make(CInstMCDAQUSBTEMP::kPrimitiveId));
    Configure("SF2,V,R5:BIP5VOLTS,R2:BIP5VOLTS");
    ClearLog();
    bench.Advance(10);
    const Lines reads = LinesStarting(Log(), {"cbTIn", "cbVIn"});
    // SF2 shows as scale 1 on channel 2, and V turns channels 4 to 7 into voltage reads. R5 takes
    // code 0, while R2 changes nothing here because channel 2 is still a temperature.
    EXPECT_EQ(reads, (Lines{"cbTIn(0,0,0,0)", "cbTIn(0,1,0,0)", "cbTIn(0,2,1,0)", "cbTIn(0,3,0,0)", "cbVIn(0,4,1,0)",
                            "cbVIn(0,5,0,0)", "cbVIn(0,6,1,0)", "cbVIn(0,7,1,0)"}));
    // The next text without V turns voltage mode off; scales stay.
    Configure("DI0");
    EXPECT_FALSE(temp->BoardTemp().IsVoltageMode());
    EXPECT_EQ(temp->BoardTemp().GetScale(2), 1);
    // An empty text restores the defaults.
    Configure("DO1,V");
    ClearLog();
    Configure(" \r\n");
    EXPECT_EQ(Log(), Lines{"cbDConfigBit(0,1,1,2)"});
    EXPECT_EQ(temp->BoardTemp().GetScale(2), 0);
    EXPECT_FALSE(temp->BoardTemp().IsVoltageMode());
    EXPECT_EQ(LineTypes(3), LinesOf("IIIIIIII"));
}

TEST_F(DaqComponents, EmptyTextRestoresTheDefaults) {
    Make(CInstMCDAQ1208FS::kPrimitiveId);
    Configure("AO,BO,D,R2:BIP4VOLTS");
    ClearLog();
    Configure("");
    // Only what differs from the defaults is undone: both ports return to input, and the last
    // argument 8 selects single-ended where D had sent 4.
    EXPECT_EQ(Log(), (Lines{"cbDConfigPort(0,10,2)", "cbDConfigPort(0,11,2)", "cbSetConfig(2,0,0,7,8)"}));
    EXPECT_EQ(LineTypes(5), LinesOf("IIIIIIIIIIIIIIII"));
    EXPECT_EQ(AnalogTypes(), std::vector<int>(8, kFloat));
    EXPECT_EQ(component->Board().GetRange(2), 1);
}

class DaqComponentsBoundsMends : public DaqComponents {};

// Untrusted texts: only the first 256 items count, long items are ignored.
TEST_F(DaqComponentsBoundsMends, LongTextsAreBounded) {
    Make(CInstMCDAQ1608FS::kPrimitiveId);
    std::string many;
    // These 256 items use up the limit, so the DO0 after them is item 257 and makes no call.
    for (int i = 0; i < 256; ++i)
        many += "X,";
    many += "DO0";
    Configure(many.c_str());
    EXPECT_TRUE(Log().empty());
    // An item this long is dropped as a whole and not cut down to DO1 or DO10.
    Configure(("DO1" + std::string(100, '0')).c_str());
    // Empty items do not count towards the limit: DO2 still applies after about a million commas.
    Configure((std::string(1 << 20, ',') + "DO2").c_str());
    EXPECT_EQ(Log(), Lines{"cbDConfigBit(0,1,2,1)"});
}

TEST_F(DaqComponents, PollingPublishesEachChangedOutputOncePerTick) {
    Make(CInstMCDAQ1208FS::kPrimitiveId);
    Script("raw3", 49152);
    Script("port10", 0x81);
    Script("port11", 0x02);
    Script("counter", 12);
    recorder->Clear();
    bench.Advance(10);
    EXPECT_EQ(recorder->Pins(), (std::vector<int>{25, 4, 9, 16, 18}));
    // Raw 49152 at the default range: (49152 / 32768 - 1) * 10 = 5 volts.
    EXPECT_FLOAT_EQ(bench.PullFloat(component, 4), 5.0f);
    EXPECT_TRUE(bench.PullBoolean(component, 9));
    EXPECT_FALSE(bench.PullBoolean(component, 10));
    EXPECT_TRUE(bench.PullBoolean(component, 18));
    EXPECT_EQ(bench.PullInt(component, 25), 12);
    // Every trigger has its own id.
    std::vector<uint32_t> ids = recorder->Ids();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    // Nothing changed: nothing sent.
    recorder->Clear();
    bench.Advance(10);
    EXPECT_TRUE(recorder->arrivals.empty());
    // 32768 is the middle of the raw range, 0 volts, so channel 3 changes again and is the only
    // one to send.
    Script("raw3", 32768);
    bench.Advance(10);
    EXPECT_EQ(recorder->Pins(), std::vector<int>{4});
}

TEST_F(DaqComponents, OutputLinesOfTheSmallerBoardsAreNotPublished) {
    Make(CInstMCDAQ1608FS::kPrimitiveId);
    Configure("DO0");
    Script("port1", 0x03);
    recorder->Clear();
    bench.Advance(10);
    EXPECT_EQ(recorder->Pins(), std::vector<int>{10});
}

TEST_F(DaqComponents, StatusFollowsOneTickAfterThePoll) {
    struct Case {
        int32_t board;
        int error;
        const char* status;
    };
    for (const Case& c : {Case{5, 0, "NOBOARD"}, Case{0, 7, "ERROR (7)"}, Case{0, -12, "ERROR (-12)"}}) {
        Make(CInstMCDAQ1608FS::kPrimitiveId);
        board->intValue = c.board;
        // The board number on input 0 is taken over at this trigger, so it must come before the
        // clock moves.
        Trigger(0);
        Script("error", c.error);
        recorder->Clear();
        bench.Advance(10);
        // The first tick polls and stores the error while the text still says OK; the second tick
        // publishes it. Sending the status within the same tick would break this check.
        EXPECT_EQ(recorder->CountAt(0), 0) << c.status;
        EXPECT_EQ(bench.PullString(component, 0), CString("OK")) << c.status;
        bench.Advance(10);
        EXPECT_EQ(recorder->CountAt(0), 1) << c.status;
        EXPECT_EQ(bench.PullString(component, 0), CString(c.status)) << c.status;
        // The same output read as an integer gives the stored code; a missing board has code 1.
        EXPECT_EQ(component->R2L_GetInt(0, 0), c.board == 5 ? 1 : c.error) << c.status;
        // Back to a working board: OK again one tick later.
        board->intValue = 0;
        Trigger(0);
        Script("error", 0);
        // Two ticks are needed: one poll without an error and one tick to publish OK.
        bench.Advance(20);
        EXPECT_EQ(bench.PullString(component, 0), CString("OK")) << c.status;
        bench.Delete(component);
    }
}

TEST_F(DaqComponents, DigitalAndAnalogInputsWriteThroughUsablePinsOnly) {
    Make(CInstMCDAQ1208FS::kPrimitiveId);
    BenchSource* line0 = bench.Feed(component, 5, ConnectorType::Boolean);
    BenchSource* analog0 = bench.Feed(component, 3, ConnectorType::Int);
    BenchSource* analog1 = bench.Feed(component, 4, ConnectorType::Int);
    line0->boolValue = true;
    Trigger(5);  // greyed: port A is an input
    EXPECT_TRUE(Log().empty());
    // Turns port A into outputs, which makes pin 5 usable; the same trigger that was ignored above
    // now reaches the board.
    Configure("AO");
    ClearLog();
    Trigger(5);
    analog0->intValue = 5000;
    Trigger(3);
    analog1->intValue = -3;
    Trigger(4);
    // Pin 21 asks for a counter reset. It makes no call by itself, so the log below holds only the
    // three writes, and the next poll loads zero in place of reading the counter.
    Trigger(21);
    EXPECT_EQ(Log(), (Lines{"cbDBitOut(0,10,0,1)", "cbAOut(0,0,114,4095)", "cbAOut(0,1,114,0)"}));
    ClearLog();
    bench.Advance(10);
    EXPECT_EQ(LinesStarting(Log(), {"cbC"}), Lines{"cbCLoad(0,1,0)"});
}

TEST_F(DaqComponents, InitAppliesTheTextAndTriggersEveryOutput) {
    Make(CInstMCDAQUSBTEMP::kPrimitiveId);
    text->stringValue = "DO4";
    recorder->Clear();
    // Applies the text without a trigger on pin 2, so a configuration present at start takes
    // effect at once.
    component->OnInit();
    EXPECT_EQ(Log(), Lines{"cbDConfigBit(0,1,4,1)"});
    // One trigger for each output: the status, eight analog channels and eight lines, 1 + 8 + 8 =
    // 17.
    EXPECT_EQ(static_cast<int>(recorder->arrivals.size()), 17);
    EXPECT_EQ(InType(7), kBoolean);
}

// Without the library: one message for every component, no call, and the
// status NOBOARD one tick after the first poll.
TEST(DaqComponentsMissingMends, WithoutTheLibraryOneMessageAndNoCalls) {
    TemporaryHome home;
    // Capturing starts before the components are made, so a message shown during creation is
    // counted too.
    DiagnosticsCapture capture;
    SetDeviceLibrarySetting("DAQ", (home.Root() / "libcbw.so").string());
    GetCbwLibrary().SetFiles({{"DAQ", "libcbw.so"}});
    ComponentBench bench;
    // Two different board types show that the single message is shared by all components and not
    // shown once per class.
    CInst* first = bench.Create(CInstMCDAQ1208FS::kPrimitiveId);
    CInst* second = bench.Create(CInstMCDAQUSBTEMP::kPrimitiveId);
    BenchSource* text = bench.Feed(first, 1, ConnectorType::String);
    text->stringValue = "AO,D";
    first->L2R_TriggerId(bench.NewTriggerId(), 2);
    first->L2R_TriggerId(bench.NewTriggerId(), 21);
    // Three ticks cover the failed poll and the later tick that publishes NOBOARD. The
    // configuration and the reset request above must pass without the library as well.
    bench.Advance(30);
    EXPECT_EQ(bench.PullString(first, 0), CString("NOBOARD"));
    EXPECT_EQ(bench.PullString(second, 0), CString("NOBOARD"));
    EXPECT_EQ(MessageBoxCount(capture.Records()), 1);
}

}  // namespace
