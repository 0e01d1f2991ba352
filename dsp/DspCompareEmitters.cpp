// Comparisons, unary operators and the folding of the conditional.

#include "dsp/DspTranslator.h"

#include "asm/assembler/AsmTextHelpers.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// A true comparison is a mask with every bit set, not the number 1, so that FoldConditional and
// the emitted and/or code can select with it bit by bit. Read as a double, the pattern is a NaN.
constexpr std::uint64_t kAllBits = ~std::uint64_t{0};

// The codes are the predicate numbers of cmpps. Number 3, the unordered test, ends in the throw.
bool ComparisonHolds(int code, double l, double r) {
    switch (code) {
        case 0:
            return l == r;
        case 1:
            return l < r;
        case 2:
            return l <= r;
        case 4:
            return l != r;
        case 5:
            return l >= r;
        case 6:
            return l > r;
        default:
            throw DspTranslateError("Unsupported Comparison Type");
    }
}

// The predicate with the operands exchanged.
int SwappedComparison(int code) {
    // Exchanging the operands turns l < r into r > l, so 1 pairs with 6 and 2 with 5. Equality and
    // inequality read the same both ways and pass through unchanged.
    switch (code) {
        case 1:
            return 6;
        case 2:
            return 5;
        case 5:
            return 2;
        case 6:
            return 1;
        default:
            return code;
    }
}

// The conditions are the signed ones, because int lanes hold signed numbers. EmitComparison asks
// for the mnemonic first, so an unsupported code throws before a temporary is made or a register
// pushed.
const char* ConditionalMove(int code) {
    switch (code) {
        case 0:
            return "cmove";
        case 1:
            return "cmovl";
        case 2:
            return "cmovle";
        case 4:
            return "cmovne";
        case 5:
            return "cmovge";
        case 6:
            return "cmovg";
        default:
            throw DspTranslateError("Unsupported Comparison type");
    }
}

}  // namespace

// A false return leaves the stack and the text untouched, so the caller can go on to emit code for
// the same two operands.
bool CDspTranslator::FoldComparison(int code) {
    const DspStackItem l = PeekItem(1);
    const DspStackItem r = PeekItem(0);
    if (l.kind != SI_CONST || r.kind != SI_CONST)
        return false;
    const bool holds = ComparisonHolds(code, l.value, r.value);
    Append(" -> optimized out");
    DspStackItem folded = l;
    // With code 1, 2 against 3 stores 64 set bits, and 3 against 2 stores 0.0, whose bits are all
    // clear.
    folded.value = holds ? std::bit_cast<double>(kAllBits) : 0.0;
    // With the right operand gone the left one sits at depth 0, where the result overwrites it.
    PopItem(0);
    ReplaceItem(0, folded);
    return true;
}

// Float and double operands go through one packed compare that overwrites its first operand, so an
// operand already in a register is reused. Int operands are compared lane by lane in general
// registers.
void CDspTranslator::EmitComparison(int code) {
    Append("\r\n// Comparison");
    if (FoldComparison(code))
        return;
    // From here both operands have the same type, so l.type speaks for the pair.
    HarmoniseOperands(0, 1, false);
    Append("\r\n");
    DspStackItem l = PeekItem(1);
    DspStackItem r = PeekItem(0);
    const std::string predicate = std::to_string(code);
    if (l.type == DspFloat || l.type == DspDouble) {
        if (code == 3 || code < 0 || code > 6)
            throw DspTranslateError("Unsupported Comparison type");
        const std::string cmp = l.type == DspDouble ? "cmppd" : "cmpps";
        if (l.kind == SI_XMM) {
            EmitOp(cmp, l, r, predicate);
            PopItem(0);
        } else if (r.kind == SI_XMM) {
            // The destination has to be the register, which holds the right operand, so the
            // predicate is mirrored: left < right (1) is emitted as right > left (6).
            EmitOp(cmp, r, l, std::to_string(SwappedComparison(code)));
            PopItem(1);
        } else {
            const DspStackItem m = AllocXmm(l.type);
            // The allocation may have moved an operand out of its register, so both are read again
            // before their names are used.
            l = PeekItem(1);
            r = PeekItem(0);
            EmitOp(l.type == DspDouble ? "movapd" : "movaps", m, l);
            EmitOp(cmp, m, r, predicate);
            PopItem(1);
            ReplaceItem(0, m);
        }
        return;
    }
    if (l.type != DspInt)
        throw DspTranslateError("Unsupported Value Type");
    const char* move = ConditionalMove(code);
    std::string left;
    std::string right;
    const std::string t = HoldIntLaneOperands(left, right);
    // edx keeps the true mask for the whole run of lanes. The three registers are restored in
    // reverse order below.
    Append("\r\npush eax;\r\npush ecx;\r\npush edx;\r\nmov edx,0xffffffff;\r\n");
    for (int i : ComputedLanes()) {
        const std::string lane = DspIndexSuffix(i);
        Append("\r\n\t// SSE Channel " + std::to_string(i + 1) + "\r\n");
        Append("\tmov eax," + left + lane + ";\r\n");
        Append("\tmov ecx,0;\r\n");
        Append("\tcmp eax," + right + lane + ";\r\n");
        // ecx starts at 0 and takes the mask when the condition holds: 5 against 7 with cmovl
        // gives 0xffffffff, 7 against 5 leaves 0.
        Append(std::string("\t") + move + " ecx,edx; \r\n");
        // The temporary can also be the home of an operand that was in a register, so a lane is
        // written only after both of its operands have been read.
        Append("\tmov " + t + lane + ",ecx;\r\n");
    }
    Append("\r\npop edx;\r\npop ecx;\r\npop eax;\r\n");
    PopItem(1);
    ReplaceItem(0, DspStackItem::Variable(DspInt, t));
    // The hold ends only when the stack item itself names the temporary.
    m_heldTemps.pop_back();
}

bool CDspTranslator::FoldUnaryOperator(char op) {
    const DspStackItem v = PeekItem(0);
    if (v.kind != SI_CONST)
        return false;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v.value);
    DspStackItem folded = v;
    if (op == '~')
        folded.value = std::bit_cast<double>(~bits);
    else if (op == '-')
        folded.value = std::bit_cast<double>(bits ^ (std::uint64_t{1} << 63));
    else
        throw DspTranslateError("Unsupported Unary Operation type");
    Append(" -> optimized out");
    ReplaceItem(0, folded);
    return true;
}

void CDspTranslator::EmitUnaryOperator(char op) {
    Append(std::string("\r\n// '") + op + "' Unary Operator");
    if (FoldUnaryOperator(op))
        return;
    Append("\r\n");
    DspStackItem v = PeekItem(0);
    // Allocating may spill the operand, so v is refreshed along with each new register and later
    // names stay valid.
    const auto newRegister = [&](DspValueType type) {
        const DspStackItem n = AllocXmm(type);
        v = PeekItem(0);
        return n;
    };
    if (v.type == DspBool) {
        const DspStackItem o = newRegister(DspBool);
        Append("xorps " + GetName(o, 0) + "," + GetName(o, 0) + ";\r\n");
        // Comparing with zero for equality inverts the lane. A zero lane yields a full mask; a
        // full mask reads as NaN, is unequal to zero and yields 0.
        Append("cmpps " + GetName(o, 0) + "," + GetName(v, 0) + ",0;\r\n");
        ReplaceItem(0, o);
        return;
    }
    if (v.type != DspFloat && v.type != DspDouble && v.type != DspInt)
        throw DspTranslateError("Unsupported Value type");
    const bool isDouble = v.type == DspDouble;
    if (op == '~') {
        const DspStackItem k = DspStackItem::Variable(
            v.type, MakeNamedConstant(isDouble ? "0xffffffffffffffff" : "0xffffffff", v.type));
        const std::string xorOp = isDouble ? "xorpd" : v.type == DspInt ? "pxor"
                                                                        : "xorps";
        if (v.kind == SI_XMM) {
            EmitOp(xorOp, v, k);
            return;
        }
        // With the operand in memory the roles are exchanged: the ones are loaded and the operand
        // is xored in, which gives the same result because xor is symmetric.
        const DspStackItem n = newRegister(v.type);
        EmitOp(isDouble ? "movapd" : "movaps", n, k);
        EmitOp(xorOp, n, v);
        ReplaceItem(0, n);
        return;
    }
    if (op != '-')
        throw DspTranslateError("Unsupported Unary Operation type");
    if (v.type == DspInt) {
        const DspStackItem n = newRegister(DspInt);
        Append("pxor " + GetName(n, 0) + "," + GetName(n, 0) + ";\r\n");
        // Negation is 0 - v in wrapping arithmetic, so the smallest int stays itself.
        Append("psubd " + GetName(n, 0) + "," + GetName(v, 0) + ";\r\n");
        ReplaceItem(0, n);
        return;
    }
    if (v.kind == SI_XMM) {
        const DspStackItem k = DspStackItem::Variable(
            v.type, MakeNamedConstant(isDouble ? "0x8000000000000000" : "0x80000000", v.type));
        EmitOp(isDouble ? "xorpd" : "xorps", v, k);
        return;
    }
    const DspStackItem n = newRegister(v.type);
    EmitOp(isDouble ? "xorpd" : "xorps", n, n);
    EmitOp(isDouble ? "subpd" : "subps", n, v);
    ReplaceItem(0, n);
}

// A bitwise blend: set bits of the condition take t, clear bits take f. A full mask with 2.0 and
// 3.0 gives 2.0, a zero condition gives 3.0.
bool CDspTranslator::FoldConditional() {
    const DspStackItem c = PeekItem(2);
    const DspStackItem t = PeekItem(1);
    const DspStackItem f = PeekItem(0);
    if (c.kind != SI_CONST || t.kind != SI_CONST || f.kind != SI_CONST)
        return false;
    Append(" -> optimized out");
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const std::uint64_t selected = (bits(c.value) & bits(t.value)) | (~bits(c.value) & bits(f.value));
    DspStackItem folded = c;
    folded.value = std::bit_cast<double>(selected);
    // Dropping f and then t leaves the condition at depth 0 for the result to replace.
    PopItem(0);
    PopItem(0);
    ReplaceItem(0, folded);
    return true;
}

// ---- Hop and loop blocks, the conditional -----------------------------------------------

void CDspTranslator::OnHopStart(const char* first, std::string_view sizeText) {
    // The offset of the block in the source makes the label differ between blocks that start at
    // different places.
    const std::string label = "hop" + std::to_string(first - m_sourceStart);
    const int n = ParseIntConstant(sizeText);
    Append("\r\n// Hop {\r\n");
    Append("push eax;\r\n");
    // ecx & (n - 1) is the remainder by n when n is a power of two. With n = 16, ecx = 32 gives 0
    // and the body runs; 33 gives 1 and jumps over it.
    Append("mov eax," + std::to_string(n - 1) + ";\r\n");
    Append("and eax,ecx;\r\n");
    Append("jnz " + label + ";\r\n");
    m_hopLabels.push_back(label);
}

void CDspTranslator::OnHopEnd() {
    if (m_hopLabels.empty())
        throw DspTranslateError("Hop block end without a start");
    const std::string label = m_hopLabels.back();
    // Both the jump and the fall-through arrive at the label with eax still pushed, so one pop
    // serves both. An empty label emits nothing but is still removed, to keep starts and ends
    // paired.
    if (!label.empty())
        Append(label + ":\r\npop eax;\r\n// } Hop\r\n");
    m_hopLabels.pop_back();
}

void CDspTranslator::OnLoopEnd() {
    if (m_loopLabels.empty())
        throw DspTranslateError("Loop block end without a start");
    const std::string label = m_loopLabels.back();
    // The counter lives on the machine stack during the body. The jump back is taken with it
    // popped into eax, so the code at the label has to save it again. A count of 3 runs the body
    // three times; the last pop restores the earlier eax.
    if (!label.empty())
        Append("pop eax;\r\ndec eax;\r\njg " + label + "; \r\npop eax;\r\n// } Loop\r\n");
    m_loopLabels.pop_back();
}

// Emits (~c & b) | (c & a), and keeps the result in whichever of c or a is already in a register.
void CDspTranslator::EmitConditional() {
    Append("\r\n// Conditional");
    if (FoldConditional())
        return;
    if (PeekItem(1).kind == SI_CONST && PeekItem(0).kind == SI_CONST) {
        // Without an assignment target the constants are float.
        const DspValueType type = m_targetName.empty() ? DspFloat : LookupDeclType(m_targetName);
        // Naming one constant is enough, since HarmoniseOperands then gives the other the same
        // type.
        ConstToNamedConstant(0, type);
    }
    HarmoniseOperands(0, 1, false);
    const DspValueType t = PeekItem(1).type;
    // A constant condition over computed values becomes a named mask of their type.
    ConstToNamedConstant(2, t);
    // The cast is bitwise because the condition is a mask: converting an int lane of 0xffffffff by
    // value would make it -1.0f and lose bits.
    EmitCast(2, t, true);
    const bool isDouble = t == DspDouble;
    const bool isFloat = t == DspFloat;
    const std::string copy = isDouble ? "movapd" : "movaps";
    const std::string notOp = isDouble ? "xorpd" : isFloat ? "xorps"
                                                           : "pxor";
    const std::string andOp = isDouble ? "andpd" : isFloat ? "andps"
                                                           : "pand";
    const std::string orOp = isDouble ? "orpd" : isFloat ? "orps"
                                                         : "por";
    const DspStackItem ones =
        DspStackItem::Variable(t, MakeNamedConstant(isDouble ? "0xffffffffffffffff" : "0xffffffff", t));
    Append("\r\n");
    const DspStackItem l = AllocXmm(t);
    DspStackItem c = PeekItem(2);
    DspStackItem a = PeekItem(1);
    DspStackItem b = PeekItem(0);
    EmitOp(copy, l, ones);
    EmitOp(notOp, l, c);
    // l now holds b where the condition is clear and zero elsewhere, so b is not needed again.
    EmitOp(andOp, l, b);
    if (c.kind == SI_XMM) {
        EmitOp(andOp, c, a);
        EmitOp(orOp, c, l);
        PopItem(0);
        PopItem(0);
    } else if (a.kind != SI_XMM) {
        const DspStackItem h = AllocXmm(t);
        c = PeekItem(2);
        a = PeekItem(1);
        EmitOp(copy, h, c);
        EmitOp(andOp, h, a);
        EmitOp(orOp, h, l);
        PopItem(0);
        PopItem(0);
        ReplaceItem(0, h);
    } else {
        EmitOp(andOp, a, c);
        EmitOp(orOp, a, l);
        PopItem(0);
        // With b gone, a is at depth 0 and the condition at depth 1, so this removes the condition
        // and leaves a as the result.
        PopItem(1);
    }
    ReleaseXmm(l);
}
