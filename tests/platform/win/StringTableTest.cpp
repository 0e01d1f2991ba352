/*
 * A resource id gives empty text until a text is set for it, and setting an empty string clears it
 * again.
 */
#include "platform/win/StringTable.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTable, UnregisteredIdsLoadEmptyAndRegisteredOnesTheirText) {
    EXPECT_EQ(LoadResourceString(61446), "");
    SetResourceString(61446, "Our own words");
    EXPECT_EQ(LoadResourceString(61446), "Our own words");
    EXPECT_EQ(LoadResourceString(61447), "");
    SetResourceString(61446, CString());
    EXPECT_EQ(LoadResourceString(61446), "");
}

}  // namespace
