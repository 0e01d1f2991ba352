// The built-in functions: Floor, Ceil, the logarithms, Min and Max, and the
// emitters of Abs, Sign, Sqrt, the conversions, RndInt, Sin, Cos, Tan and Exp.

#include "dsp/DspTranslator.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// Clearing this one bit gives the absolute value of any double, including -0.0 and NaN, without a
// comparison.
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

std::uint64_t Bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

}  // namespace

// ---- Shared helpers -----------------------------------------------------------------------

// Common frame of the one-argument emitters: a constant argument folds.
bool CDspTranslator::FoldFunction(double (*fold)(double)) {
    const DspStackItem x = PeekItem(0);
    if (x.kind != SI_CONST)
        return false;
    Append(" -> optimized out");
    // Copying the item keeps its type, so folding changes only the stored value, even for a
    // conversion.
    DspStackItem folded = x;
    folded.value = fold(x.value);
    ReplaceItem(0, folded);
    return true;
}

// The top item in a register: a variable is loaded into a new one.
DspStackItem CDspTranslator::LoadTopIntoRegister() {
    DspStackItem x = PeekItem(0);
    if (x.kind == SI_XMM)
        return x;
    const DspStackItem r = AllocXmm(x.type);
    x = PeekItem(0);
    EmitOp("movaps", r, x);
    ReplaceItem(0, r);
    return r;
}

DspStackItem CDspTranslator::NamedConstantItem(const std::string& valueText, DspValueType type) {
    return DspStackItem::Variable(type, MakeNamedConstant(valueText, type));
}

// ---- Part of the shared emitters: Floor, Ceil, logarithms, Min and Max ----------------------

bool CDspTranslator::FoldSingleOperandFunction(int code) {
    // Codes 0, 7 and 8 stand for absolute value, floor and ceiling. An unknown code throws only
    // when the operand is constant, since the kind is tested first.
    const DspStackItem x = PeekItem(0);
    if (x.kind != SI_CONST)
        return false;
    double value = 0;
    switch (code) {
        case 0:
            value = std::bit_cast<double>(Bits(x.value) & ~kSignBit);
            break;
        case 7:
            value = std::floor(x.value);
            break;
        case 8:
            value = std::ceil(x.value);
            break;
        default:
            throw DspTranslateError("Unsupported Single Operand function type");
    }
    Append(" -> optimized out");
    DspStackItem folded = x;
    folded.value = value;
    ReplaceItem(0, folded);
    return true;
}

bool CDspTranslator::FoldTwoOperandFunction(int code) {
    const DspStackItem first = PeekItem(1);
    const DspStackItem second = PeekItem(0);
    if (first.kind != SI_CONST || second.kind != SI_CONST)
        return false;
    const double a = first.value;
    const double b = second.value;
    // If either value is NaN the first operand is taken, whichever code is given. Equal values
    // also select the first.
    const bool unordered = std::isnan(a) || std::isnan(b);
    bool takeFirst = false;
    switch (code) {
        case 18:
            // For the maximum of 2 and 5, 5 <= 2 is false, so the second value, 5, is taken.
            takeFirst = b <= a || unordered;
            break;
        case 19:
            takeFirst = a <= b || unordered;
            break;
        default:
            throw DspTranslateError("Unsupported Two Operand function type");
    }
    Append(" -> optimized out");
    DspStackItem folded = first;
    folded.value = takeFirst ? a : b;
    // Dropping the second operand moves the first to depth 0, where the folded value replaces it.
    PopItem(0);
    ReplaceItem(0, folded);
    return true;
}

// Truncates to int, converts back and corrects by one where truncation went the wrong way. Floor
// of -1.5 truncates to -1; -1.0 > -1.5 sets the mask, the mask leaves -1 of the constant, and the
// sum is -2. Ceil of 1.5 truncates to 1; 1.0 < 1.5 leaves +1, giving 2. Emitted code leaves an int
// item on the stack, and a bool is merely cast to int.
void CDspTranslator::EmitFloorCeil(bool ceil) {
    Append(ceil ? "\r\n// 'Ceil' Function" : "\r\n// 'Floor' Function");
    if (FoldSingleOperandFunction(ceil ? 8 : 7))
        return;
    DspStackItem x = PeekItem(0);
    if (x.type == DspInt) {
        Append(" -> optimized out");
        return;
    }
    if (x.type == DspBool) {
        EmitCast(0, DspInt, false);
        return;
    }
    if (x.type != DspFloat && x.type != DspDouble)
        throw DspTranslateError("Unsupported Value Type");
    const std::string k = MakeNamedConstant(ceil ? "1" : "-1", DspInt);
    switch (x.type) {
        case DspFloat: {
            // The line break must precede AllocXmm, because a spill emits a movaps that would
            // otherwise fall into the open comment line.
            Append("\r\n");
            const DspStackItem f = AllocXmm(DspInt);
            const DspStackItem e = AllocXmm(DspFloat);
            // The two allocations may have spilled the operand, so it is read again to get its
            // present register or variable name.
            x = PeekItem(0);
            const std::string fn = GetName(f, 0);
            const std::string en = GetName(e, 0);
            Append("cvttps2dq " + fn + "," + GetName(x, 0) + ";\r\n");
            Append("cvtdq2ps " + en + "," + fn + ";\r\n");
            Append(std::string(ceil ? "cmpltps " : "cmpgtps ") + en + "," + GetName(x, 0) + ";\r\n");
            Append("pand " + en + "," + k + ";\r\n");
            Append("paddd " + fn + "," + en + ";\r\n");
            // Replacing the item frees the operand's register and keeps f. The scratch register e
            // was never on the stack, so it has to be released by hand.
            ReplaceItem(0, f);
            ReleaseXmm(e);
            return;
        }
        case DspDouble: {
            Append("\r\n");
            const DspStackItem a = AllocXmm(DspInt);
            const DspStackItem b = AllocXmm(DspInt);
            x = PeekItem(0);
            const std::string an = GetName(a, 0);
            Append("cvttpd2dq " + an + "," + GetName(x, 0) + ";\r\n");
            Append("cvttpd2dq " + GetName(b, 0) + "," + GetName(x, 2) + ";\r\n");
            // Each conversion leaves two ints in the low half of its register. Selector 68 is
            // binary 01000100, which picks elements 0 and 1 of both, so a holds all four ints in
            // order.
            Append("shufps " + an + "," + GetName(b, 0) + ",68;\r\n");
            // Freeing b first lets the pair p reuse its register, which lowers the chance of a
            // spill.
            ReleaseXmm(b);
            const DspStackItem p = AllocXmm(DspDouble);
            x = PeekItem(0);
            const std::string p1 = GetName(p, 0);
            const std::string p2 = GetName(p, 2);
            const std::string cmp = ceil ? "cmpltpd " : "cmpgtpd ";
            Append("cvtdq2pd " + p1 + "," + an + ";\r\n");
            // cvtdq2pd widens only the two low ints, so the upper two are moved down before the
            // second conversion.
            Append("movhlps " + p2 + "," + an + ";\r\n");
            Append("cvtdq2pd " + p2 + "," + p2 + ";\r\n");
            Append(cmp + p1 + "," + GetName(x, 0) + ";\r\n");
            Append(cmp + p2 + "," + GetName(x, 2) + ";\r\n");
            // A double comparison yields 64-bit masks. Selector 136 is binary 10001000, which
            // takes elements 0 and 2 of each register and so leaves one 32-bit mask per int lane.
            Append("shufps " + p1 + "," + p2 + ",136;\r\n");
            Append("pand " + p1 + "," + k + ";\r\n");
            Append("paddd " + an + "," + p1 + ";\r\n");
            ReplaceItem(0, a);
            ReleaseXmm(p);
            return;
        }
        default:
            throw DspTranslateError("Unsupported Value Type");
    }
}

// fyl2x computes the constant loaded first times the base-2 logarithm of the value. The mnemonic
// therefore selects the base: fldlg2 gives log10, fld1 gives log2 and fldln2 gives the natural
// logarithm. For 8 with fldlg2 the result is 0.30103 * 3, about 0.90309.
void CDspTranslator::EmitLogarithm(const std::string& loadmn) {
    const std::string m = MakeNamedTemp("tmp", DspFloat);
    DspStackItem x = PeekItem(0);
    if (x.kind == SI_CONST) {
        Append(" -> optimized out");
        DspStackItem folded = x;
        folded.value = loadmn == "fldlg2" ? std::log10(x.value) : loadmn == "fld1" ? std::log2(x.value)
                                                                                   : std::log(x.value);
        ReplaceItem(0, folded);
        return;
    }
    EmitCast(0, DspFloat, false);
    Append("\r\n");
    x = PeekItem(0);
    DspStackItem a = x;
    std::string source;
    if (x.kind == SI_VAR) {
        // A variable can be read by fld where it lies. The name is saved before its stack slot is
        // replaced by the result register.
        source = x.name;
        a = AllocXmm(DspFloat);
        ReplaceItem(0, a);
    } else {
        // The x87 unit cannot load from an xmm register, so the value goes through the temporary,
        // where each lane is then overwritten by its result.
        Append("movaps " + m + "," + GetName(x, 0) + ";\r\n");
        source = m;
    }
    for (int i : ComputedLanes()) {
        const std::string lane = DspIndexSuffix(i);
        Append(loadmn + "; fld " + source + lane + "; fyl2x; fstp " + m + lane + ";\r\n");
    }
    Append("movaps " + GetName(a, 0) + "," + m + ";\r\n");
}

void CDspTranslator::EmitMinMax(int code) {
    Append(code == 18 ? "\r\n// 'Max' Function" : "\r\n// 'Min' Function");
    if (FoldTwoOperandFunction(code))
        return;
    // The types are brought together first, because the branches below look only at the left
    // operand's type.
    HarmoniseOperands(0, 1, false);
    DspStackItem l = PeekItem(1);
    DspStackItem r = PeekItem(0);
    Append("\r\n");
    if (l.type == DspInt) {
        const DspStackItem s = AllocXmm(DspInt);
        const DspStackItem c = AllocXmm(DspInt);
        l = PeekItem(1);
        r = PeekItem(0);
        const std::string sn = GetName(s, 0);
        const std::string cn = GetName(c, 0);
        // The int case selects by mask: s marks lanes where R > L and c becomes its complement
        // through the xor with all ones. For a maximum with L = 3 and R = 7, s is all ones and c
        // is 0, so 7 from R is joined with 0 from L. The minimum swaps which operand each mask
        // selects.
        const std::string k = MakeNamedConstant("-1", DspInt);
        // s = all ones where R > L, exact for every pair (a difference would wrap).
        Append("movaps " + sn + "," + GetName(r, 0) + ";\r\n");
        Append("pcmpgtd " + sn + "," + GetName(l, 0) + ";\r\n");
        Append("movaps " + cn + "," + k + ";\r\n");
        Append("pxor " + cn + "," + sn + ";\r\n");
        if (code == 18) {
            Append("pand " + sn + "," + GetName(r, 0) + ";\r\n");
            Append("pand " + cn + "," + GetName(l, 0) + ";\r\n");
        } else {
            Append("pand " + sn + "," + GetName(l, 0) + ";\r\n");
            Append("pand " + cn + "," + GetName(r, 0) + ";\r\n");
        }
        Append("por " + sn + "," + cn + ";\r\n");
        // Removing the left operand leaves R at depth 0, where s replaces it and R's register is
        // freed.
        PopItem(1);
        ReplaceItem(0, s);
        ReleaseXmm(c);
        return;
    }
    if (l.type != DspFloat && l.type != DspDouble)
        throw DspTranslateError("Unsupported Value Type");
    const std::string mn = std::string(code == 18 ? "max" : "min") + (l.type == DspDouble ? "pd" : "ps");
    // Whichever operand already sits in a register receives the result, and the other one is
    // popped. Swapping the operands does not change which of two ordinary numbers is larger or
    // smaller.
    if (l.kind == SI_XMM) {
        EmitOp(mn, l, r);
        PopItem(0);
    } else if (r.kind == SI_XMM) {
        EmitOp(mn, r, l);
        PopItem(1);
    } else {
        // With two variables a fresh register takes the result, so neither variable is written to.
        const DspStackItem b = AllocXmm(l.type);
        l = PeekItem(1);
        r = PeekItem(0);
        EmitOp("movaps", b, r);
        EmitOp(mn, b, l);
        PopItem(1);
        ReplaceItem(0, b);
    }
}

// ---- One-argument emitters --------------------------------------------------------------------

void CDspTranslator::EmitConversionFunction(const char* comment, DspValueType wanted) {
    Append(std::string("\r\n// '") + comment + "' Function");
    double (*fold)(double) = nullptr;
    switch (wanted) {
        case DspInt:
            fold = [](double v) { return std::trunc(v); };
            break;
        case DspBool:
            // True is stored as a double with all 64 bits set, like a comparison mask.
            // ConstToNamedConstant accounts for this by treating NaN as true.
            fold = [](double v) { return v != 0 || std::isnan(v) ? std::bit_cast<double>(~std::uint64_t{0}) : 0.0; };
            break;
        default:
            // Constants are held as double whatever their type, so a conversion to float or double
            // leaves the value alone here.
            fold = [](double v) { return v; };
            break;
    }
    if (FoldFunction(fold))
        return;
    if (PeekItem(0).type == wanted) {
        Append(" -> optimized out");
        return;
    }
    EmitCast(0, wanted, false);
}

void CDspTranslator::EmitRndInt() {
    Append("\r\n// 'RndInt' Function");
    if (FoldFunction([](double v) { return std::round(v); }))
        return;
    DspStackItem x = PeekItem(0);
    switch (x.type) {
        case DspInt:
            Append(" -> optimized out");
            return;
        case DspBool:
            EmitCast(0, DspInt, false);
            return;
        case DspFloat: {
            Append("\r\n");
            const DspStackItem r = AllocXmm(DspInt);
            x = PeekItem(0);
            Append("cvtps2dq " + GetName(r, 0) + "," + GetName(x, 0) + ";\r\n");
            ReplaceItem(0, r);
            return;
        }
        case DspDouble: {
            Append("\r\n");
            const DspStackItem r = AllocXmm(DspInt);
            const DspStackItem s = AllocXmm(DspInt);
            x = PeekItem(0);
            Append("cvtpd2dq " + GetName(r, 0) + "," + GetName(x, 0) + ";\r\n");
            Append("cvtpd2dq " + GetName(s, 0) + "," + GetName(x, 2) + ";\r\n");
            // Each cvtpd2dq fills only the two low lanes, so the second pair is placed above the
            // first to form four ints in one register.
            Append("shufps " + GetName(r, 0) + "," + GetName(s, 0) + ",68;\r\n");
            ReplaceItem(0, r);
            ReleaseXmm(s);
            return;
        }
        default:
            throw DspTranslateError("Unsupported Value Type");
    }
}

void CDspTranslator::EmitAbs() {
    Append("\r\n// 'Abs' Function");
    if (FoldSingleOperandFunction(0))
        return;
    Append("\r\n");
    const DspValueType type = PeekItem(0).type;
    if (type == DspInt) {
        LoadTopIntoRegister();
        const DspStackItem s = AllocXmm(DspInt);
        const DspStackItem x = PeekItem(0);
        const std::string sn = GetName(s, 0);
        Append("movaps " + sn + "," + GetName(x, 0) + ";\r\n");
        // This fills each lane with its sign: 0 for positive values, -1 for negative ones. A psrad
        // count above 31 has the same effect as 31.
        Append("psrad " + sn + ",32;\r\n");
        // Xor with the sign and subtracting it negates negative lanes only: for -5 the sign is -1,
        // the xor gives 4, and 4 - (-1) is 5. The lowest int, -2147483648, has no positive
        // counterpart and stays as it is.
        Append("pxor " + GetName(x, 0) + "," + sn + ";\r\n");
        Append("psubd " + GetName(x, 0) + "," + sn + ";\r\n");
        ReleaseXmm(s);
        return;
    }
    if (type == DspDouble) {
        const DspStackItem x = LoadTopIntoRegister();
        // The mask clears the sign bit of each lane. EmitOp writes two lines here, since a double
        // value spans two registers.
        EmitOp("andpd", x, NamedConstantItem("0x7fffffffffffffff", DspDouble));
        return;
    }
    const DspStackItem x = LoadTopIntoRegister();
    Append("andps " + GetName(x, 0) + "," + MakeNamedConstant("0x7fffffff", DspFloat) + ";\r\n");
}

void CDspTranslator::EmitSign() {
    Append("\r\n// 'Sign' Function");
    // Zero counts as positive and -0.0 as negative, because only the sign bit is tested; the
    // emitted float and double code does the same.
    if (FoldFunction([](double v) { return std::signbit(v) ? -1.0 : 1.0; }))
        return;
    Append("\r\n");
    const DspValueType type = PeekItem(0).type;
    const DspStackItem x = LoadTopIntoRegister();
    const std::string xn = GetName(x, 0);
    if (type == DspInt) {
        // The shift gives 0 or -1, and or-ing in 1 turns that into 1 or -1: 7 becomes 0 | 1 = 1,
        // and -7 becomes -1 | 1 = -1. Int zero yields 1.
        Append("psrad " + xn + ",31;\r\n");
        Append("por " + xn + "," + MakeNamedConstant("1", DspInt) + ";\r\n");
    } else if (type == DspDouble) {
        // Only the sign bit survives the and; or-ing in the bits of 1.0 then gives 1.0 or -1.0,
        // never 0.
        EmitOp("andpd", x, NamedConstantItem("0x8000000000000000", DspDouble));
        EmitOp("orpd", x, NamedConstantItem("1", DspDouble));
    } else {
        Append("andps " + xn + "," + MakeNamedConstant("0x80000000", DspFloat) + ";\r\n");
        Append("orps " + xn + "," + MakeNamedConstant("1", DspFloat) + ";\r\n");
    }
}

void CDspTranslator::EmitSqrt() {
    Append("\r\n// 'Sqrt' Function");
    if (FoldFunction([](double v) { return std::sqrt(v); }))
        return;
    // There is no packed square root for ints, so they become float, while doubles keep their
    // precision.
    if (PeekItem(0).type == DspInt)
        EmitCast(0, DspFloat, false);
    Append("\r\n");
    DspStackItem x = PeekItem(0);
    DspStackItem r = x;
    if (x.kind != SI_XMM) {
        r = AllocXmm(x.type);
        x = PeekItem(0);
        // The copy in x still names the variable after the slot is replaced, and the square root
        // reads it directly, so no separate load is needed.
        ReplaceItem(0, r);
    }
    EmitOp(x.type == DspDouble ? "sqrtpd" : "sqrtps", r, x);
}

// The argument counts full turns, so 1.0 is one period. Scaling by 65536 turns it into an index
// into the four-byte entries at sine, and the cosine adds a quarter turn, 16384. For 0.25 the sine
// reads entry 16384 and the cosine entry 32768.
void CDspTranslator::EmitSinCos(bool cosine) {
    Append(cosine ? "\r\n// 'Cos' Function" : "\r\n// 'Sin' Function");
    if (cosine ? FoldFunction([](double v) { return std::cos(2 * std::numbers::pi * v); })
               : FoldFunction([](double v) { return std::sin(2 * std::numbers::pi * v); }))
        return;
    EmitCast(0, DspFloat, false);
    Append("\r\n");
    const DspStackItem r = LoadTopIntoRegister();
    const std::string rn = GetName(r, 0);
    const std::string t = MakeNamedTemp("tmp", DspFloat);
    Append("mulps " + rn + "," + MakeNamedConstant("65536", DspFloat) + ";\r\n");
    if (cosine)
        Append("addps " + rn + "," + MakeNamedConstant("16384", DspFloat) + ";\r\n");
    Append("cvttps2dq " + rn + "," + rn + ";\r\n");
    // Keeps the index in 0 to 65535 and wraps whole turns, also for negative input: -0.25 gives
    // -16384, which becomes 49152.
    Append("pand " + rn + "," + MakeNamedConstant("65535", DspInt) + ";\r\n");
    // The lanes go to memory because the table lookup needs each index in ecx.
    Append("movaps " + t + "," + rn + ";\r\n");
    Append("push ecx;\r\n");
    // The x86_64 and x86_32 parts must be alternatives: each replaces the index in the cell with
    // the looked-up float, so running both would use that float as an index. The 64-bit part also
    // needs rax for the table address and therefore saves it, while ecx is saved once around both.
    Append("\r\nx86_64;\r\n\tpush eax;\r\n");
    for (int i : ComputedLanes()) {
        const std::string cell = t + DspIndexSuffix(i);
        if (cosine)
            Append("\tmov ecx," + cell + "; \tmov rax,sine; fld [ecx*4+rax];\tfstp " + cell + ";\r\n");
        else
            Append("\tmov ecx," + cell + "; mov rax,sine; fld [ecx*4+rax];fstp " + cell + "; \r\n");
    }
    Append("\tpop eax;\r\n");
    Append("\r\nx86_32;\r\n");
    for (int i : ComputedLanes()) {
        const std::string cell = t + DspIndexSuffix(i);
        if (cosine)
            Append("\tmov ecx," + cell + "; \tfld [ecx*4+sine]; \tfstp " + cell + ";\r\n");
        else
            Append("\tmov ecx," + cell + "; fld [ecx*4+sine]; fstp " + cell + "; \r\n");
    }
    Append("\r\nx86;\r\npop ecx;\r\n");
    Append("movaps " + rn + "," + t + ";\r\n");
}

void CDspTranslator::EmitTan() {
    Append("\r\n// 'Tan' Function {");
    if (FoldFunction([](double v) { return std::tan(2 * std::numbers::pi * v); }))
        return;
    EmitCast(0, DspFloat, false);
    DspStackItem p = PeekItem(0);
    Append("\r\n");
    if (p.kind == SI_XMM) {
        const DspStackItem q = AllocXmm(DspFloat);
        p = PeekItem(0);
        Append("movaps " + GetName(q, 0) + "," + GetName(p, 0) + ";\r\n");
        // EmitSinCos overwrites a register operand in place, so the cosine needs its own copy of
        // the argument. A variable is only read and can be used twice.
        p = q;
    }
    EmitSinCos(false);
    // The sine now lies below the argument. If p is a register, it has stayed claimed since
    // AllocXmm, which is what PushItem relies on. The cosine reuses the same memory temporary, but
    // the sine has already been moved to a register.
    PushItem(p);
    EmitSinCos(true);
    EmitBinaryOperator('/');
    Append("// } 'Tan' Function\r\n");
}

// Computes e to the x as 2 to the power y, with y = x * log2(e), one lane at a time on the x87
// stack. The first temporary holds e, the second x and the third the results.
void CDspTranslator::EmitExp() {
    Append("\r\n// 'Exp' Function");
    if (FoldFunction([](double v) { return std::exp(v); }))
        return;
    EmitCast(0, DspFloat, false);
    DspStackItem a = PeekItem(0);
    Append("\r\n");
    const std::string t1 = MakeNamedTemp("tmp", DspFloat);
    const std::string t2 = MakeNamedTemp("tmp2", DspFloat);
    const std::string t3 = MakeNamedTemp("tmp3", DspFloat);
    const std::string e = MakeNamedConstant("2.71828183", DspFloat);
    const std::string half = MakeNamedConstant("0.5", DspFloat);
    DspStackItem h = a;
    const bool variable = a.kind != SI_XMM;
    if (variable) {
        h = AllocXmm(DspFloat);
        a = PeekItem(0);
        const std::string hn = GetName(h, 0);
        // The new register carries e into its temporary first and the argument second, since
        // movaps cannot copy from memory to memory.
        Append("movaps " + hn + "," + e + ";\r\n");
        Append("movaps " + t1 + "," + hn + ";\r\n");
        Append("movaps " + hn + "," + GetName(a, 0) + ";\r\n");
        Append("movaps " + t2 + "," + hn + ";\r\n\r\n");
    } else {
        const std::string an = GetName(a, 0);
        // The argument has to be stored before its register is reused to carry e; otherwise it
        // would be lost.
        Append("movaps " + t2 + "," + an + ";\r\n");
        Append("movaps " + an + "," + e + ";\r\n");
        Append("movaps " + t1 + "," + an + ";\r\n\r\n");
    }
    for (int i : ComputedLanes()) {
        const std::string lane = DspIndexSuffix(i);
        Append("\t// SSE Channel " + std::to_string(i + 1) + "\r\n");
        // f2xm1 accepts only -1 to 1, so y is split into an integer n, obtained by rounding y -
        // 0.5, and a rest f between 0 and 1. The product of 2^f and 2^n from fscale is the result.
        // For x = 1, y is about 1.4427, n is 1 and f is 0.4427, and 1.3591 * 2 gives about 2.718.
        for (const std::string& line : {"fld " + t2 + lane + ";", "fld " + t1 + lane + ";", std::string("fyl2x;"),
                                        std::string("fld st(0);"), "fld " + half + lane + ";", std::string("fsub;"),
                                        std::string("frndint;"), std::string("fxch;"), std::string("fld st(1);"),
                                        std::string("fsub;"), std::string("f2xm1;"), std::string("fld1;"),
                                        std::string("fadd;"), std::string("fxch;"), std::string("fld1;"),
                                        std::string("fscale;"), std::string("fstp st(1);"), std::string("fmul;")})
            Append("\t" + line + "\r\n");
        Append("\tfstp " + t3 + lane + ";\r\n\r\n");
    }
    Append("movaps " + GetName(h, 0) + "," + t3 + ";\r\n");
    // In the register case h is the operand's own register, which is still on the stack, so only a
    // variable's slot needs replacing.
    if (variable)
        ReplaceItem(0, h);
}

void CDspTranslator::EmitFunction(DspAction action) {
    switch (action) {
        case DspAction::FunctionSign:
            EmitSign();
            return;
        case DspAction::FunctionAbs:
            EmitAbs();
            return;
        case DspAction::FunctionExp:
            EmitExp();
            return;
        case DspAction::FunctionSqrt:
            EmitSqrt();
            return;
        case DspAction::FunctionLog10:
            // The three logarithms share one emitter that knows only the load mnemonic, so their
            // headings are written here; the other emitters write their own. The heading has to
            // come first, because a folded constant adds its note to that line.
            Append("\r\n// 'Log10' Function");
            EmitLogarithm("fldlg2");
            return;
        case DspAction::FunctionLog2:
            Append("\r\n// 'Log2' Function");
            EmitLogarithm("fld1");
            return;
        case DspAction::FunctionLn:
            Append("\r\n// 'Ln' Function");
            EmitLogarithm("fldln2");
            return;
        case DspAction::FunctionRndInt:
        case DspAction::FunctionRound:
            EmitRndInt();
            return;
        case DspAction::FunctionMax:
            EmitMinMax(18);
            return;
        case DspAction::FunctionMin:
            EmitMinMax(19);
            return;
        case DspAction::FunctionInt:
            EmitConversionFunction("Int", DspInt);
            return;
        case DspAction::FunctionTrunc:
            EmitConversionFunction("Trunc", DspInt);
            return;
        case DspAction::FunctionFloor:
            EmitFloorCeil(false);
            return;
        case DspAction::FunctionCeil:
            EmitFloorCeil(true);
            return;
        case DspAction::FunctionFloat:
            EmitConversionFunction("Float", DspFloat);
            return;
        case DspAction::FunctionDouble:
            EmitConversionFunction("Double", DspDouble);
            return;
        case DspAction::FunctionBool:
            EmitConversionFunction("Bool", DspBool);
            return;
        case DspAction::FunctionSin1:
            EmitSinCos(false);
            return;
        case DspAction::FunctionCos1:
            EmitSinCos(true);
            return;
        case DspAction::FunctionTan1:
            EmitTan();
            return;
        default:
            throw DspTranslateError("Unsupported Single Operand function type");
    }
}
