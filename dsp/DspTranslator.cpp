// The translator's frame: the entry, the reset, the declaration table and block,
// stage markers, the loop head, the operand and target actions, and the least
// operand and assignment forms.

#include "dsp/DspTranslator.h"

#include "asm/assembler/AsmTextHelpers.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Reads the digits after the two-character prefix, four bits each, so "0x1F" gives 1, then 1 * 16
// + 15 = 31. The digits are not checked, so the caller must pass a hexadecimal literal; a text
// shorter than two characters makes substr throw. Beyond sixteen digits the leading ones shift out
// of the result.
std::uint64_t HexBits(std::string_view text) {
    std::uint64_t bits = 0;
    for (char c : text.substr(2)) {
        // Setting bit 0x20 folds upper case onto lower case, so 'F' and 'f' both give 15.
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        bits = (bits << 4) | static_cast<std::uint64_t>(digit);
    }
    return bits;
}

// The decimal exponent of the leading digit of a real literal that from_chars
// found out of range: at or above zero it overflowed, below it underflowed.
bool Overflows(std::string_view text) {
    long long exponent = 0;
    const auto e = text.find_first_of("eE");
    if (e != std::string_view::npos) {
        long long value = 0;
        // from_chars does not accept a leading plus, so for "1e+400" the start moves one character
        // further and 400 is read. A minus is left in place, since from_chars takes it.
        std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), value);
        exponent = value;
    }
    const std::string_view mantissa = text.substr(0, e);
    const auto point = mantissa.find('.');
    const std::string_view integer = mantissa.substr(0, point);
    // The sign is skipped together with leading zeros, so that neither counts as a digit. For
    // "-120e38" the first significant digit is at index 1 of 4, which gives 38 + (4 - 1) - 1 = 40:
    // the value is 1.2e40, an overflow for float.
    const auto firstNonZero = integer.find_first_not_of("+-0");
    if (firstNonZero != std::string_view::npos)
        return exponent + static_cast<long long>(integer.size() - firstNonZero) - 1 >= 0;
    return false;
}

// The value of a decimal literal, rounded to nearest in T; out of range gives
// an infinity or zero of the literal's sign.
template <typename T>
T ParseDecimal(std::string_view text) {
    // from_chars rejects a leading plus, so it is cut off here. The original text still goes to
    // Overflows, which skips signs itself.
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '+')
        digits.remove_prefix(1);
    // from_chars leaves the value untouched when the result is out of range, so the error code has
    // to be tested; otherwise 1e400 would pass as zero.
    T value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        const bool negative = !digits.empty() && digits[0] == '-';
        // The magnitude is chosen first and the sign applied afterwards, so "-1e400" becomes minus
        // infinity and "-1e-400" becomes negative zero.
        value = Overflows(text) ? std::numeric_limits<T>::infinity() : T(0);
        if (negative)
            value = -value;
    }
    return value;
}

// Only a lower-case x directly after the first character counts. This test has to come before
// ParseDecimal, which would stop at the x and return the zero in front of it.
bool IsHexLiteral(std::string_view text) {
    return text.size() >= 2 && text[1] == 'x';
}

}  // namespace

// Runs the full reset so that m_current points to a record before any action arrives; the
// declaration actions write through it without a null test.
CDspTranslator::CDspTranslator() {
    Reset();
}

// Puts the object back to the start of a translation. Translate calls it on entry as well, so
// whatever an earlier run left in these members, for example after an exception in the middle of a
// parse, does not reach the next output.
void CDspTranslator::Reset() {
    ResetExprStack();
    ClearDeclarations();
    m_current = std::make_unique<DeclarationRecord>();
    m_code.clear();
    m_prefix.clear();
    m_hopLabels.clear();
    m_loopLabels.clear();
    m_loopCountText.clear();
    m_compatibilityMode = 0;
}

// Runs the parse, during which the actions fill the prefix, the code and the declaration table,
// and then joins them in the order prefix, declarations, code. The text must stay alive for the
// whole call, because the actions receive pointers into it.
DspTranslation CDspTranslator::Translate(std::string_view text) {
    Reset();
    // Must be set before the parse, since loop labels are built from offsets to this pointer.
    m_sourceStart = text.data();
    const DspParseResult parse = DspGrammer(text);
    DspTranslation result;
    result.accepted = parse.accepted;
    result.stopOffset = parse.stopOffset;
    std::string body;
    // The declaration block can only be built now, because code generators add their own constants
    // and temporaries to the table while the parse runs. After a rejected parse the half-finished
    // code is dropped and the body stays empty.
    if (parse.accepted)
        body = BuildDeclarationBlock() + m_code;
    result.text = m_prefix + body;
    ResetExprStack();
    ClearDeclarations();
    m_code.clear();
    m_hopLabels.clear();
    m_loopLabels.clear();
    return result;
}

// Writes the table in its own order and starts a new line when the type changes or five names are
// on the line. Six float scalars a to f give "float a, b, c, d, e;" and then "float f;". Equal
// types separated by another type are not merged. An empty table gives an empty string.
std::string CDspTranslator::BuildDeclarationBlock() const {
    std::string block;
    std::string lineType;
    int namesOnLine = 0;
    for (const auto& record : m_declarations) {
        if (block.empty() || record->typeName != lineType || namesOnLine == 5) {
            if (!block.empty())
                block += ";\r\n";
            block += record->typeName + " ";
            lineType = record->typeName;
            namesOnLine = 1;
        } else {
            block += ", ";
            ++namesOnLine;
        }
        block += record->name;
        if (record->arraySize > 0)
            block += DspIndexSuffix(record->arraySize);
        // The initial text is appended with nothing in between, so it has to bring its own equals
        // sign.
        block += record->initialText;
    }
    if (!block.empty())
        block += ";\r\n";
    return block;
}

// Dispatches one parse action. Some actions only record state for a later one: channel marks wait
// for the read or the assignment, and a loop count waits for the loop start. Others generate code
// at once from the expression stack.
void CDspTranslator::Act(DspAction action, const char* first, const char* last) {
    const std::string_view text(first, static_cast<std::size_t>(last - first));
    // pow is left out here because it takes the same path as the power operator in the switch
    // below.
    if (IsNamedFunction(action) && action != DspAction::FunctionPow) {
        EmitFunction(action);
        return;
    }
    switch (action) {
        case DspAction::Directive:
            m_compatibilityMode = 1;
            m_prefix += std::string(text) + "\r\n";
            return;
        case DspAction::RegisterNamedConstants:
            return;  // the grammar enters the names
        case DspAction::SetType:
        case DspAction::BeginDeclarator:
        case DspAction::SetArraySize:
        case DspAction::SetInitialValue:
        case DspAction::PushScalarDeclarator:
        case DspAction::PushArrayDeclarator:
            OnDeclarationAction(action, text);
            return;
        case DspAction::StageStart:
            Append("stage" + std::to_string(ParseIntConstant(text)) + ";\r\n");
            return;
        case DspAction::EndOfStage:
            Append("stage2;\r\n");
            return;
        case DspAction::ConstantCount:
            m_loopCountText = std::string(text);
            return;
        case DspAction::CountFromExpression:
            m_loopCountText.clear();
            // An empty count text tells OnLoopStart that the count is the top entry of the
            // expression stack.
            return;
        case DspAction::LoopStart:
            ClearTarget();
            OnLoopStart(first);
            return;
        case DspAction::LoopEnd:
            OnLoopEnd();
            return;
        case DspAction::HopStart:
            OnHopStart(first, text);
            return;
        case DspAction::HopEnd:
            OnHopEnd();
            return;
        case DspAction::Select:
            EmitConditional();
            return;
        case DspAction::Target:
            // Comes before the name is stored, since ClearTarget empties the name too. It also
            // drops the channels and the operator of the previous statement.
            ClearTarget();
            m_targetName = std::string(text);
            return;
        case DspAction::MarkChannel:
            m_targetChannels[static_cast<std::size_t>(text[0] - '0')] = true;
            // Marking all four channels equals marking none, so the flag is true only for a real
            // subset: after marks 0 and 2 it is true, and once 1 and 3 follow it is false.
            m_targetSelection = !(m_targetChannels[0] && m_targetChannels[1] && m_targetChannels[2] && m_targetChannels[3]);
            return;
        case DspAction::SetChannel:
            m_targetBroadcast = text[0] - '0';
            return;
        case DspAction::Operator:
            m_targetOperator = std::string(text);
            return;
        case DspAction::ScalarAssignment:
            OnEndAssignment();
            return;
        case DspAction::ArrayElementAssignment:
            OnEndArrayAssignment();
            return;
        case DspAction::ArrayName:
            OnArrayName(text);
            return;
        case DspAction::ReadArrayElement:
            OnReadArrayElement();
            return;
        case DspAction::FloatConstant:
            // A hexadecimal literal gives the bit pattern of a float, not a number: 0x3f800000 is
            // 1.0. A decimal one is rounded straight to float and then widened, which is exact;
            // parsing it as double first could round twice.
            PushItem(DspStackItem::Constant(IsHexLiteral(text)
                                                ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(HexBits(text))))
                                                : static_cast<double>(ParseDecimal<float>(text))));
            return;
        case DspAction::DoubleConstant:
            PushItem(DspStackItem::Constant(IsHexLiteral(text) ? std::bit_cast<double>(HexBits(text)) : ParseDecimal<double>(text)));
            return;
        case DspAction::ReadName:
            // Starts a new operand, so the channel choices of the previous one are cleared before
            // the next channel actions arrive.
            m_operandName = std::string(text);
            m_operandChannels.fill(false);
            m_operandMaskNeeded = false;
            m_operandBroadcast = -1;
            return;
        case DspAction::SelectChannel:
            m_operandChannels[static_cast<std::size_t>(text[0] - '0')] = true;
            m_operandMaskNeeded =
                !(m_operandChannels[0] && m_operandChannels[1] && m_operandChannels[2] && m_operandChannels[3]);
            return;
        case DspAction::BroadcastChannel:
            m_operandBroadcast = text[0] - '0';
            return;
        case DspAction::ReadVariable:
            OnReadVariable();
            return;
        case DspAction::Add:
            EmitBinaryOperator('+');
            return;
        case DspAction::Subtract:
            EmitBinaryOperator('-');
            return;
        case DspAction::Multiply:
            EmitBinaryOperator('*');
            return;
        case DspAction::Divide:
            EmitBinaryOperator('/');
            return;
        case DspAction::Remainder:
            EmitBinaryOperator('%');
            return;
        case DspAction::Power:
        case DspAction::FunctionPow:
            // In these one-character codes '^' stands for power; exclusive or is '~'.
            EmitBinaryOperator('^');
            return;
        case DspAction::BitAnd:
            EmitBinaryOperator('&');
            return;
        case DspAction::BitOr:
            EmitBinaryOperator('|');
            return;
        case DspAction::BitXor:
            EmitBinaryOperator('~');
            return;
        case DspAction::ShiftLeft:
            EmitBinaryOperator('<');
            return;
        case DspAction::ShiftRight:
            EmitBinaryOperator('>');
            return;
        case DspAction::ShiftRightArithmetic:
            // A code of its own, because '>' is already the other right shift.
            EmitBinaryOperator('}');
            return;
        case DspAction::Equal:
            // The codes leave out 3, so they cannot be computed from the position in the
            // enumeration.
            EmitComparison(0);
            return;
        case DspAction::Less:
            EmitComparison(1);
            return;
        case DspAction::LessEqual:
            EmitComparison(2);
            return;
        case DspAction::NotEqual:
            EmitComparison(4);
            return;
        case DspAction::GreaterEqual:
            EmitComparison(5);
            return;
        case DspAction::Greater:
            EmitComparison(6);
            return;
        case DspAction::Negate:
            EmitUnaryOperator('-');
            return;
        case DspAction::Not:
            EmitUnaryOperator('~');
            return;
        default:
            // A newly added action ends here and abandons the translation until it gets a case
            // above.
            throw DspTranslateError("Unsupported action");
    }
}

void CDspTranslator::OnDeclarationAction(DspAction action, std::string_view text) {
    switch (action) {
        case DspAction::SetType:
            m_current->typeName = std::string(text);
            m_current->valueType = ValueTypeOfKeyword(m_current->typeName);
            return;
        case DspAction::BeginDeclarator:
            m_current->name = std::string(text);
            m_current->initialText.clear();
            m_current->constantFlag = 0;
            m_current->arraySize = 0;
            return;
        case DspAction::SetArraySize:
            m_current->arraySize = ParseIntConstant(text);
            return;
        case DspAction::SetInitialValue:
            m_current->initialText = std::string(text);
            return;
        default: {
            // Both push actions end up here, since the array size already in the record tells
            // scalars from arrays. The type is copied before the record moves into the table, so
            // in a list such as "float a, b" the second name still has it.
            auto next = std::make_unique<DeclarationRecord>();
            next->typeName = m_current->typeName;
            next->valueType = m_current->valueType;
            m_declarations.push_back(std::move(m_current));
            m_current = std::move(next);
            return;
        }
    }
}

// Writes the loop head in one of three forms: nothing for a constant count of one, an immediate
// count for other constants, or a count computed at run time from the top of the stack. The
// brace's offset in the source makes the label, so no two loops of a text share one.
void CDspTranslator::OnLoopStart(const char* brace) {
    std::string label = "loop" + std::to_string(brace - m_sourceStart);
    if (!m_loopCountText.empty() && ParseIntConstant(m_loopCountText) == 1) {
        label.clear();
    } else if (!m_loopCountText.empty()) {
        Append("\r\n// Loop (" + m_loopCountText + ") {\r\n");
        // This push runs once and keeps the eax of the surrounding code, such as an outer loop's
        // counter. The push after the label runs on every pass and saves this loop's own counter
        // while the body uses eax.
        Append("push eax;\r\n");
        Append("mov eax," + m_loopCountText + ";\r\n");
        Append(label + ":\r\n");
        Append("push eax;\r\n");
    } else {
        Append("\r\n// Loop (using term) {\r\n");
        Append("push eax;\r\n");
        const std::string t = MakeNamedTemp("tmp", DspFloat);
        // A bare constant has no operand text for movaps, so it becomes a named constant before
        // the entry is looked at.
        ConstToNamedConstant(0, DspFloat);
        DspStackItem v = PeekItem(0);
        if (v.kind != SI_XMM) {
            const DspStackItem r = AllocXmm(DspFloat);
            // Read again so that the load uses the entry as it stands after the allocation.
            v = PeekItem(0);
            Append("movaps " + GetName(r, 0) + "," + GetName(v, 0) + ";\r\n");
            ReplaceItem(0, r);
            v = r;
        }
        const std::string limit = MakeNamedConstant("32768", DspFloat);
        // Caps the count at 32768. minps returns its second operand when either one is not a
        // number, so such a count becomes 32768 too.
        Append("minps " + GetName(v, 0) + "," + limit + ";\r\n");
        Append("movaps " + t + "," + GetName(v, 0) + ";\r\n");
        // Converts lane 0 in place from float to integer, rounding by the current x87 mode; with
        // the default mode 2.5 becomes 2. The other lanes do not affect the count.
        Append("fld " + t + "[0]; fistp " + t + "[0];\r\n");
        Append("mov eax," + t + "[0];\r\n");
        PopItem(0);
        Append(label + ":\r\n");
        Append("push eax;\r\n");
    }
    // Pushed in all three cases, empty for a count of one, so that the list keeps one entry for
    // each open loop.
    m_loopLabels.push_back(label);
}

// A statement's target selection ends with the statement: expressions outside
// an assignment (a loop count) compute every lane.
void CDspTranslator::ClearTarget() {
    m_targetName.clear();
    m_targetOperator.clear();
    m_targetChannels.fill(false);
    m_targetSelection = false;
    m_targetBroadcast = -1;
}

DspTranslation TranslateDspCodeDetailed(std::string_view text) {
    CDspTranslator translator;
    return translator.Translate(text);
}

// Drops the accepted flag, so a caller cannot tell a rejected text from one that holds only
// directives.
std::string TranslateDspCode(std::string_view text) {
    return TranslateDspCodeDetailed(text).text;
}
