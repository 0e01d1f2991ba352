// Device address texts of any content: the open call chosen never carries a
// port outside 1 to 65535, and a server or address open has its second field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/hardware/phidgets/InstPhidgets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CString text(std::string_view(reinterpret_cast<const char*>(data), size));
    const PhidgetAddress address = ParsePhidgetAddress(text);
    if (address.kind == PhidgetAddress::Kind::Address && (address.port < 1 || address.port > 65535))
        std::abort();
    if (address.kind == PhidgetAddress::Kind::Local && (!address.where.empty() || !address.password.empty()))
        std::abort();
    LooksLikePhidgetAddress(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
