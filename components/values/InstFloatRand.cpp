/*
 * Keeps one drawn number that pulls only read, so repeated pulls agree until the next draw. A
 * trigger on the draw input replaces it and passes a trigger on; one on the seed input only
 * reseeds. The number is stored with the component and comes back on load.
 */
#include "components/values/InstFloatRand.h"

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/crt/Random.h"
#include "platform/crt/Time.h"
#include "platform/mfc/Archive.h"

namespace {

constexpr int kDrawPin = 0;
constexpr int kSeedPin = 1;

}  // namespace

CInstFloatRand::CInstFloatRand(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y), m_value(CrtRand()) {}

void CInstFloatRand::LoadBinData(CArchive& ar, short) {
    ArchiveReadInt32(ar, m_value);
}

void CInstFloatRand::SaveBinData(CArchive& ar) {
    ArchiveWriteInt32(ar, m_value);
}

int32_t CInstFloatRand::R2L_GetInt(uint32_t, int) {
    return m_value;
}

void CInstFloatRand::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == kSeedPin) SeedGenerator(id);
    if (pin == kDrawPin) DrawNumber(id);
}

// Seed 0 takes the clock, truncated to 32 bits.
void CInstFloatRand::SeedGenerator(uint32_t id) {
    const int32_t seed = m_inputs[kSeedPin]->GetInt(id);
    CrtSrand(seed != 0 ? static_cast<uint32_t>(seed) : static_cast<uint32_t>(CrtTime()));
}

void CInstFloatRand::DrawNumber(uint32_t id) {
    if (!IsNewTriggerId(id, m_lastTriggerId)) return;
    const uint32_t passOn = NextTriggerId(id);
    m_lastTriggerId = static_cast<int32_t>(passOn);
    // Stored before the trigger goes out, because receivers pulling during it read m_value.
    m_value = CrtRand();
    m_outputs[0]->SendTrigger(passOn);
}
