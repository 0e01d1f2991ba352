/*
 * Implements two-operand arithmetic for components whose input types are chosen by the user or
 * fixed by the primitive id. Each constructor hands the generic id to CInstAllMaths and then
 * applies the fixed types listed for the id it was given. A type table says which input pairs may
 * meet and what type comes out, and the Calc functions work out one pair of operands. The classes
 * hold no results here; they share only the constant tables, and some keep a flag from
 * construction that decides whether loading reads types.
 */
#include "components/generic/InstAllArithmetic.h"

#include <array>
#include <cmath>
#include <limits>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/ConnectorLetters.h"
#include "platform/crt/Arithmetic.h"
#include "platform/win/StringTable.h"

namespace {

using namespace ConnectorLetters;

using Row = std::array<uint8_t, 3>;  // input 0, input 1, output

// A float and an integer scalar never meet; only the full table has texts.
constexpr std::array<Row, 19> kFullRows = {{
    {T, T, T},
    {F, F, F},
    {F, FA, FA},
    {F, IA, FA},
    {I, I, I},
    {I, IA, IA},
    {I, FA, FA},
    {S, S, S},
    {S, SA, SA},
    {FA, FA, FA},
    {FA, F, FA},
    {FA, IA, FA},
    {FA, I, FA},
    {IA, IA, IA},
    {IA, I, IA},
    {IA, F, FA},
    {IA, FA, FA},
    {SA, SA, SA},
    {SA, S, SA},
}};

// The full table without its four text rows, 19 - 4 = 15. An array on either side makes the output
// an array, and a float on either side makes its elements floats: an integer array with a float
// scalar gives a float array.
constexpr std::array<Row, 15> kNumericRows = {{
    {T, T, T},
    {F, F, F},
    {F, FA, FA},
    {F, IA, FA},
    {I, I, I},
    {I, IA, IA},
    {I, FA, FA},
    {FA, FA, FA},
    {FA, F, FA},
    {FA, IA, FA},
    {FA, I, FA},
    {IA, IA, IA},
    {IA, I, IA},
    {IA, F, FA},
    {IA, FA, FA},
}};

// With no integer or text rows, the components using this table need only CalcFloats.
constexpr std::array<Row, 5> kFloatRows = {{
    {T, T, T},
    {F, F, F},
    {F, FA, FA},
    {FA, FA, FA},
    {FA, F, FA},
}};

// Names for the last field of a fixed-id entry, so that the tables below can be read without
// looking up the type.
constexpr bool kReads = true;
constexpr bool kNotRead = false;

// The braces give the types of input 0 and input 1; empty braces fix neither. Id 359 fixes an
// array and a scalar, a pair whose output is a float array by the table above. The text pair of id
// 128 is possible because addition uses the full table.
constexpr FixedTypeId kAddFixed[] = {
    {127, {}, kReads},
    {59, {F, F}, kReads},
    {128, {S, S}, kNotRead},
    {292, {I, I}, kReads},
    {359, {FA, F}, kNotRead},
    {360, {FA, FA}, kReads},
};
constexpr FixedTypeId kSubtractFixed[] = {
    {63, {F, F}, kReads},
    {291, {I, I}, kReads},
    {548, {FA, F}, kNotRead},
    {549, {FA, FA}, kReads},
};
constexpr FixedTypeId kMultiplyFixed[] = {
    {164, {}, kReads},
    {56, {F, F}, kReads},
    {289, {I, I}, kReads},
    {358, {FA, F}, kNotRead},
    {502, {FA, FA}, kReads},
};
// All entries are kReads, as in the maximum and minimum tables, and these three classes keep no
// load flag and have no LoadBinData of their own. An entry marked kNotRead would call for both, as
// in CInstAllAdd.
constexpr FixedTypeId kDivideFixed[] = {
    {174, {}, kReads},
    {66, {F, F}, kReads},
    {290, {I, I}, kReads},
};
constexpr FixedTypeId kModuloFixed[] = {
    {173, {}, kNotRead},
    {301, {I, I}, kNotRead},
};
constexpr FixedTypeId kMaxFixed[] = {
    {58, {F, F}, kReads},
    {299, {I, I}, kReads},
};
constexpr FixedTypeId kMinFixed[] = {
    {57, {F, F}, kReads},
    {300, {I, I}, kReads},
};

// Each set joins the generic id, the fixed-id table and the two string resources for help and
// title. The empty braces of the last two sets mean that no fixed-type ids exist for them.
constexpr AllClassIds kAddIds{1042, kAddFixed, 20081, 20082};
constexpr AllClassIds kSubtractIds{1043, kSubtractFixed, 20169, 20170};
constexpr AllClassIds kMultiplyIds{1044, kMultiplyFixed, 20161, 20162};
constexpr AllClassIds kDivideIds{1045, kDivideFixed, 20100, 20101};
constexpr AllClassIds kModuloIds{1170, kModuloFixed, 20159, 20160};
constexpr AllClassIds kMaxIds{1046, kMaxFixed, 20155, 20156};
constexpr AllClassIds kMinIds{1047, kMinFixed, 20157, 20158};
constexpr AllClassIds kAtan2Ids{1194, {}, 20427, 20428};
constexpr AllClassIds kHypotIds{1199, {}, 20571, 20570};

}  // namespace

const TypeCombinations& GetFullArithmeticTypes() {
    return TypeCombinationsOf<kFullRows>();
}

const TypeCombinations& GetNumericArithmeticTypes() {
    return TypeCombinationsOf<kNumericRows>();
}

const TypeCombinations& GetFloatArithmeticTypes() {
    return TypeCombinationsOf<kFloatRows>();
}

// ---------------------------------------------------------------------------

CInstAllAdd::CInstAllAdd(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllMaths(kAddIds.genericId, synth, parent, x, y), m_loadTypes(ApplyFixedTypeId(kAddIds, primitiveId)) {}

CString CInstAllAdd::GetHelpText() {
    return LoadResourceString(kAddIds.helpId);
}

CString CInstAllAdd::GetTitle() {
    return LoadResourceString(kAddIds.titleId);
}

// The flag was settled in the constructor from the primitive id, so it must be set before any
// loading takes place.
void CInstAllAdd::LoadBinData(CArchive& ar, short version) {
    LoadTypesIf(m_loadTypes, ar, version);
}

// Addition is the one operation here that also accepts texts, hence the full table and
// CalcStrings.
const TypeCombinations& CInstAllAdd::GetTypeCombinations() const {
    return GetFullArithmeticTypes();
}

// Joins in operand order: "ab" and "cd" give "abcd".
CString CInstAllAdd::CalcStrings(const CString& a, const CString& b, bool, bool) {
    return a + b;
}

// Signed overflow is undefined in C++, so the sum wraps explicitly: 2147483647 + 1 gives
// -2147483648.
int32_t CInstAllAdd::CalcInts(int32_t a, int32_t b, bool, bool) {
    return WrappingAdd(a, b);
}

float CInstAllAdd::CalcFloats(float a, float b, bool, bool) {
    return a + b;
}

// ---------------------------------------------------------------------------

CInstAllSubtract::CInstAllSubtract(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllMaths(kSubtractIds.genericId, synth, parent, x, y),
      m_loadTypes(ApplyFixedTypeId(kSubtractIds, primitiveId)) {}

CString CInstAllSubtract::GetHelpText() {
    return LoadResourceString(kSubtractIds.helpId);
}

CString CInstAllSubtract::GetTitle() {
    return LoadResourceString(kSubtractIds.titleId);
}

void CInstAllSubtract::LoadBinData(CArchive& ar, short version) {
    LoadTypesIf(m_loadTypes, ar, version);
}

const TypeCombinations& CInstAllSubtract::GetTypeCombinations() const {
    return GetNumericArithmeticTypes();
}

// Wraps at the lower end as well: -2147483648 - 1 gives 2147483647.
int32_t CInstAllSubtract::CalcInts(int32_t a, int32_t b, bool, bool) {
    return WrappingSub(a, b);
}

float CInstAllSubtract::CalcFloats(float a, float b, bool, bool) {
    return a - b;
}

// ---------------------------------------------------------------------------

CInstAllMultiply::CInstAllMultiply(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllMaths(kMultiplyIds.genericId, synth, parent, x, y),
      m_loadTypes(ApplyFixedTypeId(kMultiplyIds, primitiveId)) {}

CString CInstAllMultiply::GetHelpText() {
    return LoadResourceString(kMultiplyIds.helpId);
}

CString CInstAllMultiply::GetTitle() {
    return LoadResourceString(kMultiplyIds.titleId);
}

void CInstAllMultiply::LoadBinData(CArchive& ar, short version) {
    LoadTypesIf(m_loadTypes, ar, version);
}

const TypeCombinations& CInstAllMultiply::GetTypeCombinations() const {
    return GetNumericArithmeticTypes();
}

// Keeps the low 32 bits of the product: 65536 * 65536 is 2^32 and gives 0.
int32_t CInstAllMultiply::CalcInts(int32_t a, int32_t b, bool, bool) {
    return WrappingMul(a, b);
}

float CInstAllMultiply::CalcFloats(float a, float b, bool, bool) {
    return a * b;
}

// ---------------------------------------------------------------------------

CInstAllDivide::CInstAllDivide(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllMaths(kDivideIds.genericId, synth, parent, x, y) {
    // The result is not kept, since no fixed id of division is marked kNotRead.
    ApplyFixedTypeId(kDivideIds, primitiveId);
}

CString CInstAllDivide::GetHelpText() {
    return LoadResourceString(kDivideIds.helpId);
}

CString CInstAllDivide::GetTitle() {
    return LoadResourceString(kDivideIds.titleId);
}

const TypeCombinations& CInstAllDivide::GetTypeCombinations() const {
    return GetNumericArithmeticTypes();
}

// A plain integer division by zero is undefined, so the helper deals with that divisor.
int32_t CInstAllDivide::CalcInts(int32_t a, int32_t b, bool, bool) {
    return SafeDivide(a, b);
}

// A NaN divisor is not zero: it divides (and gives NaN).
float CInstAllDivide::CalcFloats(float a, float b, bool, bool) {
    // -0.0 compares equal to 0.0 and is caught too. So -3 / 0 gives positive infinity rather than
    // negative, and 0 / 0 gives infinity rather than NaN.
    if (b == 0.0f)
        return std::numeric_limits<float>::infinity();
    return a / b;
}

// ---------------------------------------------------------------------------

CInstAllModulo::CInstAllModulo(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllMaths(kModuloIds.genericId, synth, parent, x, y),
      m_loadTypes(ApplyFixedTypeId(kModuloIds, primitiveId)) {}

CString CInstAllModulo::GetHelpText() {
    return LoadResourceString(kModuloIds.helpId);
}

CString CInstAllModulo::GetTitle() {
    return LoadResourceString(kModuloIds.titleId);
}

void CInstAllModulo::LoadBinData(CArchive& ar, short version) {
    LoadTypesIf(m_loadTypes, ar, version);
}

const TypeCombinations& CInstAllModulo::GetTypeCombinations() const {
    return GetNumericArithmeticTypes();
}

// The sign follows the dividend: -7 and 3 give -1, not 2.
int32_t CInstAllModulo::CalcInts(int32_t a, int32_t b, bool, bool) {
    return SafeRemainder(a, b);
}

float CInstAllModulo::CalcFloats(float a, float b, bool, bool) {
    // std::fmod would return NaN for a zero divisor, and that would spread through later
    // calculations.
    if (b == 0.0f)
        return 0.0f;
    // The quotient is cut toward zero, so -7.5 and 2 give -1.5, while 7.5 and -2 give 1.5.
    return std::fmod(a, b);
}

// ---------------------------------------------------------------------------

CInstAllMax::CInstAllMax(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllMaths(kMaxIds.genericId, synth, parent, x, y) {
    ApplyFixedTypeId(kMaxIds, primitiveId);
}

CString CInstAllMax::GetHelpText() {
    return LoadResourceString(kMaxIds.helpId);
}

CString CInstAllMax::GetTitle() {
    return LoadResourceString(kMaxIds.titleId);
}

const TypeCombinations& CInstAllMax::GetTypeCombinations() const {
    return GetNumericArithmeticTypes();
}

// Validity is settled before any comparison, so the value of a missing operand never competes.
// With both missing, b is returned as it came.
int32_t CInstAllMax::CalcInts(int32_t a, int32_t b, bool aValid, bool bValid) {
    if (!aValid)
        return b;
    if (!bValid)
        return a;
    return a >= b ? a : b;
}

float CInstAllMax::CalcFloats(float a, float b, bool aValid, bool bValid) {
    if (!aValid)
        return b;
    if (!bValid)
        return a;
    // Comparisons with NaN are false, so without the explicit tests a NaN in a would let b
    // through. The outcome depends on the order: (NaN, 1) gives NaN, but (1, NaN) gives 1. Equal
    // operands also give a.
    if (b <= a || std::isnan(a) || std::isnan(b))
        return a;
    return b;
}

// ---------------------------------------------------------------------------

CInstAllMin::CInstAllMin(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllMaths(kMinIds.genericId, synth, parent, x, y) {
    ApplyFixedTypeId(kMinIds, primitiveId);
}

CString CInstAllMin::GetHelpText() {
    return LoadResourceString(kMinIds.helpId);
}

CString CInstAllMin::GetTitle() {
    return LoadResourceString(kMinIds.titleId);
}

const TypeCombinations& CInstAllMin::GetTypeCombinations() const {
    return GetNumericArithmeticTypes();
}

// Mirrors the maximum: a missing operand yields to the other one, so 5 with b missing gives 5 even
// if b holds 0.
int32_t CInstAllMin::CalcInts(int32_t a, int32_t b, bool aValid, bool bValid) {
    if (!aValid)
        return b;
    if (!bValid)
        return a;
    return a <= b ? a : b;
}

float CInstAllMin::CalcFloats(float a, float b, bool aValid, bool bValid) {
    if (!aValid)
        return b;
    if (!bValid)
        return a;
    // The NaN tests keep a here as well: (NaN, 3) gives NaN and (3, NaN) gives 3. Without them the
    // first pair would fall through to b.
    if (a <= b || std::isnan(a) || std::isnan(b))
        return a;
    return b;
}

// ---------------------------------------------------------------------------

CInstAllAtan2::CInstAllAtan2(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllMaths(kAtan2Ids.genericId, synth, parent, x, y) {
    ApplyFixedTypeId(kAtan2Ids, primitiveId);
}

CString CInstAllAtan2::GetHelpText() {
    return LoadResourceString(kAtan2Ids.helpId);
}

CString CInstAllAtan2::GetTitle() {
    return LoadResourceString(kAtan2Ids.titleId);
}

// The float table rules out integer inputs, so this class has no CalcInts.
const TypeCombinations& CInstAllAtan2::GetTypeCombinations() const {
    return GetFloatArithmeticTypes();
}

// The operands are swapped because std::atan2 takes y first. With a = 0 and b = 1 the result is
// about 1.5708, a quarter turn; with a = -1 and b = 0 it is about 3.1416. The signs of both
// operands pick the quadrant, and a zero a needs no special case.
float CInstAllAtan2::CalcFloats(float a, float b, bool, bool) {
    return std::atan2(b, a);
}

// ---------------------------------------------------------------------------

CInstAllHypot::CInstAllHypot(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllMaths(kHypotIds.genericId, synth, parent, x, y) {
    ApplyFixedTypeId(kHypotIds, primitiveId);
}

CString CInstAllHypot::GetHelpText() {
    return LoadResourceString(kHypotIds.helpId);
}

CString CInstAllHypot::GetTitle() {
    return LoadResourceString(kHypotIds.titleId);
}

const TypeCombinations& CInstAllHypot::GetTypeCombinations() const {
    return GetFloatArithmeticTypes();
}

// 3 and 4 give 5. std::hypot avoids overflow in the intermediate squares: 3e30 and 4e30 give about
// 5e30, although their squares do not fit a float.
float CInstAllHypot::CalcFloats(float a, float b, bool, bool) {
    return std::hypot(a, b);
}
