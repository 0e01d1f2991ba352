/*
 * Lets a sound process follow the envelopes of its voices. R2L_InitSound first lets the upstream
 * components record themselves, then adds this envelope and its variables to the poly record. When
 * a voice starts, InitChannelData finds the lane's cells in the process memory and hands their
 * addresses to the process.
 */
#include "stream/InstStreamEnvelope.h"

#include "asm/image/Var.h"
#include "core/ConnectorIn.h"
#include "stream/PolyInitRecord.h"
#include "stream/SoundProcess.h"

namespace {

// The lane's cell of a variable, or null when the variable is missing or lies
// outside the process's memory.
float* LaneCell(const CAsmMem& image, const char* name, CSoundProcess* process, int lane) {
    const CVar* var = image.FindVar(name);
    // All four lanes must fit, hence the 16 bytes: offset 48 needs a data size of at least 64.
    if (var == nullptr || var->GetDataOffset() < 0 ||
        static_cast<std::size_t>(var->GetDataOffset()) + 16 > process->GetDataSize())
        return nullptr;
    return process->FloatLanes(var->GetDataOffset()) + lane;
}

}  // namespace

const char* const CInstStreamEnvelope::kTemplateKey = "CInstStreamEnvelope";
// A stage from 0.5 to 2.5 gains 2, so 1.0 becomes 3.0. Where the in0 mask is set, 5 minus the
// stage is added, which ends at 5.0. out0 carries the stage from before this step.
const char* const CInstStreamEnvelope::kTemplateText =
    "float stage=1.0;float stageOn=0.5;float stageExecute=2.5;float two=2.0;float five=5.0;float fastRelease=0.0;"
    "movaps xmm1,fastRelease;movaps out1,xmm1;movaps xmm1,stage;movaps out0,xmm1;movaps xmm2,xmm1;movaps xmm3,xmm1;"
    "cmpps xmm2,stageOn,5;cmpps xmm3,stageExecute,2;andps xmm3,xmm2;andps xmm3,two;addps xmm1,xmm3;movaps xmm2,five;"
    "subps xmm2,xmm1;andps xmm2,in0;addps xmm1,xmm2;movaps stage,xmm1;";

CInstStreamEnvelope::CInstStreamEnvelope(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    if (!TryCodeTemplate(kTemplateKey))
        SetCodeTemplate(kTemplateKey, kTemplateText);
}

void CInstStreamEnvelope::InitChannelData(uint32_t id, CSoundProcess* process, int lane, int) {
    if (!m_image || process == nullptr || lane < 0 || lane >= CSoundProcess::kChannels)
        return;
    const bool firstSet = GetInputCount() > 1 && m_inputs[1]->GetBoolean(id);
    float* stage = LaneCell(*m_image, "stage", process, lane);
    // Without a stage cell nothing is registered, while a missing fast-release cell is passed on
    // as null.
    if (stage == nullptr)
        return;
    process->AddReleaseAddress(stage, static_cast<short>(lane), firstSet, LaneCell(*m_image, "fastRelease", process, lane));
}

void CInstStreamEnvelope::R2L_InitSound(uint32_t id, PolyInitRecord* target, int) {
    if (!IsNewTriggerId(id, m_initSoundPassId))
        return;
    if (GetInputCount() > 0)
        m_inputs[0]->R2L_InitSound(id, target);
    if (target == nullptr || !target->AddEnvelope(this) || !m_image)
        return;
    for (const auto& var : m_image->GetVars()) {
        if (!IsInputPinName(var->GetName()))
            target->variables.push_back(var.get());
    }
}
