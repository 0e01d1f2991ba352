/*
 * Builds the assembly text for a cosine lookup and for sine, sawtooth and triangle oscillators, in
 * float and double versions. An oscillator first runs a shared phase text, which handles sync and
 * advances a ramp, then adds the offset at in1 and reads a table. The sine takes the nearest of
 * 65536 entries; sawtooth and triangle choose one of 1024 table levels by frequency and
 * interpolate between two entries. The text pieces share registers and variables, so their order
 * matters.
 */
#include "stream/StreamOscillators.h"

#include "base/StringHelpers.h"
#include "catalogue/CreationTable.h"
#include "stream/PrimitiveFrame.h"
#include "stream/StreamMath.h"

namespace {

constexpr int kTableSize = 65536;
// Serves as the highest level and also as the mask for level numbers, so the number of levels must
// stay a power of two.
constexpr int kLastLevel = 1023;
// Must stay equal to 2 to the power 11, because the level number is shifted left by 11 to reach
// the first entry of its level.
constexpr int kLevelSamples = 2048;

CString TableConstants(bool isDouble) {
    return FormatText(isDouble ? "double dTABLESIZE=%d;" : "float fTABLESIZE=%d;", kTableSize) +
           FormatText("int iTABLEMASK=%d;", kTableSize - 1);
}

CString LevelConstants(bool isDouble) {
    return FormatText(isDouble ? "double dLASTWAVE=%d;" : "float fLASTWAVE=%d;", kLastLevel) +
           FormatText("int iWAVEMASK=%d;", kLastLevel) +
           FormatText(isDouble ? "double dSAMPLES=%d;" : "float fSAMPLES=%d;", kLevelSamples) +
           FormatText("int iSAMPLEMASK=%d;", kLevelSamples - 1);
}

const char* const kOscillatorPins =
    "streamdoublein in0;streamdoublein in1;streamboolin in2;streamdoubleout out0;";

// Sync and phase of the float oscillators: edge = sync and not lastsync;
// p = 0 on an edge, else ramp; ramp = fractional part of p + in0 * 0.5
// (value minus its truncation; magnitudes of 2^31 and more are whole
// already). Leaves p in xmm1.
const char* const kFloatPhase =
    "float fHALF=0.5;float ramp=0;float lastsync=0;int tmp=0;"
    "float fALLONES=0xffffffff;float fABSMASK=0x7fffffff;float fTRUNCLIMIT=2147483648;"
    "movaps xmm1,lastsync;xorps xmm1,fALLONES;andps xmm1,in2;"
    "movaps xmm2,in2;movaps lastsync,xmm2;"
    "andnps xmm1,ramp;"
    "movaps xmm2,in0;mulps xmm2,fHALF;addps xmm2,xmm1;"
    "movaps xmm3,xmm2;andps xmm3,fABSMASK;cmpps xmm3,fTRUNCLIMIT,1;"
    "cvttps2dq xmm4,xmm2;cvtdq2ps xmm4,xmm4;andps xmm4,xmm3;andnps xmm3,xmm2;orps xmm4,xmm3;"
    "subps xmm2,xmm4;movaps ramp,xmm2;";

// The same on two lane pairs; the sync masks are widened to 64 bits. The
// truncation of a double below 2^52 is its magnitude rounded through 2^52,
// less one where that rounded up, with the sign put back. Leaves p in the
// variable `phase`.
CString DoublePhaseHalf(int half, int widen) {
    // widen doubles 32-bit masks into 64-bit ones: 80 picks elements 0, 0, 1, 1 for the first pair
    // of lanes and 250 picks 2, 2, 3, 3 for the second. In the truncation, 1.75 rounds to 2, which
    // is larger, so 1 is taken off and the fraction is 0.75. For -1.25 the magnitude rounds to 1,
    // the sign goes back on and the fraction is -0.25.
    return FormatText("movaps xmm6,noedge;shufps xmm6,xmm6,%d;", widen) +
           OnHalf(
               "movapd xmm0,ramp[@];andpd xmm0,xmm6;movapd phase[@],xmm0;"
               "movapd xmm1,in0[@];mulpd xmm1,dHALF;addpd xmm1,xmm0;"
               "movapd xmm2,xmm1;andpd xmm2,dABSMASK;"
               "movapd xmm3,xmm2;addpd xmm3,dTWO52;subpd xmm3,dTWO52;"
               "movapd xmm4,xmm2;cmppd xmm4,xmm3,1;andpd xmm4,dUNIT;subpd xmm3,xmm4;"
               "movapd xmm4,xmm1;andpd xmm4,dSIGNMASK;orpd xmm3,xmm4;"
               "cmppd xmm2,dTWO52,1;andpd xmm3,xmm2;andnpd xmm2,xmm1;orpd xmm3,xmm2;"
               "subpd xmm1,xmm3;movapd ramp[@],xmm1;",
               half);
}

CString DoublePhase() {
    // dHALF is used but not declared here, so the caller's text must declare it first; tmp is
    // declared here for the caller's table index. noedge is zero only where in2 is set and
    // lastsync was not, so a sync that stays on resets the ramp once.
    return CString(
               "double ramp=0;float lastsync=0;int tmp=0;float fALLONES=0xffffffff;float noedge=0;double phase=0;"
               "double dABSMASK=0x7fffffffffffffff;double dSIGNMASK=0x8000000000000000;"
               "double dTWO52=4503599627370496;double dUNIT=1;"
               "movaps xmm0,lastsync;xorps xmm0,fALLONES;andps xmm0,in2;movaps xmm1,in2;movaps lastsync,xmm1;"
               "xorps xmm0,fALLONES;movaps noedge,xmm0;") +
           DoublePhaseHalf(0, 80) + DoublePhaseHalf(2, 250);
}

CString SawOrTriangleFloat(const char* table, int architecture) {
    // The level is 1 / in0, cut to a whole number and capped at 1023. An in0 of 0.03 gives level
    // 33, whose first entry is 33 * 2048 = 67584; an in0 of 0 gives infinity and so level 1023.
    // The mask keeps negative quotients within the table. This part must leave xmm1 alone, since
    // it still holds the phase from kFloatPhase.
    return LevelConstants(false) + kFloatPhase +
           "float sample1=0;float sample2=0;int iONE=1;int tmp2=0;"
           "rcpps xmm7,in0;minps xmm7,fLASTWAVE;cvttps2dq xmm7,xmm7;pand xmm7,iWAVEMASK;" +
           FormatText("pslld xmm7,%d;", 11) +
           "addps xmm1,in1;mulps xmm1,fSAMPLES;cvtps2dq xmm2,xmm1;cvtdq2ps xmm3,xmm2;subps xmm3,xmm1;"
           "movaps xmm4,xmm2;pand xmm4,iSAMPLEMASK;paddd xmm4,xmm7;movaps tmp,xmm4;"
           "paddd xmm2,iONE;pand xmm2,iSAMPLEMASK;paddd xmm2,xmm7;movaps tmp2,xmm2;" +
           TableLoads(table, "tmp", false, architecture) + LaneStores("sample1", false) + TableLoads(table, "tmp2", false, architecture) +
           LaneStores("sample2", false) +
           "movaps xmm0,sample1;movaps xmm5,xmm0;subps xmm5,sample2;mulps xmm5,xmm3;addps xmm0,xmm5;movaps out0,xmm0;";
}

CString SawOrTriangleDouble(const char* table, int architecture) {
    // Follows the float version in two pairs of lanes, with a true division for the level. The
    // fractions are kept in frac instead of a register. Each index is shifted by 3 only after the
    // level has been added, because the offsets then count bytes of 8-byte entries.
    return CString(kOscillatorPins) + LevelConstants(true) + "double dONE=1.0;int iONE=1;double dHALF=0.5;" +
           DoublePhase() +
           "double sample1=0;double sample2=0;double frac=0;int tmp2=0;"
           "movapd xmm4,dONE;divpd xmm4,in0[0];minpd xmm4,dLASTWAVE;cvttpd2dq xmm4,xmm4;"
           "movapd xmm5,dONE;divpd xmm5,in0[2];minpd xmm5,dLASTWAVE;cvttpd2dq xmm5,xmm5;"
           "shufps xmm4,xmm5,68;pand xmm4,iWAVEMASK;movaps xmm5,xmm4;" +
           FormatText("pslld xmm5,%d;", 11) +
           "movapd xmm0,phase[0];addpd xmm0,in1[0];mulpd xmm0,dSAMPLES;cvtpd2dq xmm1,xmm0;cvtdq2pd xmm2,xmm1;"
           "subpd xmm2,xmm0;movapd frac[0],xmm2;"
           "movapd xmm0,phase[2];addpd xmm0,in1[2];mulpd xmm0,dSAMPLES;cvtpd2dq xmm3,xmm0;cvtdq2pd xmm2,xmm3;"
           "subpd xmm2,xmm0;movapd frac[2],xmm2;"
           "shufps xmm1,xmm3,68;"
           "movaps xmm2,xmm1;pand xmm2,iSAMPLEMASK;paddd xmm2,xmm5;pslld xmm2,3;movaps tmp,xmm2;"
           "paddd xmm1,iONE;pand xmm1,iSAMPLEMASK;paddd xmm1,xmm5;pslld xmm1,3;movaps tmp2,xmm1;" +
           TableLoads(table, "tmp", true, architecture) + LaneStores("sample1", true) + TableLoads(table, "tmp2", true, architecture) +
           LaneStores("sample2", true) +
           EachHalf(
               "movapd xmm0,sample1[@];movapd xmm1,xmm0;subpd xmm1,sample2[@];mulpd xmm1,frac[@];addpd xmm0,xmm1;"
               "movapd out0[@],xmm0;");
}

}  // namespace

CString CInstStreamCos1::GetTemplateText(int architecture) {
    // in0 counts cycles. 0.25 gives entry 16384, and so does 1.25, since 81920 masks to 16384;
    // -0.25 gives 49152. The entry is the nearest one, without interpolation. From a magnitude of
    // 32768 on, the conversion to integer overflows and the mask leaves entry 0.
    return TableConstants(false) +
           "int tmp=0;movaps xmm0,in0;mulps xmm0,fTABLESIZE;cvtps2dq xmm0,xmm0;pand xmm0,iTABLEMASK;movaps tmp,xmm0;" +
           TableLoads("cosine", "tmp", false, architecture) + LaneStores("out0", false);
}

CInstStreamCos1::CInstStreamCos1(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamCos1", GetTemplateText);
}

CString CInstStreamCos1Double::GetTemplateText(int architecture) {
    // The mask must come before the shift by 3: it works on entry numbers, while the shifted
    // values are byte offsets.
    return CString("streamdoublein in0;streamdoubleout out0;") + TableConstants(true) +
           "int tmp=0;movapd xmm0,in0[0];mulpd xmm0,dTABLESIZE;cvtpd2dq xmm0,xmm0;"
           "movapd xmm1,in0[2];mulpd xmm1,dTABLESIZE;cvtpd2dq xmm1,xmm1;"
           "shufps xmm0,xmm1,68;pand xmm0,iTABLEMASK;pslld xmm0,3;movaps tmp,xmm0;" +
           TableLoads("dcosine", "tmp", true, architecture) + LaneStores("out0", true);
}

CInstStreamCos1Double::CInstStreamCos1Double(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamCos1Double", GetTemplateText);
}

CString CInstStreamOscSine::GetTemplateText(int architecture) {
    // The phase used is the one before this sample's advance, so on a sync edge the output is the
    // table value at in1 itself. The ramp advances by half of in0: an in0 of 0.01 adds 0.005 per
    // sample, which makes a cycle of 200 samples. tmp is declared in kFloatPhase.
    return TableConstants(false) + kFloatPhase +
           "addps xmm1,in1;mulps xmm1,fTABLESIZE;cvtps2dq xmm1,xmm1;pand xmm1,iTABLEMASK;movaps tmp,xmm1;" +
           TableLoads("sine", "tmp", false, architecture) + LaneStores("out0", false);
}

CInstStreamOscSine::CInstStreamOscSine(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamOscSine", GetTemplateText);
}

CString CInstStreamOscSineDouble::GetTemplateText(int architecture) {
    // dHALF has to come before DoublePhase, which uses it. The phase is read from the variable
    // phase, because the work on the second pair of lanes reuses the registers of the first.
    return CString(kOscillatorPins) + TableConstants(true) + "double dHALF=0.5;" + DoublePhase() +
           "movapd xmm0,phase[0];addpd xmm0,in1[0];mulpd xmm0,dTABLESIZE;cvtpd2dq xmm0,xmm0;"
           "movapd xmm1,phase[2];addpd xmm1,in1[2];mulpd xmm1,dTABLESIZE;cvtpd2dq xmm1,xmm1;"
           "shufps xmm0,xmm1,68;pand xmm0,iTABLEMASK;pslld xmm0,3;movaps tmp,xmm0;" +
           TableLoads("dsine", "tmp", true, architecture) + LaneStores("out0", true);
}

CInstStreamOscSineDouble::CInstStreamOscSineDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamOscSineDouble", GetTemplateText);
}

CString CInstStreamOscSaw::GetTemplateText(int architecture) {
    return SawOrTriangleFloat("sawtooth", architecture);
}

CInstStreamOscSaw::CInstStreamOscSaw(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(GetStreamPrimitiveSuccessor(id), engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamOscSaw", GetTemplateText);
}

CString CInstStreamOscSawDouble::GetTemplateText(int architecture) {
    return SawOrTriangleDouble("dsawtooth", architecture);
}

CInstStreamOscSawDouble::CInstStreamOscSawDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamOscSawDouble", GetTemplateText);
}

CString CInstStreamOscTriangle::GetTemplateText(int architecture) {
    return SawOrTriangleFloat("triangle", architecture);
}

CInstStreamOscTriangle::CInstStreamOscTriangle(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamOscTriangle", GetTemplateText);
}

CString CInstStreamOscTriangleDouble::GetTemplateText(int architecture) {
    return SawOrTriangleDouble("dtriangle", architecture);
}

CInstStreamOscTriangleDouble::CInstStreamOscTriangleDouble(short id, CSynth* engine, CInstCustom* parent, short x,
                                                           short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamOscTriangleDouble", GetTemplateText);
}

void RegisterStreamOscillatorCreators() {
    RegisterCreator("CInstStreamCos1", CreateInstOfClass<CInstStreamCos1>);
    RegisterCreator("CInstStreamCos1Double", CreateInstOfClass<CInstStreamCos1Double>);
    RegisterCreator("CInstStreamOscSine", CreateInstOfClass<CInstStreamOscSine>);
    RegisterCreator("CInstStreamOscSineDouble", CreateInstOfClass<CInstStreamOscSineDouble>);
    RegisterCreator("CInstStreamOscSaw", CreateInstOfClass<CInstStreamOscSaw>);
    RegisterCreator("CInstStreamOscSawDouble", CreateInstOfClass<CInstStreamOscSawDouble>);
    RegisterCreator("CInstStreamOscTriangle", CreateInstOfClass<CInstStreamOscTriangle>);
    RegisterCreator("CInstStreamOscTriangleDouble", CreateInstOfClass<CInstStreamOscTriangleDouble>);
}
