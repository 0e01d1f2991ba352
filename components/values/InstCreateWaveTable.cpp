#include "components/values/InstCreateWaveTable.h"

#include <algorithm>
#include <span>
#include <vector>

#include "components/values/WaveTables.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

namespace {

enum CreateWaveTablePin : int {
    kWavePin = 0,
    kKeepConstantPin = 1,
    kLimitsPin = 2,
    kBuildPin = 3,
};

enum CreateWaveTableOutput : int {
    kTableOutput = 0,
    kBuiltOutput = 1,
};

}  // namespace

CInstCreateWaveTable::CInstCreateWaveTable(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstCreateWaveTable::OnInit() {
    Build(NewTriggerId());
}

MemBlock* CInstCreateWaveTable::R2L_GetMem(uint32_t, int) {
    return m_mem.block.get();
}

void CInstCreateWaveTable::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == kBuildPin)
        Build(id);
}

// A table of the shape held before is rewritten in place, one level at a
// time under the stream lock, and keeps its block; any other shape gets a new
// block and buffer, announced before the old ones go. Fewer than two samples,
// or a table above the byte size limit or beyond the memory to be had, leave
// no table; both outputs fire all the same.
void CInstCreateWaveTable::Build(uint32_t id) {
    const std::vector<float>* wave = m_inputs[kWavePin]->GetFloatArray(id);
    const std::vector<int32_t>* limitList = m_inputs[kLimitsPin]->GetIntArray(id);
    const int32_t length = WaveTableCycleLength(wave ? static_cast<int64_t>(wave->size()) : 0);
    const bool hasLimits = limitList && !limitList->empty();
    const int64_t levels = hasLimits ? static_cast<int64_t>(limitList->size()) : length / 2;
    const int64_t bytes = levels * length * static_cast<int64_t>(sizeof(float));
    RetiredMemory retired(*this);
    if (length > 0 && bytes <= kMaxMemBlockBytes) {
        const bool keepConstant = m_inputs[kKeepConstantPin]->GetBoolean(id);
        const std::vector<int32_t> limits =
            WaveTableLimits(hasLimits ? std::span<const int32_t>(*limitList) : std::span<const int32_t>(), length);
        if (m_mem.block && m_mem.block->m_size == bytes) {
            WaveTableSpectrum spectrum(*wave, length);
            for (size_t j = 0; j < limits.size(); ++j) {
                const std::span<const float> level = spectrum.Level(limits[j], keepConstant);
                OwnerStreamLock lock(*this);
                std::copy(level.begin(), level.end(), m_mem.buffer.GetFloats() + j * level.size());
            }
        } else {
            OwnedMem next = MakeMem(bytes, 1);
            if (next.block)
                BuildWaveTable(*wave, limits, keepConstant,
                               std::span<float>(next.buffer.GetFloats(), static_cast<size_t>(bytes) / sizeof(float)));
            ReplaceMem(m_mem, std::move(next), retired);
        }
    } else {
        ReplaceMem(m_mem, {}, retired);
    }
    m_outputs[kTableOutput]->SendTrigger(id);
    m_outputs[kBuiltOutput]->SendTrigger(id);
}
