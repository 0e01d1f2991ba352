/*
 * Generates SSE and x87 assembler text in a single pass, without building a syntax tree. Act
 * receives the parse actions: operands become entries on an expression stack, and operators and
 * functions go to emitters that work on its top entries and append to the code text. Names from
 * the source and names made by the generators share one declaration table, which is written out
 * only after an accepted parse. The operand and target members carry choices from one action to
 * the next, so the actions have to arrive in the grammar's order.
 */
#pragma once
// Translates DSP code into assembler text while the grammar parses it. One
// translator object holds the whole state of one translation, so translations on
// different threads never meet.

#include "dsp/DspGrammer.h"
#include "dsp/DspStackItem.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The outcome of one translation. When accepted is false, stopOffset tells where in the source,
// not in the output, the match ended.
struct DspTranslation {
    std::string text;
    bool accepted = false;
    std::size_t stopOffset = 0;
};

// The base class forwards each action to Act through a static cast, so Act is not virtual and must
// stay accessible to the base. An object can be used for several texts in turn, since Translate
// resets it, but not by two threads at once.
class CDspTranslator : public CDspBase<CDspTranslator> {
public:
    CDspTranslator();

    // Assembler text of a DSP text; on a syntax error the directive lines alone.
    DspTranslation Translate(std::string_view text);

    // The range must lie inside the text given to Translate, because a loop start measures its
    // distance from the start of that text.
    void Act(DspAction action, const char* first, const char* last);

    // Working state, open for tests of the emitters.
    const std::string& CodeText() const { return m_code; }
    // Still filled after Translate returns, whereas the code text and the declarations are cleared
    // by then.
    const std::string& PrefixText() const { return m_prefix; }
    std::string BuildDeclarationBlock() const;
    std::size_t StackSize() const { return m_stack.size(); }
    // True for a free register. A number outside 0 to 7 throws std::out_of_range.
    bool IsRegisterFree(int number) const { return m_registerFree.at(static_cast<std::size_t>(number)); }

    // Expression stack and registers.
    void ResetExprStack();
    void PushItem(const DspStackItem& item);
    // Returns a copy, which goes stale once the entry is replaced. Code that allocates a register
    // in between should peek again, as OnLoopStart does.
    DspStackItem PeekItem(int depth) const;
    void PopItem(int depth);
    void ReplaceItem(int depth, const DspStackItem& item);
    void ReleaseXmm(const DspStackItem& item);
    void ClaimXmm(const DspStackItem& item);
    DspStackItem AllocXmm(DspValueType type);
    static int GetXmm(const DspStackItem& item, int index);
    static std::string GetName(const DspStackItem& item, std::int64_t index);
    static double GetConstValue(const DspStackItem& item);
    void EmitOp(const std::string& mnemonic, const DspStackItem& dst, const DspStackItem& src,
                const std::string& extra = {}, std::int64_t dstIndex = 0, std::int64_t srcIndex = 0);

    // Constants, temporaries and declarations.
    std::string MakeNamedConstant(const std::string& valueText, DspValueType type);
    std::string MakeMaskConstant(bool lane0, bool lane1, bool lane2, bool lane3);
    std::string MakeStackTemp(DspValueType type);
    std::string MakeNamedTemp(const std::string& givenName, DspValueType type);
    void ConstToNamedConstant(int depth, DspValueType type);
    DspValueType LookupDeclType(const std::string& name) const;
    std::int32_t LookupArraySize(const std::string& name) const;
    void ClearDeclarations();

    // Code generators.
    void EmitCast(int depth, DspValueType type, bool bitwise);
    // The character is an internal code picked in Act, not always the source operator: '^' is
    // power, '~' exclusive or, and '<', '>' and '}' are the shifts. A new operator needs a
    // character not yet taken.
    void EmitBinaryOperator(char op);
    void HarmoniseOperands(int right, int left, bool bitwise);
    bool FoldBinaryOperator(char op);
    void EmitAssignment(std::int64_t element);
    void EmitArrayAssignment();
    void AddArrayIndexLimiting(int depth, const std::string& name);
    bool ReadArrayElementAtConstant();
    void EmitComparison(int code);
    bool FoldComparison(int code);
    // Act passes '-' for negation and '~' for not; the latter is unrelated to the exclusive or of
    // EmitBinaryOperator.
    void EmitUnaryOperator(char op);
    bool FoldUnaryOperator(char op);
    bool FoldConditional();
    void EmitConditional();
    // Receives the named functions except pow, which Act sends to EmitBinaryOperator.
    void EmitFunction(DspAction action);
    void EmitFloorCeil(bool ceil);
    void EmitLogarithm(const std::string& loadmn);
    void EmitMinMax(int code);
    bool FoldSingleOperandFunction(int code);
    bool FoldTwoOperandFunction(int code);

private:
    void Append(std::string_view text) { m_code += text; }
    DspStackItem& ItemAt(int depth);
    int AllocOneRegister();
    bool HasUserDeclaration(const std::string& name) const;
    const DeclarationRecord* FindDeclaration(const std::string& name) const;
    std::string FreeGeneratedName(std::string candidate) const;
    DeclarationRecord& AppendGeneratedRecord(const std::string& name, DspValueType type);

    void Reset();
    void OnDeclarationAction(DspAction action, std::string_view text);
    void OnLoopStart(const char* brace);
    void OnReadVariable();
    void OnEndAssignment();
    void OnEndArrayAssignment();
    void OnArrayName(std::string_view name);
    void OnReadArrayElement();
    void ClearOperandSelection();
    std::vector<int> AssignedLanes() const;
    static std::string Lane(const DspStackItem& item, int scalar);
    void EmitDoubleLaneLoads(const DspStackItem& r, const std::string& name, std::int64_t first);
    void ClearTarget();
    bool FoldFunction(double (*fold)(double));
    DspStackItem LoadTopIntoRegister();
    DspStackItem NamedConstantItem(const std::string& valueText, DspValueType type);
    void EmitConversionFunction(const char* comment, DspValueType wanted);
    void EmitRndInt();
    void EmitAbs();
    void EmitSign();
    void EmitSqrt();
    void EmitSinCos(bool cosine);
    void EmitTan();
    void EmitExp();
    void OnHopStart(const char* first, std::string_view sizeText);
    void OnHopEnd();
    void OnLoopEnd();

    void EmitSimpleOperator(char op);
    void EmitIntMultiplyDivide(char op);
    void EmitModulo();
    void EmitIntDivision(bool remainder);
    void EmitPower();
    void EmitIntPowerBlocks(const std::string& left, const std::string& right, const std::string& result);
    void EmitFloatPowerBlocks(DspValueType type, const std::string& base, const std::string& exponent,
                              const std::string& result);
    void EmitPowerCorrection(DspValueType type, const std::string& left, const std::string& right,
                             const std::string& result);
    void EmitShift(char op);
    std::string HoldIntLaneOperands(std::string& left, std::string& right);
    void MoveOperandsToVariables(const std::string& leftHome, const std::string& rightHomeIfLeftVariable,
                                 const std::string& rightHomeOtherwise, std::string& left, std::string& right);
    std::vector<int> ComputedLanes() const;
    std::string MakeHeldStackTemp(DspValueType type);

    // Stack temporaries that a running generator writes before its result is on
    // the stack; a spill must not pick them.
    std::vector<std::string> m_heldTemps;

    // Translation state.
    int m_compatibilityMode = 0;
    // Directive lines, each ended by a line break. They are kept apart from the code so that they
    // can precede the declarations and survive a rejected parse.
    std::string m_prefix;
    std::string m_code;
    std::vector<DspStackItem> m_stack;  // back is depth 0
    // True means free.
    std::array<bool, 8> m_registerFree{};
    // Held by pointer, so a record keeps its address when the table grows and references to it
    // stay valid.
    std::vector<std::unique_ptr<DeclarationRecord>> m_declarations;
    // The declarator being read. It is replaced in the same step that moves it into the table, so
    // it is not null between actions, and it hands its type on to the next declarator.
    std::unique_ptr<DeclarationRecord> m_current;
    std::vector<std::string> m_hopLabels;
    // Innermost loop last; an empty string marks a loop with a constant count of one, for which no
    // head is written.
    std::vector<std::string> m_loopLabels;
    // Empty when the count comes from an expression.
    std::string m_loopCountText;
    // Borrowed from the caller's text and meaningful only while Translate runs.
    const char* m_sourceStart = nullptr;

    // Operand being read.
    std::string m_operandName;
    std::array<bool, 4> m_operandChannels{};
    // True only when some but not all four channels are selected; with none or all, no mask is
    // needed.
    bool m_operandMaskNeeded = false;
    int m_operandBroadcast = -1;

    // Assignment target.
    std::string m_targetName;
    std::string m_targetOperator;
    std::array<bool, 4> m_targetChannels{};
    bool m_targetSelection = false;
    // Channel 0 to 3, or -1 when none is set.
    int m_targetBroadcast = -1;
};

// The assembler text of a DSP text (the directive lines alone on a syntax error).
// Internal errors throw DspTranslateError.
std::string TranslateDspCode(std::string_view text);
DspTranslation TranslateDspCodeDetailed(std::string_view text);
