#include "components/values/ValueCreators.h"

#include "catalogue/CreationTable.h"
#include "components/values/FloatCreators.h"
#include "components/values/InstBoolEdges.h"
#include "components/values/InstBooleanLogic.h"
#include "components/values/InstCodeConversions.h"
#include "components/values/InstCounter.h"
#include "components/values/InstCounterUpDown.h"
#include "components/values/InstIntLogic.h"
#include "components/values/InstIntLoop.h"
#include "components/values/InstIntShift.h"
#include "components/values/InstIntToText.h"
#include "components/values/InstIntTransition.h"
#include "components/values/InstNoteNameToInt.h"
#include "components/values/InstStringComponents.h"

namespace {

template <typename T>
CInst* Create(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    return new T(id, synth, parent, x, y);
}

}  // namespace

void RegisterValueCreators() {
    RegisterCreator("CInstBooleanAnd", Create<CInstBooleanAnd>);
    RegisterCreator("CInstBooleanOr", Create<CInstBooleanOr>);
    RegisterCreator("CInstBooleanXOr", Create<CInstBooleanXOr>);
    RegisterCreator("CInstBoolNot", Create<CInstBoolNot>);
    RegisterCreator("CInstBoolToTrue", Create<CInstBoolToTrue>);
    RegisterCreator("CInstBoolToFalse", Create<CInstBoolToFalse>);
    RegisterCreator("CInstIntAnd", Create<CInstIntAnd>);
    RegisterCreator("CInstIntOr", Create<CInstIntOr>);
    RegisterCreator("CInstIntXOr", Create<CInstIntXOr>);
    RegisterCreator("CInstIntNot", Create<CInstIntNot>);
    RegisterCreator("CInstIntInv", Create<CInstIntInv>);
    RegisterCreator("CInstAsciiToString", Create<CInstAsciiToString>);
    RegisterCreator("CInstIntToHex", Create<CInstIntToHex>);
    RegisterCreator("CInstCounter", Create<CInstCounter>);
    RegisterCreator("CInstCounterUpDown", Create<CInstCounterUpDown>);
    RegisterCreator("CInstIntLoop", Create<CInstIntLoop>);
    RegisterCreator("CInstIntTransition", Create<CInstIntTransition>);
    RegisterCreator("CInstStringFind", Create<CInstStringFind>);
    RegisterCreator("CInstStringReplace", Create<CInstStringReplace>);
    RegisterCreator("CInstStringSplit", Create<CInstStringSplit>);
    RegisterCreator("CInstStringSubStr", Create<CInstStringSubStr>);
    RegisterCreator("CInstStringNewLine", Create<CInstStringNewLine>);
    RegisterCreator("CInstStringToAscii", Create<CInstStringToAscii>);
    RegisterCreator("CInstStringToHex", Create<CInstStringToHex>);
    RegisterCreator("CInstHexToString", Create<CInstHexToString>);
    RegisterCreator("CInstStringBinaryToHex", Create<CInstStringBinaryToHex>);
    RegisterCreator("CInstHexToBinary", Create<CInstHexToBinary>);
    RegisterCreator("CInstHexToInt", Create<CInstHexToInt>);
    RegisterCreator("CInstNoteNameToInt", Create<CInstNoteNameToInt>);
    RegisterCreator("CInstIntShiftLeft", Create<CInstIntShiftLeft>);
    RegisterCreator("CInstIntShiftRight", Create<CInstIntShiftRight>);
    RegisterFloatCreators();
}
