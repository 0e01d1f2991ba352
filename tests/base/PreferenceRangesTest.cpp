// Stored settings that the run time uses as numbers with a range: a value
// outside it, written by hand or by another program, falls back to the
// default instead of wrapping or going out as it is.
#include "base/Preferences.h"
#include "base/RegistryKey.h"
#include "base/RunMode.h"
#include "support/ProcessState.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kRangesKey = "Software\\Kelvrin\\Tessark";

class PreferenceRanges : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessState(); }
    void TearDown() override { ResetProcessState(); }

    TemporaryHome m_home;
};

TEST_F(PreferenceRanges, TheKeyboardMidiChannelIsOneToSixteen) {
    struct Case {
        int stored;
        int loaded;
    };
    const Case cases[] = {{1, 1}, {16, 16}, {7, 7}, {0, 1}, {17, 1}, {255, 1}, {257, 1}, {-1, 1}, {-255, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        RegistryKey key;
        ASSERT_TRUE(key.Open(kRangesKey, true, false));
        key.WriteInt("PC Kekbd MIDI Channel", c.stored);
        Preferences loaded;
        loaded.Load();
        EXPECT_EQ(loaded.m_keyboardMidiChannel, c.loaded);
    }
}

}  // namespace
