#include <gtest/gtest.h>

#include <memory>

#include "catalogue/CreationTable.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "core/Inst.h"
#include "engine/Synth.h"

namespace {

// Fails on a class that differs from the table, never on one not built yet.
TEST(Factory, RegisteredCreatorsMakeTheClassTheTableNames) {
    RegisterAllCreators();
    CSynth engine;
    int created = 0;
    for (int id = 0; id < kPrimitiveIdLimit; ++id) {
        const char* className = GetCreationClassName(id);
        if (!GetFactoryEntry(id)) {
            if (className) {
                EXPECT_FALSE(IsCreatorRegistered(className)) << id;
            }
            continue;
        }
        ASSERT_NE(className, nullptr) << id;
        std::unique_ptr<CInst> component(CreateInstById(id, &engine, nullptr, 1, 2));
        ASSERT_NE(component, nullptr) << id;
        EXPECT_EQ(component->GetRuntimeClassName(), className) << id;
        ++created;
    }
    EXPECT_GE(created, 20);
}

}  // namespace
