/*
 * Compiles an arithmetic text into a postfix list of items and runs that list on a small stack of
 * doubles. Parse clears the old program and lets a Parser append straight to m_program, looking
 * names up in the three maps; a failed parse leaves the program empty. Evaluate then runs the
 * items in order, and its first run with folding allowed goes through Fold, which also shortens
 * the program. Names are resolved while parsing, so functions, constants and variables must be
 * defined before the text that uses them is parsed.
 */
#include "components/generic/MathEvaluator.h"

#include <array>
#include <cmath>

#include "platform/crt/Parse.h"

namespace {

using Callback = MathEvaluator::Callback;

// Replaces the top value in place, so the stack depth stays the same.
template <double (*F)(double)>
void Unary(double*& top) {
    *top = F(*top);
}

// The last argument lies on top and is popped first; the result overwrites the one below. For 7-2
// the stack holds 7 and 2: second is 2, top moves down to 7, and F(7, 2) leaves 5.
template <double (*F)(double, double)>
void Binary(double*& top) {
    const double second = *top--;
    *top = F(*top, second);
}

double Add(double a, double b) {
    return a + b;
}
double Subtract(double a, double b) {
    return a - b;
}
double Multiply(double a, double b) {
    return a * b;
}
double Divide(double a, double b) {
    return a / b;
}
// The result takes the sign of the dividend, as fmod defines it: -7 % 3 gives -1, not 2.
double Remainder(double a, double b) {
    return std::fmod(a, b);
}
double Power(double a, double b) {
    return std::pow(a, b);
}
double Negate(double a) {
    return -a;
}
double Absolute(double a) {
    return std::fabs(a);
}
// NaN fails both comparisons and gives 0.
double Sign(double a) {
    return a < 0.0 ? -1.0 : a > 0.0 ? 1.0
                                    : 0.0;
}
double Truncate(double a) {
    return std::trunc(a);
}
double Ceiling(double a) {
    return std::ceil(a);
}
double Floor(double a) {
    return std::floor(a);
}
// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
double RoundAway(double a) {
    return std::round(a);
}
double SquareRoot(double a) {
    return std::sqrt(a);
}
double Exponential(double a) {
    return std::exp(a);
}
double Log2(double a) {
    return std::log2(a);
}
double Log10(double a) {
    return std::log10(a);
}
double NaturalLog(double a) {
    return std::log(a);
}
// The value comes first and the base second: log(8, 2) is 3.
double LogBase(double a, double b) {
    return std::log(a) / std::log(b);
}
double Radians(double a) {
    return a * 0.017453292519943295;
}
double Degrees(double a) {
    return a * 57.29577951308232;
}
double Sine(double a) {
    return std::sin(a);
}
double Cosine(double a) {
    return std::cos(a);
}
double Tangent(double a) {
    return std::tan(a);
}
double SineH(double a) {
    return std::sinh(a);
}
double CosineH(double a) {
    return std::cosh(a);
}
double TangentH(double a) {
    return std::tanh(a);
}
double ArcSine(double a) {
    return std::asin(a);
}
double ArcCosine(double a) {
    return std::acos(a);
}
double ArcTangent(double a) {
    return std::atan(a);
}
double ArcTangent2(double a, double b) {
    return std::atan2(a, b);
}
// With a NaN on either side the comparison is false and the first argument is returned; Maximum
// does the same.
double Minimum(double a, double b) {
    return a > b ? b : a;
}
double Maximum(double a, double b) {
    return b > a ? b : a;
}
double Hypotenuse(double a, double b) {
    return std::hypot(a, b);
}

// The arity must equal the number of values the callback takes off the stack: the parser checks
// the argument count against it, and Fold uses it to find where the arguments begin.
struct BuiltIn {
    const char* name;
    Callback callback;
    int arity;
};

constexpr std::array<BuiltIn, 29> kBuiltIns{{
    {"pow", Binary<Power>, 2},
    {"abs", Unary<Absolute>, 1},
    {"sign", Unary<Sign>, 1},
    {"trunc", Unary<Truncate>, 1},
    {"int", Unary<Truncate>, 1},
    {"ceil", Unary<Ceiling>, 1},
    {"floor", Unary<Floor>, 1},
    {"round", Unary<RoundAway>, 1},
    {"sqrt", Unary<SquareRoot>, 1},
    {"exp", Unary<Exponential>, 1},
    {"log2", Unary<Log2>, 1},
    {"log10", Unary<Log10>, 1},
    {"ln", Unary<NaturalLog>, 1},
    {"log", Binary<LogBase>, 2},
    {"rad", Unary<Radians>, 1},
    {"deg", Unary<Degrees>, 1},
    {"sin", Unary<Sine>, 1},
    {"cos", Unary<Cosine>, 1},
    {"tan", Unary<Tangent>, 1},
    {"sinh", Unary<SineH>, 1},
    {"cosh", Unary<CosineH>, 1},
    {"tanh", Unary<TangentH>, 1},
    {"asin", Unary<ArcSine>, 1},
    {"acos", Unary<ArcCosine>, 1},
    {"atan", Unary<ArcTangent>, 1},
    {"atan2", Binary<ArcTangent2>, 2},
    {"min", Binary<Minimum>, 2},
    {"max", Binary<Maximum>, 2},
    {"hypot", Binary<Hypotenuse>, 2},
}};

// The operators point at these records and not at the function map, so redefining "pow" leaves '^'
// as it is.
constexpr MathEvaluator::FunctionInfo kAdd{Binary<Add>, 2, true};
constexpr MathEvaluator::FunctionInfo kSubtract{Binary<Subtract>, 2, true};
constexpr MathEvaluator::FunctionInfo kMultiply{Binary<Multiply>, 2, true};
constexpr MathEvaluator::FunctionInfo kDivide{Binary<Divide>, 2, true};
constexpr MathEvaluator::FunctionInfo kRemainder{Binary<Remainder>, 2, true};
constexpr MathEvaluator::FunctionInfo kPower{Binary<Power>, 2, true};
constexpr MathEvaluator::FunctionInfo kNegate{Unary<Negate>, 1, true};

// A letter right behind a decimal number scales it. Case matters: 2M is 2000000 while 2m is 0.002.
struct Suffix {
    char letter;
    double factor;
};

// The micro sign is byte 0xB5 of the Windows-1252 text.
constexpr std::array<Suffix, 12> kSuffixes{{
    {'E', 1e18},
    {'P', 1e15},
    {'T', 1e12},
    {'G', 1e9},
    {'M', 1e6},
    {'k', 1e3},
    {'a', 1e-18},
    {'f', 1e-15},
    {'p', 1e-12},
    {'n', 1e-9},
    {'\xB5', 1e-6},
    {'m', 1e-3},
}};

// Only A to Z change, whatever the locale. Definitions and lookups both pass through here, which
// is what makes names case-insensitive.
std::string LowerCase(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Recursive descent over the text; each rule appends its items once its
// operands are complete, which gives postfix order.
class MathEvaluator::Parser {
public:
    Parser(MathEvaluator& evaluator, std::string_view text)
        : m_evaluator(evaluator), m_text(text), m_program(evaluator.m_program) {}

    // Text left over after a complete expression is a failure: "2 3" stops at the 3 and does not
    // parse.
    bool ParseAll() { return ParseSum() && m_at == m_text.size(); }

private:
    // A zero byte stands for the end, as it would in the C text.
    char Peek(size_t ahead = 0) const { return m_at + ahead < m_text.size() ? m_text[m_at + ahead] : '\0'; }

    void SkipSpaces() {
        while (Peek() == ' ')
            ++m_at;
    }

    // In postfix order the last item is the root of the operand just parsed, so its answer holds
    // for that whole operand.
    bool LastIsConstant() const { return !m_program.empty() && m_program.back()->IsConstant(); }

    void AppendFunction(const FunctionInfo& info, bool constantArguments) {
        m_program.push_back(std::make_unique<StackItemFunc>(info, constantArguments));
    }

    // A chain of left-associative operators at one level: `Operand` reads each
    // operand, `OperatorOf` names the function of the character ahead.
    template <typename Operand, typename OperatorOf>
    bool ParseChain(Operand operand, OperatorOf operatorOf) {
        if (!(this->*operand)())
            return false;
        bool constant = LastIsConstant();
        while (const FunctionInfo* info = operatorOf(Peek())) {
            ++m_at;
            if (!(this->*operand)())
                return false;
            // An operator is constant only when everything to its left in the chain and its right
            // operand are. In x+1+2 the first sum contains x, so the second is not constant either
            // and 1+2 is not folded.
            constant = constant && LastIsConstant();
            AppendFunction(*info, constant);
            constant = LastIsConstant();
        }
        return true;
    }

    // Precedence comes from the nesting of the rules: sum calls product, product calls power,
    // power calls unary. 2+3*4 is stored as 2 3 4 * + and gives 14.
    bool ParseSum() {
        return ParseChain(&Parser::ParseProduct, [](char c) -> const FunctionInfo* {
            return c == '+' ? &kAdd : c == '-' ? &kSubtract
                                               : nullptr;
        });
    }

    bool ParseProduct() {
        return ParseChain(&Parser::ParsePower, [](char c) -> const FunctionInfo* {
            return c == '*' ? &kMultiply : c == '/' ? &kDivide
                                       : c == '%'   ? &kRemainder
                                                    : nullptr;
        });
    }

    // Powers group from the left like the other operators, so 2^3^2 is 8^2 = 64. Signs are read
    // one level below and bind tighter: -2^2 is 4.
    bool ParsePower() {
        return ParseChain(&Parser::ParseUnary, [](char c) -> const FunctionInfo* { return c == '^' ? &kPower : nullptr; });
    }

    // Counts one level of nesting for as long as it lives.
    class Nesting {
    public:
        // The destructor undoes the count on every way out, so neighbouring groups do not add up;
        // only groups inside one another do.
        explicit Nesting(int& depth) : m_depth(depth) { ++m_depth; }
        ~Nesting() { --m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        bool TooDeep() const { return m_depth > kMaxNesting; }

    private:
        int& m_depth;
    };

    bool ParseUnary() {
        SkipSpaces();
        const char c = Peek();
        // Must come before the digit test, since the leading 0 would otherwise send 0x1F to
        // ParseNumber. The prefixes are lower case only.
        if (c == '0' && (Peek(1) == 'x' || Peek(1) == 'b' || Peek(1) == 'o')) {
            const char prefix = Peek(1);
            m_at += 2;
            return ParseInteger(prefix == 'x' ? 16 : prefix == 'b' ? 2
                                                                   : 8);
        }
        if (c == '$') {
            ++m_at;
            return ParseInteger(16);
        }
        if (IsDigit(c) || c == '.')
            return ParseNumber();
        if (c == '(' || c == '+' || c == '-') {
            // Lives until this function returns, so the group or the signed operand below is
            // parsed while it counts. Level 256 still passes and level 257 fails.
            const Nesting nesting(m_depth);
            if (nesting.TooDeep())
                return false;
            ++m_at;
            if (c == '(')
                return ParseGroup();
            if (!ParseUnary())
                return false;
            // A plus sign adds no item. A minus is a function item after its operand, so -5 is
            // stored as two items until folding makes them one.
            if (c == '-')
                AppendFunction(kNegate, LastIsConstant());
            return true;
        }
        if (IsLetter(c) || c == '_')
            return ParseName();
        return false;
    }

    bool ParseGroup() {
        if (!ParseSum() || Peek() != ')')
            return false;
        ++m_at;
        SkipSpaces();
        return true;
    }

    // The C text of what is left; the evaluator's text is kept whole, and a
    // zero byte in it ends a number as the end of the text does.
    const char* Rest() {
        // The view need not end in a zero byte, which the number readers rely on. The copy is made
        // at the first number and has the same offsets as the view, so m_at fits both.
        if (m_cText.empty())
            m_cText.assign(m_text);
        return m_cText.c_str() + m_at;
    }

    bool ParseNumber() {
        const char* begin = Rest();
        const char* end = begin;
        double value = CrtStrtod(begin, &end);
        m_at += static_cast<size_t>(end - begin);
        SkipSpaces();
        // At most one suffix is taken, after optional spaces: "2.5 k" gives 2500, while in "5kk"
        // the second k is left over and the parse fails.
        for (const Suffix& suffix : kSuffixes) {
            if (Peek() == suffix.letter) {
                value *= suffix.factor;
                ++m_at;
                break;
            }
        }
        m_program.push_back(std::make_unique<StackItemConst>(value));
        return true;
    }

    bool ParseInteger(int base) {
        const char* begin = Rest();
        const char* end = begin;
        const uint64_t value = CrtStrtoull(begin, &end, base);
        m_at += static_cast<size_t>(end - begin);
        // Values above 2^53 may be rounded, as a double cannot hold every 64-bit integer.
        m_program.push_back(std::make_unique<StackItemConst>(static_cast<double>(value)));
        return true;
    }

    bool ParseName() {
        const size_t begin = m_at;
        while (IsLetter(Peek()) || IsDigit(Peek()) || Peek() == '_')
            ++m_at;
        const std::string name = LowerCase(m_text.substr(begin, m_at - begin));
        SkipSpaces();
        // A parenthesis decides for a function, even if a constant has the same name: pi(2) fails.
        // Without one, constants are looked up before variables and hide a variable of the same
        // name.
        if (Peek() == '(')
            return ParseCall(name);
        if (const auto constant = m_evaluator.m_constants.find(name); constant != m_evaluator.m_constants.end()) {
            m_program.push_back(std::make_unique<StackItemConst>(constant->second));
            return true;
        }
        if (const auto variable = m_evaluator.m_variables.find(name); variable != m_evaluator.m_variables.end()) {
            m_program.push_back(std::make_unique<StackItemVar>(variable->second));
            return true;
        }
        return false;
    }

    bool ParseCall(const std::string& name) {
        const auto function = m_evaluator.m_functions.find(name);
        if (function == m_evaluator.m_functions.end())
            return false;
        const Nesting nesting(m_depth);
        if (nesting.TooDeep())
            return false;
        ++m_at;
        // Starts as true so that a pure function without arguments counts as constant and is
        // folded.
        bool constant = true;
        if (!ParseArguments(function->second.arity, constant) || Peek() != ')')
            return false;
        ++m_at;
        SkipSpaces();
        AppendFunction(function->second, constant);
        return true;
    }

    bool ParseArguments(int count, bool& constant) {
        if (count <= 0)
            return count == 0;
        int read = 0;
        for (;;) {
            if (!ParseSum())
                return false;
            ++read;
            constant = constant && LastIsConstant();
            // Stops at the expected count even if a comma follows; the caller then finds ',' in
            // place of ')' and fails. So max(1,2,3) is refused here, and max(1) by the final
            // comparison.
            if (Peek() != ',' || read >= count)
                break;
            ++m_at;
        }
        return read == count;
    }

    MathEvaluator& m_evaluator;
    std::string_view m_text;
    std::string m_cText;
    // The evaluator's own list, not a copy: items of a failed parse are already in it, and Parse
    // has to clear them.
    std::vector<std::unique_ptr<StackItem>>& m_program;
    size_t m_at = 0;
    int m_depth = 0;
};

MathEvaluator::MathEvaluator() {
    Reset();
}

MathEvaluator::~MathEvaluator() = default;

void MathEvaluator::Reset() {
    m_functions.clear();
    m_variables.clear();
    m_constants.clear();
    for (const BuiltIn& builtIn : kBuiltIns)
        DefineFunction(builtIn.name, FunctionInfo{builtIn.callback, builtIn.arity, true});
    DefineConstant("pi", 3.141592653589793);
    DefineConstant("e", 2.718281828459045);
    Clear();
}

// A function whose result can differ for equal arguments must be given with pure false, or Fold
// would freeze its first result. A program already parsed keeps the callback it was built with.
void MathEvaluator::DefineFunction(std::string_view name, const FunctionInfo& info) {
    m_functions[LowerCase(name)] = info;
}

void MathEvaluator::DefineConstant(std::string_view name, double value) {
    m_constants[LowerCase(name)] = value;
}

// The address is stored, not the value: the double must stay alive as long as a program that names
// it can be evaluated.
void MathEvaluator::DefineVariable(std::string_view name, const double* address) {
    m_variables[LowerCase(name)] = address;
}

void MathEvaluator::Clear() {
    m_program.clear();
    m_folded = false;
}

bool MathEvaluator::Parse(std::string_view text) {
    Clear();
    Parser parser(*this, text);
    if (parser.ParseAll() && !m_program.empty())
        return true;
    Clear();
    return false;
}

bool MathEvaluator::Evaluate(double& result, bool noFolding) {
    if (m_program.empty())
        return false;
    // Slot 0 lies below the first value, so `top` never points outside.
    std::vector<double> stack(m_program.size() + 1);
    // An item adds at most one value to the stack, so one slot per item plus slot 0 is enough.
    double* top = stack.data();
    // A single item has nothing to fold. With noFolding the program runs unchanged, and a later
    // call without it can still fold.
    if (!m_folded && !noFolding && m_program.size() > 1) {
        Fold(top);
    } else {
        for (const auto& item : m_program)
            item->Evaluate(top);
    }
    result = *top;
    return true;
}

// Evaluates the program once; each constant function item and its arguments
// (already single constants) become one constant item.
void MathEvaluator::Fold(double*& top) {
    // For 2*3+x the items are 2 3 * x +. At i = 2 the product is constant and top holds 6; with
    // two arguments first is 0, the 6 replaces item 0, items 1 and 2 go, and i continues from 0.
    // What remains is 6 x +, and the running stack already holds the 6.
    for (size_t i = 0; i < m_program.size(); ++i) {
        StackItem& item = *m_program[i];
        item.Evaluate(top);
        if (!item.IsFunction() || !item.IsConstant())
            continue;
        // Read before the replacement and the erase below, which destroy the item that the
        // reference names.
        const size_t arguments = static_cast<size_t>(item.ItemCount() - 1);
        const size_t first = i - arguments;
        m_program[first] = std::make_unique<StackItemConst>(*top);
        m_program.erase(m_program.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                        m_program.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        i = first;
    }
    m_folded = true;
}
