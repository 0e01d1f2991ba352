// The Windows half of MemoryDllLoader: a PE image mapped from a buffer. The
// image came from outside, so every table is read through ImageView, which
// checks each offset against the mapping before touching it.
#include "platform/dynlib/MemoryDllLoader.h"

#include "platform/crt/RuntimeImports.h"
#include "platform/exec/PeImage.h"

#include <strings.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
// Indexed by SectionProtection with 4 for execute, 2 for read and 1 for write. A section marked
// write alone (index 1) still gets read access.
constexpr int kPageProtections[8] = {
    PROT_NONE,               // no access
    PROT_READ | PROT_WRITE,  // write copy
    PROT_READ,               // read only
    PROT_READ | PROT_WRITE,  // read write
    PROT_READ | PROT_EXEC,   // execute
    PROT_NONE,               // execute write copy: refused before
    PROT_READ | PROT_EXEC,   // execute read
    PROT_NONE,               // execute read write: refused before
};
// Far above any real import table; a damaged one ends here, not at the image's end.
constexpr uint32_t kMaxThunks = 1u << 16;
// The limit counts the terminator, so the longest name that ImageView::Name accepts has 4095
// characters.
constexpr size_t kMaxNameLength = 4096;

#if defined(__x86_64__)
using EntryRoutine = BOOL(__attribute__((ms_abi)) *)(void*, DWORD, void*);
#else
using EntryRoutine = BOOL(__attribute__((stdcall)) *)(void*, DWORD, void*);
#endif

// Reads of the mapped image at relative addresses, bounded by its size.
class ImageView {
public:
    // The view borrows the mapping and never unmaps it; the image record keeps the address and
    // size for that.
    ImageView(uint8_t* base, size_t size) : m_base(base), m_size(size) {}

    // Written as a subtraction so that a huge rva or size cannot wrap the sum. With m_size 0x3000,
    // four bytes at 0x2FFE fail, because only two are left.
    bool Has(uint64_t rva, uint64_t size) const { return rva <= m_size && size <= m_size - rva; }
    // Does no check of its own: the caller must first have passed the same range through Has or
    // one of the reads.
    uint8_t* At(uint64_t rva) const { return m_base + rva; }
    // When the range is outside the image, the three reads return false and leave value as it was.
    // Callers that ignore the result therefore set the variable to 0 beforehand.
    bool U16(uint64_t rva, uint16_t& value) const { return Copy(rva, &value, sizeof value); }
    bool U32(uint64_t rva, uint32_t& value) const { return Copy(rva, &value, sizeof value); }
    bool Word(uint64_t rva, uintptr_t& value) const { return Copy(rva, &value, sizeof value); }
    // A terminated name wholly inside the image.
    const char* Name(uint64_t rva) const {
        if (rva >= m_size)
            return nullptr;
        // The search for the terminator stops at the image's end or at the length limit, whichever
        // comes first, so an unterminated name gives null instead of a read past the mapping.
        const size_t limit = std::min<size_t>(m_size - rva, kMaxNameLength);
        const auto* text = reinterpret_cast<const char*>(m_base + rva);
        return ::memchr(text, 0, limit) != nullptr ? text : nullptr;
    }

private:
    bool Copy(uint64_t rva, void* value, size_t size) const {
        if (!Has(rva, size))
            return false;
        // Copied bytewise because an rva from the file need not be aligned for the type being
        // read.
        std::memcpy(value, m_base + rva, size);
        return true;
    }

    uint8_t* m_base;
    size_t m_size;
};

// Records the reason and gives null, so that a caller can fail in one return statement. BindThunks
// and BindImports return a record pointer only to fit this: non-null means success.
MemoryDllImage* Failure(DWORD code, const std::string& text) {
    SetMemoryDllFailure(code, text);
    return nullptr;
}

// Rounds up to whole pages: an exact multiple of kPePageSize stays, one byte more takes another
// page, and 0 stays 0.
size_t PageRound(uint64_t size) { return static_cast<size_t>((size + kPePageSize - 1) / kPePageSize * kPePageSize); }

// At the preferred base when it is free, else anywhere.
uint8_t* MapImage(uint64_t preferredBase, size_t size) {
    // The second test makes sure that base plus size still fits a pointer, which matters in the
    // 32-bit build because the preferred base arrives as 64 bits.
    if (preferredBase != 0 && preferredBase <= UINTPTR_MAX - size) {
        void* wanted = reinterpret_cast<void*>(static_cast<uintptr_t>(preferredBase));
        // MAP_FIXED_NOREPLACE fails where something is already mapped, while plain MAP_FIXED would
        // silently replace it. Kernels that don't know the flag take the address as a hint and may
        // map elsewhere, so the result is compared and a stray mapping given back.
        void* mapped = ::mmap(wanted, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (mapped == wanted)
            return static_cast<uint8_t*>(mapped);
        if (mapped != MAP_FAILED)
            ::munmap(mapped, size);
    }
    // Writable for now, since sections, relocations and import addresses are still to be written;
    // ProtectSections sets the final access.
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
}

// Lays the file out as it is to sit in memory. Nothing is bounds-checked here, so the offsets and
// sizes in the headers must already fit both the file buffer and the mapping.
void CopySections(const PeHeaders& headers, const uint8_t* bytes, uint8_t* codeBase) {
    std::memcpy(codeBase, bytes, headers.sizeOfHeaders);
    // The mapped copy of the headers gets the real load address in place of the preferred one, so
    // code that reads its own headers finds where it actually is.
    if (headers.imageBaseOffset + sizeof(uintptr_t) <= headers.sizeOfHeaders) {
        const auto base = reinterpret_cast<uintptr_t>(codeBase);
        std::memcpy(codeBase + headers.imageBaseOffset, &base, sizeof base);
    }
    for (const PeSection& section : headers.sections) {
        // Whatever the file does not supply, such as the tail of a section or one without raw
        // data, stays zero because the mapping is fresh anonymous memory.
        if (section.rawSize != 0)
            std::memcpy(codeBase + section.virtualAddress, bytes + section.rawOffset, section.rawSize);
    }
}

// Adds delta to each address listed in the relocation table. The table is a run of blocks, each an
// 8-byte header (page rva, block size) followed by 16-bit entries with the type in the top 4 bits
// and the offset within the page in the lower 12.
bool Relocate(const PeHeaders& headers, const ImageView& image, uintptr_t delta) {
    const PeDirectory& directory = headers.relocations;
    uint64_t at = directory.rva;
    const uint64_t end = uint64_t{directory.rva} + directory.size;
    while (directory.size != 0 && at + 8 <= end) {
        uint32_t page = 0;
        uint32_t blockSize = 0;
        // Both values start at 0, so a page field that cannot be read ends the walk just as a zero
        // page does.
        image.U32(at, page);
        image.U32(at + 4, blockSize);
        if (page == 0)
            break;
        // A size below 8 would not even cover the header, and 0 would keep the loop on the same
        // block for good; a size beyond the directory's end would read entries from unrelated
        // data.
        if (blockSize < 8 || blockSize > end - at)
            return false;
        for (uint64_t entry = at + 8; entry + 2 <= at + blockSize; entry += 2) {
            uint16_t value = 0;
            image.U16(entry, value);
            // For example, entry 0xA010 in the block for page 0x1000 has type 10 and offset 0x10,
            // so the 8 bytes at 0x1010 are adjusted.
            const uint64_t target = uint64_t{page} + (value & 0xFFF);
            const unsigned type = value >> 12;
            // Type 3 adjusts a 32-bit address and type 10 a 64-bit one. Type 0 is padding that
            // aligns the block and changes nothing.
            if (type == 3) {
                uint32_t word = 0;
                if (!image.U32(target, word))
                    return false;
                word += static_cast<uint32_t>(delta);
                std::memcpy(image.At(target), &word, sizeof word);
            } else if (type == 10 && headers.Is64()) {
                uint64_t word = 0;
                if (!image.Has(target, 8))
                    return false;
                std::memcpy(&word, image.At(target), 8);
                word += delta;
                std::memcpy(image.At(target), &word, 8);
            }
        }
        at += blockSize;
    }
    return true;
}

// The top bit of a thunk, bit 63 or bit 31 by build, marks an import by ordinal.
constexpr uintptr_t kOrdinalFlag = uintptr_t{1} << (sizeof(uintptr_t) * 8 - 1);

// The thunks of one descriptor, bound to their addresses.
MemoryDllImage* BindThunks(MemoryDllImage& record, const ImageView& image, void* module, const char* library,
                           uint32_t lookupTable, uint32_t addressTable) {
    // Each thunk is read before its address slot is written. That order matters when lookupTable
    // and addressTable are the same table, where the write replaces the thunk just read.
    for (uint32_t i = 0; i < kMaxThunks; ++i) {
        const uint64_t lookupAt = lookupTable + uint64_t{i} * sizeof(uintptr_t);
        const uint64_t addressAt = addressTable + uint64_t{i} * sizeof(uintptr_t);
        uintptr_t thunk = 0;
        if (!image.Word(lookupAt, thunk) || !image.Has(addressAt, sizeof(uintptr_t)))
            return Failure(ERROR_BAD_EXE_FORMAT, "an import table lies outside the image");
        // A zero thunk ends the table, and this is the only successful way out of the loop.
        if (thunk == 0)
            return &record;
        const char* function = nullptr;
        uint16_t ordinal = 0;
        std::string wanted;
        if ((thunk & kOrdinalFlag) != 0) {
            // In the 64-bit build, thunk 0x8000000000000005 asks for ordinal 5. The function name
            // stays null, which tells the lookup callback to go by ordinal.
            ordinal = static_cast<uint16_t>(thunk & 0xFFFF);
            wanted = "ordinal " + std::to_string(ordinal);
        } else {
            // The thunk is the rva of a two-byte hint followed by the name, hence the 2. An rva
            // has 32 bits, so larger values are refused.
            function = thunk <= UINT32_MAX - 2 ? image.Name(thunk + 2) : nullptr;
            if (function == nullptr)
                return Failure(ERROR_BAD_EXE_FORMAT, "an imported name lies outside the image");
            wanted = function;
        }
        void* address = record.imports.lookup(module, function, ordinal, record.imports.userData);
        if (address == nullptr)
            return Failure(ERROR_PROC_NOT_FOUND, "imports " + wanted + " from " + library + ", which has no such function");
        const auto value = reinterpret_cast<uintptr_t>(address);
        // The image's code calls through this slot, so from here on its calls reach the bound
        // function.
        std::memcpy(image.At(addressAt), &value, sizeof value);
    }
    return Failure(ERROR_BAD_EXE_FORMAT, "an import table without an end");
}

// Walks the import descriptors, one per library, loading each library and binding its thunks. On
// failure the modules loaded so far stay in the record, and the caller must release them through
// FreeWindowsImage.
MemoryDllImage* BindImports(MemoryDllImage& record, const PeHeaders& headers, const ImageView& image) {
    const PeDirectory& directory = headers.imports;
    if (directory.size == 0)
        return &record;
    constexpr uint32_t kDescriptorSize = 20;
    const uint64_t end = uint64_t{directory.rva} + directory.size;
    for (uint64_t at = directory.rva; at + kDescriptorSize <= end; at += kDescriptorSize) {
        uint32_t originalFirstThunk = 0;
        uint32_t nameRva = 0;
        uint32_t firstThunk = 0;
        // A descriptor that lies outside the image leaves nameRva at 0 and so ends the list like
        // the empty descriptor that closes it.
        image.U32(at, originalFirstThunk);
        image.U32(at + 12, nameRva);
        image.U32(at + 16, firstThunk);
        if (nameRva == 0)
            break;
        const char* library = image.Name(nameRva);
        if (library == nullptr)
            return Failure(ERROR_BAD_EXE_FORMAT, "an imported library's name lies outside the image");
        void* module = record.imports.load(library, record.imports.userData);
        if (module == nullptr)
            return Failure(ERROR_MOD_NOT_FOUND, std::string("imports from ") + library + ", which is not here");
        // Recorded before its functions are bound, so that the module is released even when
        // BindThunks fails.
        record.importedModules.push_back(module);
        // Some images carry no separate lookup table; the address table then holds the thunks as
        // well and serves as both.
        if (!BindThunks(record, image, module, library, originalFirstThunk != 0 ? originalFirstThunk : firstThunk,
                        firstThunk))
            return nullptr;
    }
    return &record;
}

// Thread-local storage is not set up for loaded images: code that relies on
// it would reach through a thread block that does not exist here.
bool UsesThreadStorage(const PeHeaders& headers) { return headers.threadStorage.size != 0; }

int SectionProtection(const PeSection& section) {
    const bool executable = (section.characteristics & kPeSectionExecute) != 0;
    const bool readable = (section.characteristics & kPeSectionRead) != 0;
    const bool writeable = (section.characteristics & kPeSectionWrite) != 0;
    // A section with execute and read gives 4 + 2 = 6, which is read and execute.
    return kPageProtections[(executable ? 4 : 0) | (readable ? 2 : 0) | (writeable ? 1 : 0)];
}

// LoadWindowsImage refuses such sections before mapping anything, which keeps entries 5 and 7 of
// kPageProtections out of use.
bool IsWritableCode(const PeSection& section) {
    return (section.characteristics & kPeSectionExecute) != 0 && (section.characteristics & kPeSectionWrite) != 0;
}

// Headers and gaps read-only, then each section by its table entry; no page
// is ever both writable and executable.
void ProtectSections(const PeHeaders& headers, uint8_t* codeBase, size_t mappedSize) {
    ::mprotect(codeBase, mappedSize, PROT_READ);
    for (const PeSection& section : headers.sections) {
        // Rounding up to pages could reach past the mapping, so the size is cut to what is left of
        // it. The subtraction needs virtualAddress to be no greater than mappedSize.
        const size_t size = std::min(PageRound(section.MappedSize()), mappedSize - section.virtualAddress);
        if (size == 0)
            continue;
        uint8_t* start = codeBase + section.virtualAddress;
        // Discardable sections, typically the relocation table, serve only during loading. Their
        // pages are made inaccessible and their memory returned, so nothing may read them after
        // this point.
        if ((section.characteristics & kPeSectionDiscardable) != 0) {
            ::mprotect(start, size, PROT_NONE);
            ::madvise(start, size, MADV_DONTNEED);
            continue;
        }
        ::mprotect(start, size, SectionProtection(section));
    }
}

// The export tables, copied out of the image. Forwarded exports name another
// library's function and are not followed: they read as absent.
bool ReadExports(MemoryDllImage& record, const PeHeaders& headers, const ImageView& image) {
    const PeDirectory& directory = headers.exports;
    if (directory.size == 0)
        return true;
    const uint32_t at = directory.rva;
    uint32_t base = 0, functionCount = 0, nameCount = 0, functions = 0, names = 0, ordinals = 0;
    if (!image.U32(at + 16, base) || !image.U32(at + 20, functionCount) || !image.U32(at + 24, nameCount) ||
        !image.U32(at + 28, functions) || !image.U32(at + 32, names) || !image.U32(at + 36, ordinals))
        return false;
    // The counts come from the file, so they are capped before they size an allocation.
    if (functionCount > kMaxThunks || nameCount > kMaxThunks)
        return false;
    record.exportBase = base;
    record.exportFunctions.assign(functionCount, 0);
    for (uint32_t i = 0; i < functionCount; ++i) {
        uint32_t rva = 0;
        if (!image.U32(functions + uint64_t{i} * 4, rva))
            return false;
        // An address inside the export directory itself points to the text of a forwarder, not to
        // code. With the directory at 0x5000 and size 0x200, rva 0x5100 is stored as 0. Comparing
        // the difference avoids overflow in at plus size.
        const bool forwarded = rva >= at && rva - at < directory.size;
        record.exportFunctions[i] = forwarded || rva >= headers.sizeOfImage ? 0 : rva;
    }
    for (uint32_t i = 0; i < nameCount; ++i) {
        uint32_t nameRva = 0;
        uint16_t index = 0;
        if (!image.U32(names + uint64_t{i} * 4, nameRva) || !image.U16(ordinals + uint64_t{i} * 2, index))
            return false;
        const char* name = image.Name(nameRva);
        if (name == nullptr)
            return false;
        // The index counts from the start of the function table, without exportBase added. It is
        // not compared with functionCount here; GetWindowsProc does that on lookup.
        record.exportNames.push_back({name, index});
    }
    return true;
}

// Imports of images loaded on their own: the C run-time table only.
const int kRuntimeModule = 0;

// The address of kRuntimeModule serves as a non-null handle that means "found"; the other two
// callbacks ignore it.
void* LoadRuntimeLibrary(const char* name, void*) {
    return IsRuntimeLibraryName(name) ? const_cast<int*>(&kRuntimeModule) : nullptr;
}

// Looks up by name alone, so it makes no difference which run-time library the image named.
void* FindRuntimeFunction(void*, const char* name, uint16_t, void*) { return FindRuntimeImport(name); }

// The handle is the address of a constant, so there is nothing to give back.
void ReleaseNothing(void*, void*) {}

}  // namespace

MemoryDllImports RuntimeOnlyImports() { return {&LoadRuntimeLibrary, &FindRuntimeFunction, &ReleaseNothing, nullptr}; }

// Writes everything the image needs while its pages are still writable, then protects them, and
// only then runs the entry point, which needs its pages executable. Ownership of the returned
// record passes to the caller.
MemoryDllImage* MemoryDllLoader::LoadWindowsImage(const uint8_t* bytes, size_t size, const MemoryDllImports& imports) {
    PeHeaders headers;
    std::string fault;
    if (!ReadPeHeaders({bytes, size}, headers, fault))
        return Failure(ERROR_BAD_EXE_FORMAT, fault);
    if (UsesThreadStorage(headers))
        return Failure(ERROR_BAD_EXE_FORMAT, "uses thread-local storage or its callbacks, which are not supported");
    // Checked before anything is mapped, so a refusal here needs no cleanup.
    for (const PeSection& section : headers.sections) {
        if (IsWritableCode(section))
            return Failure(ERROR_BAD_EXE_FORMAT, "has a section both writable and executable");
    }
    const size_t mappedSize = PageRound(headers.sizeOfImage);
    uint8_t* codeBase = MapImage(headers.imageBase, mappedSize);
    if (codeBase == nullptr)
        return Failure(ERROR_OUTOFMEMORY, "out of memory");
    auto record = std::make_unique<MemoryDllImage>();
    // From here on the record stands for the mapping. MemoryDllImage has no destructor that
    // unmaps, so each failure below must hand the record to FreeWindowsImage instead of letting
    // the unique_ptr delete it.
    record->codeBase = codeBase;
    record->mappedSize = mappedSize;
    record->entryPoint = headers.entryPoint;
    record->imports = imports;

    CopySections(headers, bytes, codeBase);
    // Bounded by the image's stated size, not by the page-rounded size of the mapping.
    const ImageView image(codeBase, headers.sizeOfImage);
    // Unsigned, so a lower load address wraps and the additions wrap back. Preferred 0x10000000
    // but mapped at 0x0F000000, a stored 0x10001000 becomes 0x0F001000.
    const uintptr_t delta = reinterpret_cast<uintptr_t>(codeBase) - static_cast<uintptr_t>(headers.imageBase);
    // An image without relocations can run only at its preferred base, where delta is 0.
    if (delta != 0 && headers.RelocationsStripped()) {
        FreeWindowsImage(record.release());
        return Failure(ERROR_BAD_EXE_FORMAT, "has no relocations and its base address is taken");
    }
    if (delta != 0 && !Relocate(headers, image, delta)) {
        FreeWindowsImage(record.release());
        return Failure(ERROR_BAD_EXE_FORMAT, "a relocation lies outside the image");
    }
    if (!ReadExports(*record, headers, image)) {
        FreeWindowsImage(record.release());
        return Failure(ERROR_BAD_EXE_FORMAT, "the export table lies outside the image");
    }
    if (BindImports(*record, headers, image) == nullptr) {
        // Saved first because FreeWindowsImage runs the free callbacks, which could replace this
        // thread's failure code and text.
        const DWORD code = GetLastError();
        const std::string text = MemoryDllFailureText();
        FreeWindowsImage(record.release());
        return Failure(code, text);
    }
    ProtectSections(headers, codeBase, mappedSize);
    // An image without an entry point is loaded all the same; initialised stays false, so freeing
    // it makes no detach call.
    if (headers.entryPoint == 0)
        return record.release();
    const auto entry = reinterpret_cast<EntryRoutine>(codeBase + headers.entryPoint);
    // When attach fails, initialised is still false, so FreeWindowsImage releases the imports and
    // the mapping without calling the entry point again.
    if (!entry(codeBase, DLL_PROCESS_ATTACH, nullptr)) {
        FreeWindowsImage(record.release());
        return Failure(ERROR_DLL_INIT_FAILED, "its DllMain answered failure");
    }
    record->initialised = true;
    return record.release();
}

void* MemoryDllLoader::GetWindowsProc(MemoryDllImage* record, const char* name) {
    // The exact name first, then one differing only in letter case.
    for (const bool exact : {true, false}) {
        for (const MemoryDllImage::Export& candidate : record->exportNames) {
            if ((exact ? ::strcmp(candidate.name.c_str(), name) : ::strcasecmp(candidate.name.c_str(), name)) != 0)
                continue;
            // The index comes from the file and may lie past the function table; that reads as 0,
            // the same as an absent or forwarded export.
            const uint32_t rva = candidate.index < record->exportFunctions.size() ? record->exportFunctions[candidate.index] : 0;
            // A name without an address ends this pass: after the exact pass the case-insensitive
            // one still runs, after that the lookup fails.
            if (rva == 0)
                break;
            return record->codeBase + rva;
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

void* MemoryDllLoader::GetProcByOrdinal(MemoryDllImage* record, uint16_t ordinal) {
    // Ordinals start at exportBase: with base 5, ordinal 7 is entry 2. Testing against the base
    // first keeps the subtraction from going below zero.
    if (record != nullptr && record->IsWindows() && ordinal >= record->exportBase &&
        ordinal - record->exportBase < record->exportFunctions.size()) {
        if (const uint32_t rva = record->exportFunctions[ordinal - record->exportBase])
            return record->codeBase + rva;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

// Takes ownership of the record and deletes it on return. It also serves half-loaded images, so it
// relies on initialised and importedModules to tell how far loading got.
void MemoryDllLoader::FreeWindowsImage(MemoryDllImage* record) {
    std::unique_ptr<MemoryDllImage> owned(record);
    if (record->initialised) {
        record->initialised = false;
        reinterpret_cast<EntryRoutine>(record->codeBase + record->entryPoint)(record->codeBase, DLL_PROCESS_DETACH,
                                                                              nullptr);
    }
    // Released only after the detach call, since the library's shutdown code may still call
    // imported functions. The image is unmapped last.
    for (void* module : record->importedModules) {
        if (module != nullptr)
            record->imports.free(module, record->imports.userData);
    }
    record->importedModules.clear();
    ::munmap(record->codeBase, record->mappedSize);
    record->codeBase = nullptr;
}
