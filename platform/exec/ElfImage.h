// What must hold of an ELF shared object of the build's architecture (x86-64,
// or i386 in the 32-bit build) before the dynamic loader maps it. dlopen maps
// every segment the program headers name; a file cut short maps pages past
// its end, and touching them is a bus error inside dlopen. These checks read the headers only, never run anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class ElfArchitecture { X86_64,
                             I386 };

// A process loads libraries of its own architecture.
#if defined(__i386__)
inline constexpr ElfArchitecture kBuildElfArchitecture = ElfArchitecture::I386;
#else
inline constexpr ElfArchitecture kBuildElfArchitecture = ElfArchitecture::X86_64;
#endif

// Null when the bytes are a whole ELF shared object of the architecture: the header, the
// program and section tables and every segment's file bytes lie inside
// them. Otherwise the reason, for a message.
std::optional<std::string> FindElfImageFault(std::span<const uint8_t> bytes,
                                             ElfArchitecture architecture = kBuildElfArchitecture);

// The same for a file, reading only its header and program table. Throws
// UserFileError (platform/win/UserFile.h) when the file cannot be read.
std::optional<std::string> FindElfFileFault(const std::string& nativePath,
                                            ElfArchitecture architecture = kBuildElfArchitecture);

// The dynamic symbols the image defines, from its section table; empty for an
// image that FindElfImageFault refuses or that has no section table.
std::vector<std::string> ReadElfDefinedSymbols(std::span<const uint8_t> bytes,
                                               ElfArchitecture architecture = kBuildElfArchitecture);
