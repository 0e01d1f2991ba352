// Records that pins keep for the stream passes, made on first need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/mfc/String.h"

class CSoundProcess;
class IPolyStreamStartPoint;
class IStreamCodeWriter;

// The bus of an input with two or more links: a scratch slot for the bus as a
// whole and one 32-byte mix slot per member name.
class BusMapRecord {
public:
    int32_t baseOffset = 0;
    std::map<std::string, int32_t> members;
    CString lastName;
    int32_t lastPassId = -1;
};

// The four-lane slot of a value output (String, Float, Int, Boolean, Value)
// that feeds a stream: the current value as a float.
struct StreamValueRecord {
    int32_t passId = -1;
    int32_t floatOffset = 0;
    float value = 0.0f;
    int32_t polyOffset = 0;
    CSoundProcess* process = nullptr;
    IPolyStreamStartPoint* startPoint = nullptr;
};

// The glue of one bus member mixed from several sources: each source's slot
// loaded or added through the scratch slot, then stored into the member's
// slot. A member without a slot gets no code at all: offset 0 is the sound
// process's shared zero slot, which every unlinked stream input reads.
// False when the member has no slot.
bool AppendBusMemberMix(IStreamCodeWriter& code, const std::map<std::string, int32_t>& members, const CString& member,
                        int type, int32_t scratch, int stage, std::size_t sourceCount,
                        const std::function<int32_t(std::size_t)>& sourceOffset);
