// Cost of pushes onto a stack of integers, with its contents (top first)
// pulled after every push, as a display that follows the stack would, or
// only once at the end.
#include <benchmark/benchmark.h>

#include <memory>

#include "catalogue/CreationTable.h"
#include "core/Inst.h"

namespace {

constexpr int kIntStackId = 588;
constexpr int kPushPin = 1;
constexpr int kContentsOutput = 2;

void PushOntoStack(benchmark::State& state) {
    RegisterAllCreators();
    const auto pushes = static_cast<int>(state.range(0));
    const bool pullEveryPush = state.range(1) != 0;
    for (auto _ : state) {
        std::unique_ptr<CInst> stack(CreateInstById(kIntStackId, nullptr, nullptr, 0, 0));
        for (int i = 0; i < pushes; ++i) {
            stack->L2R_TriggerId(stack->NewTriggerId(), kPushPin);
            if (pullEveryPush)
                benchmark::DoNotOptimize(stack->R2L_GetIntArray(0, kContentsOutput));
        }
        benchmark::DoNotOptimize(stack->R2L_GetIntArray(0, kContentsOutput));
    }
    state.SetItemsProcessed(state.iterations() * pushes);
}
BENCHMARK(PushOntoStack)->ArgNames({"pushes", "pull_every_push"})->Args({100000, 0})->Args({2000, 1});

}  // namespace
