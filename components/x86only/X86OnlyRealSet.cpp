#include "components/x86only/X86OnlyRealSet.h"

namespace {

// One row per class listed in TK_X86ONLY_REAL_CLASSES (CMakeLists.txt).
const X86OnlyRealClass kRealClasses[] = {
    {nullptr, nullptr},
};

}  // namespace

std::span<const X86OnlyRealClass> GetX86OnlyRealClasses() {
    // The first row only keeps the array non-empty.
    return std::span<const X86OnlyRealClass>(kRealClasses).subspan(1);
}
