// Components that own threads of their own (device readers, socket and
// connect threads, workers), made and deleted on two threads at once, each
// with an engine of its own, as two plug-in instances loading in one host.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "support/ProcessState.h"

namespace {

constexpr int kRounds = 20;

// Owners let go of a component through Dispose, as a module does.
struct Release {
    void operator()(CInst* component) const { ReleaseInst(component); }
};

// The serial port, phone and modem boards, HTTP download, media input, DMX,
// HID, the board, telemetry, and the network server and client.
constexpr int kThreadOwners[] = {586, 604, 653, 661, 1005, 1064, 1065, 1074, 1090, 1115, 1116};

void MakeAndDeleteEach(CSynth& engine) {
    for (int round = 0; round < kRounds; ++round) {
        for (const int id : kThreadOwners) {
            std::unique_ptr<CInst, Release> component(CreateInstById(id, &engine, engine.GetTopModule(), 0, 0));
            EXPECT_NE(component, nullptr) << id;
        }
    }
}

TEST(ThreadOwnerComponents, MadeAndDeletedOnTwoThreadsAtOnce) {
    ResetProcessState();
    RegisterAllCreators();
    auto first = std::make_unique<CSynth>();
    auto second = std::make_unique<CSynth>();
    std::thread other([&] { MakeAndDeleteEach(*second); });
    MakeAndDeleteEach(*first);
    other.join();
}

}  // namespace
