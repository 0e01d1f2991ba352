/*
 * Hands RegisterCreator a class name and the matching CreateInstOfClass instance for each
 * component of this group. Only the functions are passed on, so no component is built here. The
 * included headers supply the classes that the template arguments name.
 */
#include "components/values/FloatCreators.h"

#include "catalogue/CreationTable.h"
#include "components/values/InstAreaConversions.h"
#include "components/values/InstFloatBridges.h"
#include "components/values/InstFloatMaths.h"
#include "components/values/InstFloatPitchToFreq.h"
#include "components/values/InstFloatRand.h"
#include "components/values/InstFloatSlide.h"

void RegisterFloatCreators() {
    // The compiler checks the class in the angle brackets but not the text beside it, so a
    // misspelt name still builds. A new component needs its header above and a line here with both
    // spelled alike.
    RegisterCreator("CInstFloatMaths", CreateInstOfClass<CInstFloatMaths>);
    RegisterCreator("CInstFloatLog", CreateInstOfClass<CInstFloatLog>);
    RegisterCreator("CInstFloatPow", CreateInstOfClass<CInstFloatPow>);
    RegisterCreator("CInstFloatInv", CreateInstOfClass<CInstFloatInv>);
    RegisterCreator("CInstFloatInvert", CreateInstOfClass<CInstFloatInvert>);
    RegisterCreator("CInstFloatRand", CreateInstOfClass<CInstFloatRand>);
    RegisterCreator("CInstFloatPitchToFreq", CreateInstOfClass<CInstFloatPitchToFreq>);
    RegisterCreator("CInstFloatToTrigger", CreateInstOfClass<CInstFloatToTrigger>);
    RegisterCreator("CInstFloatToPoly", CreateInstOfClass<CInstFloatToPoly>);
    RegisterCreator("CInstFloatSlide", CreateInstOfClass<CInstFloatSlide>);
    RegisterCreator("CInstAreaToFloat", CreateInstOfClass<CInstAreaToFloat>);
    RegisterCreator("CInstAreaUnion", CreateInstOfClass<CInstAreaUnion>);
    RegisterCreator("CInstFloatToArea", CreateInstOfClass<CInstFloatToArea>);
    RegisterCreator("CInstGridToPixel", CreateInstOfClass<CInstGridToPixel>);
    RegisterCreator("CInstPixelToGrid", CreateInstOfClass<CInstPixelToGrid>);
    RegisterCreator("CInstGridToPixelArea", CreateInstOfClass<CInstGridToPixelArea>);
    RegisterCreator("CInstPixelToGridArea", CreateInstOfClass<CInstPixelToGridArea>);
}
