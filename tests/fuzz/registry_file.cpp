// The settings file is text a user may edit: parsing must never fail, and a
// file we wrote must read back to the same text.
#include "platform/win/RegistryFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string once = RegistryFile::Parse(text).Serialize();
    const std::string twice = RegistryFile::Parse(once).Serialize();
    if (twice != once)
        std::abort();
    return 0;
}
