// Bounds on the pins of components that grow their pin lists. Links store
// pin indexes in one byte, so no pin above index 255 can be linked in a file,
// and a stored count that would make one is not a schematic.
#pragma once

#include <cstdint>

class CInst;

constexpr int kLargestPinIndex = 255;

// A stored number of pins to append after the `existing` pins of a component,
// computed by the caller in 64 bits. Throws SchematicLoadError, before any pin
// is made, when it is negative or the last pin would be above index 255.
int CheckStoredPinCount(std::int64_t count, int existing);

// Throws SchematicSaveError naming the component by label and id when a
// count stored in one byte would not hold `count`; nothing is written then.
void CheckStoredByteCount(CInst& component, int count, const char* what);
