/*
 * Checks pin and item counts against what a schematic file can hold, and throws a load or save
 * error with a readable message when they do not fit.
 */
#include "components/generic/PinLimits.h"

#include "base/StringHelpers.h"
#include "core/Inst.h"
#include "core/InstCustom.h"

int CheckStoredPinCount(std::int64_t count, int existing) {
    // The last index is existing + count - 1: with 2 existing pins a count of 254 ends at 255 and
    // passes, 255 is refused.
    if (count < 0 || count + existing - 1 > kLargestPinIndex)
        throw SchematicLoadError(
            FormatText("Schematic Load: a pin count (%lld) beyond what links can name", static_cast<long long>(count))
                .GetString());
    return static_cast<int>(count);
}

void CheckStoredByteCount(CInst& component, int count, const char* what) {
    if (count <= 0xFF)
        return;
    throw SchematicSaveError(FormatText("Schematic Save: \"%s\" (%d) has %d %s; at most 255 can be stored",
                                        component.GetLabel().GetString(), static_cast<int>(component.GetPrimitiveId()),
                                        count, what)
                                 .GetString());
}
