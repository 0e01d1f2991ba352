/*
 * Pairs the class names of the value components with functions that construct them, and hands each
 * pair to the creation table. One template supplies the functions, so a component needs no creator
 * code of its own. Control passes through here once to register; later a caller holding a creator
 * passes the id, synth, parent and position, and gets back a new object as a CInst pointer. The
 * component headers are included because the template needs the complete class.
 */
#include "components/values/ValueCreators.h"

#include "catalogue/CreationTable.h"
#include "components/values/InstBiquadCurves.h"
#include "components/values/InstBoolEdges.h"
#include "components/values/InstBooleanLogic.h"
#include "components/values/InstCodeConversions.h"
#include "components/values/InstCounter.h"
#include "components/values/InstCounterUpDown.h"
#include "components/values/InstFloatArrayStores.h"
#include "components/values/InstFloatArrayTransforms.h"
#include "components/values/InstIntLogic.h"
#include "components/values/InstIntLoop.h"
#include "components/values/InstIntShift.h"
#include "components/values/InstIntToText.h"
#include "components/values/InstIntTransition.h"
#include "components/values/InstNoteNameToInt.h"
#include "components/values/InstParserRules.h"
#include "components/values/InstSpectrum.h"
#include "components/values/InstStateMachine.h"
#include "components/values/InstStringComponents.h"

namespace {

// Every instantiation has the same signature, so creators of unrelated components can be stored as
// one function pointer type. T must derive from CInst and have a constructor taking these five
// arguments in this order; otherwise its registration line below does not compile. The unnamed
// namespace keeps the name Create local, so a template of the same name elsewhere does not clash.
template <typename T>
CInst* Create(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    // The object comes from plain new, so ownership passes to the caller along with the pointer.
    return new T(id, synth, parent, x, y);
}

}  // namespace

// Passes function pointers only: no component is constructed while registering. It keeps no state
// of its own, so a second call hands the same pairs over again. A new component needs its header
// included above and one line here.
void RegisterValueCreators() {
    // The text and the template argument are written separately, and the compiler does not check
    // that they agree. On each line the text is the exact class name: "CInstIntAnd" goes with
    // Create<CInstIntAnd>, which runs new CInstIntAnd(id, synth, parent, x, y).
    RegisterCreator("CInstBooleanAnd", Create<CInstBooleanAnd>);
    RegisterCreator("CInstBooleanOr", Create<CInstBooleanOr>);
    RegisterCreator("CInstBooleanXOr", Create<CInstBooleanXOr>);
    // The texts follow the spelling of the class, which mixes Bool and Boolean, so a name cannot
    // be derived from its neighbours.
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
    // Opposite conversions have a class each. Exchanging the template arguments of two such lines
    // would still compile, as both creators have the same type.
    RegisterCreator("CInstStringToHex", Create<CInstStringToHex>);
    RegisterCreator("CInstHexToString", Create<CInstHexToString>);
    RegisterCreator("CInstStringBinaryToHex", Create<CInstStringBinaryToHex>);
    RegisterCreator("CInstHexToBinary", Create<CInstHexToBinary>);
    RegisterCreator("CInstHexToInt", Create<CInstHexToInt>);
    RegisterCreator("CInstNoteNameToInt", Create<CInstNoteNameToInt>);
    RegisterCreator("CInstIntShiftLeft", Create<CInstIntShiftLeft>);
    RegisterCreator("CInstIntShiftRight", Create<CInstIntShiftRight>);
    RegisterCreator("CInstRuleAlnum", Create<CInstRuleAlnum>);
    RegisterCreator("CInstRuleAlpha", Create<CInstRuleAlpha>);
    RegisterCreator("CInstRuleInt", Create<CInstRuleInt>);
    RegisterCreator("CInstRuleReal", Create<CInstRuleReal>);
    RegisterCreator("CInstRuleString", Create<CInstRuleString>);
    RegisterCreator("CInstRuleRange", Create<CInstRuleRange>);
    RegisterCreator("CInstRuleSequence", Create<CInstRuleSequence>);
    RegisterCreator("CInstRuleOr", Create<CInstRuleOr>);
    RegisterCreator("CInstRuleOptional", Create<CInstRuleOptional>);
    RegisterCreator("CInstRuleStar", Create<CInstRuleStar>);
    RegisterCreator("CInstRulePlus", Create<CInstRulePlus>);
    RegisterCreator("CInstRuleAction", Create<CInstRuleAction>);
    RegisterCreator("CInstStateMachine", Create<CInstStateMachine>);
    RegisterCreator("CInstFloatArray", Create<CInstFloatArray>);
    RegisterCreator("CInstFloatArray2", Create<CInstFloatArray2>);
    RegisterCreator("CInstFloatArrayHistory", Create<CInstFloatArrayHistory>);
    RegisterCreator("CInstFloatArrayDecibel", Create<CInstFloatArrayDecibel>);
    RegisterCreator("CInstFloatArrayMax", Create<CInstFloatArrayMax>);
    RegisterCreator("CInstFloatArrayMin", Create<CInstFloatArrayMin>);
    RegisterCreator("CInstFloatArrayNorm", Create<CInstFloatArrayNorm>);
    RegisterCreator("CInstFloatArrayResample", Create<CInstFloatArrayResample>);
    RegisterCreator("CInstFloatArraySection", Create<CInstFloatArraySection>);
    RegisterCreator("CInstFloatArrayShift", Create<CInstFloatArrayShift>);
    RegisterCreator("CInstFloatArrayFFT", Create<CInstFloatArrayFFT>);
    RegisterCreator("CInstFloatArrayIFFT", Create<CInstFloatArrayIFFT>);
    RegisterCreator("CInstFloatArrayToMagPhase", Create<CInstFloatArrayToMagPhase>);
    RegisterCreator("CInstFloatArrayFromMagPhase", Create<CInstFloatArrayFromMagPhase>);
    RegisterCreator("CInstBiquadFreq", Create<CInstBiquadFreq>);
    RegisterCreator("CInstBiquadPhase", Create<CInstBiquadPhase>);
}
