// Casts between value types and the binary operators.

#include "dsp/DspTranslator.h"

#include "platform/crt/Arithmetic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// The order in which operand types give way: HarmoniseOperands casts the lower rank to the higher,
// so int with float is computed in float.
int Rank(DspValueType type) {
    switch (type) {
        case DspDouble:
            return 3;
        case DspFloat:
            return 2;
        case DspInt:
            return 1;
        default:
            return 0;
    }
}

// Shifts arrive as single characters, with '}' standing for '>>>'. The text has no line end, so
// that a fold can add its note to the same line.
std::string OperatorComment(char op) {
    switch (op) {
        case '<':
            return "\r\n// '<<' Operator";
        case '>':
            return "\r\n// '>>' Operator";
        case '}':
            return "\r\n// '>>>' Operator";
        default:
            return std::string("\r\n// '") + op + "' Operator";
    }
}

// The suffix is pasted into longer mnemonics too: "cvtt" + "ps" + "2dq" gives cvttps2dq.
const char* Packed(DspValueType type) {
    return type == DspDouble ? "pd" : "ps";
}

}  // namespace

// ---- Casts --------------------------------------------------------------------------

void CDspTranslator::EmitCast(int depth, DspValueType type, bool bitwise) {
    DspStackItem item = PeekItem(depth);
    // A constant is left as it is. It gets a type and a place in memory through
    // ConstToNamedConstant, and EmitShift relies on still finding a constant count here.
    if (item.kind == SI_CONST)
        return;
    DspValueType from = item.type;
    DspValueType to = type;
    // Bool, int and float all use 32-bit lanes, so a bitwise cast among them treats the bits as
    // float already and mostly needs no instruction.
    if (bitwise && (from == DspBool || from == DspInt))
        from = DspFloat;
    if (bitwise && to == DspInt)
        to = DspFloat;
    if (from == to) {
        // The requested type is stored rather than "to", which may have been rewritten from int to
        // float just above.
        ItemAt(depth).type = type;
        return;
    }
    // There is no direct sequence between double and bool, so the cast runs in two steps through
    // float, each replacing the item in place.
    if ((to == DspDouble && from == DspBool) || (to == DspBool && from == DspDouble)) {
        EmitCast(depth, DspFloat, false);
        EmitCast(depth, to, false);
        return;
    }
    Append("\r\n// -> Cast operand to " + ValueTypeName(type) + " \r\n");

    DspStackItem result = AllocXmm(type);
    item = PeekItem(depth);  // an allocation may have spilled the item
    const std::string r = GetName(result, 0);
    const std::string w = GetName(item, 0);
    // Four doubles need two registers: r takes lanes 0 and 1, and r2, the name for index 2, takes
    // lanes 2 and 3.
    if (to == DspDouble && (from == DspInt || from == DspFloat)) {
        const std::string mn = from == DspInt ? "cvtdq2pd " : "cvtps2pd ";
        const std::string r2 = GetName(result, 2);
        if (item.kind == SI_VAR) {
            Append(mn + r + "," + w + ";\r\n");
            Append(mn + r2 + "," + GetName(item, 2) + ";\r\n");
        } else {
            Append(mn + r + "," + w + ";\r\n");
            // The conversion reads only the low half of a register, so the upper two lanes are
            // first brought down into r2 and then widened there.
            Append("movhlps " + r2 + "," + w + ";\r\n");
            Append(mn + r2 + "," + r2 + ";\r\n");
        }
    } else if ((to == DspInt || to == DspFloat) && from == DspDouble) {
        // Going to int truncates toward zero, going to float rounds. Either way two doubles become
        // two lanes in the low half, so the second pair needs a scratch register.
        const std::string mn = to == DspInt ? "cvttpd2dq " : "cvtpd2ps ";
        DspStackItem scratch = AllocXmm(to);
        item = PeekItem(depth);
        const std::string n = GetName(scratch, 0);
        Append(mn + r + "," + GetName(item, 0) + ";\r\n");
        Append(mn + n + "," + GetName(item, 2) + ";\r\n");
        // 68 is binary 01 00 01 00: lanes 0 and 1 come from r, lanes 2 and 3 from lanes 0 and 1 of
        // the scratch register.
        Append("shufps " + r + "," + n + ",68;\r\n");
        ReleaseXmm(scratch);
    } else if (to == DspInt && from == DspBool) {
        const std::string one = MakeNamedConstant("1", DspInt);
        Append("xorps " + r + "," + r + ";\r\n");
        // Predicate 4 is "not equal", which also holds for NaN. A full mask, a NaN when read as
        // float, therefore counts as true, and the pand reduces it to 1.
        Append("cmpps " + r + "," + w + ",4;\r\n");
        Append("pand " + r + "," + one + ";\r\n");
    } else if (to == DspInt && from == DspFloat) {
        Append("cvttps2dq " + r + "," + w + ";\r\n");
    } else if (to == DspBool && (from == DspFloat || from == DspInt)) {
        Append("xorps " + r + "," + r + ";\r\n");
        Append("cmpps " + r + "," + w + ",4;\r\n");
    } else if (to == DspFloat && from == DspInt) {
        Append("cvtdq2ps " + r + "," + w + ";\r\n");
    } else if (to == DspFloat && from == DspBool) {
        const std::string one = MakeNamedConstant("1", DspFloat);
        Append("xorps " + r + "," + r + ";\r\n");
        Append("cmpps " + r + "," + w + ",4;\r\n");
        // The mask keeps or clears the bits of 1.0f, so true becomes 1.0 and false 0.0.
        Append("andps " + r + "," + one + ";\r\n");
    } else {
        // The register is given back before the throw, since no stack item refers to it yet.
        ReleaseXmm(result);
        throw DspTranslateError("Unsupported Value Type");
    }
    ReplaceItem(depth, result);
}

// ---- Operand agreement and folding ------------------------------------------------------

void CDspTranslator::HarmoniseOperands(int right, int left, bool bitwise) {
    const DspStackItem l = PeekItem(left);
    const DspStackItem r = PeekItem(right);
    const bool leftConst = l.kind == SI_CONST;
    const bool rightConst = r.kind == SI_CONST;
    // Two constants are left alone; the operator emitters fold such a pair before they come here.
    if (leftConst && rightConst)
        return;
    if (leftConst || rightConst) {
        const int constant = leftConst ? left : right;
        const int other = leftConst ? right : left;
        if (PeekItem(other).type == DspBool)
            EmitCast(other, DspFloat, bitwise);
        // The constant takes the type of the computed operand and never the reverse, so an int
        // operand keeps the operation in int. The type is read again because a bool has just
        // become float.
        ConstToNamedConstant(constant, PeekItem(other).type);
        return;
    }
    // The operators have no bool form. By value true becomes 1.0, so true + true is 2.0; bitwise
    // the masks stay as they are.
    if (l.type == DspBool && r.type == DspBool) {
        EmitCast(right, DspFloat, bitwise);
        EmitCast(left, DspFloat, bitwise);
        return;
    }
    if (l.type == r.type)
        return;
    if (Rank(l.type) < Rank(r.type))
        EmitCast(left, r.type, bitwise);
    else
        EmitCast(right, l.type, bitwise);
}

// Computes in double without looking at the type of the items, so 7 / 2 folds to 3.5. An unknown
// operator throws before the stack or the text changes.
bool CDspTranslator::FoldBinaryOperator(char op) {
    const DspStackItem l = PeekItem(1);
    const DspStackItem r = PeekItem(0);
    if (l.kind != SI_CONST || r.kind != SI_CONST)
        return false;
    const double a = l.value;
    const double b = r.value;
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    // The count is taken modulo 32, as the x86 shifts by cl do: 33 shifts by 1.
    const auto shiftCount = [&] { return static_cast<std::uint32_t>(DoubleToInt32(b)) & 31u; };
    double result = 0;
    switch (op) {
        case '+':
            result = a + b;
            break;
        case '-':
            result = a - b;
            break;
        case '*':
            result = a * b;
            break;
        case '/':
            result = a / b;
            break;
        case '%':
            result = std::fmod(a, b);
            break;
        case '^':
            result = std::pow(a, b);
            break;
        case '&':
            // The bit operators work on the 64-bit patterns, not on integer values, so folded
            // comparison masks combine properly: a full mask & 2.5 is 2.5.
            result = std::bit_cast<double>(bits(a) & bits(b));
            break;
        case '|':
            result = std::bit_cast<double>(bits(a) | bits(b));
            break;
        case '~':
            result = std::bit_cast<double>(bits(a) ^ bits(b));
            break;
        case '<':
            // Shifting as unsigned keeps overflow defined: 1 << 31 wraps to -2147483648.
            result = static_cast<std::int32_t>(static_cast<std::uint32_t>(DoubleToInt32(a)) << shiftCount());
            break;
        case '>':
            // The unsigned operand makes '>' fill with zeros, so -1 by 28 gives 15, whereas '}'
            // below keeps the sign and turns -16 by 2 into -4.
            result = static_cast<std::int32_t>(static_cast<std::uint32_t>(DoubleToInt32(a)) >> shiftCount());
            break;
        case '}':
            result = DoubleToInt32(a) >> shiftCount();
            break;
        default:
            throw DspTranslateError("Unsupported Simple Operation type");
    }
    Append(" -> optimized out");
    DspStackItem folded = l;
    folded.value = result;
    PopItem(0);
    ReplaceItem(0, folded);
    return true;
}

// ---- Binary operators ------------------------------------------------------------------

void CDspTranslator::EmitBinaryOperator(char op) {
    Append(OperatorComment(op));
    if (FoldBinaryOperator(op))
        return;
    // Ends the comment line, which was left open for the note of a fold.
    Append("\r\n");
    switch (op) {
        case '%':
            EmitModulo();
            return;
        case '<':
        case '>':
        case '}':
            EmitShift(op);
            return;
        case '^':
            EmitPower();
            return;
        default:
            EmitSimpleOperator(op);
            return;
    }
}

void CDspTranslator::EmitSimpleOperator(char op) {
    // A null entry marks an operation without a packed instruction in this table. Both are in the
    // int column and go to EmitIntMultiplyDivide.
    static const struct {
        char op;
        const char* mnemonic[3];  // float, double, int
    } table[] = {
        {'+', {"addps", "addpd", "paddd"}},
        {'-', {"subps", "subpd", "psubd"}},
        {'*', {"mulps", "mulpd", nullptr}},
        {'/', {"divps", "divpd", nullptr}},
        {'&', {"andps", "andpd", "pand"}},
        {'|', {"orps", "orpd", "por"}},
        {'~', {"xorps", "xorpd", "pxor"}},
    };
    const auto* row = std::find_if(std::begin(table), std::end(table), [op](const auto& entry) { return entry.op == op; });
    if (row == std::end(table))
        throw DspTranslateError("Unsupported Simple Operation type");
    // For '&' and '|' an int or bool operand beside a float is relabelled instead of converted, so
    // a mask keeps its bits.
    HarmoniseOperands(0, 1, op == '&' || op == '|');
    DspStackItem l = PeekItem(1);
    DspStackItem r = PeekItem(0);
    int column = 0;
    switch (l.type) {
        case DspFloat:
            column = 0;
            break;
        case DspDouble:
            column = 1;
            break;
        case DspInt:
            column = 2;
            break;
        default:
            throw DspTranslateError("Unsupported Value Type");
    }
    const char* mnemonic = row->mnemonic[column];
    if (!mnemonic) {
        EmitIntMultiplyDivide(op);
        return;
    }
    if (l.kind == SI_XMM) {
        EmitOp(mnemonic, l, r);
        PopItem(0);
    } else if (l.kind == SI_VAR && r.kind == SI_XMM && op != '-' && op != '/') {
        EmitOp(mnemonic, r, l);
        PopItem(1);
    } else {
        const DspStackItem t = AllocXmm(l.type);
        // Read again, as the allocation may have spilled the right operand. The left is then
        // copied, so neither source is overwritten.
        l = PeekItem(1);
        r = PeekItem(0);
        EmitOp("movaps", t, l);
        EmitOp(mnemonic, t, r);
        PopItem(1);
        ReplaceItem(0, t);
    }
}

// Stores register operands into variables, so that their lanes can be addressed:
// a left register into leftHome, a right register into rightHomeIfLeftVariable
// when the left was a variable, else into rightHomeOtherwise.
void CDspTranslator::MoveOperandsToVariables(const std::string& leftHome, const std::string& rightHomeIfLeftVariable,
                                             const std::string& rightHomeOtherwise, std::string& left,
                                             std::string& right) {
    const DspStackItem l = PeekItem(1);
    const DspStackItem r = PeekItem(0);
    // An operand that is already a variable keeps its own name and is not copied.
    left = GetName(l, 0);
    right = GetName(r, 0);
    if (l.kind == SI_XMM) {
        EmitOp("movaps", DspStackItem::Variable(l.type, leftHome), l);
        left = leftHome;
    }
    if (r.kind == SI_XMM) {
        // When the left was in a register it has just been stored in leftHome, which callers may
        // also pass as rightHomeIfLeftVariable, so the right must go elsewhere.
        const std::string home = l.kind == SI_XMM ? rightHomeOtherwise : rightHomeIfLeftVariable;
        EmitOp("movaps", DspStackItem::Variable(r.type, home), r);
        right = home;
    }
}

// A held int temporary for the result, with both operands in variables whose
// lanes can be addressed (a right register goes to a "tmp" when both are registers).
std::string CDspTranslator::HoldIntLaneOperands(std::string& left, std::string& right) {
    const std::string t = MakeHeldStackTemp(DspInt);
    const bool rightInRegister = PeekItem(0).kind == SI_XMM;
    // The result temporary doubles as the home of a single register operand. Callers must
    // therefore read both operands of a lane before they write that lane of the result.
    const std::string tmp = rightInRegister && PeekItem(1).kind == SI_XMM ? MakeNamedTemp("tmp", DspInt) : t;
    MoveOperandsToVariables(t, t, tmp, left, right);
    return t;
}

void CDspTranslator::EmitIntMultiplyDivide(char op) {
    if (op == '/') {
        EmitIntDivision(false);
        return;
    }
    std::string left;
    std::string right;
    const std::string t = HoldIntLaneOperands(left, right);
    Append("push eax;\r\n");
    for (int i = 0; i < 4; ++i) {
        const std::string lane = DspIndexSuffix(i);
        // imul keeps the low 32 bits, so products wrap on overflow. The result lane is written
        // last because it may share storage with an operand.
        Append("mov eax," + left + lane + "; imul eax," + right + lane + "; mov " + t + lane + ",eax; \r\n");
    }
    Append("pop eax;\r\n");
    PopItem(1);
    ReplaceItem(0, DspStackItem::Variable(DspInt, t));
    m_heldTemps.pop_back();
}

// Lane by lane through idiv, guarded so that no lane can fault: a zero divisor
// becomes 1 with a zero dividend, and -1 becomes 1 with the dividend negated.
// So x / 0 = 0, x % 0 = 0, INT_MIN / -1 = INT_MIN and INT_MIN % -1 = 0.
void CDspTranslator::EmitIntDivision(bool remainder) {
    std::string left;
    std::string right;
    const std::string t = HoldIntLaneOperands(left, right);
    Append("push eax;\r\npush edx;\r\npush ebx;\r\npush ecx;\r\n");
    for (int i = 0; i < 4; ++i) {
        const std::string lane = DspIndexSuffix(i);
        Append("mov eax," + left + lane + "; mov ecx," + right + lane + "; ");
        // mov leaves the flags alone, so both cmove instructions still act on the test of the
        // divisor. For 7 / 0 they set eax to 0 and ecx to 1.
        Append("mov ebx,0; test ecx,ecx; cmove eax,ebx; mov ebx,1; cmove ecx,ebx; ");
        // The negated dividend is prepared before the cmp, because dec and imul change the flags.
        // For 7 / -1, edx is -7, so eax becomes -7 and ecx 1.
        Append("mov edx,eax; mov ebx,0; dec ebx; imul edx,ebx; cmp ecx,ebx; cmove eax,edx; mov ebx,1; cmove ecx,ebx; ");
        // Both operands are in registers by now, so the result lane can hold the divisor for idiv.
        // cdq extends the sign into edx; idiv leaves the quotient in eax and the remainder in edx,
        // so -7 by 2 gives -3 and -1.
        Append("mov " + t + lane + ",ecx; cdq; idiv " + t + lane + "; mov " + t + lane + (remainder ? ",edx; " : ",eax; ") +
               "\r\n");
    }
    Append("pop ecx;\r\npop ebx;\r\npop edx;\r\npop eax;\r\n");
    PopItem(1);
    ReplaceItem(0, DspStackItem::Variable(DspInt, t));
    m_heldTemps.pop_back();
}

// Float remainders are x - trunc(x / y) * y and take the sign of x: 7.5 % 2 is 7.5 - 3 * 2 = 1.5,
// and -7.5 % 2 is -1.5.
void CDspTranslator::EmitModulo() {
    HarmoniseOperands(0, 1, false);
    DspStackItem l = PeekItem(1);
    if (l.type == DspInt) {
        EmitIntDivision(true);
        return;
    }
    if (l.type != DspFloat && l.type != DspDouble)
        throw DspTranslateError("Unsupported Value Type");
    const std::string x = Packed(l.type);
    const std::string move = "mova" + x;
    // Truncation goes through 32-bit integers and back, so the formula relies on a quotient that
    // fits in an int.
    const std::string truncate = "cvtt" + x + "2dq";
    const std::string widen = "cvtdq2" + x;
    if (l.kind != SI_XMM) {
        const DspStackItem v = AllocXmm(l.type);
        const DspStackItem w = AllocXmm(l.type);
        // Read only after both allocations, since either may spill an operand.
        l = PeekItem(1);
        const DspStackItem r = PeekItem(0);
        EmitOp(move, v, l);
        // w keeps the dividend while v turns into the quotient and then the multiple to subtract.
        EmitOp(move, w, v);
        EmitOp("div" + x, v, r);
        EmitOp(truncate, v, v);
        EmitOp(widen, v, v);
        EmitOp("mul" + x, v, r);
        EmitOp("sub" + x, w, v);
        ReleaseXmm(v);
        PopItem(1);
        ReplaceItem(0, w);
        return;
    }
    const DspStackItem e = AllocXmm(l.type);
    l = PeekItem(1);
    const DspStackItem r = PeekItem(0);
    EmitOp(move, e, l);
    EmitOp("div" + x, e, r);
    EmitOp(truncate, e, e);
    EmitOp(widen, e, e);
    EmitOp("mul" + x, e, r);
    // The dividend was already in a register, so it is reduced in place and one work register is
    // enough.
    EmitOp("sub" + x, l, e);
    ReleaseXmm(e);
    PopItem(0);
}

// ---- Power -------------------------------------------------------------------------------

std::vector<int> CDspTranslator::ComputedLanes() const {
    std::vector<int> lanes;
    for (int i = 0; i < 4; ++i) {
        // A broadcast target needs just its one source lane; otherwise the selected channels
        // count, or all four without a selection. With channels 0 and 2 selected the list is 0, 2.
        // Emitters that use it do not write the other lanes of their temporary.
        if (m_targetBroadcast >= 0 ? i == m_targetBroadcast : (!m_targetSelection || m_targetChannels[static_cast<std::size_t>(i)]))
            lanes.push_back(i);
    }
    return lanes;
}

void CDspTranslator::EmitPower() {
    HarmoniseOperands(0, 1, false);
    const DspValueType type = PeekItem(1).type;
    const std::string t = MakeHeldStackTemp(type);
    std::string left;
    std::string right;
    if (type == DspInt) {
        const bool rightInRegister = PeekItem(0).kind == SI_XMM;
        const std::string tmp = rightInRegister && PeekItem(1).kind == SI_XMM ? MakeNamedTemp("tmp", type) : t;
        // The same sharing as in HoldIntLaneOperands: t houses a lone register operand, and a
        // separate temporary is made only when both are in registers.
        MoveOperandsToVariables(t, t, tmp, left, right);
        Append("\r\n");
        EmitIntPowerBlocks(left, right, t);
    } else {
        // The result temporary first holds the base's magnitude, so the operands
        // keep homes of their own for the correction of non-positive bases.
        const std::string leftHome = PeekItem(1).kind == SI_XMM ? MakeNamedTemp("pow", type) : std::string();
        const std::string rightHome = PeekItem(0).kind == SI_XMM ? MakeNamedTemp("tmp", type) : std::string();
        MoveOperandsToVariables(leftHome, rightHome, rightHome, left, right);
        // The stack now names variables instead of registers, so the allocations that follow have
        // no operand to spill and left and right stay valid to the end.
        ReplaceItem(1, DspStackItem::Variable(type, left));
        ReplaceItem(0, DspStackItem::Variable(type, right));
        Append("\r\n");
        const DspStackItem scratch = AllocXmm(type);
        const DspStackItem base = DspStackItem::Variable(type, left);
        const DspStackItem magnitude = DspStackItem::Variable(type, t);
        const DspStackItem mask = DspStackItem::Variable(
            type, MakeNamedConstant(type == DspDouble ? "0x7fffffffffffffff" : "0x7fffffff", type));
        EmitOp("movaps", scratch, base);
        // Clearing the sign bit gives |base|, because the logarithm in the x87 sequence needs a
        // base that is not negative.
        EmitOp("andps", scratch, mask);
        EmitOp("movaps", magnitude, scratch);
        ReleaseXmm(scratch);
        // Base and result are the same temporary, which works because a lane is loaded before it
        // is stored.
        EmitFloatPowerBlocks(type, t, right, t);
        EmitPowerCorrection(type, left, right, t);
    }
    PopItem(1);
    ReplaceItem(0, DspStackItem::Variable(type, t));
    m_heldTemps.pop_back();
}

// Raises by repeated squaring. For 3^5, eax runs 1, 3, 3, 243 while edx runs 3, 9, 81 and ecx 5,
// 2, 1, 0. An exponent of 0 gives 1 for any base, and overflow wraps to 32 bits.
void CDspTranslator::EmitIntPowerBlocks(const std::string& left, const std::string& right, const std::string& result) {
    Append("push eax;\r\npush ebx;\r\npush ecx;\r\npush edx;\r\n\r\n");
    for (int i : ComputedLanes()) {
        // The label number is the length of the code so far. It grows with each appended block, so
        // the lanes get different labels.
        const std::string p = "_pow" + std::to_string(m_code.size());
        const std::string lane = DspIndexSuffix(i);
        std::string block;
        block += "\t// SSE Channel " + std::to_string(i + 1) + "\r\n";
        block += "\tmov eax,1;\r\n";
        block += "\tmov edx," + left + lane + ";\r\n";
        block += "\tmov ecx," + right + lane + ";\r\n";
        // A negative exponent leaves no loop to run: the base becomes 0 unless it
        // is 1 or -1, and the exponent its parity (1 for a base of 0 or beyond).
        block += "\tmov ebx,ecx; and ebx,1; mov eax,0; dec eax; cmp edx,eax; mov eax,1; cmovne ebx,eax;\r\n";
        // The first cmove still uses the comparison with -1, since mov keeps the flags. eax ends
        // up as the base if that is 1 or -1, else 0.
        block += "\tmov eax,0; cmove eax,edx; cmp edx,1; cmove eax,edx;\r\n";
        // Only a negative exponent takes the substitutes: 2^-3 becomes 0^1 = 0, (-1)^-3 becomes
        // (-1)^1 = -1 and (-1)^-2 becomes (-1)^0 = 1. eax then starts the product at 1.
        block += "\ttest ecx,ecx; cmovl edx,eax; cmovl ecx,ebx; mov eax,1;\r\n";
        block += "\t" + p + "_begin:\r\n";
        block += "\ttest ecx,ecx;\r\n";
        block += "\tje " + p + "_end;\r\n";
        block += "\tmov ebx,eax;\r\n";
        block += "\timul ebx,edx;\r\n";
        // The low bit is tested after the imul, which would otherwise destroy the flags that
        // cmovne reads.
        block += "\ttest ecx,1;\r\n";
        block += "\tcmovne eax,ebx;\r\n";
        // The exponent is not negative here, so shifting right reaches 0 and the loop ends.
        block += "\tsar ecx,1;\r\n";
        block += "\timul edx,edx;\r\n";
        block += "\tjmp " + p + "_begin;\r\n";
        block += "\t" + p + "_end:\r\n";
        block += "\tmov " + result + lane + ",eax;\r\n\r\n";
        Append(block);
    }
    Append("pop edx;\r\npop ecx;\r\npop ebx;\r\npop eax;\r\n");
}

// Computes base^exponent as 2^z with z = exponent * log2(base). z is split into a whole part n for
// fscale and a rest f for f2xm1, and the two powers are multiplied.
void CDspTranslator::EmitFloatPowerBlocks(DspValueType type, const std::string& base, const std::string& exponent,
                                          const std::string& result) {
    const std::string d = type == DspDouble ? "d" : "";
    const std::string half = MakeNamedConstant("0.5", type);
    for (int i : ComputedLanes()) {
        const std::string lane = DspIndexSuffix(i);
        std::string block;
        block += "\t// SSE Channel " + std::to_string(i + 1) + "\r\n";
        // The exponent goes in first, because fyl2x multiplies st(1) by the logarithm of st(0).
        block += "\t" + d + "fld " + exponent + lane + ";\r\n";
        block += "\t" + d + "fld " + base + lane + "; \r\n";
        block += "\tfyl2x;\r\n\tfld st(0);\r\n";
        block += "\t" + d + "fld " + half + lane + ";\r\n";
        // f2xm1 accepts only -1 to 1, so n is z - 0.5 rounded to nearest, which keeps f between 0
        // and 1. For z = 3.7, 3.2 rounds to n = 3 and f is 0.7; for z = 3, 2.5 rounds to the even
        // 2 and f is 1.
        block += "\tfsub;\r\n\tfrndint;\r\n\tfxch;\r\n\tfld st(1);\r\n\tfsub;\r\n\tf2xm1;\r\n\tfld1;\r\n\tfadd;\r\n";
        // fscale builds 2^n from 1, fstp st(1) discards n, and the final fmul leaves just the
        // result on the x87 stack.
        block += "\tfxch;\r\n\tfld1;\r\n\tfscale;\r\n\tfstp st(1);\r\n\tfmul;\r\n";
        block += "\t" + d + "fstp " + result + lane + ";\r\n\r\n";
        Append(block);
    }
}

// The x87 sequence ran on |L|; the lanes of zero and negative bases are set as C's
// pow sets them: 0^R is +0, 1 or +inf by R's sign (NaN for a NaN R); a negative base with an integral
// exponent takes the sign of the exponent's parity; any other negative base is NaN.
// A value x is integral when |x| is at least 2^23 (2^52 for double) or survives
// rounding through that magic number; R is odd when R is and R/2 is not integral.
void CDspTranslator::EmitPowerCorrection(DspValueType type, const std::string& left, const std::string& right,
                                         const std::string& result) {
    const bool isDouble = type == DspDouble;
    const std::string x = Packed(type);
    const DspStackItem l = DspStackItem::Variable(type, left);
    const DspStackItem r = DspStackItem::Variable(type, right);
    const DspStackItem out = DspStackItem::Variable(type, result);
    const auto constant = [&](const char* floatText, const char* doubleText) {
        return DspStackItem::Variable(type, MakeNamedConstant(isDouble ? doubleText : floatText, type));
    };
    const DspStackItem zero = constant("0", "0");
    const DspStackItem one = constant("1", "1");
    const DspStackItem half = constant("0.5", "0.5");
    // These are 2^23 and 2^52, from which on float and double have no fraction bits left.
    const DspStackItem magic = constant("8388608", "4503599627370496");
    const DspStackItem magnitude = constant("0x7fffffff", "0x7fffffffffffffff");
    const DspStackItem sign = constant("0x80000000", "0x8000000000000000");
    const DspStackItem infinity = constant("0x7f800000", "0x7ff0000000000000");
    const DspStackItem invalid = constant("0xffc00000", "0xfff8000000000000");

    Append("\r\n// Power of zero and negative bases\r\n");
    const DspStackItem a = AllocXmm(type);
    const DspStackItem b = AllocXmm(type);
    const DspStackItem c = AllocXmm(type);
    const DspStackItem v = AllocXmm(type);
    // Lanes whose value is not integral: p holds the value, p becomes the mask.
    const auto nonIntegral = [&](const DspStackItem& p) {
        EmitOp("andps", p, magnitude);
        EmitOp("movaps", c, p);
        EmitOp("add" + x, c, magic);
        EmitOp("sub" + x, c, magic);
        EmitOp("cmp" + x, c, p, "4");
        // Values from the magic number up are integral already, so the mask is limited to smaller
        // ones.
        EmitOp("cmp" + x, p, magic, "1");
        EmitOp("andps", p, c);
    };
    EmitOp("movaps", a, r);
    nonIntegral(a);  // a: exponent not integral
    EmitOp("movaps", b, r);
    EmitOp("mul" + x, b, half);
    nonIntegral(b);
    // A lane that is not integral is also not integral after halving, so the xor clears it. For R
    // = 3, a is clear and 1.5 sets b: odd. For 2.5 both are set, for 4 neither.
    EmitOp("xorps", b, a);  // b: exponent odd
    EmitOp("movaps", c, l);
    EmitOp("cmp" + x, c, zero, "1");  // c: base negative
    EmitOp("andps", b, c);
    // Reduces the mask to the sign bit, set where a negative base has an odd exponent.
    EmitOp("andps", b, sign);
    EmitOp("andps", a, c);
    EmitOp("movaps", v, out);
    EmitOp("andps", v, magnitude);  // |L|^R has no sign, though the sequence overflows to -inf
    // Applies that sign: for (-2)^3 the 8 computed from the magnitude becomes -8.
    EmitOp("xorps", v, b);
    EmitOp("movaps", b, v);
    EmitOp("andps", b, a);
    // Xoring v with its own masked copy clears those lanes, so the NaN can be merged in with orps.
    // (-2)^0.5 ends here.
    EmitOp("xorps", v, b);
    EmitOp("andps", a, invalid);
    EmitOp("orps", v, a);  // the NaN of an invalid operation
    EmitOp("movaps", a, r);
    EmitOp("cmp" + x, a, zero, "1");
    // Starts the replacement for zero bases: infinity for a negative exponent and zero bits, that
    // is +0, for the rest. The steps below add 1 for R = 0.
    EmitOp("andps", a, infinity);
    EmitOp("movaps", b, r);
    EmitOp("cmp" + x, b, zero, "0");
    EmitOp("andps", b, one);
    EmitOp("orps", a, b);
    EmitOp("movaps", b, r);
    // Only a NaN differs from itself, so this picks out the NaN exponents.
    EmitOp("cmp" + x, b, r, "4");
    EmitOp("andps", b, invalid);
    EmitOp("orps", a, b);  // a: the power of a zero base, NaN for a NaN exponent
    EmitOp("movaps", c, l);
    // The comparison treats -0 and +0 alike, so both kinds of zero base take the value in a.
    EmitOp("cmp" + x, c, zero, "0");  // c: base zero
    EmitOp("andps", a, c);
    EmitOp("movaps", b, v);
    EmitOp("andps", b, c);
    EmitOp("xorps", v, b);
    EmitOp("orps", v, a);
    EmitOp("movaps", out, v);
    ReleaseXmm(a);
    ReleaseXmm(b);
    ReleaseXmm(c);
    ReleaseXmm(v);
}

// ---- Shifts --------------------------------------------------------------------------------

void CDspTranslator::EmitShift(char op) {
    const char* packed = nullptr;
    const char* scalar = nullptr;
    // '>' fills with zeros and '}' repeats the sign, as in FoldBinaryOperator: -16 by 2 gives
    // 1073741820 with '>' and -4 with '}'.
    switch (op) {
        case '<':
            packed = "pslld";
            scalar = "shl";
            break;
        case '>':
            packed = "psrld";
            scalar = "shr";
            break;
        case '}':
            packed = "psrad";
            scalar = "sar";
            break;
        default:
            throw DspTranslateError("Unsupported shift operation");
    }
    EmitCast(0, DspInt, false);
    EmitCast(1, DspInt, false);
    Append("\r\n");
    const DspStackItem count = PeekItem(0);
    // A constant count is the same for all lanes, so one packed instruction does the work. The
    // left operand is not constant here, since such a pair was folded earlier.
    if (count.kind == SI_CONST) {
        const std::string countText = std::to_string(static_cast<std::uint32_t>(DoubleToInt32(count.value)) & 0xFFu);
        DspStackItem l = PeekItem(1);
        if (l.kind == SI_XMM) {
            Append(std::string(packed) + " " + GetName(l, 0) + "," + countText + ";\r\n");
            PopItem(0);
            return;
        }
        const DspStackItem p = AllocXmm(DspInt);
        l = PeekItem(1);
        Append("movaps " + GetName(p, 0) + "," + GetName(l, 0) + ";\r\n");
        Append(std::string(packed) + " " + GetName(p, 0) + "," + countText + ";\r\n");
        PopItem(1);
        ReplaceItem(0, p);
        return;
    }
    // The packed shifts used here apply one count to all lanes, so differing counts are handled by
    // copying the left operand into a temporary and shifting each lane there.
    const std::string s = MakeHeldStackTemp(DspInt);
    const DspStackItem target = DspStackItem::Variable(DspInt, s);
    ConstToNamedConstant(1, DspInt);
    DspStackItem l = PeekItem(1);
    if (l.kind == SI_VAR) {
        // movaps cannot copy memory to memory, so the value passes through a register.
        const DspStackItem u = AllocXmm(DspInt);
        l = PeekItem(1);
        EmitOp("movaps", u, l);
        EmitOp("movaps", target, u);
        ReleaseXmm(u);
    } else {
        EmitOp("movaps", target, l);
    }
    std::string right = GetName(PeekItem(0), 0);
    // The item is looked up afresh, because the allocation above may have spilled it. A count
    // still in a register goes to a variable so that its lanes can be addressed.
    if (PeekItem(0).kind == SI_XMM) {
        right = MakeNamedTemp("tmp", DspInt);
        EmitOp("movaps", DspStackItem::Variable(DspInt, right), PeekItem(0));
    }
    Append("push ecx;\r\n");
    for (int i = 0; i < 4; ++i) {
        const std::string lane = DspIndexSuffix(i);
        // The processor uses the low five bits of cl, so a count of 33 shifts by 1, matching the
        // folded case.
        Append("mov cl," + right + lane + "; " + scalar + " " + s + lane + ",cl;\r\n");
    }
    Append("pop ecx;\r\n");
    PopItem(1);
    ReplaceItem(0, target);
    m_heldTemps.pop_back();
}
