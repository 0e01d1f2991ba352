// A second fake, so that tests can make a library of two files.
#include <string>

#include "FakeLibrary.h"

extern "C" {

__attribute__((visibility("default"))) int tkfake_b_ping(int value) {
    tkfake::Record("tkfake_b_ping(" + std::to_string(value) + ")");
    return value + tkfake::Value("offset", 0);
}

__attribute__((visibility("default"))) TkFakeControl* tkfake_b_control() { return tkfake::Control(); }
}
