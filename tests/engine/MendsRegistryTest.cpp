// The engine's block listener lists while components come and go: the
// audio thread walks them outside the stream lock, under the walk lock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "tests/engine/BlockRig.h"

namespace {

using blockrig::BlockListener;
using blockrig::LiveRegistry;
using blockrig::SwappableOutput;

// The replaced-output case compares its frame count with this same value, so the blocks rendered
// and the count expected stay in step.
constexpr int kFrames = 32;

// Rig shared by the whole table: one engine serves all the cases in turn. The manual mode is
// declared ahead of the engine, so it is set up before the engine exists and outlasts it.
class Registries : public ::testing::Test {
public:
    void Render() { m_engine.Process(nullptr, nullptr, 0, kFrames, true); }

    ManualMode m_manual;
    CSynth m_engine;
    LiveRegistry m_registry;
};

// Each case returns a failure text, empty when it held.
struct Case {
    const char* name;
    // Cases with several returns spell out std::string as the lambda's result, because no type can
    // be deduced from a text literal and {} together.
    std::function<std::string(Registries&, CSynth&, LiveRegistry&)> run;
};

// A removal on another thread waits for the call in flight; once it returns
// the listener is never called again.
std::string RemovalWaitsForTheCallInFlight(CSynth& engine, LiveRegistry& registry, bool endPoint) {
    SwappableOutput output(&engine);
    auto listener = std::make_unique<BlockListener>(&engine, registry);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    // Holds only the first call: a second set_value on the same promise would throw. A plain bool
    // is enough, as only the audio thread's block runs the hook.
    bool first = true;
    auto hold = [&] {
        if (!first) return;
        first = false;
        entered.set_value();
        released.wait();
    };
    (endPoint ? listener->onBlockDone : listener->onBlockStart) = hold;
    std::thread audio([&] { engine.Process(nullptr, nullptr, 0, kFrames, true); });
    // From here the listener's call is known to be in flight, so the removal below is sure to
    // start during it.
    entered.get_future().wait();
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        // The listener sits in two lists through two bases, each with its own Unsubscribe, so the
        // call has to name the base.
        if (endPoint)
            listener->IStreamEndPoint::Unsubscribe();
        else
            listener->IBufferedInput::Unsubscribe();
        removed = true;
    });
    // Time for a removal that does not wait to finish and set the flag. A remover that starts late
    // leaves the flag false, so a slow machine causes no false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Sampled before the release, since afterwards the removal is free to return. The verdict
    // waits until both threads are joined: returning with a joinable thread would end the process.
    const bool removedDuringCall = removed.load();
    release.set_value();
    remover.join();
    audio.join();
    listener.reset();
    // One more block after the deletion: an entry left behind in a list would show up as a call to
    // the dead.
    engine.Process(nullptr, nullptr, 0, kFrames, true);
    if (removedDuringCall) return "the removal returned while the listener's call ran";
    if (registry.CallsToTheDead() != 0) return "a deleted listener was called";
    return {};
}

const Case kCases[] = {
    {"an input removed on another thread waits for its OnBlockStart",
     [](Registries&, CSynth& engine, LiveRegistry& registry) {
         return RemovalWaitsForTheCallInFlight(engine, registry, false);
     }},
    {"an end point removed on another thread waits for its OnBlockDone",
     [](Registries&, CSynth& engine, LiveRegistry& registry) {
         return RemovalWaitsForTheCallInFlight(engine, registry, true);
     }},
    {"a listener that deletes its neighbour in its call: the neighbour is skipped, the rest called once",
     [](Registries& rig, CSynth& engine, LiveRegistry& registry) -> std::string {
         SwappableOutput output(&engine);
         auto first = std::make_unique<BlockListener>(&engine, registry);
         auto second = std::make_unique<BlockListener>(&engine, registry);
         auto third = std::make_unique<BlockListener>(&engine, registry);
         first->onBlockStart = [&] { second.reset(); };
         rig.Render();
         if (registry.CallsToTheDead() != 0) return "a deleted listener was called";
         if (third->starts != 1 || third->dones != 1) return "the third listener was not called exactly once";
         first->onBlockStart = nullptr;
         rig.Render();
         // The counts add up over both blocks: one call in each gives 2, and an entry lost after
         // the first walk would leave 1.
         if (first->starts != 2 || third->starts != 2) return "the lists lost an entry after the walk";
         return {};
     }},
    {"a listener that leaves in its own call is not called again, and the others once each",
     [](Registries& rig, CSynth& engine, LiveRegistry& registry) -> std::string {
         SwappableOutput output(&engine);
         auto leaving = std::make_unique<BlockListener>(&engine, registry);
         auto second = std::make_unique<BlockListener>(&engine, registry);
         auto third = std::make_unique<BlockListener>(&engine, registry);
         leaving->onBlockStart = [&] { leaving.reset(); };
         rig.Render();
         rig.Render();
         if (registry.CallsToTheDead() != 0) return "a deleted listener was called";
         // Two blocks ran, so 2 is exact: a skipped call gives 1, a repeated one 3.
         if (second->starts != 2 || third->starts != 2) return "a listener after the leaving one was skipped or called twice";
         if (second->dones != 2 || third->dones != 2) return "an end point was skipped or called twice";
         return {};
     }},
    {"listeners subscribed during a walk grow the list safely and hear the next block",
     [](Registries& rig, CSynth& engine, LiveRegistry& registry) -> std::string {
         SwappableOutput output(&engine);
         // Declared before the grower, whose hook refers to it, so it is destroyed after the
         // grower.
         std::vector<std::unique_ptr<BlockListener>> added;
         auto grower = std::make_unique<BlockListener>(&engine, registry);
         auto after = std::make_unique<BlockListener>(&engine, registry);
         // Far more than the reserve, so that the list moves under the walk.
         grower->onBlockStart = [&] {
             for (int i = 0; i < 200; ++i) added.push_back(std::make_unique<BlockListener>(&engine, registry));
         };
         rig.Render();
         // Otherwise the second block would subscribe another 200 listeners, which have no start
         // yet when the loop below expects 1 from each.
         grower->onBlockStart = nullptr;
         if (after->starts != 1) return "a listener after the growth was not called exactly once";
         for (const auto& listener : added) {
             if (listener->starts != 0) return "a listener added during the walk was called in it";
         }
         rig.Render();
         for (const auto& listener : added) {
             if (listener->starts != 1) return "a listener added during a walk missed the next block";
         }
         added.clear();
         return {};
     }},
    {"an output processing replaced while the lock was free is asked again",
     [](Registries& rig, CSynth& engine, LiveRegistry& registry) -> std::string {
         SwappableOutput output(&engine);
         auto rebuilder = std::make_unique<BlockListener>(&engine, registry);
         // The swap happens inside the block's own start call, so the frames counted afterwards
         // show whether that same block reached the replacement.
         rebuilder->onBlockStart = [&] { output.ReplaceProcessing(); };
         rig.Render();
         return output.Frames() == kFrames ? "" : "the block did not render through the new processing";
     }},
};

TEST_F(Registries, ComponentsComeAndGoWhileBlocksWalkTheLists) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so calls to the dead counted in one do not fail the next.
        LiveRegistry registry;
        EXPECT_EQ(c.run(*this, m_engine, registry), "");
        // The case's listeners are gone once it returns, so both lists must be empty again; the
        // next case relies on that, as it reuses the engine.
        EXPECT_TRUE(m_engine.m_bufferedInputs.empty());
        EXPECT_TRUE(m_engine.m_streamEndPoints.empty());
    }
}

}  // namespace
