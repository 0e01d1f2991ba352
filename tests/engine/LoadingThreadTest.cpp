// Loading on a thread other than the GUI thread, as hosts do (effOpen and
// setChunk come on their threads): a ticker made meanwhile subscribes through
// the GUI thread, and one destroyed there leaves without a tick reaching it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/win/RunLoop.h"

namespace {

struct TickerType {
    int id;
    int rate;
};

// Every component type that ticks: the three tickers and the DAQ placeholders.
constexpr TickerType kTickerTypes[] = {{460, 10}, {459, 25}, {181, 40}, {1025, 10}, {1031, 10}, {1073, 10}};

std::vector<uint8_t> SchematicWith(const std::vector<TickerType>& types) {
    RegisterAllCreators();
    CInstCustom module(0, nullptr, nullptr, 10, 10);
    short x = 20;
    for (const TickerType& type : types) module.GetContents().AddInst(CreateInstById(type.id, nullptr, &module, x += 40, 20));
    return SaveSchematicBytes(module);
}

size_t SubscriberCount(int rate) {
    switch (rate) {
        case 10:
            return CentralTicker<10>::Instance().SubscriberCount();
        case 25:
            return CentralTicker<25>::Instance().SubscriberCount();
        default:
            return CentralTicker<40>::Instance().SubscriberCount();
    }
}

std::vector<size_t> Counts() { return {SubscriberCount(10), SubscriberCount(25), SubscriberCount(40)}; }

std::vector<size_t> CountsOf(const std::vector<TickerType>& types) {
    std::vector<size_t> counts(3, 0);
    for (const TickerType& type : types) ++counts[type.rate == 10 ? 0 : type.rate == 25 ? 1
                                                                                        : 2];
    return counts;
}

template <typename Function>
void OnWorker(Function&& function) {
    std::thread(std::forward<Function>(function)).join();
}

// Off the GUI thread, ticking components are destroyed under their engine's
// GUI lock (as an engine's teardown does): no tick runs into one half gone.
void DestroyOffTheGuiThread(CSynth& engine, std::unique_ptr<CInstCustom>& module) {
    CSingleLock guiLock(&engine.m_guiLock, TRUE);
    module.reset();
}

class LoadingThread : public ::testing::Test {
protected:
    void TearDown() override { StopGuiRunLoop(); }
};

TEST_F(LoadingThread, TickersLoadedOffTheGuiThreadSubscribeThereAndLeaveCleanly) {
    // The DAQ placeholders (ids from 1025) are the 64-bit build's; the 32-bit
    // build has the real board classes, which tick only with a board.
    std::vector<TickerType> types;
    for (const TickerType& type : kTickerTypes)
        if (kBuildArchitecture == 2 || type.id < 1025) types.push_back(type);
    std::vector<std::pair<const char*, std::vector<TickerType>>> cases;
    for (const TickerType& type : types) cases.push_back({"one ticker type", {type}});
    cases.push_back({"every ticker type together", types});
    for (const auto& [name, types] : cases) {
        SCOPED_TRACE(std::string(name) + ", first id " + std::to_string(types.front().id));
        const std::vector<uint8_t> bytes = SchematicWith(types);
        CSynth engine;
        const std::vector<size_t> before = Counts();
        std::unique_ptr<CInstCustom> loaded;
        OnWorker([&] { loaded = LoadRootModuleFromBytes(bytes, &engine); });
        ASSERT_NE(loaded, nullptr);
        // The posted subscriptions run on the GUI thread, then the tickers tick there.
        GuiRunLoop().Invoke([] {});
        std::vector<size_t> expected = before;
        const std::vector<size_t> added = CountsOf(types);
        for (size_t i = 0; i < expected.size(); ++i) expected[i] += added[i];
        EXPECT_EQ(Counts(), expected);
        const uint32_t firstId = engine.m_triggerId;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (engine.m_triggerId - firstId < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(engine.m_triggerId - firstId, 3u);
        OnWorker([&] { DestroyOffTheGuiThread(engine, loaded); });
        EXPECT_EQ(Counts(), before);
    }
}

// Destroyed before the GUI thread took its subscription: the subscription is
// dropped, and nothing ticks the destroyed component.
TEST_F(LoadingThread, ATickerDestroyedBeforeItsPostedSubscriptionRanIsNeverSubscribed) {
    const std::vector<TickerType> types(std::begin(kTickerTypes), std::end(kTickerTypes));
    const std::vector<uint8_t> bytes = SchematicWith(types);
    CSynth engine;
    const std::vector<size_t> before = Counts();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> busy;
    GuiRunLoop().Post([&busy, released] {
        busy.set_value();
        released.wait();
    });
    busy.get_future().wait();
    OnWorker([&] {
        std::unique_ptr<CInstCustom> loaded = LoadRootModuleFromBytes(bytes, &engine);
        DestroyOffTheGuiThread(engine, loaded);
    });
    release.set_value();
    GuiRunLoop().Invoke([] {});
    EXPECT_EQ(Counts(), before);
    const uint32_t firstId = engine.m_triggerId;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(engine.m_triggerId, firstId);
}

}  // namespace
