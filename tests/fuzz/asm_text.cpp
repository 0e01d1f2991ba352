// Assembler texts: the first byte chooses the architecture, the rest is the text.
// An assembly either succeeds or leaves an empty image with its error flag set.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "asm/assembler/AsmCompiler.h"
#include "base/RunMode.h"
#include "platform/win/Diagnostics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    NoWaveTableFiles = true;
    const int architecture = 1 + data[0] % 3;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    DiagnosticsCapture capture;
    auto image = AssembleCode(CString(text.c_str(), static_cast<int>(text.size())), architecture);
    if (image->HasError()) {
        for (int stage = 0; stage < 4; ++stage) {
            if (image->GetStageSize(stage) != 0)
                std::abort();
        }
        if (image->GetVarCount() != 0 || !image->GetInputs().empty() || !image->GetRelocations().empty())
            std::abort();
    }
    return 0;
}
