// Windows libraries loaded from memory: the libraries are built by the MinGW
// cross compiler of the build's architecture (tests/data/pe), and their
// exports and relocations are checked against the cross objdump's reading.
#include "platform/dynlib/MemoryDllLoader.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "engine/UserLibraries.h"
#include "package/AppendedArchive.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/crt/RuntimeImports.h"
#include "platform/exec/PeImage.h"
#include "support/LoadedLibraries.h"
#include "support/TemporaryFolder.h"

namespace {

// Chooses between the 64-bit and 32-bit forms of a library wherever field offsets, magic numbers
// or machine numbers differ.
constexpr bool k64 = kBuildArchitecture == 2;

std::filesystem::path LibraryPath(const std::string& name) { return BinaryPath("tests/data/pe/tk_pe_" + name + ".dll"); }

// An empty file is reported with a hint at the missing compiler, but does not stop the test, since
// a function that returns a value cannot assert.
Bytes Library(const std::string& name) {
    const Bytes bytes = ReadFileBytes(LibraryPath(name));
    EXPECT_FALSE(bytes.empty()) << name << ": built by the MinGW cross compiler (gcc-mingw-w64)";
    return bytes;
}

// Images go back through the loader, which has to undo its own mapping and imports. unique_ptr
// skips the call for null, so a refused load needs no special care.
struct ImageDeleter {
    void operator()(MemoryDllImage* image) const { MemoryDllLoader::Free(image); }
};
using Image = std::unique_ptr<MemoryDllImage, ImageDeleter>;

// Callers pass temporaries, as in Load(Library("arith")), so the image has to work after the bytes
// it was loaded from are gone.
Image Load(const Bytes& bytes) { return Image(MemoryDllLoader::Load(bytes.data(), bytes.size())); }

template <typename Function>
Function Proc(const Image& image, const char* name) {
    // Null when the name is not exported. Nothing checks the signature: the caller must give the
    // right one, including TK_WINDOWS_ABI, because on x86-64 Windows code expects its arguments in
    // other registers than System V code does.
    return reinterpret_cast<Function>(MemoryDllLoader::GetProc(image.get(), name));
}

// What the cross objdump reads in a library: the preferred base, each
// export's name, ordinal and address, and the addresses of base relocations.
struct ObjdumpReading {
    uint64_t imageBase = 0;
    struct Export {
        uint32_t ordinal;
        uint32_t rva;
    };
    std::map<std::string, Export> exports;
    std::vector<uint32_t> relocations;
};

// Runs objdump -p and picks the lines it needs out of the text. When the tool is not set or fails,
// the reading comes back with base 0 and empty tables, so callers check that the tables are filled
// before relying on them.
ObjdumpReading ReadWithObjdump(const std::filesystem::path& library) {
    const char* objdump = std::getenv("TESSARK_PE_OBJDUMP");
    ObjdumpReading reading;
    std::string text;
    EXPECT_TRUE(objdump != nullptr && objdump[0] != '\0');
    if (objdump == nullptr || CaptureCommand(std::string(objdump) + " -p '" + library.string() + "'", text) != 0)
        return reading;
    // Addresses and names are printed in separate tables that share an index, so addresses wait
    // here for their names. A line "[ 0] +base[ 1] 1450 Export RVA" stores ordinal 1 and address
    // 0x1450 under 0, and a later "[ 0] AddInts" gives that entry its name.
    std::map<unsigned, ObjdumpReading::Export> byIndex;
    std::istringstream lines(text);
    std::string line;
    bool inNames = false;
    while (std::getline(lines, line)) {
        unsigned long long base = 0;
        unsigned index = 0;
        unsigned ordinal = 0;
        unsigned rva = 0;
        // One byte more than the 255 characters that the scans accept, for the terminating zero.
        char word[256] = {};
        if (std::sscanf(line.c_str(), " ImageBase %llx", &base) == 1)
            reading.imageBase = base;
        if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            // Name lines are accepted only after this heading, because other parts of the listing
            // also start with a bracketed number. The first line that fits neither pattern ends
            // the table.
            inNames = true;
            continue;
        }
        if (std::sscanf(line.c_str(), " [ %u] +base[ %u] %x Export RVA", &index, &ordinal, &rva) == 3)
            byIndex[index] = {ordinal, rva};
        else if (inNames && std::sscanf(line.c_str(), " [ %u] %255s", &index, word) == 2)
            reading.exports[word] = byIndex[index];
        else if (inNames)
            inNames = false;
        // The scan starts at the bracket, which holds the address, so that the numbers before it
        // do not matter. Only DIR64 and HIGHLOW are kept, the full-pointer fixups of 64-bit and
        // 32-bit images; ABSOLUTE entries are padding and change nothing.
        const size_t bracket = line.find('[');
        if (line.find("reloc ") != std::string::npos && bracket != std::string::npos &&
            std::sscanf(line.c_str() + bracket, "[%x] %255s", &rva, word) == 2 &&
            (std::strcmp(word, "DIR64") == 0 || std::strcmp(word, "HIGHLOW") == 0))
            reading.relocations.push_back(rva);
    }
    return reading;
}

// The lines of /proc/self/maps that lie inside [start, end).
std::vector<std::string> MappingsWithin(const uint8_t* start, const uint8_t* end) {
    std::vector<std::string> found;
    const Bytes maps = ReadFileBytes("/proc/self/maps");
    std::istringstream lines(std::string(maps.begin(), maps.end()));
    std::string line;
    while (std::getline(lines, line)) {
        // A line begins with "start-end" in hexadecimal. Only the start is compared, so a mapping
        // that begins before the range and reaches into it is not listed.
        const uintptr_t from = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
        if (from >= reinterpret_cast<uintptr_t>(start) && from < reinterpret_cast<uintptr_t>(end))
            found.push_back(line);
    }
    return found;
}

TEST(PeLoader, CallsExportsWithFloatAndDoubleArguments) {
    const Image image = Load(Library("arith"));
    ASSERT_NE(image, nullptr) << MemoryDllFailureText();
    EXPECT_TRUE(image->initialised);
    EXPECT_EQ(Proc<int(TK_WINDOWS_ABI*)()>(image, "AttachState")(), 1) << "the entry routine was told to attach";

    EXPECT_EQ(Proc<float(TK_WINDOWS_ABI*)(float, double)>(image, "ScaleFloat")(1.5f, 4.0), 6.0f);
    // The mixed order matters on x86-64. Windows assigns registers by position, so the third
    // argument, 3, goes in r8d and the fourth, 8.0, in xmm3; System V would use edi and xmm2. A
    // call with the wrong convention would therefore give another result.
    EXPECT_EQ(Proc<double(TK_WINDOWS_ABI*)(double, float, int, double)>(image, "MixDouble")(1.25, 0.5f, 3, 8.0), 2.0);
    EXPECT_EQ(Proc<int(TK_WINDOWS_ABI*)(int, int)>(image, "AddInts")(40, 2), 42);
    EXPECT_STREQ(Proc<const char*(TK_WINDOWS_ABI*)(int)>(image, "NameAt")(1), "one");

    EXPECT_EQ(MemoryDllLoader::GetProc(image.get(), "scalefloat"), MemoryDllLoader::GetProc(image.get(), "ScaleFloat"))
        << "a name differing in letter case is found";
    // Cleared first, so that the error read below can only come from the failed lookup.
    MemoryDllLoader::SetLastError(0);
    // One letter longer than a real export: a lookup that stopped comparing at the end of the
    // shorter name would wrongly find it.
    EXPECT_EQ(MemoryDllLoader::GetProc(image.get(), "ScaleFloats"), nullptr);
    EXPECT_EQ(MemoryDllLoader::GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(MemoryDllLoader::GetProcByOrdinal(image.get(), 0), nullptr);
    EXPECT_EQ(MemoryDllLoader::GetProcByOrdinal(image.get(), 999), nullptr);
}

TEST(PeLoader, ExportsAndRelocationsAgreeWithObjdump) {
    const ObjdumpReading reading = ReadWithObjdump(LibraryPath("arith"));
    ASSERT_EQ(reading.exports.size(), 7u);
    // Without relocations the loop at the end of this test would check nothing and still pass.
    ASSERT_FALSE(reading.relocations.empty());
    const Bytes bytes = Library("arith");

    // The preferred base is free: the image maps there and is not relocated.
    const Image first = Load(bytes);
    ASSERT_NE(first, nullptr) << MemoryDllFailureText();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first->codeBase), reading.imageBase);
    // Now it is taken: the second copy maps elsewhere and is relocated.
    const Image second = Load(bytes);
    ASSERT_NE(second, nullptr) << MemoryDllFailureText();
    EXPECT_NE(reinterpret_cast<uintptr_t>(second->codeBase), reading.imageBase);

    for (const auto& [name, entry] : reading.exports) {
        SCOPED_TRACE(name);
        // An export must lie at the same distance from the base in both copies, whether it is
        // looked up by name or by ordinal. The ordinal is used as objdump prints it, with the
        // table's base already added.
        for (const Image* image : {&first, &second}) {
            EXPECT_EQ(MemoryDllLoader::GetProc(image->get(), name.c_str()), (*image)->codeBase + entry.rva);
            EXPECT_EQ(MemoryDllLoader::GetProcByOrdinal(image->get(), static_cast<uint16_t>(entry.ordinal)),
                      (*image)->codeBase + entry.rva);
        }
    }
    for (uint32_t rva : reading.relocations) {
        SCOPED_TRACE(rva);
        uintptr_t atFirst = 0;
        uintptr_t atSecond = 0;
        std::memcpy(&atFirst, first->codeBase + rva, sizeof atFirst);
        std::memcpy(&atSecond, second->codeBase + rva, sizeof atSecond);
        // Each slot holds a full address, so the raw values differ between the copies. Less their
        // own base they must agree: a pointer to offset 0x3000 reads as base + 0x3000 in either
        // copy. A slot that was missed in the second copy would still point into the first.
        EXPECT_EQ(atFirst - reinterpret_cast<uintptr_t>(first->codeBase),
                  atSecond - reinterpret_cast<uintptr_t>(second->codeBase));
    }
    EXPECT_STREQ(Proc<const char*(TK_WINDOWS_ABI*)(int)>(second, "NameAt")(2), "two");
}

TEST(PeLoader, NoPageIsWritableAndExecutable) {
    for (const char* name : {"arith", "crt"}) {
        SCOPED_TRACE(name);
        const Image image = Load(Library(name));
        ASSERT_NE(image, nullptr) << MemoryDllFailureText();
        const std::vector<std::string> lines = MappingsWithin(image->codeBase, image->codeBase + image->mappedSize);
        ASSERT_FALSE(lines.empty());
        int executable = 0;
        for (const std::string& line : lines) {
            // The permissions follow the first space, as in "r-xp": index 1 is the write flag and
            // index 2 the execute flag.
            const std::string permissions = line.substr(line.find(' ') + 1, 4);
            EXPECT_FALSE(permissions[1] == 'w' && permissions[2] == 'x') << line;
            executable += permissions[2] == 'x';
        }
        // Under qemu-i386 the maps give each of the emulator's own mappings
        // the flags of its first page, and the code pages share one with
        // the read-only headers: there they show no execute permission.
        if (std::getenv("TESSARK_RUN32_EMULATED") == nullptr) {
            // Without this, an image with no executable page at all would pass the check above.
            EXPECT_GE(executable, 1);
        }
    }
}

TEST(PeLoader, ALibraryBuiltAgainstTheRuntimeGetsTheTable) {
    const Image image = Load(Library("crt"));
    ASSERT_NE(image, nullptr) << MemoryDllFailureText();
    // The load succeeds all the same: initialised tells whether an entry routine ran, not whether
    // the image can be used.
    EXPECT_FALSE(image->initialised) << "no entry routine";
    EXPECT_DOUBLE_EQ(Proc<double(TK_WINDOWS_ABI*)(double)>(image, "CrtWave")(0.5), std::sin(0.5) + 0.25 + std::sqrt(0.5));
    EXPECT_EQ(Proc<int(TK_WINDOWS_ABI*)(const char*, const char*)>(image, "CrtJoinLength")("abc", "defg"), 7);
    for (const char* function : {"memcpy", "strlen", "sin", "sinf", "pow", "malloc", "free", "_stricmp"})
        EXPECT_NE(FindRuntimeImport(function), nullptr) << function;
    // rand is left out of the table, and the needs_rand case of the refusal test depends on that.
    EXPECT_EQ(FindRuntimeImport("rand"), nullptr);
    EXPECT_TRUE(IsRuntimeLibraryName("MSVCRT.DLL"));
    EXPECT_TRUE(IsRuntimeLibraryName("api-ms-win-crt-math-l1-1-0.dll"));
    EXPECT_FALSE(IsRuntimeLibraryName("kernel32.dll"));
}

// Imports counted: each library the loader asks for is released exactly once.
struct CountingImports {
    int loads = 0;
    int frees = 0;
    // Knows only the runtime's names; null for others makes the loader refuse the library. The
    // count rises only when a handle is given out, because a request that was turned down must not
    // be released later.
    static void* Load(const char* name, void* self) {
        if (!IsRuntimeLibraryName(name))
            return nullptr;
        ++static_cast<CountingImports*>(self)->loads;
        return self;
    }
    // The handle and the ordinal are ignored: there is one runtime table, searched by name.
    static void* Lookup(void*, const char* name, uint16_t, void*) { return FindRuntimeImport(name); }
    static void Free(void*, void* self) { ++static_cast<CountingImports*>(self)->frees; }
};

TEST(PeLoader, RefusalsNameTheirCause) {
    struct Case {
        const char* library;
        DWORD error;
        const char* words;
    };
    const Case cases[] = {
        {"failing", ERROR_DLL_INIT_FAILED, "DllMain"},
        {"needs_windows", ERROR_MOD_NOT_FOUND, "KERNEL32.dll"},
        {"needs_rand", ERROR_PROC_NOT_FOUND, "rand from msvcrt.dll"},
        {"importer", ERROR_MOD_NOT_FOUND, "tk_pe_arith.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const Bytes bytes = Library(c.library);
        CountingImports counting;
        const MemoryDllImports imports{&CountingImports::Load, &CountingImports::Lookup, &CountingImports::Free, &counting};
        MemoryDllLoader::SetLastError(0);
        EXPECT_EQ(MemoryDllLoader::LoadWithCallbacks(bytes.data(), bytes.size(), imports), nullptr);
        EXPECT_EQ(MemoryDllLoader::GetLastError(), c.error);
        EXPECT_NE(MemoryDllFailureText().find(c.words), std::string::npos) << MemoryDllFailureText();
        // Holds on the refused path too: needs_rand gets its runtime library and then fails on one
        // function, so the loader has to hand that library back before it gives up.
        EXPECT_EQ(counting.loads, counting.frees);
    }
    CountingImports counting;
    const Bytes crt = Library("crt");
    const MemoryDllImports imports{&CountingImports::Load, &CountingImports::Lookup, &CountingImports::Free, &counting};
    // The load that succeeds keeps its library until the image is freed, and Free must then
    // release it once.
    MemoryDllLoader::Free(MemoryDllLoader::LoadWithCallbacks(crt.data(), crt.size(), imports));
    EXPECT_EQ(counting.loads, 1);
    EXPECT_EQ(counting.frees, 1);
}

// Offsets of the fields the corruptions change, read from the intact file.
struct Layout {
    // Follows the PE format: the field at 0x3C holds the offset of the NT headers, a 4-byte
    // signature comes before the 20-byte file header, and the optional header's size, stored 16
    // bytes into the file header, tells where the section table starts. The data directories begin
    // 112 bytes into a 64-bit optional header and 96 into a 32-bit one.
    explicit Layout(const Bytes& bytes) {
        std::memcpy(&nt, bytes.data() + 0x3C, 4);
        fileHeader = nt + 4;
        optional = fileHeader + 20;
        uint16_t optionalSize = 0;
        std::memcpy(&optionalSize, bytes.data() + fileHeader + 16, 2);
        sections = optional + optionalSize;
        directories = optional + (k64 ? 112 : 96);
    }
    // A directory entry is 8 bytes, the table's address and then its size, so adding 4 to the
    // result reaches the size.
    uint32_t Directory(int index) const { return directories + 8 * index; }
    // A section header is 40 bytes. The fields used here are the address at 12, the size in the
    // file at 16, the file offset at 20 and the flags at 36.
    uint32_t Section(int index) const { return sections + 40 * index; }

    uint32_t nt = 0;
    uint32_t fileHeader = 0;
    uint32_t optional = 0;
    uint32_t sections = 0;
    uint32_t directories = 0;
};

// Copies bytes instead of writing through a pointer, since an offset need not be aligned. The
// caller must keep the offset inside the file.
void Put32(Bytes& bytes, uint32_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }
void Put16(Bytes& bytes, uint32_t offset, uint16_t value) { std::memcpy(bytes.data() + offset, &value, 2); }
uint32_t Get32(const Bytes& bytes, uint32_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The file offset of an address inside the image, through the section table.
uint32_t FileOffset(const Bytes& bytes, const Layout& layout, uint32_t rva) {
    uint16_t count = 0;
    std::memcpy(&count, bytes.data() + layout.fileHeader + 2, 2);
    for (int i = 0; i < count; ++i) {
        const uint32_t start = Get32(bytes, layout.Section(i) + 12);
        const uint32_t raw = Get32(bytes, layout.Section(i) + 16);
        // Compares with the size in the file, not the size in memory, because the zero-filled tail
        // of a section has no bytes to change. With a section at 0x3000 whose data begin at 0x1A00
        // in the file, address 0x3010 is found at 0x1A10.
        if (rva >= start && rva < start + raw)
            return Get32(bytes, layout.Section(i) + 20) + (rva - start);
    }
    ADD_FAILURE() << "no section holds " << rva;
    return 0;
}

// An intact library and the file offsets of the tables the corruptions reach.
struct Damageable {
    // bytes is declared before at, so the library is read before the layout is taken from it;
    // swapping the two members would break this.
    explicit Damageable(const char* name) : bytes(Library(name)), at(bytes) {
        const auto tableAt = [&](int directory) {
            const uint32_t rva = Get32(bytes, at.Directory(directory));
            // A directory with address 0 is absent, and 0 stands for that in the fields below as
            // well.
            return rva != 0 ? FileOffset(bytes, at, rva) : 0;
        };
        exports = tableAt(0);
        imports = tableAt(1);
        relocations = tableAt(5);
        // The first field of the first import descriptor is the address of its lookup table, whose
        // entries lead to the names of the imported functions. It may be 0, and then firstLookup
        // stays 0.
        if (imports != 0 && Get32(bytes, imports) != 0)
            firstLookup = FileOffset(bytes, at, Get32(bytes, imports));
    }
    Bytes bytes;
    Layout at;
    uint32_t exports = 0;
    uint32_t imports = 0;
    uint32_t relocations = 0;
    uint32_t firstLookup = 0;
};

TEST(PeLoader, DamagedHeadersAreRefused) {
    const Damageable arith("arith");
    const Damageable crt("crt");
    ASSERT_GT(arith.bytes.size(), 1024u);
    // Were one of these offsets 0, its case would write near the start of the file and be refused
    // for a reason other than the one it names.
    ASSERT_NE(arith.relocations, 0u);
    ASSERT_NE(crt.firstLookup, 0u);
    const Layout& at = arith.at;
    // Every load relocates while the preferred base is held.
    const ObjdumpReading reading = ReadWithObjdump(LibraryPath("arith"));
    void* wanted = reinterpret_cast<void*>(static_cast<uintptr_t>(reading.imageBase));
    // Takes a single inaccessible page at the preferred base, which is enough to push the image
    // elsewhere. The cases with bad relocation blocks need this, as an image at its preferred base
    // is not relocated. MAP_FIXED_NOREPLACE fails instead of replacing a mapping that is already
    // there.
    void* held = ::mmap(wanted, kPePageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(held, wanted);

    struct Case {
        const char* what;
        const Damageable& library;
        std::function<void(Bytes&)> damage;
    };
    // The damage is kept to one field or table, so that a refusal points to one check. Values near
    // the top of the range test the loader's sums: 0xFFFFFFF0 plus the 24 bytes of signature and
    // file header wraps to 8 in 32 bits, which would look like an offset inside the file.
    const Case cases[] = {
        {"no MZ", arith, [](Bytes& b) { b[1] = 'X'; }},
        {"NT headers past the end", arith, [](Bytes& b) { Put32(b, 0x3C, static_cast<uint32_t>(b.size()) - 8); }},
        {"NT offset near 4 GiB", arith, [](Bytes& b) { Put32(b, 0x3C, 0xFFFFFFF0u); }},
        {"no PE signature", arith, [&](Bytes& b) { b[at.nt + 1] = 'X'; }},
        {"the other machine", arith, [&](Bytes& b) { Put16(b, at.fileHeader, k64 ? 0x14C : 0x8664); }},
        {"the other optional header", arith, [&](Bytes& b) { Put16(b, at.optional, k64 ? 0x10B : 0x20B); }},
        {"no sections", arith, [&](Bytes& b) { Put16(b, at.fileHeader + 2, 0); }},
        {"65535 sections", arith, [&](Bytes& b) { Put16(b, at.fileHeader + 2, 0xFFFF); }},
        {"optional header past the end", arith, [&](Bytes& b) { Put16(b, at.fileHeader + 16, 0xFFFF); }},
        {"optional header too short", arith, [&](Bytes& b) { Put16(b, at.fileHeader + 16, 16); }},
        {"image size 0", arith, [&](Bytes& b) { Put32(b, at.optional + 56, 0); }},
        {"image size 4 GiB", arith, [&](Bytes& b) { Put32(b, at.optional + 56, 0xFFFFF000u); }},
        {"headers larger than the file", arith, [&](Bytes& b) { Put32(b, at.optional + 60, 0x7FFFFFFF); }},
        {"section alignment below a page", arith, [&](Bytes& b) { Put32(b, at.optional + 32, 0x200); }},
        {"a section beyond the image", arith, [&](Bytes& b) { Put32(b, at.Section(1) + 12, 0x7FFFF000); }},
        {"a section's data beyond the file", arith, [&](Bytes& b) { Put32(b, at.Section(0) + 20, 0x7FFFFFF0); }},
        {"a section's data size beyond the file", arith, [&](Bytes& b) { Put32(b, at.Section(0) + 16, 0x00F00000); }},
        {"imports outside the image", arith, [&](Bytes& b) { Put32(b, at.Directory(1), 0x7FFFFFF0); }},
        {"exports reaching past the image", arith, [&](Bytes& b) { Put32(b, at.Directory(0) + 4, 0x7FFFFFF0); }},
        {"thread-local storage", arith,
         [&](Bytes& b) {
             // Address and size are both set, so the directory counts as present; the loader
             // refuses libraries with thread-local storage.
             Put32(b, at.Directory(9), 0x1000);
             Put32(b, at.Directory(9) + 4, 0x18);
         }},
        {"entry point outside code", arith, [&](Bytes& b) { Put32(b, at.optional + 16, Get32(b, at.optional + 56) - 4); }},
        {"a writable code section", arith,
         [&](Bytes& b) { Put32(b, at.Section(0) + 36, Get32(b, at.Section(0) + 36) | 0x80000000u); }},
        {"a relocation block of 4 bytes", arith, [&](Bytes& b) { Put32(b, arith.relocations + 4, 4); }},
        {"a relocation block past its directory", arith, [&](Bytes& b) { Put32(b, arith.relocations + 4, 0x10000); }},
        {"export names outside the image", arith, [&](Bytes& b) { Put32(b, arith.exports + 32, 0x7FFFFFF0); }},
        {"an export count of millions", arith, [&](Bytes& b) { Put32(b, arith.exports + 20, 0x01000000); }},
        {"an imported library's name outside the image", crt, [&](Bytes& b) { Put32(b, crt.imports + 12, 0x7FFFFFF0); }},
        {"an import table outside the image", crt, [&](Bytes& b) { Put32(b, crt.imports + 16, 0x7FFFFFF0); }},
        {"an imported function's name outside the image", crt, [&](Bytes& b) { Put32(b, crt.firstLookup, 0x7FFFFFF0); }},
        {"cut in half", arith, [](Bytes& b) { b.resize(b.size() / 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so that damage does not add up and the intact bytes remain for
        // the last load.
        Bytes damaged = c.library.bytes;
        c.damage(damaged);
        MemoryDllLoader::SetLastError(0);
        MemoryDllImage* image = MemoryDllLoader::Load(damaged.data(), damaged.size());
        EXPECT_EQ(image, nullptr);
        // Null when the case passes, which Free has to accept. If a damaged library does load,
        // this keeps its image from staying mapped during the later cases.
        MemoryDllLoader::Free(image);
        EXPECT_EQ(MemoryDllLoader::GetLastError(), ERROR_BAD_EXE_FORMAT) << MemoryDllFailureText();
    }
    // The intact image still loads, relocated.
    const Image image = Load(arith.bytes);
    ASSERT_NE(image, nullptr) << MemoryDllFailureText();
    // The held page is still in the way, so this load goes through the relocation code that the
    // damaged blocks were meant to stop.
    EXPECT_NE(image->codeBase, held);
    EXPECT_STREQ(Proc<const char*(TK_WINDOWS_ABI*)(int)>(image, "NameAt")(0), "zero");
    ::munmap(held, kPePageSize);
}

// The archive reader binds a library's imports to another library it carries.
TEST(PeLoader, LibrariesOfOneArchiveImportEachOther) {
    TemporaryFolder folder;
    // The archive is written behind an existing file. Its content does not matter here, since the
    // result is only read and never run.
    WriteFileBytes(folder.Path("runtime.so"), Bytes(128, 0x90));
    CMemFile schematic;
    schematic.Write("abc", 3);
    // Writing left the position behind the three bytes; it goes back so that the stream is read
    // from its start.
    schematic.SeekToBegin();
    AppendedArchive archive(folder.Path("runtime.so").c_str());
    ASSERT_TRUE(archive.AddStream(&schematic, "mod.tks"));
    // Stored under another letter case (the ending stays: it tells a library)
    // and before the library it imports.
    const std::filesystem::path importer = LibraryPath("importer");
    const std::filesystem::path arith = folder.Path("TK_PE_Arith.dll");
    std::filesystem::copy_file(LibraryPath("arith"), arith);
    ASSERT_TRUE(archive.AddFile(importer.c_str()));
    ASSERT_TRUE(archive.AddFile(arith.c_str()));
    ASSERT_EQ(archive.Write(folder.Path("plugin.so").c_str()), 0);

    AppendedArchiveReader reader;
    reader.Read(folder.Path("plugin.so").c_str());
    // The schematic travels in the same archive but is not counted among the libraries.
    ASSERT_EQ(reader.m_libraries.size(), 2u);
    bool loaded = false;
    auto add = reinterpret_cast<int(TK_WINDOWS_ABI*)(int, int)>(
        FindLoadedLibraryFunction(reader.m_libraries, importer.c_str(), "AddThroughArith", loaded));
    // Tells a library that was not found from one that lacks the function: the first leaves loaded
    // false, the second gives only a null pointer.
    ASSERT_TRUE(loaded);
    ASSERT_NE(add, nullptr);
    // The importer returns ten times the sum: (2 + 3) * 10 is 50 here, and (1 + 1) * 10 is 20 in
    // the last check.
    EXPECT_EQ(add(2, 3), 50);
    auto scale = reinterpret_cast<float(TK_WINDOWS_ABI*)(float)>(
        FindLoadedLibraryFunction(reader.m_libraries, importer.c_str(), "ScaleThroughArith", loaded));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale(2.0f), 6.0f);
    EXPECT_NE(FindLoadedLibraryFunction(reader.m_libraries, arith.c_str(), "AddInts", loaded), nullptr);

    // Both stay loaded while the importer holds arith, even when the map lets go first.
    LoadedLibraryMap libraries = std::move(reader.m_libraries);
    libraries.erase(arith.c_str());
    // add was looked up before the erase and calls on into arith, so the right answer shows that
    // arith is still mapped.
    EXPECT_EQ(add(1, 1), 20);
}

}  // namespace
