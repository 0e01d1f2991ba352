// The stored data of a Ruby component, read whole and checked before the
// component changes, so a damaged record leaves the component as it was.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/mfc/Archive.h"
#include "platform/mfc/String.h"

struct RubyPinRecord {
    int16_t type = 0;
    CString name;
};

struct RubyComponentRecord {
    CString code;
    float width = 18.0f;
    float height = 18.0f;
    bool hasPanel = false;
    float panelHeight = 6.0f;
    float panelAltHeight = 0.5f;
    bool hasHalted = false;
    bool halted = false;
    bool hasPins = false;
    std::vector<RubyPinRecord> inputs;
    std::vector<RubyPinRecord> outputs;
    bool hasBlob = false;
    std::string blob;
    bool hasLineFlags = false;
    std::map<int32_t, int32_t> lineFlags;  // line index -> flag
};

// The pin types a Ruby pin may take, in the order the editor offers them.
const std::vector<int32_t>& GetRubyPinTypes();
bool IsRubyPinType(int type);

// Reads a record of the given version. A count below 0 or beyond the bytes
// left, a pin type outside the list, a size that is not finite or above 1e9,
// or a short blob throws CArchiveException (badIndex or endOfFile).
RubyComponentRecord ReadRubyComponentRecord(CArchive& ar, short version);

// Writes fields 1 to 11, and the line flags as pairs when `withLineFlags`.
void WriteRubyComponentRecord(CArchive& ar, const RubyComponentRecord& record, bool withLineFlags);
