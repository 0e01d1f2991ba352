// Status, announced length, file size and the reading result through the
// download completion test: whole only for 200 and 206, and then exactly
// when the 64-bit lengths agree (or, with none announced, when the body was
// read to its end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/http/HttpDownload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t fields[4 + 8 + 8 + 1] = {};
    std::memcpy(fields, data, size < sizeof(fields) ? size : sizeof(fields));
    int32_t status;
    int64_t contentLength;
    int64_t fileSize;
    std::memcpy(&status, fields, 4);
    std::memcpy(&contentLength, fields + 4, 8);
    std::memcpy(&fileSize, fields + 12, 8);
    const bool readToEnd = (fields[20] & 1) != 0;
    const bool whole = IsDownloadWhole(status, contentLength, fileSize, readToEnd);
    const bool statusOk = status == 200 || status == 206;
    const bool expected = statusOk && (contentLength != 0 ? contentLength == fileSize : readToEnd);
    if (whole != expected)
        std::abort();
    // Equal low halves alone never make a download whole.
    if (whole && contentLength != 0 && static_cast<uint32_t>(contentLength) == static_cast<uint32_t>(fileSize) &&
        contentLength != fileSize)
        std::abort();
    return 0;
}
