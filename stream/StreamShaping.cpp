/*
 * Composes the assembler text of the shaping primitives; no sample is processed in C++ here. A
 * constructor hands TakeCodeTemplate a key and a function that returns the text, and the template
 * table lists the same static functions under the same keys. Sine and tangent are chained from
 * fragments: PhaseIndexes leaves table indexes in tmp, the loads fetch the entries for them, and
 * LaneStores writes out0, so the fragments must stay in that order.
 */
#include "stream/StreamShaping.h"

#include <cstring>

#include "base/StringHelpers.h"
#include "catalogue/CreationTable.h"
#include "stream/PrimitiveFrame.h"

namespace {

// Must stay a power of two: PhaseIndexes uses the size minus one as a bit mask to wrap the index.
constexpr int kShapingTableSize = 65536;

// Scales the phase by 65536, rounds it to an integer and keeps the low 16 bits, so phases outside
// 0 to 1 wrap. A phase of 0.25 gives 16384, 1.0 gives 65536 and wraps to 0, and -0.25 gives
// -16384, which the mask turns into 49152. A NaN or a product beyond the int range converts to
// 0x80000000 and ends as index 0.
CString PhaseIndexes(bool isDouble) {
    // The double form declares in0 and out0 too, which also serves the loads and stores appended
    // after it.
    const CString constants =
        isDouble ? "streamdoublein in0;streamdoubleout out0;" + FormatText("double dTABLESIZE=%d;", kShapingTableSize)
                 : FormatText("float fTABLESIZE=%d;", kShapingTableSize);
    // In the double form cvtpd2dq yields two indexes per half, and shufps with 68 joins both pairs
    // in lane order. The shift by 3 makes them byte offsets into 8-byte entries. The float form
    // keeps entry numbers, which TangentLoads scales by 4 in the address.
    const CString index = isDouble ? "movapd xmm0,in0[0];mulpd xmm0,dTABLESIZE;cvtpd2dq xmm0,xmm0;"
                                     "movapd xmm1,in0[2];mulpd xmm1,dTABLESIZE;cvtpd2dq xmm1,xmm1;"
                                     "shufps xmm0,xmm1,68;pand xmm0,iTABLEMASK;pslld xmm0,3;movaps tmp,xmm0;"
                                   : "movaps xmm0,in0;mulps xmm0,fTABLESIZE;cvtps2dq xmm0,xmm0;pand xmm0,iTABLEMASK;"
                                     "movaps tmp,xmm0;";
    return constants + FormatText("int iTABLEMASK=%d;", kShapingTableSize - 1) + "int tmp=0;" + index;
}

// Each lane's sine entry divided by its cosine entry on the x87 stack.
CString TangentLoads(bool isDouble, int architecture) {
    // In 32-bit code the table address fits into the operand itself, so eax is the one register
    // needed.
    if (architecture == CAsmMem::ArchitectureX86_32) {
        CString text;
        // The quotients pile up on the x87 stack with lane 3 on top. The last lane finds three of
        // them there and pushes two operands, so five of the eight registers are in use at the
        // peak.
        for (int lane = 0; lane < 4; ++lane)
            text += FormatText(isDouble ? "mov eax,tmp[%d];dfld [dsine+eax];dfld [dcosine+eax];dfdivp;"
                                        : "mov eax,tmp[%d];fld [sine+eax*4];fld [cosine+eax*4];fdivp;",
                               lane);
        return text;
    }
    // In 64-bit code the table addresses go through rcx and rdx, which are saved first and
    // restored at the end. Loading eax clears the upper half of rax, so rax can serve as the
    // offset.
    CString text = isDouble ? "push rcx;push rdx;mov rcx,dsine;mov rdx,dcosine;"
                            : "push rcx;push rdx;mov rcx,sine;mov rdx,cosine;";
    for (int lane = 0; lane < 4; ++lane)
        text += FormatText(isDouble ? "mov eax,tmp[%d];dfld [rcx+rax];dfld [rdx+rax];dfdivp;"
                                    : "mov eax,tmp[%d];fld [rcx+rax*4];fld [rdx+rax*4];fdivp;",
                           lane);
    return text + "pop rdx;pop rcx;";
}

// The suffix has two uses: it completes the template key and it selects the text.
const char* RoundMode(short id, short floorId) {
    return id == floorId ? ":floor" : ":nearest";
}

// Compares characters, not pointers, because the template table passes its own literals. A string
// other than ":floor" counts as nearest.
bool IsFloor(const char* mode) {
    return std::strcmp(mode, ":floor") == 0;
}

}  // namespace

// rise = reset and not its previous value; the output is 0 on a rise, else
// the count; the count then advances by half the rate and loses 1.0 once
// when it reaches 1.0 (or is NaN).
CString CInstStreamRamp::GetTemplateText() {
    // The reset input is used as a bit mask, so its lanes must be all ones or all zeros. A rate of
    // 0.5 steps by 0.25 and puts out 0, 0.25, 0.5, 0.75, 0. A reset that stays high zeroes one
    // output and then lets the count run. The single subtraction keeps the count below 1.0 for
    // rates up to 2; a negative rate counts down past 0 without wrapping.
    return "float cnt=0;float one=1.0;float half=0.5;float prev=0;"
           "movaps xmm0,prev;andnps xmm0,in1;movaps xmm1,in1;movaps prev,xmm1;"
           "andnps xmm0,cnt;movaps out0,xmm0;"
           "movaps xmm1,in0;mulps xmm1,half;addps xmm1,xmm0;"
           "movaps xmm2,xmm1;cmpps xmm2,one,5;andps xmm2,one;subps xmm1,xmm2;movaps cnt,xmm1;";
}

CInstStreamRamp::CInstStreamRamp(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamRamp", GetTemplateText);
}

const char* CInstStreamRound::GetMode(short id) {
    return RoundMode(id, 1122);
}

CString CInstStreamRound::GetTemplateText(const char* mode) {
    // Both forms go through 32-bit integers. Truncation turns -1.7 into -1, while nearest follows
    // the SSE rounding mode, by default half to even, so 2.5 becomes 2. Input beyond the int range
    // comes out as -2147483648.
    return IsFloor(mode) ? "cvttps2dq xmm0,in0;cvtdq2ps xmm0,xmm0;movaps out0,xmm0;"
                         : "cvtps2dq xmm0,in0;cvtdq2ps xmm0,xmm0;movaps out0,xmm0;";
}

CInstStreamRound::CInstStreamRound(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    const char* mode = GetMode(id);
    // The mode in the key keeps the two texts apart. The lambda may hold the bare pointer because
    // GetMode returns string literals.
    TakeCodeTemplate(*this, CString("CInstStreamRound") + mode, [mode] { return GetTemplateText(mode); });
}

const char* CInstStreamRoundDouble::GetMode(short id) {
    return RoundMode(id, 1120);
}

CString CInstStreamRoundDouble::GetTemplateText(const char* mode) {
    return CString("streamdoublein in0;streamdoubleout out0;") +
           EachHalf(IsFloor(mode) ? "cvttpd2dq xmm0,in0[@];cvtdq2pd xmm0,xmm0;movapd out0[@],xmm0;"
                                  : "cvtpd2dq xmm0,in0[@];cvtdq2pd xmm0,xmm0;movapd out0[@],xmm0;");
}

CInstStreamRoundDouble::CInstStreamRoundDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    const char* mode = GetMode(id);
    TakeCodeTemplate(*this, CString("CInstStreamRoundDouble") + mode, [mode] { return GetTemplateText(mode); });
}

CString CInstStreamSelect::GetTemplateText() {
    // xmm2 becomes all ones where in2 is not 0.0, and a NaN, which an all-ones mask is, counts as
    // not equal. Those lanes take in1, the others in0; the inverted mask comes from the xor with
    // all ones.
    return "float mask=0xffffffff;xorps xmm2,xmm2;cmpps xmm2,in2,4;movaps xmm0,mask;xorps xmm0,xmm2;andps xmm0,in0; "
           "movaps xmm1,xmm2;andps xmm1,in1;orps xmm1,xmm0;movaps out0,xmm1;";
}

CInstStreamSelect::CInstStreamSelect(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamSelect", GetTemplateText);
}

// The masks of lanes 0-1, then 2-3, widened to doubles (a true mask is a
// NaN) and compared unequal to 0.0.
CString CInstStreamSelectDouble::GetTemplateText() {
    // Expects the widened selector of its half in xmm2 and overwrites it with the result, so xmm2
    // must be loaded again before the second half.
    const char* const blend =
        "xorpd xmm4,xmm4;cmppd xmm2,xmm4,4;movaps xmm0,mask;xorps xmm0,xmm2;andpd xmm0,in0[@];"
        "andpd xmm2,in1[@];orpd xmm2,xmm0;movapd out0[@],xmm2;";
    // cvtps2pd reads the two low lanes, so movhlps first brings lanes 2-3 down for the second
    // half.
    return CString("streamdoublein in0;streamdoublein in1;streamboolin in2;streamdoubleout out0;float mask=0xffffffff;") +
           "cvtps2pd xmm2,in2;" + OnHalf(blend, 0) + "movaps xmm3,in2;movhlps xmm3,xmm3;cvtps2pd xmm2,xmm3;" +
           OnHalf(blend, 2);
}

CInstStreamSelectDouble::CInstStreamSelectDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamSelectDouble", GetTemplateText);
}

CString CInstStreamSin1::GetTemplateText(int architecture) {
    return PhaseIndexes(false) + TableLoads("sine", "tmp", false, architecture) + LaneStores("out0", false);
}

CInstStreamSin1::CInstStreamSin1(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamSin1", GetTemplateText);
}

CString CInstStreamSin1Double::GetTemplateText(int architecture) {
    // The double flag must agree in all three calls: it decides whether tmp holds byte offsets or
    // entry numbers.
    return PhaseIndexes(true) + TableLoads("dsine", "tmp", true, architecture) + LaneStores("out0", true);
}

CInstStreamSin1Double::CInstStreamSin1Double(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamSin1Double", GetTemplateText);
}

CString CInstStreamTan1::GetTemplateText(int architecture) {
    // Sine and cosine are read at the same index, so the tangent needs no table of its own.
    return PhaseIndexes(false) + TangentLoads(false, architecture) + LaneStores("out0", false);
}

CInstStreamTan1::CInstStreamTan1(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamTan1", GetTemplateText);
}

CString CInstStreamTan1Double::GetTemplateText(int architecture) {
    return PhaseIndexes(true) + TangentLoads(true, architecture) + LaneStores("out0", true);
}

CInstStreamTan1Double::CInstStreamTan1Double(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamTan1Double", GetTemplateText);
}

CString CInstStreamUnpack::GetTemplateText() {
    // Lane n of in0 goes to lane 0 of output n.
    return "fld in0[0];fstp out0[0];fld in0[1];fstp out1[0];fld in0[2];fstp out2[0];fld in0[3];fstp out3[0];";
}

CInstStreamUnpack::CInstStreamUnpack(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamUnpack", GetTemplateText);
}

CString CInstStreamUnpackDouble::GetTemplateText() {
    return "streamdoublein in0;streamdoubleout out0;streamdoubleout out1;streamdoubleout out2;streamdoubleout out3;"
           "dfld in0[0];dfstp out0[0];dfld in0[1];dfstp out1[0];dfld in0[2];dfstp out2[0];dfld in0[3];"
           "dfstp out3[0];";
}

CInstStreamUnpackDouble::CInstStreamUnpackDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamUnpackDouble", GetTemplateText);
}

CString CInstStreamToDouble::GetTemplateText() {
    CString text = "streamin in0;streamdoubleout out0;";
    // Goes lane by lane over the x87 stack; widening a float to a double loses nothing.
    for (int lane = 0; lane < 4; ++lane)
        text += FormatText("fld in0[%d];dfstp out0[%d];", lane, lane);
    return text;
}

CInstStreamToDouble::CInstStreamToDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamToDouble", GetTemplateText);
}

// Apart from the mode suffix of the two rounding classes, these names equal the template keys used
// above.
void RegisterStreamShapingCreators() {
    RegisterCreator("CInstStreamRamp", CreateInstOfClass<CInstStreamRamp>);
    RegisterCreator("CInstStreamRound", CreateInstOfClass<CInstStreamRound>);
    RegisterCreator("CInstStreamRoundDouble", CreateInstOfClass<CInstStreamRoundDouble>);
    RegisterCreator("CInstStreamSelect", CreateInstOfClass<CInstStreamSelect>);
    RegisterCreator("CInstStreamSelectDouble", CreateInstOfClass<CInstStreamSelectDouble>);
    RegisterCreator("CInstStreamSin1", CreateInstOfClass<CInstStreamSin1>);
    RegisterCreator("CInstStreamSin1Double", CreateInstOfClass<CInstStreamSin1Double>);
    RegisterCreator("CInstStreamTan1", CreateInstOfClass<CInstStreamTan1>);
    RegisterCreator("CInstStreamTan1Double", CreateInstOfClass<CInstStreamTan1Double>);
    RegisterCreator("CInstStreamUnpack", CreateInstOfClass<CInstStreamUnpack>);
    RegisterCreator("CInstStreamUnpackDouble", CreateInstOfClass<CInstStreamUnpackDouble>);
    RegisterCreator("CInstStreamToDouble", CreateInstOfClass<CInstStreamToDouble>);
}
