// Assignments (plain, selective, broadcast, compound, to array elements), the
// array index limiter, and the operands: variables with channel selections and
// array reads.

#include "dsp/DspTranslator.h"

#include "asm/assembler/AsmTextHelpers.h"
#include "platform/crt/Arithmetic.h"

#include <cmath>
#include <limits>

namespace {

// The shufps immediate holds four two-bit lane numbers, and 85 is binary 01010101, so the product
// repeats the channel in all four. Channel 2 gives 170, binary 10101010. The channel must be 0 to
// 3.
std::string ShuffleImmediate(int channel) {
    return std::to_string(85 * channel);
}

// "[eax]" or "[eax+s]": the byte offset in eax plus s scalars.
std::string IndexedAddress(int scalar) {
    return scalar == 0 ? std::string("[eax]") : "[eax+" + std::to_string(scalar) + "]";
}

}  // namespace

// "{V}[{i}]": scalar i of a variable item.
std::string CDspTranslator::Lane(const DspStackItem& item, int scalar) {
    return item.name + DspIndexSuffix(scalar);
}

// The channels an assignment writes: the selected ones, all four without a selection.
std::vector<int> CDspTranslator::AssignedLanes() const {
    // Lanes come in ascending order; a selection of channels 0 and 2 gives {0, 2}.
    std::vector<int> lanes;
    for (int i = 0; i < 4; ++i) {
        if (!m_targetSelection || m_targetChannels[static_cast<std::size_t>(i)])
            lanes.push_back(i);
    }
    return lanes;
}

// The reading methods call this once they have used the selection, so that it does not carry over
// to the next operand. A broadcast of -1 means none.
void CDspTranslator::ClearOperandSelection() {
    m_operandChannels.fill(false);
    m_operandMaskNeeded = false;
    m_operandBroadcast = -1;
}

// ---- Assignments ----------------------------------------------------------------------------

void CDspTranslator::EmitAssignment(std::int64_t element) {
    // Expects the value on top of the stack and the target in the m_target members. Element 0 also
    // stands for a plain variable; an element covers four scalars, so element 3 starts at scalar
    // 12.
    const std::string n = m_targetName;
    const DspValueType type = LookupDeclType(n);
    const DspStackItem target = DspStackItem::Variable(type, n);
    const std::string c = element != 0 ? DspIndexSuffix(element) : std::string();
    const std::int64_t first = 4 * element;
    // For a compound operator such as "+=", the target's present value is put beneath the value,
    // making it the left operand. An element other than 0 is loaded into a register first, because
    // a variable item by itself names the start of the array.
    if (!m_targetOperator.empty() && m_targetOperator[0] != '=') {
        if (element != 0) {
            const DspStackItem x = AllocXmm(type);
            EmitOp("movaps", x, target, {}, 0, first);
            m_stack.insert(m_stack.end() - 1, x);
        } else {
            m_stack.insert(m_stack.end() - 1, target);
        }
        EmitBinaryOperator(m_targetOperator[0]);
    }
    // A literal becomes a named constant, then the item is cast to the target's type, so v below
    // is a register or something in memory.
    ConstToNamedConstant(0, type);
    EmitCast(0, type, false);
    DspStackItem v = PeekItem(0);
    // Single lanes are addressed by name and index, which needs the value in memory. A value that
    // is already there is used in place.
    const auto storeToTemp = [&] {
        if (v.kind != SI_XMM)
            return;
        const DspStackItem tmp = DspStackItem::Variable(type, MakeNamedTemp("tmp", type));
        EmitOp("movaps", tmp, v);
        ReplaceItem(0, tmp);
        v = tmp;
    };
    // The movaps instruction cannot copy memory to memory, so a value about to be stored whole
    // must pass through a register.
    const auto loadToRegister = [&] {
        if (v.kind == SI_XMM)
            return;
        const DspStackItem x = AllocXmm(type);
        // Read again after AllocXmm, in case the allocation changed the item on the stack.
        v = PeekItem(0);
        EmitOp("movaps", x, v);
        ReplaceItem(0, x);
        v = x;
    };
    // Scalar of a lane within the chosen element: lane 1 of element 2 is scalar 9.
    const auto element0 = [&](int lane) { return n + DspIndexSuffix(first + lane); };
    if (m_targetBroadcast >= 0 || m_targetSelection) {
        // Doubles are copied lane by lane over the floating-point stack, which needs neither eax
        // nor a further register. Without a selection AssignedLanes gives all four.
        if (type == DspDouble) {
            Append("\r\n// Broadcast/Selective assignment to double '" + n + c + "'\r\n");
            storeToTemp();
            for (int i : AssignedLanes()) {
                // Assigning a variable to itself works here: a lane is read from its own place or
                // from the broadcast lane, and that lane is only ever overwritten with itself.
                const int src = m_targetBroadcast >= 0 ? m_targetBroadcast : i;
                Append("dfld " + Lane(v, src) + "; dfstp " + element0(i) + ";\r\n");
            }
        } else if (m_targetSelection) {
            // With a selection the other channels must keep their values, so a whole-register
            // store is out. The lanes move through eax as raw 32-bit values, the same for float
            // and int, and eax is saved around them.
            Append("\r\n// Broadcast/Selective assignment to float/int '" + n + c + "'\r\n");
            storeToTemp();
            Append("push eax;\r\n");
            for (int i : AssignedLanes()) {
                const int src = m_targetBroadcast >= 0 ? m_targetBroadcast : i;
                Append("mov eax," + Lane(v, src) + "; mov " + element0(i) + ",eax;\r\n");
            }
            Append("pop eax;\r\n");
        } else {
            // All four channels get the same value, so one shuffle and one store suffice.
            Append("\r\n// Broadcast assignment to float/int '" + n + c + "'\r\n");
            loadToRegister();
            const std::string r = GetName(v, 0);
            Append("shufps " + r + "," + r + "," + ShuffleImmediate(m_targetBroadcast) + "; \r\n");
            Append("movaps " + (element != 0 ? element0(0) : n) + "," + r + ";\r\n");
        }
        return;
    }
    Append("\r\n// Assignment to '" + n + c + "'\r\n");
    loadToRegister();
    // The value goes to the four scalars beginning at the element's first one.
    EmitOp("movaps", target, v, {}, first, 0);
}

// Expects the value on top of the stack and the index beneath it, hence depth 1 for the index.
void CDspTranslator::EmitArrayAssignment() {
    const std::string n = m_targetName;
    AddArrayIndexLimiting(1, n);
    const DspStackItem index = PeekItem(1);
    // A constant index is already limited, so the element is known while translating. The index is
    // removed to leave the value alone on the stack, as EmitAssignment expects.
    if (index.kind == SI_CONST) {
        m_stack.erase(m_stack.end() - 2);
        EmitAssignment(DoubleToInt32(index.value));
        return;
    }
    if (index.kind != SI_XMM)
        throw DspTranslateError("AddArrayIndexLimiting pushed wrong type to stack");
    const DspValueType type = LookupDeclType(n);
    const bool isDouble = type == DspDouble;
    Append("\r\n// Move array index to var\r\n");
    const std::string idx = MakeNamedTemp("idx", DspInt);
    const std::string x = GetName(index, 0);
    // Turns the element number into a byte offset: four floats or ints take 16 bytes, four doubles
    // 32. Index 3 becomes 48 or 96. The lanes keep separate indices, so the four channels may
    // address four different elements.
    Append("pslld " + x + (isDouble ? ",5;\r\n" : ",4;\r\n"));
    Append("movaps " + idx + "," + x + ";\r\n");
    // The offsets now live in memory, where they can be fetched into eax one lane at a time, and
    // the stack item no longer refers to the register.
    ReplaceItem(1, DspStackItem::Variable(DspInt, idx));
    // Saved until the end of the method. The offset is loaded into eax anew for each lane, so the
    // operator code emitted in between need not preserve it.
    Append("push eax;\r\n");
    if (!m_targetOperator.empty() && m_targetOperator[0] != '=') {
        const std::string g = MakeNamedTemp(n, type);
        // Gathers the present values of the addressed cells into a temporary, which becomes the
        // left operand. All four lanes are read even if a selection later writes fewer. For floats
        // and ints eax first holds the offset and is then overwritten by the value.
        for (int i = 0; i < 4; ++i) {
            const std::string a = n + IndexedAddress(i);
            const std::string cell = g + DspIndexSuffix(i);
            Append("mov eax," + idx + DspIndexSuffix(i) + "; ");
            Append(isDouble ? "dfld " + a + "; dfstp " + cell + ";\r\n" : "mov eax," + a + "; mov " + cell + ",eax;\r\n");
        }
        m_stack.insert(m_stack.end() - 1, DspStackItem::Variable(type, g));
        EmitBinaryOperator(m_targetOperator[0]);
    }
    ConstToNamedConstant(0, type);
    EmitCast(0, type, false);
    Append("\r\n// Assign to Array '" + n + "'\r\n");
    DspStackItem v = PeekItem(0);
    // The lane copies below need the value in memory, so a register is stored to a temporary
    // first.
    if (v.kind == SI_XMM) {
        const DspStackItem tmp = DspStackItem::Variable(type, MakeNamedTemp("tmp", type));
        EmitOp("movaps", tmp, v);
        ReplaceItem(0, tmp);
        v = tmp;
    }
    // While eax holds the offset, ecx carries the value. Doubles use the floating-point stack and
    // leave ecx alone.
    if (!isDouble)
        Append("push ecx;\r\n");
    // Lane i goes to scalar i of the element that its own index names, so lanes never write to the
    // same cell, even with equal indices.
    for (int i : AssignedLanes()) {
        const int src = m_targetBroadcast >= 0 ? m_targetBroadcast : i;
        const std::string a = n + IndexedAddress(i);
        Append("mov eax," + idx + DspIndexSuffix(i) + "; ");
        Append(isDouble ? "dfld " + Lane(v, src) + "; dfstp " + a + ";\r\n"
                        : "mov ecx," + Lane(v, src) + "; mov " + a + ",ecx;\r\n");
    }
    // Popped in the reverse order of the pushes.
    if (!isDouble)
        Append("pop ecx;\r\n");
    Append("pop eax;\r\n");
}

// The target and the stack are cleared after the code is emitted, because EmitAssignment reads
// both.
void CDspTranslator::OnEndAssignment() {
    EmitAssignment(0);
    ResetExprStack();
    ClearTarget();
}

void CDspTranslator::OnEndArrayAssignment() {
    EmitArrayAssignment();
    ResetExprStack();
    ClearTarget();
}

// ---- Array index limiting ---------------------------------------------------------------------

void CDspTranslator::AddArrayIndexLimiting(int depth, const std::string& name) {
    // Limits the index at the given depth, counted from the top of the stack, and leaves it there
    // as an integer, either a constant or a register. A name without a positive array size ends
    // the translation with an error.
    const std::int32_t size = LookupArraySize(name);
    if (size <= 0)
        throw DspTranslateError("Array '" + name + "' is not declared");
    const double m = static_cast<double>(size) - 1;
    Append("\r\n// Array index range check");
    DspStackItem index = PeekItem(depth);
    // A constant is limited while translating, so the running code pays nothing for the check.
    if (index.kind == SI_CONST) {
        Append("->optimized out\r\n");
        index.value = ClampedIndex(index.value, size - 1);
        index.type = DspInt;
        ReplaceItem(depth, index);
        return;
    }
    Append("\r\n");
    // The clamp works on float lanes: any other index is converted first.
    if (index.type != DspFloat)
        EmitCast(depth, DspFloat, false);
    index = PeekItem(depth);
    // An index variable is copied to a register, since clamping in place would change the variable
    // itself. The item is read again after AllocXmm, in case the allocation altered it.
    if (index.kind != SI_XMM) {
        const DspStackItem r = AllocXmm(DspFloat);
        index = PeekItem(depth);
        Append("movaps " + GetName(r, 0) + "," + GetName(index, 0) + ";\r\n");
        ReplaceItem(depth, r);
        index = r;
    }
    // The bound is the largest float not above m, so the store stays inside.
    float bound = static_cast<float>(m);
    if (static_cast<double>(bound) > m)
        bound = std::nextafter(bound, -std::numeric_limits<float>::infinity());
    const std::string zero = MakeNamedConstant("0", DspFloat);
    const std::string limit = MakeNamedConstant(FormatFloatConstant(bound), DspFloat);
    const std::string r = GetName(index, 0);
    // The operand order matters: maxps returns its second operand when a lane is not a number, so
    // such an index becomes 0.
    Append("maxps " + r + "," + zero + ";\r\n");
    Append("minps " + r + "," + limit + ";\r\n");
    // Truncates after the clamp, because a float outside the integer range would not convert to a
    // usable index. With a size of 4, 2.9 gives 2, 7.5 gives 3 and -1.2 gives 0.
    Append("cvttps2dq " + r + "," + r + ";\r\n");
    // The register now holds integers, so the stack item's type has to follow.
    ItemAt(depth).type = DspInt;
}

// Expects the limited index on top of the stack and the array item beneath it. False means that
// nothing was emitted and the stack is unchanged, so the caller goes on with the computed index.
bool CDspTranslator::ReadArrayElementAtConstant() {
    const DspStackItem index = PeekItem(0);
    if (index.kind != SI_CONST)
        return false;
    const DspStackItem array = PeekItem(1);
    const std::string n = array.name;
    const std::int64_t k = DoubleToInt32(index.value);
    const std::int64_t f = 4 * k;
    const DspValueType type = LookupDeclType(n);
    const std::string c = DspIndexSuffix(k);
    const bool selection = m_operandMaskNeeded;
    const int b = m_operandBroadcast;
    DspStackItem result;
    if (b >= 0 || selection) {
        if (type == DspDouble) {
            Append("\r\n// Read from '" + n + c + "' and deal with channel selection/broadcast of double \r\n");
            result = AllocXmm(DspDouble);
            EmitDoubleLaneLoads(result, n, f);
        } else {
            Append("\r\n// Read from '" + n + c + "' and deal with channel selection/broadcast of float/int\r\n");
            result = AllocXmm(type);
            const std::string q = GetName(result, 0);
            Append("movaps " + q + "," + n + DspIndexSuffix(f) + ";\r\n");
            // The broadcast comes before the mask, as the selection applies to the resulting
            // lanes: broadcast channel 1 with channels 0 and 2 selected gives the lanes b, 0, b,
            // 0, where b is the value of channel 1.
            if (b >= 0)
                Append("shufps " + q + "," + q + "," + ShuffleImmediate(b) + "; \r\n");
            if (selection)
                Append("andps " + q + "," +
                       MakeMaskConstant(m_operandChannels[0], m_operandChannels[1], m_operandChannels[2],
                                        m_operandChannels[3]) +
                       "; \r\n");
        }
    } else {
        Append("\r\n// Read from '" + n + c + "'\r\n");
        result = AllocXmm(type);
        Append("movaps " + GetName(result, 0) + "," + n + DspIndexSuffix(f) + ";\r\n");
        // A double value spans two registers: scalars f and f + 1 are in the first, f + 2 and f +
        // 3 in the second.
        if (type == DspDouble)
            Append("movaps " + GetName(result, 2) + "," + n + DspIndexSuffix(f + 2) + ";\r\n");
    }
    // The index is dropped and the result takes the array's place, so two stack items become one.
    PopItem(0);
    ReplaceItem(0, result);
    return true;
}

// The six lane lines of a double operand with a channel selection or broadcast;
// lane j comes from scalar first + (the broadcast channel, or j).
void CDspTranslator::EmitDoubleLaneLoads(const DspStackItem& r, const std::string& name, std::int64_t first) {
    const bool selection = m_operandMaskNeeded;
    const int b = m_operandBroadcast;
    const auto& flags = m_operandChannels;
    const std::string lo = GetName(r, 0);
    const std::string hi = GetName(r, 2);
    const auto e = [&](int j) { return name + DspIndexSuffix(first + (b >= 0 ? b : j)); };
    // Each load fills one half of a register and leaves the other, so the register must be zeroed
    // before the loads if either half stays unselected. With channel 1 alone selected, the low
    // register is cleared and its upper half loaded, and the high register is just cleared.
    if (selection && (!flags[0] || !flags[1]))
        Append("xorps " + lo + "," + lo + ";\r\n");
    if (!(selection && !flags[0]))
        Append("movlpd " + lo + "," + e(0) + ";\r\n");
    if (!selection || flags[1])
        Append("movhpd " + lo + "," + e(1) + ";\r\n");
    if (selection && (!flags[2] || !flags[3]))
        Append("xorps " + hi + "," + hi + ";\r\n");
    if (!(selection && !flags[2]))
        Append("movlpd " + hi + "," + e(2) + ";\r\n");
    if (!selection || flags[3])
        Append("movhpd " + hi + "," + e(3) + ";\r\n");
}

// ---- Operands -------------------------------------------------------------------------------------

void CDspTranslator::OnReadVariable() {
    // Without a selection or broadcast this emits no code: it pushes the variable by name, or the
    // number that a constant's name stands for.
    const std::string n = m_operandName;
    const DspValueType type = LookupDeclType(n);
    if (m_operandMaskNeeded || m_operandBroadcast >= 0) {
        if (type == DspDouble) {
            Append("\r\n// Deal with channel selection/broadcast of double operand '" + n + "'\r\n");
            const DspStackItem r = AllocXmm(DspDouble);
            EmitDoubleLaneLoads(r, n, 0);
            PushItem(r);
        } else {
            Append("\r\n// Deal with channel selection/broadcast of float/int operand '" + n + "'\r\n");
            const DspStackItem r = AllocXmm(type);
            const std::string rn = GetName(r, 0);
            // Shuffle and mask work on a copy in a register, so the variable keeps its value.
            Append("movaps " + rn + "," + n + ";\r\n");
            if (m_operandBroadcast >= 0)
                Append("shufps " + rn + "," + rn + "," + ShuffleImmediate(m_operandBroadcast) + "; \r\n");
            if (m_operandMaskNeeded)
                Append("andps " + rn + "," +
                       MakeMaskConstant(m_operandChannels[0], m_operandChannels[1], m_operandChannels[2],
                                        m_operandChannels[3]) +
                       "; \r\n");
            PushItem(r);
        }
        ClearOperandSelection();
        return;
    }
    static const struct {
        const char* name;
        double value;
    } numbers[] = {
        {"PI", 3.141592653589793},
        {"DPI", 3.141592653589793},
        {"E", 2.718281828459045},
        {"DE", 2.718281828459045},
        {"SQRT2", 1.4142135623730951},
        {"DSQRT2", 1.4142135623730951},
    };
    // In this mode the names are replaced by their values, so later steps can treat them as
    // constants. A name read with a selection or broadcast has returned above and is loaded as a
    // variable.
    if (m_compatibilityMode == 0) {
        for (const auto& number : numbers) {
            if (n == number.name) {
                PushItem(DspStackItem::Constant(number.value));
                return;
            }
        }
    }
    PushItem(DspStackItem::Variable(type, n));
}

// Pushes the array item that the reading methods later find beneath the index. Any selection left
// over is dropped, so the read sees its own.
void CDspTranslator::OnArrayName(std::string_view name) {
    PushItem(DspStackItem::Variable(LookupDeclType(std::string(name)), std::string(name)));
    ClearOperandSelection();
}

void CDspTranslator::OnReadArrayElement() {
    // The index expression lies on top of the stack, the array beneath it.
    const std::string n = PeekItem(1).name;
    AddArrayIndexLimiting(0, n);
    // The index must be limited before this call, which uses a constant as it stands.
    if (ReadArrayElementAtConstant()) {
        ClearOperandSelection();
        return;
    }
    const DspStackItem index = PeekItem(0);
    if (index.kind != SI_XMM)
        throw DspTranslateError("AddArrayIndexLimiting pushed wrong type to stack");
    const DspValueType type = LookupDeclType(n);
    const bool isDouble = type == DspDouble;
    const std::string i = GetName(index, 0);
    Append("\r\n// Move array index to var\r\n");
    const std::string t = MakeNamedTemp("tmp", DspInt);
    // Element number to byte offset, as in EmitArrayAssignment: 16 bytes per element, or 32 for
    // double.
    Append("pslld " + i + (isDouble ? ",5;\r\n" : ",4;\r\n"));
    Append("movaps " + t + "," + i + ";\r\n");
    Append("\r\n// Read from Array '" + n + "'\r\n");
    Append("push eax;\r\n");
    const std::string d = MakeStackTemp(type);
    for (int k : ComputedLanes()) {
        const std::string lane = DspIndexSuffix(k);
        // With a broadcast the scalar is the same for all lanes, but a lane still uses its own
        // index, so the values may come from different elements.
        const int s = m_operandBroadcast >= 0 ? m_operandBroadcast : k;
        const std::string addr = n + IndexedAddress(s);
        const bool read = !m_operandMaskNeeded || m_operandChannels[static_cast<std::size_t>(k)];
        // An unselected lane is set to zero, without reading the array. For floats and ints one
        // register is enough, as the value may overwrite the offset that has just been used.
        if (isDouble)
            Append(read ? "mov eax," + t + lane + "; dfld " + addr + "; dfstp " + d + lane + ";\r\n"
                        : "fldz; dfstp " + d + lane + ";\r\n");
        else
            Append(read ? "mov eax," + t + lane + "; mov eax," + addr + "; mov " + d + lane + ",eax;\r\n"
                        : "mov " + d + lane + ",0;\r\n");
    }
    Append("pop eax;\r\n");
    PopItem(0);
    // The result is left as a variable in memory, unlike the read at a constant index, which
    // leaves a register.
    ReplaceItem(0, DspStackItem::Variable(type, d));
    ClearOperandSelection();
}
