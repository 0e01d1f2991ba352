// Records whose layout is fixed from outside have the same offsets in both
// builds: each build compares its list with the one stored beside the tests.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/arch/BuildArchitecture.h"
#include "tests/platform/arch/LayoutList.h"

namespace {

TEST(FixedLayouts, EqualTheStoredList) {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream file(std::string(source) + "/tests/data/fixed_layouts.txt");
    ASSERT_TRUE(file) << "tests/data/fixed_layouts.txt";
    std::ostringstream stored;
    stored << file.rdbuf();
    EXPECT_EQ(FixedLayoutList(), stored.str()) << "build architecture " << kBuildArchitecture;
}

}  // namespace
