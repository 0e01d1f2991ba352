// What differs between the 64-bit and the 32-bit build, in one place: the
// rest of the code asks these constants and never tests the architecture.
#pragma once

// The architecture numbers of machine-code images: 1 is x86_32, 2 is x86_64.
#if defined(__x86_64__)
inline constexpr int kBuildArchitecture = 2;
#elif defined(__i386__)
inline constexpr int kBuildArchitecture = 1;
#else
#error "Tessark builds for x86_64 or i386 only"
#endif

// On functions that outside code calls: the plug-in's entry points and the
// plug-in record's callbacks, thread start routines. Older 32-bit hosts call
// with a 4-byte-aligned stack, and the compiler's SSE spills assume 16.
#if defined(__i386__)
#define TK_OUTSIDE_ENTRY __attribute__((force_align_arg_pointer))
#else
#define TK_OUTSIDE_ENTRY
#endif

// The C calling convention of Windows code of the build's architecture, for
// calls into user libraries in Windows form and for what they call back.
#if defined(__x86_64__)
#define TK_WINDOWS_ABI __attribute__((ms_abi))
#else
#define TK_WINDOWS_ABI __attribute__((cdecl))
#endif

struct BuildNames {
    const char* rubyLibraryFolder;        // below the installation folder
    const char* pluginsFolderPreference;  // the preference naming the plug-in output folder
    const char* cameraLibrary;            // the camera vendor's library
    int defaultSaveArchitecture;          // of stored machine-code images
};

// The camera vendor ships its Linux library under one name for both builds.
inline constexpr BuildNames kBuildNames = kBuildArchitecture == 2
                                              ? BuildNames{"/RubyBin64", "Plugins Folder (64)", "libm3api.so.2", 2}
                                              : BuildNames{"/RubyBin32", "Plugins Folder", "libm3api.so.2", 1};
