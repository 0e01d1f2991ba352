// The process-wide host information against components of another engine
// that come and go on the GUI thread (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "components/system/InstHostInfo.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "support/ProcessState.h"

namespace {

// A plug-in instance being constructed tells the host's values while the GUI
// thread builds and destroys host-information components of an engine that
// is already running, pulling their outputs meanwhile.
TEST(HostInfoStress, HostValuesArriveWhileComponentsComeAndGo) {
    constexpr int kRounds = 300;
    constexpr int kComponents = 6;
    RegisterAllCreators();
    RunLoop& loop = GuiRunLoop();
    std::unique_ptr<CSynth> engine;
    loop.Invoke([&] { engine = std::make_unique<CSynth>(); });
    std::atomic<bool> stop{false};
    std::atomic<int> stores{0};
    std::thread host([&] {
        for (int32_t version = 1; !stop.load(); ++version) {
            SetHostInformation("Product", "Vendor", version);
            ++stores;
        }
    });
    int pulled = 0;
    int rounds = 0;
    // Until both sides have had their share, whichever starts first.
    for (; rounds < kRounds || stores.load() < kRounds; ++rounds) {
        loop.Invoke([&] {
            CInstCustom* root = engine->GetRootModule();
            std::vector<std::unique_ptr<CInst>> components;
            for (int i = 0; i < kComponents; ++i)
                components.emplace_back(CreateInstById(1117, engine.get(), root, 0, 0));
            for (auto& component : components) {
                ASSERT_NE(component, nullptr);
                if (component->R2L_GetInt(engine->m_triggerId.fetch_add(1) + 1, 2) >= 0)
                    ++pulled;
            }
        });
    }
    stop = true;
    host.join();
    loop.Invoke([&] { engine.reset(); });
    EXPECT_GT(stores.load(), 0);
    EXPECT_EQ(pulled, rounds * kComponents);
    EXPECT_TRUE(GetHostInformation().known);
    ResetProcessState();
}

}  // namespace
