/*
 * Answers lookups by name with addresses of C functions that Windows code can call. Each table
 * entry pairs a name with the Call of its own Wrapper instance, which takes its arguments in the
 * Windows convention and hands them to a system function or to one of the local replacements. The
 * table is constant and searched from the top, so lookups need no setup and no lock.
 */
#include "platform/crt/RuntimeImports.h"

#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/arch/BuildArchitecture.h"

namespace {

// The target is a template argument, not a stored pointer, so Call can be a plain static function
// whose address goes into the table.
template <auto Function>
struct Wrapper;

template <typename Result, typename... Arguments, Result (*Function)(Arguments...)>
struct Wrapper<Function> {
    // Windows code calls these; in the 32-bit build it may leave the stack 4-byte aligned.
    TK_WINDOWS_ABI TK_OUTSIDE_ENTRY static Result Call(Arguments... arguments) { return Function(arguments...); }
};

// The Windows C run time's case rules are those of its "C" locale: ASCII only.
int AsciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
// Only the 26 letters change; other values, EOF included, come back as they are.
int AsciiUpper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// The result is the difference of the first unequal pair after lowering: "a" against "B" gives 97
// - 98 = -1. Equal zero bytes end the scan, which lets StringCompareWithoutCase pass SIZE_MAX as
// its count.
int CompareWithoutCase(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Without the cast, bytes above 0x7F would be negative where char is signed and would sort
        // before the ASCII characters.
        const int x = AsciiLower(static_cast<unsigned char>(a[i]));
        const int y = AsciiLower(static_cast<unsigned char>(b[i]));
        if (x != y || x == 0)
            return x - y;
    }
    // Also the result for a count of 0, where neither text is read.
    return 0;
}
int StringCompareWithoutCase(const char* a, const char* b) { return CompareWithoutCase(a, b, SIZE_MAX); }

// long is 32 bits on Windows.
int32_t LongAbs(int32_t value) { return value < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value; }
// Negating as unsigned avoids signed overflow; the smallest int comes back unchanged, as in
// LongAbs.
int IntAbs(int value) { return value < 0 ? static_cast<int>(0u - static_cast<unsigned>(value)) : value; }

#define TK_IMPORT(name, function) \
    { name, reinterpret_cast<void*>(&Wrapper<function>::Call) }
// decltype needs a name without overloads. memchr, strchr, strrchr and strstr have const and
// non-const forms in C++, so their entries spell out the type.
#define TK_LIBC(name) TK_IMPORT(#name, static_cast<decltype(&::name)>(&::name))

// A function added here needs parameters and a result of the same size on Windows; one that uses
// long needs a local version such as LongAbs.
const RuntimeImport kImports[] = {
    // Memory and strings.
    TK_LIBC(memcpy),
    TK_LIBC(memmove),
    TK_LIBC(memset),
    TK_LIBC(memcmp),
    TK_IMPORT("memchr", static_cast<const void* (*)(const void*, int, size_t)>(&::memchr)),
    TK_LIBC(malloc),
    TK_LIBC(calloc),
    TK_LIBC(realloc),
    TK_LIBC(free),
    TK_LIBC(strlen),
    TK_LIBC(strnlen),
    TK_LIBC(strcmp),
    TK_LIBC(strncmp),
    TK_LIBC(strcpy),
    TK_LIBC(strncpy),
    TK_LIBC(strcat),
    TK_LIBC(strncat),
    TK_IMPORT("strchr", static_cast<const char* (*)(const char*, int)>(&::strchr)),
    TK_IMPORT("strrchr", static_cast<const char* (*)(const char*, int)>(&::strrchr)),
    TK_IMPORT("strstr", static_cast<const char* (*)(const char*, const char*)>(&::strstr)),
    TK_LIBC(strspn),
    TK_LIBC(strcspn),
    TK_IMPORT("_stricmp", &StringCompareWithoutCase),
    TK_IMPORT("_strnicmp", &CompareWithoutCase),
    TK_IMPORT("tolower", &AsciiLower),
    TK_IMPORT("toupper", &AsciiUpper),
    TK_IMPORT("abs", &IntAbs),
    TK_IMPORT("labs", &LongAbs),
    // Maths, double.
    TK_LIBC(acos),
    TK_LIBC(asin),
    TK_LIBC(atan),
    TK_LIBC(atan2),
    TK_LIBC(ceil),
    TK_LIBC(cos),
    TK_LIBC(cosh),
    TK_LIBC(exp),
    TK_LIBC(fabs),
    TK_LIBC(floor),
    TK_LIBC(fmod),
    TK_LIBC(log),
    TK_LIBC(log10),
    TK_LIBC(pow),
    TK_LIBC(sin),
    TK_LIBC(sinh),
    TK_LIBC(sqrt),
    TK_LIBC(tan),
    TK_LIBC(tanh),
    TK_LIBC(ldexp),
    TK_LIBC(frexp),
    TK_LIBC(modf),
    TK_LIBC(hypot),
    TK_IMPORT("_hypot", static_cast<double (*)(double, double)>(&::hypot)),
    TK_LIBC(cbrt),
    TK_LIBC(exp2),
    TK_LIBC(log2),
    TK_LIBC(round),
    TK_LIBC(trunc),
    TK_LIBC(fmin),
    TK_LIBC(fmax),
    // Maths, float.
    TK_LIBC(acosf),
    TK_LIBC(asinf),
    TK_LIBC(atanf),
    TK_LIBC(atan2f),
    TK_LIBC(ceilf),
    TK_LIBC(cosf),
    TK_LIBC(coshf),
    TK_LIBC(expf),
    TK_LIBC(fabsf),
    TK_LIBC(floorf),
    TK_LIBC(fmodf),
    TK_LIBC(logf),
    TK_LIBC(log10f),
    TK_LIBC(powf),
    TK_LIBC(sinf),
    TK_LIBC(sinhf),
    TK_LIBC(sqrtf),
    TK_LIBC(tanf),
    TK_LIBC(tanhf),
    TK_LIBC(hypotf),
    TK_LIBC(cbrtf),
    TK_LIBC(exp2f),
    TK_LIBC(log2f),
    TK_LIBC(roundf),
    TK_LIBC(truncf),
    TK_LIBC(fminf),
    TK_LIBC(fmaxf),
};

#undef TK_LIBC
#undef TK_IMPORT

}  // namespace

bool IsRuntimeLibraryName(const char* name) {
    if (name == nullptr)
        return false;
    // The prefix has 15 characters and ".dll" 4, so a length above 19 demands at least one
    // character between them. "api-ms-win-crt-.dll" has exactly 19 and is refused. The test also
    // keeps the step back by 4 inside the text.
    return ::strcasecmp(name, "msvcrt.dll") == 0 || ::strcasecmp(name, "ucrtbase.dll") == 0 ||
           (::strncasecmp(name, "api-ms-win-crt-", 15) == 0 && ::strlen(name) > 19 &&
            ::strcasecmp(name + ::strlen(name) - 4, ".dll") == 0);
}

// Function names are compared with case, unlike library names.
void* FindRuntimeImport(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (const RuntimeImport& import : kImports) {
        if (::strcmp(import.name, name) == 0)
            return import.address;
    }
    return nullptr;
}

std::span<const RuntimeImport> RuntimeImportTable() { return kImports; }
