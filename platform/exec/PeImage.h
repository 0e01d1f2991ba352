// The headers of a Windows dynamic library (PE32 or PE32+), read from bytes
// that came from outside: every field a loader uses is checked against the
// buffer and against the image's own size before anything is mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class PeArchitecture { X86_64,
                            I386 };

#if defined(__i386__)
inline constexpr PeArchitecture kBuildPeArchitecture = PeArchitecture::I386;
#else
inline constexpr PeArchitecture kBuildPeArchitecture = PeArchitecture::X86_64;
#endif

constexpr uint32_t kPeSectionExecute = 0x20000000;
constexpr uint32_t kPeSectionRead = 0x40000000;
constexpr uint32_t kPeSectionWrite = 0x80000000;
constexpr uint32_t kPeSectionDiscardable = 0x02000000;
constexpr uint32_t kPeSectionNotCached = 0x04000000;

// Sections are protected page by page, so they must start on pages.
constexpr uint32_t kPePageSize = 4096;
// Far above any user library; keeps a damaged size from reserving gigabytes.
constexpr uint32_t kPeMaxImageSize = 256u << 20;

struct PeSection {
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
    uint32_t characteristics = 0;
    // Bytes of the image the section covers: the larger of its two sizes.
    uint32_t MappedSize() const { return virtualSize > rawSize ? virtualSize : rawSize; }
};

struct PeDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

struct PeHeaders {
    PeArchitecture architecture = kBuildPeArchitecture;
    uint64_t imageBase = 0;
    uint32_t entryPoint = 0;
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
    uint16_t fileCharacteristics = 0;
    // Where the image base field sits in the file, to set it in the copy.
    uint32_t imageBaseOffset = 0;
    PeDirectory exports;
    PeDirectory imports;
    PeDirectory relocations;
    PeDirectory threadStorage;
    std::vector<PeSection> sections;

    bool Is64() const { return architecture == PeArchitecture::X86_64; }
    bool RelocationsStripped() const { return (fileCharacteristics & 0x0001) != 0; }
};

// Whether the bytes begin as a PE image, and of which architecture: only the
// DOS header, the signature and the optional header's kind are read.
enum class PeKind { NotPe,
                    X86_64,
                    I386,
                    Other };
PeKind ClassifyPeImage(std::span<const uint8_t> bytes);

// True when the bytes are a whole PE image of the architecture; otherwise
// false with the reason in words.
bool ReadPeHeaders(std::span<const uint8_t> bytes, PeHeaders& headers, std::string& fault,
                   PeArchitecture architecture = kBuildPeArchitecture);
