// DSP code texts: a translation either rejects the text, or gives assembler text
// that assembles for both targets. An accepted text never throws.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "asm/assembler/AsmCompiler.h"
#include "dsp/DspTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DspTranslation translation;
    try {
        translation = TranslateDspCodeDetailed(text);
    } catch (const DspTranslateError&) {
        std::abort();
    }
    if (!translation.accepted)
        return 0;
    for (int architecture : {1, 2}) {
        if (AssembleCode(CString(translation.text), architecture)->HasError())
            std::abort();
    }
    return 0;
}
