#include "asm/listing/StreamCrashRecord.h"

#include "base/StringHelpers.h"
#include "platform/win/Diagnostics.h"

StreamCrashRecord& GetStreamCrashRecord() {
    static StreamCrashRecord record;
    return record;
}

void ClearStreamCrashRecord() {
    GetStreamCrashRecord().Clear();
}

void WriteAssemblerExceptionLine(const void* faultAddress) {
    // The runtime's %p brings its own digits and no "0x" of its own.
    const CString line = FormatText("Assembler Exception at 0x%p\r\n", faultAddress);
    OutputDebugStringA(line.GetString());
}
