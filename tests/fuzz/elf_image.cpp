// Plug-in files and the libraries an exported plug-in carries come from
// users: the ELF checks must stay inside the bytes, and an image they pass
// must hold every segment its program headers name.
#include "platform/exec/ElfImage.h"

#include <elf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto fault = FindElfImageFault(bytes);
    const std::vector<std::string> symbols = ReadElfDefinedSymbols(bytes);
    if (fault) {
        if (!symbols.empty() || fault->empty())
            std::abort();
        return 0;
    }
    Elf64_Ehdr header;
    std::memcpy(&header, data, sizeof header);
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, data + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)
            std::abort();
    }
    for (const std::string& name : symbols) {
        if (name.empty() || name.size() > size)
            std::abort();
    }
    return 0;
}
