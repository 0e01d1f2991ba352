/*
 * Compares the boolean input with its value at the previous trigger and sends a trigger when it
 * changed in the watched direction. Both components share TakeEdge and differ only in the starting
 * value they pass.
 */
#include "components/values/InstBoolEdges.h"

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/mfc/Archive.h"

namespace {

// Older records hold no state, so the member keeps its value.
constexpr short kStateVersion = 40;

// Takes the input's new value; true when it moved from `from` to the other value.
bool TakeEdge(CInst& component, bool& state, uint32_t id, bool from) {
    const bool previous = state;
    // Stored on every trigger, edge or not, and before anything is sent, so a trigger that loops
    // back compares with the new value.
    state = component.m_inputs[0]->GetBoolean(id);
    return previous == from && state != from;
}

void LoadState(CArchive& ar, short version, bool& state) {
    if (version >= kStateVersion)
        ArchiveReadBool(ar, state);
}

}  // namespace

void CInstBoolToTrue::L2R_TriggerId(uint32_t id, int) {
    if (TakeEdge(*this, m_state, id, false))
        m_outputs[0]->SendTrigger(id);
}

void CInstBoolToTrue::LoadBinData(CArchive& ar, short version) {
    LoadState(ar, version, m_state);
}

void CInstBoolToTrue::SaveBinData(CArchive& ar) {
    ArchiveWriteBool(ar, m_state);
}

void CInstBoolToFalse::L2R_TriggerId(uint32_t id, int) {
    // The state starts as false, so the input must be seen true once before this can fire.
    if (TakeEdge(*this, m_state, id, true))
        m_outputs[0]->SendTrigger(id);
}

void CInstBoolToFalse::LoadBinData(CArchive& ar, short version) {
    LoadState(ar, version, m_state);
}

void CInstBoolToFalse::SaveBinData(CArchive& ar) {
    ArchiveWriteBool(ar, m_state);
}
