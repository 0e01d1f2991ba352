// The report of a crash inside generated stream code, with the listing of the
// code around the faulting instruction.
#include "engine/Synth.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "asm/listing/CodeListing.h"
#include "asm/listing/StreamCrashRecord.h"
#include "engine/AudioDevices.h"
#include "platform/exec/ReadableMemory.h"

namespace {

constexpr std::int32_t kBytesBeforeFault = 100;
constexpr std::int32_t kInstructionsBeforeFault = 400;
constexpr std::int32_t kInstructionsFromFault = 60;

void AppendFaultListing(CString& report, const std::vector<std::uint8_t>& code, std::uintptr_t faultOffset) {
    const auto codeSize = static_cast<std::int32_t>(code.size());
    const auto offset = static_cast<std::int32_t>(faultOffset);
    if (offset > 0)
        report += FormatCodeListing(code.data(), offset, std::max(offset - kBytesBeforeFault, 0), kInstructionsBeforeFault);
    report += ">>>  ";
    report += FormatCodeListing(code.data(), codeSize, offset, kInstructionsFromFault);
}

}  // namespace

void CSynth::CheckStreamCrash() {
    // Built once; starting a device clears it.
    if (!m_deviceError.IsEmpty()) return;
    StopDevicesAfterCrash(*this);
    std::uintptr_t codeBase = 0;
    std::int32_t codeSize = 0;
    std::uintptr_t faultAddress = 0;
    std::vector<std::uint8_t> code;
    {
        StreamLockGuard streamLock;
        const StreamCrashRecord& record = GetStreamCrashRecord();
        codeBase = record.codeBase.load();
        codeSize = record.codeSize.load();
        faultAddress = record.faultAddress.load();
        if (faultAddress == 0) return;
        // A rebuild since the fault may have released the code: copy what is still there.
        const bool inside = codeSize > 0 && faultAddress >= codeBase && faultAddress - codeBase < static_cast<std::uintptr_t>(codeSize);
        if (inside) {
            code.resize(static_cast<std::size_t>(codeSize));
            if (!CopyReadableMemory(reinterpret_cast<const void*>(codeBase), code.size(), code.data())) code.clear();
        }
    }
    m_deviceError = "Stream assmembler code caused a crash\r\n";
    if (!code.empty()) AppendFaultListing(m_deviceError, code, faultAddress - codeBase);
    TellDevicesOfCrash(*this);
}
