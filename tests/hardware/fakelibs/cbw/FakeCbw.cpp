// Answers to the DAQ board library's calls with scripted boards: "boards" is
// a mask of the board numbers present (board 0 by default), "error" the
// result of the reading calls on a present board, "raw<n>" the raw sample of
// analog channel n (32768 is 0 V), "temp<n>" a temperature and "mv<n>" a
// voltage in thousandths, "port<p>" the value read from port p and "counter"
// the count. Every call goes to the call log with its arguments, such as
// "cbDConfigPort(0,10,1)".
#include <cstdint>
#include <string>

#include "FakeLibrary.h"

namespace {

std::string Args(std::initializer_list<long long> values) {
    std::string text;
    for (long long value : values)
        text += (text.empty() ? "" : ",") + std::to_string(value);
    return text;
}

void Log(const char* name, std::initializer_list<long long> values) {
    tkfake::Record(std::string(name) + "(" + Args(values) + ")");
}

int ReadResult(int board) {
    if (board < 0 || board > 30 || (tkfake::Value("boards", 1) >> board & 1) == 0)
        return 1;
    return tkfake::Value("error", 0);
}

// Full scale in volts of a bipolar range code; 10 V for codes not listed.
double FullScale(int range) {
    switch (range) {
        case 0:
            return 5;
        case 2:
            return 2.5;
        case 3:
            return 1.25;
        case 4:
            return 1;
        case 6:
            return 0.5;
        case 14:
            return 2;
        case 15:
            return 20;
        case 16:
            return 4;
        default:
            return 10;
    }
}

std::string Numbered(const char* prefix, int index) { return prefix + std::to_string(index); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TkFakeControl* tkfake_cbw_control() { return tkfake::Control(); }

// Forgets the calls and keeps the scripted values.
__attribute__((visibility("default"))) void tkfake_cbw_clear_log() {
    std::lock_guard lock(tkfake::GetState().lock);
    tkfake::GetState().calls.clear();
}

__attribute__((visibility("default"))) int cbAIn(int board, int channel, int range, uint16_t* value) {
    Log("cbAIn", {board, channel, range});
    *value = static_cast<uint16_t>(tkfake::Value(Numbered("raw", channel).c_str(), 32768));
    return ReadResult(board);
}

__attribute__((visibility("default"))) int cbToEngUnits(int board, int range, uint16_t value, float* volts) {
    Log("cbToEngUnits", {board, range, value});
    *volts = static_cast<float>((value / 32768.0 - 1.0) * FullScale(range));
    return 0;
}

__attribute__((visibility("default"))) int cbTIn(int board, int channel, int scale, float* value, int options) {
    Log("cbTIn", {board, channel, scale, options});
    *value = static_cast<float>(tkfake::Value(Numbered("temp", channel).c_str(), 0) / 1000.0);
    return ReadResult(board);
}

__attribute__((visibility("default"))) int cbVIn(int board, int channel, int range, float* value, int options) {
    Log("cbVIn", {board, channel, range, options});
    *value = static_cast<float>(tkfake::Value(Numbered("mv", channel).c_str(), 0) / 1000.0);
    return ReadResult(board);
}

__attribute__((visibility("default"))) int cbDIn(int board, int port, uint16_t* value) {
    Log("cbDIn", {board, port});
    *value = static_cast<uint16_t>(tkfake::Value(Numbered("port", port).c_str(), 0));
    return ReadResult(board);
}

__attribute__((visibility("default"))) int cbDBitOut(int board, int port, int bit, uint16_t value) {
    Log("cbDBitOut", {board, port, bit, value});
    return 0;
}

__attribute__((visibility("default"))) int cbDConfigPort(int board, int port, int direction) {
    Log("cbDConfigPort", {board, port, direction});
    return 0;
}

__attribute__((visibility("default"))) int cbDConfigBit(int board, int port, int bit, int direction) {
    Log("cbDConfigBit", {board, port, bit, direction});
    return ReadResult(board);
}

__attribute__((visibility("default"))) int cbAOut(int board, int channel, int range, uint16_t value) {
    Log("cbAOut", {board, channel, range, value});
    return 0;
}

__attribute__((visibility("default"))) int cbCIn(int board, int counter, uint16_t* count) {
    Log("cbCIn", {board, counter});
    *count = static_cast<uint16_t>(tkfake::Value("counter", 0));
    return ReadResult(board);
}

__attribute__((visibility("default"))) int cbCLoad(int board, int loadRegister, unsigned int value) {
    Log("cbCLoad", {board, loadRegister, value});
    return 0;
}

__attribute__((visibility("default"))) int cbSetConfig(int infoType, int board, int device, int item, int value) {
    Log("cbSetConfig", {infoType, board, device, item, value});
    return 0;
}
}
