// The board objects against the fake board library: which calls each
// operation makes with which numbers, what is stored, and what is refused
// before any call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DaqSupport.h"
#include "components/x86only/daq/MCDAQBoard.h"
#include "platform/vendor/daq/CbwLibrary.h"

namespace {

using Lines = std::vector<std::string>;

// Range code 1 for all eight channels, the code under which raw 16384 reads as -5 volts in the
// first test.
constexpr int32_t kBip10[8] = {1, 1, 1, 1, 1, 1, 1, 1};

class DaqBoard : public DaqFake {};

TEST_F(DaqBoard, DifferentialUsb1208FsReadsFourChannelsIntoEvenIndexes) {
    CMCDAQBoard1208FS board;
    const int32_t ranges[8] = {0, 1, 15, 16, 1, 1, 1, 1};
    // The arguments are port A input, port B input, single-ended, ranges. A new board already has
    // both ports as inputs and is single-ended, so only the change to differential makes a call.
    board.Configure(true, true, false, ranges);
    EXPECT_EQ(Log(), Lines{"cbSetConfig(2,0,0,7,4)"});
    Script("raw0", 49152);
    Script("raw1", 16384);
    Script("raw3", 40960);
    ClearLog();
    board.Poll();
    // Channel n takes its range from ranges[n] and stores its value at index 2n. Channel 3 reads
    // raw 40960 with code 16 and lands at index 6: (40960 / 32768 - 1) * 4 = 1 volt. Channel 2 has
    // no scripted value and reads 32768, which is 0 volts.
    EXPECT_EQ(LinesStarting(Log(), {"cbAIn", "cbToEngUnits"}),
              (Lines{"cbAIn(0,0,0)", "cbToEngUnits(0,0,49152)", "cbAIn(0,1,1)", "cbToEngUnits(0,1,16384)",
                     "cbAIn(0,2,15)", "cbToEngUnits(0,15,32768)", "cbAIn(0,3,16)", "cbToEngUnits(0,16,40960)"}));
    struct Case {
        int index;
        bool valid;
        float value;
    };
    for (const Case& c : {Case{0, true, 2.5f}, Case{1, false, 0}, Case{2, true, -5.0f}, Case{3, false, 0},
                          Case{4, true, 0.0f}, Case{5, false, 0}, Case{6, true, 1.0f}, Case{7, false, 0},
                          Case{-1, false, 0}, Case{8, false, 0}}) {
        // The 99 shows that a refused index leaves the caller's variable alone. Odd indexes hold
        // nothing in differential mode, and -1 and 8 are out of range.
        float value = 99;
        EXPECT_EQ(board.GetAnalog(c.index, value), c.valid) << c.index;
        EXPECT_FLOAT_EQ(value, c.valid ? c.value : 99) << c.index;
    }
}

TEST_F(DaqBoard, PortAToOutputClearsItsStatesAtOnce) {
    CMCDAQBoard1208FS board;
    Script("port10", 0xA5);
    Script("port11", 0x0F);
    board.Poll();
    bool state = false;
    ASSERT_TRUE(board.GetDigital(0, state));
    EXPECT_TRUE(state);
    ASSERT_TRUE(board.GetDigital(8, state));
    EXPECT_TRUE(state);
    ClearLog();
    board.Configure(false, true, true, kBip10);
    EXPECT_EQ(Log(), Lines{"cbDConfigPort(0,10,1)"});
    for (int line = 0; line < 16; ++line) {
        ASSERT_TRUE(board.GetDigital(line, state));
        EXPECT_EQ(state, line >= 8 && line < 12) << line;
    }
    EXPECT_FALSE(board.GetDigital(16, state));
    EXPECT_FALSE(board.GetDigital(-1, state));
    // An output port is not read.
    ClearLog();
    board.Poll();
    EXPECT_EQ(LinesStarting(Log(), {"cbDIn"}), Lines{"cbDIn(0,11)"});
}

TEST_F(DaqBoard, CounterResetLoadsZeroAndSkipsOneRead) {
    CMCDAQBoard1608FS board;
    Script("counter", 65535);
    board.Poll();
    EXPECT_EQ(board.GetCounter(), 65535);
    board.RequestCounterReset();
    ClearLog();
    board.Poll();
    // The requested reset takes the place of one counter read and is used up by it. The fake still
    // holds 65535, so the 0 comes from the board object, and the next poll reads 65535 again.
    EXPECT_EQ(LinesStarting(Log(), {"cbC"}), Lines{"cbCLoad(0,1,0)"});
    EXPECT_EQ(board.GetCounter(), 0);
    EXPECT_FALSE(board.IsCounterResetRequested());
    ClearLog();
    board.Poll();
    EXPECT_EQ(LinesStarting(Log(), {"cbC"}), Lines{"cbCIn(0,1)"});
    EXPECT_EQ(board.GetCounter(), 65535);
}

TEST_F(DaqBoard, WritesKeepToTheBoardsChannelsAndLines) {
    CMCDAQBoard1208FS usb1208;
    usb1208.SetBoardNumber(2);
    struct Analog {
        int channel;
        int32_t value;
    };
    // Values are clamped to 0 to 4095: 5000 becomes 4095, -3 and INT32_MIN become 0. Channels 2
    // and -1 make no call, so six writes leave four lines in the log.
    for (const Analog& a : {Analog{0, 5000}, Analog{1, -3}, Analog{0, 2048}, Analog{2, 100}, Analog{-1, 100},
                            Analog{1, INT32_MIN}})
        usb1208.WriteAnalog(a.channel, a.value);
    // Lines of an input port and lines past the board write nothing.
    usb1208.WriteBit(3, true);
    usb1208.Configure(false, true, true, kBip10);
    usb1208.WriteBit(3, true);
    usb1208.WriteBit(9, true);
    usb1208.WriteBit(16, true);
    usb1208.WriteBit(-1, true);
    usb1208.Configure(false, false, true, kBip10);
    usb1208.WriteBit(15, false);
    CMCDAQBoard1608FS usb1608;
    usb1608.WriteBit(7, true);
    usb1608.WriteBit(8, true);
    EXPECT_EQ(Log(), (Lines{"cbAOut(2,0,114,4095)", "cbAOut(2,1,114,0)", "cbAOut(2,0,114,2048)",
                            "cbAOut(2,1,114,0)", "cbDConfigPort(2,10,1)", "cbDBitOut(2,10,3,1)",
                            "cbDConfigPort(2,11,1)", "cbDBitOut(2,10,15,0)", "cbDBitOut(0,1,7,1)"}));
}

TEST_F(DaqBoard, UsbTempInVoltageModeReadsTheUpperChannelsAsVoltages) {
    CMCDAQBoardUSBTEMP board;
    const bool inputs[8] = {true, true, true, true, true, true, true, true};
    const int32_t scales[8] = {0, 1, 2, 4, 5, 0, 0, 0};
    const int32_t ranges[8] = {1, 1, 1, 1, 0, 2, 3, 1};
    board.Configure(inputs, scales, ranges, true);
    EXPECT_TRUE(Log().empty());
    Script("temp1", 77500);
    Script("mv5", -1250);
    board.Poll();
    // Channels 0 to 3 stay temperatures and pass their scale; channels 4 to 7 pass their range
    // instead. The 5 in scales[4] therefore appears in no call until voltage mode is off.
    EXPECT_EQ(LinesStarting(Log(), {"cbTIn", "cbVIn", "cbC"}),
              (Lines{"cbTIn(0,0,0,0)", "cbTIn(0,1,1,0)", "cbTIn(0,2,2,0)", "cbTIn(0,3,4,0)", "cbVIn(0,4,0,0)",
                     "cbVIn(0,5,2,0)", "cbVIn(0,6,3,0)", "cbVIn(0,7,1,0)"}));
    float value = 0;
    ASSERT_TRUE(board.GetAnalog(1, value));
    // Scripted readings are in thousandths: 77500 gives 77.5, and -1250 further down gives -1.25.
    EXPECT_FLOAT_EQ(value, 77.5f);
    ASSERT_TRUE(board.GetAnalog(5, value));
    EXPECT_FLOAT_EQ(value, -1.25f);
    // Voltage mode off: every channel a temperature.
    board.Configure(inputs, scales, ranges, false);
    ClearLog();
    board.Poll();
    EXPECT_TRUE(LinesStarting(Log(), {"cbVIn"}).empty());
    EXPECT_EQ(LinesStarting(Log(), {"cbTIn"}).size(), 8u);
}

TEST_F(DaqBoard, LineDirectionsAndResultCodes) {
    CMCDAQBoard1608FS board;
    bool inputs[8] = {true, true, true, true, true, true, true, true};
    inputs[2] = false;
    board.Configure(inputs, kBip10);
    board.Configure(inputs, kBip10);  // unchanged: no call
    EXPECT_EQ(Log(), Lines{"cbDConfigBit(0,1,2,1)"});
    // The reading calls' results are kept; a board number without a board gives 1.
    struct Case {
        int32_t board;
        int error;
        int32_t kept;
    };
    // Each case sets the error and the board number before polling, since the poll is what stores
    // the result. Boards 3 and -7 run with the scripted error back at 0, so their 1 comes from the
    // board number alone.
    for (const Case& c : {Case{0, 0, 0}, Case{0, 42, 42}, Case{3, 0, 1}, Case{-7, 0, 1}}) {
        Script("error", c.error);
        board.SetBoardNumber(c.board);
        board.Poll();
        EXPECT_EQ(board.GetLastError(), c.kept) << c.board << " " << c.error;
    }
}

// Without the library a board makes no call and reports no board.
TEST(DaqBoardMends, WithoutTheLibraryNothingIsCalled) {
    TemporaryHome home;
    SetDeviceLibrarySetting("DAQ", (home.Root() / "libcbw.so").string());
    GetCbwLibrary().SetFiles({{"DAQ", "libcbw.so"}});
    // Makes sure the library really cannot be loaded; otherwise the checks below could pass or
    // fail for another reason.
    ASSERT_EQ(GetCbwApi(), nullptr);
    CMCDAQBoard1208FS board;
    board.Configure(false, false, false, kBip10);
    board.WriteAnalog(0, 1);
    board.WriteBit(0, true);
    board.Poll();
    EXPECT_EQ(board.GetLastError(), 1);
    // The direction is remembered even though no call could be made.
    EXPECT_FALSE(board.IsPortAInput());
}

}  // namespace
