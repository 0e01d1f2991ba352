// Code listings of random bytes: the first byte chooses the architecture, the
// next four the start offset and the maximum count, the rest is the code, in a
// buffer of exactly its size so that a read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "asm/listing/CodeListing.h"

namespace {

// The bytes that the listed lines' columns show.
std::size_t ListedBytes(const std::string& listing) {
    std::size_t count = 0;
    for (std::size_t line = 0; line < listing.size();) {
        const std::size_t end = listing.find("\r\n", line);
        const std::size_t column = listing.find("\t//", line);
        if (column != std::string::npos && column < end)
            count += (end - column - 3) / 3;
        line = end == std::string::npos ? listing.size() : end + 2;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    const int architecture = 1 + data[0] % 2;
    const std::int32_t startOffset = static_cast<std::int8_t>(data[1]) * 4 + data[2] % 4;
    const std::int32_t maxCount = data[3] | (data[4] & 1) << 8;
    const std::size_t length = size - 5;
    auto code = std::make_unique<std::uint8_t[]>(length == 0 ? 1 : length);
    std::memcpy(code.get(), data + 5, length);
    const std::string listing =
        FormatCodeListing(length == 0 ? nullptr : code.get(), static_cast<std::int32_t>(length), startOffset, maxCount,
                          architecture)
            .GetString();
    // Listed from the start and to the end, the byte columns tile the code.
    const bool whole = listing.find("<-ERROR->") == std::string::npos && listing.find("// there are") == std::string::npos;
    if (whole && startOffset <= 0 && ListedBytes(listing) != length)
        std::abort();
    return 0;
}
