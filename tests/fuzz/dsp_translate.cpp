// DSP code texts: a translation either rejects the text, or gives assembler text
// that assembles for both targets, unless it declares an array larger than an
// image holds (the assembler refuses that, as the code component reports it).
// An accepted text never throws.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "asm/assembler/AsmCompiler.h"
#include "asm/image/Var.h"
#include "dsp/DspTranslator.h"

namespace {

bool DeclaresArrayBeyondImage(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::string keyword = line.substr(0, line.find(' '));
        const int element = keyword == "double" ? 8 : (keyword == "float" || keyword == "int" || keyword == "bool") ? 4
                                                                                                                    : 0;
        if (element == 0)
            continue;
        for (std::size_t open = line.find('['); open != std::string::npos; open = line.find('[', open + 1)) {
            if (ArrayByteSize(std::strtoll(line.c_str() + open + 1, nullptr, 10), element) < 0)
                return true;
        }
    }
    return false;
}

}  // namespace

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
    const bool beyondImage = DeclaresArrayBeyondImage(translation.text);
    for (int architecture : {1, 2}) {
        if (AssembleCode(CString(translation.text), architecture)->HasError() && !beyondImage)
            std::abort();
    }
    return 0;
}
