#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

class CConnectorOut;
class CInstStreamEnvelope;
class CVar;
class IPolyStreamStartPoint;

// What the init-sound pass collects for the poly voices of one end point: the
// envelopes that register release cells per lane, the code variables, the
// value outputs whose slots each voice holds, and the slots of the start
// point's per-voice values (-1 where the start point has none).
class PolyInitRecord {
public:
    // Empties the lists and forgets the per-voice slots.
    void Clear() {
        envelopes.clear();
        variables.clear();
        valueOutputs.clear();
        frequencyOffset = noteOffset = velocityOffset = -1;
        voiceValueOffset = voiceValue2Offset = laneNumberOffset = -1;
    }
    // Taken only while collecting, and only once.
    bool AddEnvelope(CInstStreamEnvelope* envelope) {
        if (collecting == 0 || std::find(envelopes.begin(), envelopes.end(), envelope) != envelopes.end())
            return false;
        envelopes.push_back(envelope);
        return true;
    }

    std::vector<CInstStreamEnvelope*> envelopes;
    std::vector<CVar*> variables;
    std::vector<CConnectorOut*> valueOutputs;
    std::uint8_t collecting = 0;
    IPolyStreamStartPoint* startPoint = nullptr;
    std::uint8_t reset = 0;
    std::int32_t passId = -1;
    std::int32_t frequencyOffset = -1;
    std::int32_t noteOffset = -1;
    std::int32_t velocityOffset = -1;
    std::int32_t voiceValueOffset = -1;
    std::int32_t voiceValue2Offset = -1;
    std::int32_t laneNumberOffset = -1;
};
