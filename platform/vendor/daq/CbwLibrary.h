// The data-acquisition board library (libcbw.so, or the full path under the
// settings key Devices\Libraries, value DAQ), bound by name on first use.
// No Linux build of it is known; a library built to these declarations works.
#pragma once

#include <cstdint>

#include "platform/dynlib/OptionalLibrary.h"

// The library's numbers that the board calls pass.
namespace cbw {

constexpr int kNoError = 0;
constexpr int kBadBoard = 1;  // no board installed under that number

constexpr int kBoardInfo = 2;   // configuration class of cbSetConfig
constexpr int kAdChannels = 7;  // configuration item: number of A/D channels
constexpr int kAuxPort = 1;
constexpr int kFirstPortA = 10;
constexpr int kFirstPortB = 11;
constexpr int kDigitalOut = 1;
constexpr int kDigitalIn = 2;
constexpr int kCounter1 = 1;
constexpr int kLoadRegister1 = 1;

// Analog ranges.
constexpr int kBip5Volts = 0;
constexpr int kBip10Volts = 1;
constexpr int kBip2Pt5Volts = 2;
constexpr int kBip1Pt25Volts = 3;
constexpr int kBip1Volts = 4;
constexpr int kBipPt5Volts = 6;
constexpr int kBip2Volts = 14;
constexpr int kBip20Volts = 15;
constexpr int kBip4Volts = 16;
constexpr int kUni4Volts = 114;

// Temperature scales.
constexpr int kCelsius = 0;
constexpr int kFahrenheit = 1;
constexpr int kKelvin = 2;
constexpr int kVolts = 4;
constexpr int kNoScale = 5;

}  // namespace cbw

// The calls, in the order of the entry point table.
struct CbwApi {
    int (*aIn)(int board, int channel, int range, uint16_t* value);
    int (*toEngUnits)(int board, int range, uint16_t value, float* engineeringUnits);
    int (*tIn)(int board, int channel, int scale, float* value, int options);
    int (*vIn)(int board, int channel, int range, float* value, int options);
    int (*dIn)(int board, int port, uint16_t* value);
    int (*dBitOut)(int board, int port, int bit, uint16_t value);
    int (*dConfigPort)(int board, int port, int direction);
    int (*dConfigBit)(int board, int port, int bit, int direction);
    int (*aOut)(int board, int channel, int range, uint16_t value);
    int (*cIn)(int board, int counter, uint16_t* count);
    int (*cLoad)(int board, int loadRegister, unsigned int value);
    int (*setConfig)(int infoType, int board, int deviceNumber, int configItem, int configValue);
};

// The loader of the library (tests name other files through it).
OptionalLibrary& GetCbwLibrary();

// The bound calls, or null when the library is missing; no message. Tries
// again at every call until bound.
const CbwApi* GetCbwApi();

// The presence check: (show message, only once) -> bound. The message names
// the library and the setting, at most once per process when only once.
bool EnsureCbwDll(bool showMessage, bool onlyOnce);
