// Plug-in files and the libraries an exported plug-in carries come from
// users: the ELF checks must stay inside the bytes, and an image they pass
// must hold every segment its program headers name. Both architectures'
// checks run on every input, whatever the build.
#include "platform/exec/ElfImage.h"

#include <elf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <class Ehdr, class Phdr>
void Check(std::span<const uint8_t> bytes, ElfArchitecture architecture) {
    const auto fault = FindElfImageFault(bytes, architecture);
    const std::vector<std::string> symbols = ReadElfDefinedSymbols(bytes, architecture);
    if (fault) {
        if (!symbols.empty() || fault->empty())
            std::abort();
        return;
    }
    Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_offset > bytes.size() || segment.p_filesz > bytes.size() - segment.p_offset)
            std::abort();
    }
    for (const std::string& name : symbols) {
        if (name.empty() || name.size() > bytes.size())
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    Check<Elf64_Ehdr, Elf64_Phdr>(bytes, ElfArchitecture::X86_64);
    Check<Elf32_Ehdr, Elf32_Phdr>(bytes, ElfArchitecture::I386);
    return 0;
}
