// The driver list from registry text a user may have edited: building it
// never fails, ids follow the list order, names stay within their length,
// and only our own in-process servers are listed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stream/devices/AsioDriverDirectory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    AsioDriverDirectory directory{RegistryTextReader(text)};
    for (int32_t id = 0; id < directory.GetCount(); ++id) {
        const AsioDriverEntry* entry = directory.Find(id);
        if (entry == nullptr || entry->driverId != id || entry->name.GetLength() > AsioDriverEntry::kMaxNameLength ||
            !entry->create)
            __builtin_trap();
    }
    return 0;
}
