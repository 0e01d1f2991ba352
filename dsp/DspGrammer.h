#pragma once
// The DSP code language. The grammar only recognises text; what its parts mean is
// up to an action set (the translator, a null set for tests, the colouring). The
// rules are built once per process and never change; the name tables, the
// compatibility mode and the nesting depth live in the state of each parse.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class DspAction : unsigned char {
    // Directive and declarations.
    Directive,
    RegisterNamedConstants,
    SetType,
    BeginDeclarator,
    SetArraySize,
    SetInitialValue,
    PushScalarDeclarator,
    PushArrayDeclarator,
    // Blocks.
    StageStart,
    EndOfStage,
    HopStart,
    HopEnd,
    ConstantCount,
    CountFromExpression,
    LoopStart,
    LoopEnd,
    // Assignments.
    Target,
    MarkChannel,
    SetChannel,
    Operator,
    ScalarAssignment,
    ArrayElementAssignment,
    // Operands.
    FloatConstant,
    DoubleConstant,
    ReadName,
    SelectChannel,
    BroadcastChannel,
    ReadVariable,
    ArrayName,
    ReadArrayElement,
    // Operators, each with its right operand (the conditional with its else operand).
    Select,
    Add,
    Subtract,
    Multiply,
    Divide,
    Remainder,
    Power,
    BitAnd,
    BitOr,
    BitXor,
    ShiftLeft,
    ShiftRight,
    ShiftRightArithmetic,
    Equal,
    Less,
    LessEqual,
    NotEqual,
    GreaterEqual,
    Greater,
    Negate,
    Not,
    // Built-in functions, each on its whole call.
    FunctionPow,
    FunctionSign,
    FunctionAbs,
    FunctionExp,
    FunctionSqrt,
    FunctionLog10,
    FunctionLog2,
    FunctionLn,
    FunctionRndInt,
    FunctionMax,
    FunctionMin,
    FunctionRound,
    FunctionInt,
    FunctionTrunc,
    FunctionFloor,
    FunctionCeil,
    FunctionFloat,
    FunctionDouble,
    FunctionBool,
    FunctionSin1,
    FunctionCos1,
    FunctionTan1,
};

// The built-in functions written by name, pow included.
inline bool IsNamedFunction(DspAction action) {
    return action >= DspAction::FunctionPow && action <= DspAction::FunctionTan1;
}

// Parentheses, unary operators, argument lists and blocks nest at most this deep;
// a deeper text stops the parse where the limit is reached.
inline constexpr int kDspMaxNesting = 100;

// Every parse runs on a stack of this size (one per thread, reused), never on
// the caller's: a test measures the deepest texts the limit lets through and
// holds them to half of it.
inline constexpr std::size_t kDspParseStackSize = std::size_t{16} << 20;

class DspGrammarActions {
public:
    virtual ~DspGrammarActions() = default;
    // [first, last) is the matched text, from its first character to its last.
    virtual void OnAction(DspAction action, const char* first, const char* last) = 0;
};

struct DspParseResult {
    bool accepted = false;       // the whole text matched, trailing white space and comments included
    std::size_t stopOffset = 0;  // where the match of the program ended
};

// Parses a whole text with the action set. Exceptions of the actions pass through.
DspParseResult ParseDspProgram(std::string_view text, DspGrammarActions& actions);

// What a parse carries from one top-level statement to the next: the names
// the directives and declarations entered, in their order, and the
// compatibility mode. From equal states, equal texts parse alike.
struct DspNameState {
    std::vector<std::string> scalars;
    std::vector<std::string> arrays;
    bool compatibility = false;

    bool operator==(const DspNameState&) const = default;
};

// Where a parse in steps reports.
class DspParseSteps {
public:
    virtual ~DspParseSteps() = default;
    // The directives and declarations end at `end`; statements follow.
    virtual void OnHeaderEnd(std::size_t end, const DspNameState& names) = 0;
    // A top-level statement ends at `end`; false stops the parse there.
    virtual bool OnStatementEnd(std::size_t end) = 0;
};

// ParseDspProgram in steps, either from the text's start (no names) or from
// `from`, where a top-level statement ended with `names` in force. The
// actions see what a whole parse would show them from there on; the result
// is the whole parse's unless a step stopped it.
DspParseResult ParseDspProgramFrom(std::string_view text, std::size_t from, const DspNameState* names,
                                   DspGrammarActions& actions, DspParseSteps& steps);

// The grammar's definition, parameterised by its action set T, which supplies
// void Act(DspAction, const char* first, const char* last).
template <typename T>
class CDspBase : public DspGrammarActions {
public:
    DspParseResult DspGrammer(std::string_view text) { return ParseDspProgram(text, *this); }

    void OnAction(DspAction action, const char* first, const char* last) final {
        static_cast<T*>(this)->Act(action, first, last);
    }
};

// Recognises the language and does nothing else.
class CDspNullActions : public CDspBase<CDspNullActions> {
public:
    void Act(DspAction, const char*, const char*) {}
};
