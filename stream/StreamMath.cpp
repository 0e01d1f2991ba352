/*
 * Turns a primitive id into a mode string and the mode into assembly text for arithmetic or
 * comparison on four lanes. The float classes first replace a retired id by its successor, both
 * for the base class and for the mode lookup; the double classes use the id as it is. A template
 * is stored under the class name plus the mode, so components of the same class and mode share a
 * key.
 */
#include "stream/StreamMath.h"

#include <cstring>
#include <new>

#include "catalogue/CreationTable.h"

namespace {

struct IdMode {
    short id;
    const char* mode;
};

// Holds successor ids only, so a retired id must go through GetStreamPrimitiveSuccessor before the
// lookup: 78 becomes 20, which gives ":mul".
constexpr IdMode kMathModes[] = {{15, ":add"}, {20, ":mul"}, {294, ":div"}, {295, ":sub"}, {85, ":max"}, {86, ":min"}, {38, ":rcp"}, {1133, ":abs"}, {1135, ":inv"}, {1137, ":sqrt"}};
constexpr IdMode kMathDoubleModes[] = {{522, ":add"}, {524, ":sub"}, {525, ":mul"}, {1114, ":div"}, {1118, ":min"}, {1119, ":max"}, {1132, ":rcp"}, {1134, ":abs"}, {1136, ":inv"}, {1138, ":sqrt"}};
constexpr IdMode kCompareModes[] = {{318, ":lt"}, {319, ":lte"}, {320, ":gt"}, {321, ":gte"}, {1123, ":eq"}};
constexpr IdMode kCompareDoubleModes[] = {{1125, ":lt"}, {1126, ":lte"}, {1127, ":gt"}, {1128, ":gte"}, {1124, ":eq"}};

template <size_t N>
const char* ModeOf(const IdMode (&table)[N], short id, const char* fallback) {
    // N is deduced from the array, so a table can grow without a count to update. An id that is
    // not in the table gets the caller's fallback.
    for (const IdMode& entry : table) {
        if (entry.id == id)
            return entry.mode;
    }
    return fallback;
}

// Returns the predicate number that cmpps and cmppd take. ":gte" and ":gt" are encoded as "not
// less than" (5) and "not less or equal" (6), so they are true when an operand is NaN, while the
// other three are false. A string that matches none of the four gives 0, equality.
int ComparePredicate(const char* mode) {
    if (std::strcmp(mode, ":lt") == 0)
        return 1;
    if (std::strcmp(mode, ":lte") == 0)
        return 2;
    if (std::strcmp(mode, ":gte") == 0)
        return 5;
    if (std::strcmp(mode, ":gt") == 0)
        return 6;
    return 0;
}

// The packed instruction of a binary mode, or null for a unary one.
const char* BinaryInstruction(const char* mode, bool isDouble) {
    static const char* const kNames[][3] = {{":add", "addps", "addpd"}, {":sub", "subps", "subpd"}, {":mul", "mulps", "mulpd"}, {":div", "divps", "divpd"}, {":max", "maxps", "maxpd"}, {":min", "minps", "minpd"}};
    for (const auto& row : kNames) {
        if (std::strcmp(mode, row[0]) == 0)
            return isDouble ? row[2] : row[1];
    }
    return nullptr;
}

// Every constructor: the base with the successor id, then the template.
template <typename T>
void TakeTemplate(T& component, const CString& className, const char* mode) {
    const CString key = className + mode;
    // The text is built only when TryCodeTemplate finds nothing to use under this key.
    if (!component.TryCodeTemplate(key))
        component.SetCodeTemplate(key, T::GetTemplateText(mode));
}

template <typename T>
CInst* CreateWithSuccessor(int16_t id, CSynth* engine, CInstCustom* parent, int16_t x, int16_t y) {
    // Passes the id on unchanged, since replacing a retired one is left to the constructors. The
    // result is null when the allocation fails.
    return new (std::nothrow) T(id, engine, parent, x, y);
}

}  // namespace

// No returned successor is itself a case here, so one call is enough and a second changes nothing.
// A new entry should keep to that, because callers do not repeat the lookup.
short GetStreamPrimitiveSuccessor(short id) {
    switch (id) {
        case 298:
            return 15;
        case 78:
            return 20;
        case 296:
            return 294;
        case 297:
            return 295;
        case 308:
            return 85;
        case 307:
            return 86;
        case 322:
            return 318;
        case 323:
            return 319;
        case 324:
            return 320;
        case 325:
            return 321;
        // Three ids share one successor. Neither 27 nor 535 is in the mode tables above; the
        // sawtooth oscillator also calls this function.
        case 72:
        case 157:
        case 196:
            return 27;
        case 534:
            return 535;
        default:
            return id;
    }
}

const char* CInstStreamMath::GetMode(short id) {
    return ModeOf(kMathModes, GetStreamPrimitiveSuccessor(id), ":add");
}

CString CInstStreamMath::GetTemplateText(const char* mode) {
    if (const char* op = BinaryInstruction(mode, false))
        return CString("movaps xmm0,in0;") + op + " xmm0,in1;movaps out0,xmm0;";
    // rcpps is an approximation good to about 12 bits; the double version divides 1 by the input
    // instead.
    if (std::strcmp(mode, ":rcp") == 0)
        return "rcpps xmm0,in0;movaps out0,xmm0;";
    // The mask clears the sign bit and leaves the rest of the number alone.
    if (std::strcmp(mode, ":abs") == 0)
        return "float mask=0x7fffffff;movaps xmm0,mask;andps xmm0,in0;movaps out0,xmm0;";
    // This is 0 - in0, a change of sign: 2 gives -2, not 0.5.
    if (std::strcmp(mode, ":inv") == 0)
        return "xorps xmm0,xmm0;subps xmm0,in0;movaps out0,xmm0;";
    // Square root is what remains after the other tests, so any string not matched above ends here
    // too.
    return "sqrtps xmm0,in0;movaps out0,xmm0;";
}

CInstStreamMath::CInstStreamMath(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(GetStreamPrimitiveSuccessor(id), engine, parent, x, y) {
    // GetMode replaces the id itself, so passing the original one gives the same mode as the id
    // the base received.
    TakeTemplate(*this, "CInstStreamMath", GetMode(id));
}

const char* CInstStreamMathDouble::GetMode(short id) {
    return ModeOf(kMathDoubleModes, id, ":add");
}

CString CInstStreamMathDouble::GetTemplateText(const char* mode) {
    const CString pins = "streamdoublein in0;streamdoubleout out0;";
    const CString store = "movapd out0[0],xmm0;movapd out0[2],xmm1;";
    // Binary modes declare their own pins because they need in1, which the shared text for unary
    // modes leaves out.
    if (const char* op = BinaryInstruction(mode, true))
        return CString("streamdoublein in0;streamdoublein in1;streamdoubleout out0;movapd xmm0,in0[0];movapd xmm1,in0[2];") +
               op + " xmm0,in1[0];" + op + " xmm1,in1[2];" + store;
    if (std::strcmp(mode, ":rcp") == 0)
        return pins + "double f1=1;movapd xmm0,f1;movapd xmm1,f1;divpd xmm0,in0[0];divpd xmm1,in0[2];" + store;
    if (std::strcmp(mode, ":abs") == 0)
        return pins + "double mask=0x7fffffffffffffff;movapd xmm0,mask;movapd xmm1,mask;andpd xmm0,in0[0];andpd xmm1,in0[2];" +
               store;
    if (std::strcmp(mode, ":inv") == 0)
        return pins + "xorpd xmm0,xmm0;xorpd xmm1,xmm1;subpd xmm0,in0[0];subpd xmm1,in0[2];" + store;
    return pins + "sqrtpd xmm0,in0[0];sqrtpd xmm1,in0[2];" + store;
}

CInstStreamMathDouble::CInstStreamMathDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeTemplate(*this, "CInstStreamMathDouble", GetMode(id));
}

const char* CInstStreamCompare::GetMode(short id) {
    return ModeOf(kCompareModes, GetStreamPrimitiveSuccessor(id), ":eq");
}

CString CInstStreamCompare::GetTemplateText(const char* mode) {
    CString text;
    // Each lane of the result is a bit mask, all ones for true and all zeros for false, not the
    // number 1 or 0.
    text.Format("movaps xmm0,in0;cmpps xmm0,in1,%d;movaps out0,xmm0;", ComparePredicate(mode));
    return text;
}

CInstStreamCompare::CInstStreamCompare(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(GetStreamPrimitiveSuccessor(id), engine, parent, x, y) {
    TakeTemplate(*this, "CInstStreamCompare", GetMode(id));
}

const char* CInstStreamCompareDouble::GetMode(short id) {
    return ModeOf(kCompareDoubleModes, id, ":eq");
}

CString CInstStreamCompareDouble::GetTemplateText(const char* mode) {
    const int p = ComparePredicate(mode);
    CString text;
    // Each cmppd yields two 64-bit masks. shufps with 136 picks elements 0 and 2 of both
    // registers, the low 32 bits of each mask, and so packs four lanes into one register.
    text.Format(
        "streamdoublein in0;streamdoublein in1;streamdoubleout out0;movapd xmm0,in0[0]; movapd xmm1,in0[2];"
        "cmppd xmm0,in1[0],%d; cmppd xmm1,in1[2],%d;shufps xmm0,xmm1,136;movaps out0,xmm0;",
        p, p);
    return text;
}

CInstStreamCompareDouble::CInstStreamCompareDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeTemplate(*this, "CInstStreamCompareDouble", GetMode(id));
}

void RegisterStreamMathCreators() {
    RegisterCreator("CInstStreamMath", CreateWithSuccessor<CInstStreamMath>);
    RegisterCreator("CInstStreamMathDouble", CreateWithSuccessor<CInstStreamMathDouble>);
    RegisterCreator("CInstStreamCompare", CreateWithSuccessor<CInstStreamCompare>);
    RegisterCreator("CInstStreamCompareDouble", CreateWithSuccessor<CInstStreamCompareDouble>);
}
