// Reads an untrusted icon file as the application export does: damage must
// end in IconFileError, never in a read outside the bytes.
#include <cstdint>
#include <span>

#include "editor/export/IconFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const std::vector<uint8_t> png = LargestIconAsPng(std::span<const uint8_t>(data, size));
        (void)png;
    } catch (const IconFileError&) {
    }
    return 0;
}
