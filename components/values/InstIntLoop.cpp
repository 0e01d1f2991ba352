#include "components/values/InstIntLoop.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

namespace {

enum IntLoopPin : int {
    kIntLoopCountPin = 0,
    kStartPin = 1,
    kRunPin = 2,
    kNoLimitPin = 3,
};

enum IntLoopOutput : int {
    kIndexOutput = 0,
    kEachOutput = 1,
    kDoneOutput = 2,
};

constexpr int64_t kIterationLimit = 1000;

// Iterations of a run: the count (none when below 1), at most the limit, and
// never so many that an index would pass the int32 range.
int64_t IterationCount(int32_t count, int32_t start, bool unlimited) {
    int64_t iterations = std::max<int64_t>(count, 0);
    if (!unlimited)
        iterations = std::min(iterations, kIterationLimit);
    const int64_t indexesLeft = int64_t{std::numeric_limits<int32_t>::max()} - start + 1;
    return std::min(iterations, indexesLeft);
}

}  // namespace

int32_t CInstIntLoop::R2L_GetInt(uint32_t, int) {
    return m_index;
}

// A trigger that arrives while a run goes on (fed back from the outputs) is
// dropped. The run input is a Trigger pin, whose links never carry a stream
// pass id, so no link is marked.
void CInstIntLoop::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kRunPin || m_busy)
        return;
    m_busy = true;
    Run(id);
    m_busy = false;
}

void CInstIntLoop::Run(uint32_t id) {
    m_unlimited = m_inputs[kNoLimitPin]->GetBoolean(id);
    const int32_t count = m_inputs[kIntLoopCountPin]->GetInt(NewTriggerId());
    const int32_t start = m_inputs[kStartPin]->GetInt(NewTriggerId());
    const int64_t iterations = IterationCount(count, start, m_unlimited);
    for (int64_t k = 0; k < iterations; ++k) {
        m_index = static_cast<int32_t>(start + k);
        m_outputs[kIndexOutput]->SendTrigger(NewTriggerId());
        m_outputs[kEachOutput]->SendTrigger(NewTriggerId());
    }
    m_outputs[kDoneOutput]->SendTrigger(NewTriggerId());
}
