#pragma once

#include <cstdint>
#include <vector>

class CConnectorOut;
class CVar;
class IPolyStreamStartPoint;

// What the init-sound pass collects for the poly voices of one start point:
// the code variables, the value outputs whose slots each voice holds, the
// pass id that filled it and the start point.
class PolyInitRecord {
public:
    std::vector<CVar*> variables;
    std::vector<CConnectorOut*> valueOutputs;
    std::int32_t passId = -1;
    IPolyStreamStartPoint* startPoint = nullptr;
};
