/*
 * Checks the table of real x86-only classes against the comma-separated list from the build, then
 * creates a component for each listed id and compares its runtime class name with the one the
 * creation table gives.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "catalogue/CreationTable.h"
#include "components/x86only/X86OnlyRealSet.h"
#include "core/Inst.h"

namespace {

// Empty pieces are skipped, so "A,,B," gives A and B, and an empty list gives an empty set.
std::set<std::string> Split(const std::string& list) {
    std::set<std::string> names;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            names.insert(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The registration table holds exactly the classes the build lists as real,
// and every class of the group is still created by its ids.
TEST(X86OnlyFullSet, TableMatchesTheBuildListAndEveryIdCreates) {
    std::set<std::string> registered;
    for (const X86OnlyRealClass& real : GetX86OnlyRealClasses()) {
        ASSERT_NE(real.className, nullptr);
        ASSERT_NE(real.creator, nullptr) << real.className;
        // A class registered twice fails here; the set comparison below would hide it.
        EXPECT_TRUE(registered.insert(real.className).second) << real.className;
    }
    EXPECT_EQ(registered, Split(TK_X86ONLY_REAL_LIST));

    // The creators must be registered before CreateInstById can look up an id.
    RegisterAllCreators();
    const int kIds[] = {597, 650, 598, 595, 596, 649, 599, 602, 600, 648, 603, 661, 1025, 1031, 1073, 1037, 1038, 1039, 1040, 1041};
    for (int id : kIds) {
        std::unique_ptr<CInst> component(CreateInstById(id, nullptr, nullptr, 0, 0));
        ASSERT_NE(component, nullptr) << id;
        EXPECT_EQ(component->GetRuntimeClassName(), GetCreationClassName(id)) << id;
    }
}

}  // namespace
