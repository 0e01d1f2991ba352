// The C run-time functions a Windows user library may import: memory, string
// and maths functions of the system's C library, behind wrappers with the
// Windows calling convention of the build's architecture. A library that
// needs anything else of Windows is not loaded.
#pragma once

#include <cstddef>
#include <span>

struct RuntimeImport {
    const char* name;
    void* address;
};

// Whether a library name is one of the Windows C run times (msvcrt.dll,
// ucrtbase.dll, api-ms-win-crt-*.dll), compared without case.
bool IsRuntimeLibraryName(const char* name);

// The wrapper for a function of the C run time, or null.
void* FindRuntimeImport(const char* name);

// The whole table, for the documentation's list and tests.
std::span<const RuntimeImport> RuntimeImportTable();
