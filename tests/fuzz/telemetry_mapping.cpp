// Any bytes as a published telemetry object, read as the worker reads it:
// rows found and copied into a buffer of the header's row length, then the
// text of the row. Nothing may be read outside the bytes, and every text is
// either the missing-header text or a whole hash literal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "components/system/Telemetry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    TelemetryAccess access([&bytes] { return std::make_unique<TelemetryBytes>(bytes); }, [](int) {});
    std::vector<uint8_t> buffer;
    for (int pass = 0; pass < 3; ++pass) {
        const TelemetryAccess::Wait wait = access.WaitForNewData(16, &buffer);
        if (wait.newData && !wait.copied)
            buffer.assign(static_cast<size_t>(wait.rowLength), 0);
        if (wait.rowLength < 0 || static_cast<size_t>(wait.rowLength) > size)
            std::abort();
        const std::optional<TelemetryLayout> layout = access.ReadLayout();
        const std::string text = BuildTelemetryText(layout ? &*layout : nullptr, buffer);
        if (text != "No header or data" && (text.rfind("{\r\n", 0) != 0 || !text.ends_with("\r\n}\r\n")))
            std::abort();
    }
    // The row the buffer holds is the newest slot's, whatever its tick count.
    TelemetryBytes source(bytes);
    const std::optional<TelemetryLayout> layout = ReadTelemetryLayout(source);
    if (layout && layout->variables.size() * TelemetryLayout::kVariableHeaderSize > size)
        std::abort();
    return 0;
}
