/*
 * Checks that an ELF shared object is complete and lists the dynamic symbols it defines. One set
 * of templates serves both architectures, with a Kind type supplying the structures and expected
 * constants. FindFault takes its input through a ReadAt callback, so the same checks run over a
 * buffer or, by pread, over a file without loading it whole. Symbol reading runs FindFault first
 * and relies on its result for the header and section table, then checks each section's own
 * contents itself.
 */
#include "platform/exec/ElfImage.h"

#include "platform/win/UserFile.h"

#include <elf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

struct Elf64Kind {
    using Ehdr = Elf64_Ehdr;
    using Phdr = Elf64_Phdr;
    using Shdr = Elf64_Shdr;
    using Sym = Elf64_Sym;
    static constexpr unsigned char kClass = ELFCLASS64;
    static constexpr uint16_t kMachine = EM_X86_64;
    static constexpr const char* kWrongKind = "not an ELF x86-64 file";
};

struct Elf32Kind {
    using Ehdr = Elf32_Ehdr;
    using Phdr = Elf32_Phdr;
    using Shdr = Elf32_Shdr;
    using Sym = Elf32_Sym;
    static constexpr unsigned char kClass = ELFCLASS32;
    static constexpr uint16_t kMachine = EM_386;
    static constexpr const char* kWrongKind = "not an ELF i386 file";
};

// Copies, not casts: the tables need not be aligned inside a buffer.
using ReadAt = std::function<bool(uint64_t offset, void* out, size_t length)>;

// Subtracts instead of adding, as the sum can wrap: offset 10 with length 2^64-5 would add up to 5
// and seem to fit a file of 100 bytes, but the length is compared with 90 and refused.
bool RangeFits(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

bool TableFits(uint64_t offset, uint64_t count, uint64_t entrySize, uint64_t size) {
    if (count == 0)
        return true;
    // Dividing first keeps the product below from overflowing. With 100 bytes and 56-byte entries
    // the quotient is 1, so a count of 2 is refused.
    if (entrySize == 0 || count > size / entrySize)
        return false;
    return RangeFits(offset, count * entrySize, size);
}

// "what" ends in its verb: "segment 2 needs", "the program headers need".
std::string CutShort(const std::string& what, uint64_t end, uint64_t size) {
    return "the file is cut short: " + what + " " + std::to_string(end) + " bytes, the file has " +
           std::to_string(size);
}

template <class Kind>
std::optional<std::string> FindHeaderFault(const typename Kind::Ehdr& header, uint64_t size) {
    // The identification bytes, type and machine lie at the same offsets in both ELF classes, so a
    // file of the other class is recognised correctly even though it was read into this Kind's
    // header.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "not an ELF file";
    if (header.e_ident[EI_CLASS] != Kind::kClass || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != Kind::kMachine)
        return Kind::kWrongKind;
    // Position-independent executables carry this type too and pass.
    if (header.e_type != ET_DYN)
        return "not a shared object";
    // The exact entry size matters later: FindFault steps through the table by sizeof segment.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(typename Kind::Phdr))
        return "no program headers";
    if (!TableFits(header.e_phoff, header.e_phnum, header.e_phentsize, size))
        return CutShort("the program headers need", header.e_phoff + uint64_t{header.e_phnum} * header.e_phentsize, size);
    return std::nullopt;
}

template <class Kind>
std::optional<std::string> FindFault(uint64_t size, const ReadAt& read) {
    typename Kind::Ehdr header{};
    if (size < sizeof header || !read(0, &header, sizeof header))
        return "shorter than an ELF header";
    if (auto fault = FindHeaderFault<Kind>(header, size))
        return fault;
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        typename Kind::Phdr segment{};
        if (!read(header.e_phoff + uint64_t{i} * sizeof segment, &segment, sizeof segment))
            return "the program headers cannot be read";
        // Counts the bytes stored in the file, not the size in memory, whose excess the loader
        // fills with zeros. A segment at 4096 with 8192 bytes needs 12288, so a file of 10000 is
        // refused.
        if (!RangeFits(segment.p_offset, segment.p_filesz, size))
            return CutShort("segment " + std::to_string(i) + " needs", segment.p_offset + segment.p_filesz, size);
    }
    // A file without section headers passes, since loading goes by the program headers. Only the
    // table's place is checked here, not where each section's contents lie.
    if (header.e_shnum != 0 && header.e_shentsize != sizeof(typename Kind::Shdr))
        return "bad section header size";
    if (header.e_shnum != 0 && !TableFits(header.e_shoff, header.e_shnum, header.e_shentsize, size))
        return CutShort("the section headers need", header.e_shoff + uint64_t{header.e_shnum} * header.e_shentsize, size);
    return std::nullopt;
}

// The reader holds a view, not a copy, so the buffer must outlive it.
ReadAt BytesReader(std::span<const uint8_t> bytes) {
    return [bytes](uint64_t offset, void* out, size_t length) {
        if (!RangeFits(offset, length, bytes.size()))
            return false;
        std::memcpy(out, bytes.data() + offset, length);
        return true;
    };
}

template <class Kind>
std::vector<std::string> ReadDefinedSymbols(std::span<const uint8_t> bytes) {
    using Shdr = typename Kind::Shdr;
    using Sym = typename Kind::Sym;
    std::vector<std::string> names;
    // The unchecked copies of the header and section entries below depend on this check; keep it
    // first.
    if (FindFault<Kind>(bytes.size(), BytesReader(bytes)))
        return names;
    typename Kind::Ehdr header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    const auto section = [&](size_t index) {
        Shdr value{};
        std::memcpy(&value, bytes.data() + header.e_shoff + index * sizeof(Shdr), sizeof value);
        return value;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Shdr symbols = section(i);
        // For a dynamic symbol table sh_link is the index of its string table, so it must be in
        // range before section() is called with it.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header.e_shnum)
            continue;
        const Shdr strings = section(symbols.sh_link);
        // FindFault did not look at section contents. A bad range skips this table only, and names
        // from others are kept.
        if (!RangeFits(symbols.sh_offset, symbols.sh_size, bytes.size()) ||
            !RangeFits(strings.sh_offset, strings.sh_size, bytes.size()))
            continue;
        // Rounds down, so a partial entry at the end is ignored: 50 bytes of 24-byte symbols give
        // 2.
        const size_t count = symbols.sh_size / sizeof(Sym);
        for (size_t s = 0; s < count; ++s) {
            Sym symbol{};
            std::memcpy(&symbol, bytes.data() + symbols.sh_offset + s * sizeof(Sym), sizeof symbol);
            // Skips imports, nameless entries and names starting outside the string table. The
            // last test also keeps the subtraction below from wrapping. Repeated names are kept as
            // they come.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 || symbol.st_name >= strings.sh_size)
                continue;
            const char* text = reinterpret_cast<const char*>(bytes.data() + strings.sh_offset + symbol.st_name);
            // Bounded by the table's end, because the last name may lack its terminating zero.
            const size_t length = strnlen(text, strings.sh_size - symbol.st_name);
            if (length > 0)
                names.emplace_back(text, length);
        }
    }
    return names;
}

std::optional<std::string> FindFaultOf(ElfArchitecture architecture, uint64_t size, const ReadAt& read) {
    if (architecture == ElfArchitecture::I386)
        return FindFault<Elf32Kind>(size, read);
    return FindFault<Elf64Kind>(size, read);
}

}  // namespace

std::optional<std::string> FindElfImageFault(std::span<const uint8_t> bytes, ElfArchitecture architecture) {
    return FindFaultOf(architecture, bytes.size(), BytesReader(bytes));
}

std::optional<std::string> FindElfFileFault(const std::string& nativePath, ElfArchitecture architecture) {
    uint64_t size = 0;
    const int fd = OpenUserFileForReading(nativePath, size);
    int readError = 0;
    const auto read = [&](uint64_t offset, void* out, size_t length) {
        size_t done = 0;
        // pread may deliver less than asked, so the loop continues from what has arrived.
        while (done < length) {
            const ssize_t got = ::pread(fd, static_cast<char*>(out) + done, length - done,
                                        static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // End of file is no read error: a file that has become shorter than its size said
                // is reported as a fault, while a real error is thrown below.
                readError = got < 0 ? errno : 0;
                return false;
            }
            done += static_cast<size_t>(got);
        }
        return true;
    };
    std::optional<std::string> fault = FindFaultOf(architecture, size, read);
    ::close(fd);
    // Comes before the fault text, which after a failed read would blame the file's contents for
    // an input error.
    if (readError != 0)
        throw UserFileError(nativePath, readError);
    return fault;
}

std::vector<std::string> ReadElfDefinedSymbols(std::span<const uint8_t> bytes, ElfArchitecture architecture) {
    if (architecture == ElfArchitecture::I386)
        return ReadDefinedSymbols<Elf32Kind>(bytes);
    return ReadDefinedSymbols<Elf64Kind>(bytes);
}
