// Apart from the rest: Xlib's macros clash with our headers.
#include <X11/Xlib.h>

#include <cstdint>
#include <string>

uint32_t KeysymFromName(const std::string& name) {
    const KeySym symbol = XStringToKeysym(name.c_str());
    return symbol == NoSymbol ? 0 : static_cast<uint32_t>(symbol);
}
