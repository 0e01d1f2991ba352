// Maps a Windows library from untrusted bytes: the header checks, the copy of
// headers and sections, relocations, import binding, protections and the
// export lookups must stay inside the image. The entry point is cleared first
// so that no code of the input ever runs; every import binds to one address.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dynlib/MemoryDllLoader.h"
#include "platform/exec/PeImage.h"

namespace {

int g_anything = 0;

void* LoadAny(const char* name, void*) { return name != nullptr && name[0] != 'x' ? &g_anything : nullptr; }
void* LookupAny(void*, const char* name, uint16_t ordinal, void*) {
    return (name != nullptr && name[0] == 'x') || ordinal == 7 ? nullptr : &g_anything;
}
void FreeAny(void*, void*) {}

void ClearEntryPoint(std::vector<uint8_t>& bytes) {
    if (bytes.size() < 64)
        return;
    uint32_t nt = 0;
    std::memcpy(&nt, bytes.data() + 0x3C, 4);
    const uint64_t entry = uint64_t{nt} + 24 + 16;
    if (entry + 4 <= bytes.size())
        std::memset(bytes.data() + entry, 0, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Anything else would go to the system's loader.
    if (size < 2 || data[0] != 'M' || data[1] != 'Z')
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    ClearEntryPoint(bytes);
    PeHeaders headers;
    std::string fault;
    for (PeArchitecture architecture : {PeArchitecture::X86_64, PeArchitecture::I386})
        ReadPeHeaders(bytes, headers, fault, architecture);
    ClassifyPeImage(bytes);

    const MemoryDllImports imports{&LoadAny, &LookupAny, &FreeAny, nullptr};
    MemoryDllImage* image = MemoryDllLoader::LoadWithCallbacks(bytes.data(), bytes.size(), imports);
    if (image == nullptr)
        return 0;
    for (const char* name : {"AddInts", "scalefloat", "twice", ""})
        MemoryDllLoader::GetProc(image, name);
    for (uint16_t ordinal : {0, 1, 2, 65535})
        MemoryDllLoader::GetProcByOrdinal(image, ordinal);
    MemoryDllLoader::Free(image);
    return 0;
}
