/*
 * Derives a readable class name from run-time type information, falling back to the mangled name,
 * and supplies the empty default for Serialize.
 */
#include "platform/mfc/Object.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

std::string CObject::GetRuntimeClassName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The demangler allocates with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

void CObject::Serialize(CArchive&) {
}
