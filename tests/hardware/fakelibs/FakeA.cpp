// A fake with a device-like interface of two calls, used by the loader's tests.
#include <string>

#include "FakeLibrary.h"

extern "C" {

__attribute__((visibility("default"))) int tkfake_a_open(int device) {
    tkfake::Record("tkfake_a_open(" + std::to_string(device) + ")");
    return tkfake::Value("open", 0);
}

__attribute__((visibility("default"))) int tkfake_a_read(int device, int channel) {
    tkfake::Record("tkfake_a_read(" + std::to_string(device) + "," + std::to_string(channel) + ")");
    return tkfake::Value("read", -1);
}

__attribute__((visibility("default"))) TkFakeControl* tkfake_a_control() { return tkfake::Control(); }
}
