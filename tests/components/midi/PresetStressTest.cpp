// A host thread sets and reads the parameters of a float array preset while
// the GUI thread changes its size and its number of programs: for the thread
// sanitizer.
#include "PresetRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(PresetStress, HostCallsWhileTheArrayIsResized) {
    PresetRig rig;
    auto* array = rig.AddArray(8, 0.0f, 0.25f);
    rig.bench.Feed(array, 4, ConnectorType::String)->stringValue = "Gain";
    array->SetFirstParamIndex(0);
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int round = 0; !done.load(); ++round) {
            const int32_t index = round % 12;
            array->SetParameter(index, static_cast<float>(round % 100) / 100.0f);
            volatile float value = array->GetParameter(index);
            (void)value;
            const CString name = array->GetParamName(index);
            EXPECT_EQ(name.Left(4), "Gain");
        }
    });
    for (int round = 0; round < 400; ++round) {
        rig.Resize(array, round % 11);
        array->L2R_SetNProgs(1 + round % 5, 0, round % 7 == 0);
    }
    done.store(true);
    host.join();
    EXPECT_EQ(array->GetValues().size(), static_cast<size_t>(array->GetValueCount()));
}

}  // namespace
