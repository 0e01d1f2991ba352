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

int AssemblerExceptionFilter(const void* codeBase, std::int32_t codeSize, const void* faultAddress) {
    StreamCrashRecord& record = GetStreamCrashRecord();
    record.codeBase.store(reinterpret_cast<std::uintptr_t>(codeBase));
    record.codeSize.store(codeSize);
    record.faultAddress.store(reinterpret_cast<std::uintptr_t>(faultAddress));
    WriteAssemblerExceptionLine(faultAddress);
    return 1;
}

void WriteAssemblerExceptionLine(const void* faultAddress) {
    // The runtime's %p brings its own digits and no "0x" of its own.
    const CString line = FormatText("Assembler Exception at 0x%p\r\n", faultAddress);
    OutputDebugStringA(line.GetString());
}
