#include "components/values/FloatCreators.h"

#include "catalogue/CreationTable.h"
#include "components/values/InstAreaConversions.h"
#include "components/values/InstFloatBridges.h"
#include "components/values/InstFloatMaths.h"
#include "components/values/InstFloatPitchToFreq.h"
#include "components/values/InstFloatRand.h"
#include "components/values/InstFloatSlide.h"

namespace {

template <typename T>
CInst* Create(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    return new T(id, synth, parent, x, y);
}

}  // namespace

void RegisterFloatCreators() {
    RegisterCreator("CInstFloatMaths", Create<CInstFloatMaths>);
    RegisterCreator("CInstFloatLog", Create<CInstFloatLog>);
    RegisterCreator("CInstFloatPow", Create<CInstFloatPow>);
    RegisterCreator("CInstFloatInv", Create<CInstFloatInv>);
    RegisterCreator("CInstFloatInvert", Create<CInstFloatInvert>);
    RegisterCreator("CInstFloatRand", Create<CInstFloatRand>);
    RegisterCreator("CInstFloatPitchToFreq", Create<CInstFloatPitchToFreq>);
    RegisterCreator("CInstFloatToTrigger", Create<CInstFloatToTrigger>);
    RegisterCreator("CInstFloatToPoly", Create<CInstFloatToPoly>);
    RegisterCreator("CInstFloatSlide", Create<CInstFloatSlide>);
    RegisterCreator("CInstAreaToFloat", Create<CInstAreaToFloat>);
    RegisterCreator("CInstAreaUnion", Create<CInstAreaUnion>);
    RegisterCreator("CInstFloatToArea", Create<CInstFloatToArea>);
    RegisterCreator("CInstGridToPixel", Create<CInstGridToPixel>);
    RegisterCreator("CInstPixelToGrid", Create<CInstPixelToGrid>);
    RegisterCreator("CInstGridToPixelArea", Create<CInstGridToPixelArea>);
    RegisterCreator("CInstPixelToGridArea", Create<CInstPixelToGridArea>);
}
