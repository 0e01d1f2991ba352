// What the bus group and the bus end share: the members' names list from a
// names text, the name of a pin that belongs to no name, the pin offset of a
// body width, where the outputs sit, and the stored width.
#pragma once

#include <vector>

#include "platform/mfc/String.h"

class CArchive;
class CInst;

inline constexpr const char* kNotApplicablePinName = "*not applicable";

// The names of a names text: split at "," with each part trimmed, CR LF also
// separating, empty parts kept; an empty text gives no names.
std::vector<CString> SplitBusNames(const CString& text);

// A body width (never below the symbol's, so at least 6) as a pin's x offset,
// truncated; a width too wide for a pin position stops at the largest one.
short PinOffsetOfWidth(float width);

// A stored width, kept unless it is below `minimum` (or not a number).
float AtLeastWidth(float stored, float minimum);

// Numbers the bus's outputs in order and puts them at the body's right edge.
void PlaceBusOutputs(CInst& bus, float width);

// The width of the bus's symbol, 8 when it has none.
float BusSymbolWidth(const CInst& bus);

// Reads the body width that records from version 91 store after the member
// count, kept no narrower than the symbol's body; an older record stores none
// and leaves `width` as it is.
void LoadBusWidth(CArchive& ar, short version, const CInst& bus, float& width);
