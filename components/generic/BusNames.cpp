/*
 * Turns names texts and body widths into what a bus needs: a name list, output positions and a
 * width restored from an archive. Widths stay floats until PinOffsetOfWidth narrows them for a
 * pin.
 */
#include "components/generic/BusNames.h"

#include <limits>

#include "base/StringHelpers.h"
#include "catalogue/PrimitiveSymbol.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "platform/mfc/Archive.h"

namespace {

constexpr short kFirstWidthVersion = 91;
constexpr float kDefaultSymbolWidth = 8.0f;

}  // namespace

std::vector<CString> SplitBusNames(const CString& text) {
    std::vector<CString> names;
    if (!text.IsEmpty())
        SplitString(text, names, ",", true, true);
    return names;
}

short PinOffsetOfWidth(float width) {
    constexpr float kLargest = std::numeric_limits<short>::max();
    // Written as a negated test so that a NaN also lands here and never reaches the cast. 40000
    // gives 32767, 12.7 gives 12 and -3 gives 0.
    if (!(width < kLargest))
        return std::numeric_limits<short>::max();
    return width > 0.0f ? static_cast<short>(width) : short{0};
}

float AtLeastWidth(float stored, float minimum) {
    return stored >= minimum ? stored : minimum;
}

void PlaceBusOutputs(CInst& bus, float width) {
    for (int i = 0; i < bus.GetOutputCount(); ++i) {
        bus.m_outputs[i]->SetIndex(i);
        bus.m_outputs[i]->m_x = PinOffsetOfWidth(width);
    }
}

float BusSymbolWidth(const CInst& bus) {
    CPrimitiveSymbol* symbol = bus.GetSymbol();
    return symbol ? symbol->GetBounds().Width : kDefaultSymbolWidth;
}

void LoadBusWidth(CArchive& ar, short version, const CInst& bus, float& width) {
    if (version < kFirstWidthVersion)
        return;
    float stored = 0.0f;
    ar >> stored;
    // The body may be 2 narrower than its symbol: without a symbol the minimum is 8 - 2 = 6, so a
    // stored 4 becomes 6.
    width = AtLeastWidth(stored, BusSymbolWidth(bus) - 2.0f);
}
