/*
 * Builds the assembly text for a biquad filter, for the coefficients that feed it and for a linear
 * glide. The coefficient code turns a cutoff and a Q into five streams, which the biquad takes at
 * inputs 1 to 5 beside the signal at input 0. All state lives in variables of the generated code,
 * so the classes themselves hold none and their constructors only hand over the text. The
 * coefficients and the glide step are worked out on some samples only, chosen by the counter in
 * ecx.
 */
#include "stream/StreamFilters.h"

#include "base/StringHelpers.h"
#include "catalogue/CreationTable.h"
#include "stream/PrimitiveFrame.h"

namespace {

// A cutoff of 1 stands for a quarter of a cycle in the 65536-entry sine and cosine tables. A
// cutoff of 0.5 gives entry 8192, an eighth of a cycle, where sin and cos are equal and K is 1.
constexpr int kQuarterTableSize = 16384;

// The coefficients of one half from its sin and cos entries: K = s / c,
// V = K / Q, n = 1 / (1 + V + K^2); b0 = b2 = K^2 n, b1 = 2 K^2 n,
// a1 = (2 K^2 n - n) - n, a2 = (K^2 + 1 - V) n.
const char* const kDoubleCoefficients =
    "movapd xmm0,sin[@];divpd xmm0,cos[@];movapd xmm1,xmm0;divpd xmm1,in1[@];mulpd xmm0,xmm0;"
    "movapd xmm2,dONE;addpd xmm2,xmm1;addpd xmm2,xmm0;movapd xmm4,dONE;divpd xmm4,xmm2;"
    "movapd xmm3,xmm0;mulpd xmm3,xmm4;movapd out0[@],xmm3;movapd out2[@],xmm3;"
    "addpd xmm3,xmm3;movapd out1[@],xmm3;subpd xmm3,xmm4;subpd xmm3,xmm4;movapd out3[@],xmm3;"
    "addpd xmm0,dONE;subpd xmm0,xmm1;mulpd xmm0,xmm4;movapd out4[@],xmm0;";

}  // namespace

CString CInstStreamBiquad::GetTemplateText() {
    // Computes w = in0 - in4 * d1 - in5 * d2, then out0 = in1 * w + in2 * d1 + in3 * d2, and
    // shifts w into d1 and the old d1 into d2. d1 can be overwritten early because xmm6 still
    // holds its old value. Adding and subtracting 1e-18 rounds far smaller values to 0, so no
    // denormal number passes into d2. For an input of 1 and then 0, the outputs are b0 and then b1
    // - a1 * b0.
    return "float d1=0;float d2=0;float DENORM=1e-18;movaps xmm6,d1;movaps xmm7,d2;movaps xmm0,in0;movaps xmm4,in4;"
           "mulps xmm4,xmm6;subps xmm0,xmm4;movaps xmm5,in5;mulps xmm5,xmm7;subps xmm0,xmm5;movaps d1,xmm0;"
           "mulps xmm0,in1;movaps xmm2,in2;mulps xmm2,xmm6;addps xmm0,xmm2;movaps xmm3,in3;mulps xmm3,xmm7;"
           "addps xmm0,xmm3;movaps out0,xmm0;addps xmm6,DENORM;subps xmm6,DENORM;movaps d2,xmm6;";
}

CInstStreamBiquad::CInstStreamBiquad(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamBiquad", GetTemplateText);
}

CString CInstStreamBiquadDouble::GetTemplateText() {
    // The same recurrence as the float version, run once for each pair of lanes, with @ standing
    // for the pair's first lane. It has no step that rounds tiny values to 0.
    return CString(
               "streamdoublein in0;streamdoublein in1;streamdoublein in2;streamdoublein in3;streamdoublein in4;"
               "streamdoublein in5;streamdoubleout out0;double d1=0;double d2=0;") +
           EachHalf(
               "movapd xmm6,d1[@];movapd xmm7,d2[@];movapd xmm0,in0[@];movapd xmm4,in4[@];mulpd xmm4,xmm6;"
               "subpd xmm0,xmm4;movapd xmm5,in5[@];mulpd xmm5,xmm7;subpd xmm0,xmm5;movapd d1[@],xmm0;"
               "mulpd xmm0,in1[@];movapd xmm2,in2[@];mulpd xmm2,xmm6;addpd xmm0,xmm2;movapd xmm3,in3[@];"
               "mulpd xmm3,xmm7;addpd xmm0,xmm3;movapd out0[@],xmm0;movapd d2[@],xmm6;");
}

CInstStreamBiquadDouble::CInstStreamBiquadDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamBiquadDouble", GetTemplateText);
}

CString CInstStreamBiquadCoefs::GetTemplateText(int architecture) {
    // On three samples out of four the code jumps to end and writes no output. The clamp keeps the
    // table index between 164 and 16335, so the cosine used as divisor is not 0; a NaN cutoff
    // becomes 0.997, because minps returns its second operand then. n comes from rcpps, an
    // approximation good to about 12 bits. With K = 1 and Q = 1, n is 1/3, which gives b0 = b2 =
    // 1/3, b1 = 2/3, a1 = 0 and a2 = 1/3.
    return FormatText("float fQUARTERTABLESIZE=%d;", kQuarterTableSize) +
           "float fONE=1.0;float fMAXCUTOFF=0.997;float fMINCUTOFF=0.01;float sin=0;float cos=0;int tmp=0;"
           "mov eax,ecx;and eax,3;cmp eax,0;jnz end;"
           "movaps xmm0,in0;minps xmm0,fMAXCUTOFF;maxps xmm0,fMINCUTOFF;mulps xmm0,fQUARTERTABLESIZE;"
           "cvtps2dq xmm0,xmm0;movaps tmp,xmm0;" +
           TableLoads("sine", "tmp", false, architecture) + LaneStores("sin", false) + TableLoads("cosine", "tmp", false, architecture) +
           LaneStores("cos", false) +
           "movaps xmm0,sin;divps xmm0,cos;movaps xmm1,xmm0;divps xmm1,in1;mulps xmm0,xmm0;"
           "movaps xmm2,fONE;addps xmm2,xmm1;addps xmm2,xmm0;rcpps xmm2,xmm2;"
           "movaps xmm3,xmm0;mulps xmm3,xmm2;movaps out0,xmm3;movaps out2,xmm3;"
           "addps xmm3,xmm3;movaps out1,xmm3;subps xmm3,xmm2;subps xmm3,xmm2;movaps out3,xmm3;"
           "addps xmm0,fONE;subps xmm0,xmm1;mulps xmm0,xmm2;movaps out4,xmm0;end:";
}

CInstStreamBiquadCoefs::CInstStreamBiquadCoefs(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamBiquadCoefs", GetTemplateText);
}

CString CInstStreamBiquadCoefsDouble::GetTemplateText(int architecture) {
    // Each cvtpd2dq leaves two indices in the low half of its register, and shufps with 68 joins
    // the two pairs into four. The shift by 3 turns them into byte offsets of 8-byte entries,
    // whereas the float version stores plain indices. n comes from a true division here.
    return CString(
               "streamdoublein in0;streamdoublein in1;streamdoubleout out0;streamdoubleout out1;streamdoubleout out2;"
               "streamdoubleout out3;streamdoubleout out4;") +
           FormatText("double dQUARTERTABLESIZE=%d;", kQuarterTableSize) +
           "double dONE=1.0;double dMAXCUTOFF=0.997;double dMINCUTOFF=0.01;double sin=0;double cos=0;int tmp=0;"
           "mov eax,ecx;and eax,3;cmp eax,0;jnz end;"
           "movapd xmm0,in0[0];minpd xmm0,dMAXCUTOFF;maxpd xmm0,dMINCUTOFF;mulpd xmm0,dQUARTERTABLESIZE;"
           "cvtpd2dq xmm0,xmm0;movapd xmm1,in0[2];minpd xmm1,dMAXCUTOFF;maxpd xmm1,dMINCUTOFF;"
           "mulpd xmm1,dQUARTERTABLESIZE;cvtpd2dq xmm1,xmm1;shufps xmm0,xmm1,68;pslld xmm0,3;movaps tmp,xmm0;" +
           TableLoads("dsine", "tmp", true, architecture) + LaneStores("sin", true) + TableLoads("dcosine", "tmp", true, architecture) +
           LaneStores("cos", true) + EachHalf(kDoubleCoefficients) + "end:";
}

CInstStreamBiquadCoefsDouble::CInstStreamBiquadCoefsDouble(short id, CSynth* engine, CInstCustom* parent, short x,
                                                           short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamBiquadCoefsDouble", GetTemplateText);
}

// On a hop (counter a multiple of 128): changed = prevIn != in0 and cnt > 0;
// cnt = max(changed ? in1 : cnt - 128, 1); step = cnt > 1 ? (in0 - out) / cnt
// : 0; where step is 0 the output jumps to in0. Every sample: out += step.
CString CInstStreamGlide::GetTemplateText() {
    // out0 doubles as the state: the code starts from the value it wrote last. cnt is 0 at first,
    // so the first hop sets it to 1 and jumps straight to in0 without a glide. Later, if in0 goes
    // from 0 to 1 with in1 = 256, a hop sets cnt to 256 and step to 1/256; at the next hop the
    // output is 0.5, cnt 128 and the step again 1/256; at the third, cnt is 1 and the output is
    // set to in0. A change between hops is noticed at the next hop.
    return "movaps xmm7,out0;float cnt=0;float prevIn=0;float step=0;float fZERO=0;float fONE=1;float fHOP=128;"
           "mov eax,ecx;and eax,127;cmp eax,0;jnz endCalcStep;"
           "movaps xmm0,prevIn;cmpps xmm0,in0,4;movaps xmm1,fZERO;cmpps xmm1,cnt,1;andps xmm0,xmm1;"
           "movaps xmm2,cnt;subps xmm2,fHOP;movaps xmm3,xmm0;andps xmm3,in1;andnps xmm0,xmm2;orps xmm0,xmm3;"
           "maxps xmm0,fONE;movaps cnt,xmm0;"
           "movaps xmm1,in0;subps xmm1,xmm7;divps xmm1,xmm0;movaps xmm2,fONE;cmpps xmm2,xmm0,1;andps xmm1,xmm2;"
           "movaps step,xmm1;"
           "cmpps xmm1,fZERO,0;movaps xmm2,in0;andps xmm2,xmm1;andnps xmm1,xmm7;orps xmm1,xmm2;movaps xmm7,xmm1;"
           "movaps out0,xmm7;movaps xmm0,in0;movaps prevIn,xmm0;"
           "endCalcStep:addps xmm7,step;movaps out0,xmm7;";
}

CInstStreamGlide::CInstStreamGlide(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamGlide", GetTemplateText);
}

void RegisterStreamFilterCreators() {
    RegisterCreator("CInstStreamBiquad", CreateInstOfClass<CInstStreamBiquad>);
    RegisterCreator("CInstStreamBiquadDouble", CreateInstOfClass<CInstStreamBiquadDouble>);
    RegisterCreator("CInstStreamBiquadCoefs", CreateInstOfClass<CInstStreamBiquadCoefs>);
    RegisterCreator("CInstStreamBiquadCoefsDouble", CreateInstOfClass<CInstStreamBiquadCoefsDouble>);
    RegisterCreator("CInstStreamGlide", CreateInstOfClass<CInstStreamGlide>);
}
