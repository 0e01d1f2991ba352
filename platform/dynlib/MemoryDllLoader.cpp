/*
 * Loads a library from a buffer in memory and looks up its functions. The header chooses the path:
 * a Windows image of the build's own architecture goes to LoadWindowsImage, while a buffer that
 * passes the ELF check is copied to a memory file and opened with dlopen. GetProc and Free branch
 * on the same distinction. Error code and text are kept per thread, so they must be read on the
 * thread that made the call.
 */
#include "platform/dynlib/MemoryDllLoader.h"

#include "platform/arch/BuildArchitecture.h"
#include "platform/exec/ElfImage.h"
#include "platform/exec/PeImage.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// A load clears the text when it starts but not this code, so the code has meaning only after a
// failure.
thread_local DWORD t_lastError = 0;
thread_local std::string t_lastErrorText;

// write may take fewer bytes than offered, so the loop goes on with the rest. A signal causes a
// retry; a result of 0 counts as failure, or the loop might never end.
bool WriteAll(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// dlerror gives only text, so the code is derived from fragments of glibc's English messages.
// Other wording, or null, gives ERROR_BAD_EXE_FORMAT.
DWORD ClassifyLoadError(const char* message) {
    const std::string text = message != nullptr ? message : "";
    if (text.find("cannot open shared object file") != std::string::npos)
        return ERROR_MOD_NOT_FOUND;
    if (text.find("undefined symbol") != std::string::npos)
        return ERROR_PROC_NOT_FOUND;
    if (text.find("cannot allocate memory") != std::string::npos)
        return ERROR_OUTOFMEMORY;
    return ERROR_BAD_EXE_FORMAT;
}

}  // namespace

LibraryFormat ClassifyLibraryHeader(const void* bytes, size_t size) {
    const auto* header = static_cast<const unsigned char*>(bytes);
    if (header == nullptr || size < 2)
        return LibraryFormat::Other;
    switch (ClassifyPeImage({header, size})) {
        case PeKind::X86_64:
            return LibraryFormat::WindowsX86_64;
        case PeKind::I386:
            return LibraryFormat::WindowsX86;
        case PeKind::Other:
            return LibraryFormat::Windows;
        case PeKind::NotPe:
            break;
    }
    constexpr size_t kMachineOffset = 18;
    if (size < kMachineOffset + 2 || header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' || header[3] != 'F')
        return LibraryFormat::Other;
    // The ELF machine field is little-endian here: bytes 3E 00 give 62.
    const unsigned machine = header[kMachineOffset] | (header[kMachineOffset + 1] << 8);
    constexpr unsigned kX86 = 3;
    constexpr unsigned kX86_64 = 62;
    // Byte 4 is the ELF class, 1 for 32-bit and 2 for 64-bit. Class and machine must both fit, so
    // a 32-bit class with machine 62 is Other.
    if (header[4] == 1 && machine == kX86)
        return LibraryFormat::ElfX86;
    if (header[4] == 2 && machine == kX86_64)
        return LibraryFormat::ElfX86_64;
    return LibraryFormat::Other;
}

// Each build refuses the other architecture's libraries; its own are dlopen's.
const char* LibraryFormatMessage(LibraryFormat format) {
    // Null means only that loading may go on: Other gets it too and is left to the ELF check.
    switch (format) {
        case LibraryFormat::Windows:
            return "cannot load '%s': a Windows library of no known kind";
        case LibraryFormat::WindowsX86:
            return kBuildArchitecture == 1 ? nullptr : "cannot load '%s': a Windows library built for 32-bit x86";
        case LibraryFormat::WindowsX86_64:
            return kBuildArchitecture == 2 ? nullptr : "cannot load '%s': a Windows library built for 64-bit x86";
        case LibraryFormat::ElfX86:
            return kBuildArchitecture == 1 ? nullptr : "cannot load '%s': built for 32-bit x86";
        case LibraryFormat::ElfX86_64:
            return kBuildArchitecture == 2 ? nullptr : "cannot load '%s': built for 64-bit x86";
        default:
            return nullptr;
    }
}

std::string MemoryDllFailureText() { return t_lastErrorText; }

void SetMemoryDllFailure(DWORD code, const std::string& text) {
    t_lastError = code;
    t_lastErrorText = text;
}

bool IsWindowsLibraryFormat(LibraryFormat format) {
    return format == LibraryFormat::WindowsX86_64 || format == LibraryFormat::WindowsX86;
}

DWORD MemoryDllLoader::GetLastError() { return t_lastError; }

void MemoryDllLoader::SetLastError(DWORD code) { t_lastError = code; }

MemoryDllImage* MemoryDllLoader::Load(const void* buffer, size_t size, const char* name) {
    return LoadWithCallbacks(buffer, size, RuntimeOnlyImports(), name);
}

MemoryDllImage* MemoryDllLoader::LoadWithCallbacks(const void* buffer, size_t size, const MemoryDllImports& imports,
                                                   const char* name) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    t_lastErrorText.clear();
    const LibraryFormat format = ClassifyLibraryHeader(buffer, size);
    if (const char* message = LibraryFormatMessage(format)) {
        // The "%s" is still in the text; the name is not filled in here.
        t_lastErrorText = message;
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    if (IsWindowsLibraryFormat(format))
        return LoadWindowsImage(bytes, size, imports);
    // A segment past the end would map pages of the memory file that do not exist.
    if (bytes == nullptr || FindElfImageFault({bytes, size})) {
        t_lastErrorText = "not a shared library";
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    auto image = std::make_unique<MemoryDllImage>();
    // Kept for GetProc's search without case, since dlsym cannot list names.
    image->symbolNames = ReadElfDefinedSymbols({bytes, size});

    image->memoryFile = ::memfd_create(name != nullptr && name[0] != '\0' ? name : "library", MFD_CLOEXEC);
    if (image->memoryFile < 0 || !WriteAll(image->memoryFile, bytes, size)) {
        // Free accepts this half-built image: it skips a null handle and a negative descriptor.
        Free(image.release());
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    // The descriptor stays open until Free. Otherwise a later load could get the same number, and
    // dlopen would return this library for the path it already knows.
    const std::string path = "/proc/self/fd/" + std::to_string(image->memoryFile);
    image->handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (image->handle == nullptr) {
        // Reading dlerror clears it, so one read serves both text and code.
        const char* reason = ::dlerror();
        t_lastErrorText = reason != nullptr ? reason : "";
        const DWORD code = ClassifyLoadError(reason);
        Free(image.release());
        SetLastError(code);
        return nullptr;
    }
    return image.release();
}

void* MemoryDllLoader::GetProc(MemoryDllImage* image, const char* name) {
    if (image == nullptr || (image->handle == nullptr && !image->IsWindows()) || name == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (image->IsWindows())
        return GetWindowsProc(image, name);
    // The exact name wins; only then does "GETVALUE" find "GetValue", taking the first match that
    // has an address.
    if (void* address = ::dlsym(image->handle, name))
        return address;
    for (const std::string& candidate : image->symbolNames) {
        if (::strcasecmp(candidate.c_str(), name) != 0)
            continue;
        if (void* address = ::dlsym(image->handle, candidate.c_str()))
            return address;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

void MemoryDllLoader::Free(MemoryDllImage* image) {
    if (image == nullptr)
        return;
    if (image->IsWindows()) {
        FreeWindowsImage(image);
        return;
    }
    // Unloaded before the descriptor is closed, so its path cannot be reused while the library is
    // loaded.
    if (image->handle != nullptr)
        ::dlclose(image->handle);
    if (image->memoryFile >= 0)
        ::close(image->memoryFile);
    delete image;
}
