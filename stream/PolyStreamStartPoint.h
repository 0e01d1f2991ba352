#pragma once

#include <cstdint>

// A component that starts poly voices, each voice with a data memory of its
// own. The engine lists the start points it knows (CSynth::m_polyStartPoints).
class IPolyStreamStartPoint {
public:
    virtual ~IPolyStreamStartPoint() = default;

    // Writes value into the four lanes at offset of every voice's memory.
    virtual void SetStreamValue(std::int32_t offset, float value) = 0;
};
