/*
 * Checks that the real creators cover the whole creation table and that each makes an object of
 * the class the table names. One helper collects the classes without a creator; the first test
 * expects none and then creates a component for each id, and the second removes a creator to prove
 * that the helper notices.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "catalogue/CreationTable.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "core/Inst.h"
#include "engine/Synth.h"

namespace {

// The classes of the creation table that no registered creator makes: a
// schematic holding one of their ids fails to load whole.
std::set<std::string> ClassesWithoutCreator() {
    std::set<std::string> missing;
    for (int id = 0; id < kPrimitiveIdLimit; ++id) {
        const char* className = GetCreationClassName(id);
        // An id without a class name is a gap in the table and needs no creator.
        if (className != nullptr && !GetFactoryEntry(id))
            missing.insert(className);
    }
    return missing;
}

TEST(Factory, EveryClassOfTheTableHasACreatorThatMakesIt) {
    RegisterAllCreators();
    EXPECT_EQ(ClassesWithoutCreator(), std::set<std::string>{});
    // Declared outside the loop, so the engine outlives each component created with it.
    CSynth engine;
    for (int id = 0; id < kPrimitiveIdLimit; ++id) {
        const char* className = GetCreationClassName(id);
        if (!GetFactoryEntry(id)) {
            EXPECT_EQ(className, nullptr) << id;
            continue;
        }
        ASSERT_NE(className, nullptr) << id;
        std::unique_ptr<CInst> component(CreateInstById(id, &engine, nullptr, 1, 2));
        ASSERT_NE(component, nullptr) << id;
        EXPECT_EQ(component->GetRuntimeClassName(), className) << id;
    }
}

// The check above sees one creator taken away.
TEST(Factory, AnUnregisteredCreatorIsFound) {
    RegisterAllCreators();
    const InstCreator creator = GetFactoryEntry(526);
    ASSERT_NE(creator, nullptr);
    UnregisterCreatorForTests("CInstQVFP");
    EXPECT_EQ(ClassesWithoutCreator(), std::set<std::string>{"CInstQVFP"});
    EXPECT_EQ(CreateInstById(526, nullptr, nullptr, 0, 0), nullptr);
    // The registry is shared by the process, so the creator has to be put back for the tests that
    // follow.
    RegisterCreator("CInstQVFP", creator);
    EXPECT_TRUE(ClassesWithoutCreator().empty());
}

}  // namespace
