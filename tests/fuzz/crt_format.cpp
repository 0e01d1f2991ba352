// Format texts and number texts come from pins, resources and files: the
// formatter and parsers must stay inside their input and arguments.
#include "platform/crt/Crt.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Fields of a million characters are allowed and only cost memory.
    int digitRun = 0;
    for (char c : text) {
        digitRun = (c >= '0' && c <= '9') ? digitRun + 1 : 0;
        if (digitRun > 5)
            return 0;
    }
    const char* format = text.c_str();
    CrtFormat(format);
    CrtFormat(format, 42, -1.5, "text", static_cast<const void*>(data));
    CrtFormat(format, std::string("s"), 7LL, 2.5f, 'c', 100000, 1e300);
    CrtAtol(format);
    const char* end = nullptr;
    CrtStrtod(format, &end);
    if (end < format || end > format + text.size())
        __builtin_trap();
    return 0;
}
