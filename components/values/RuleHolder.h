#pragma once
// The rule holder of the parser-rule components: one parser expression that a
// component builds from its operands and that a parser runs over a text.
//
// A component owns its holder through a shared pointer. Expressions refer to
// other holders weakly and look them up when they run: a rebuilt operand is
// followed, a deleted one matches nothing, and rule graphs may be cyclic
// without owning themselves. A running parse keeps a share of every
// expression it is inside, so a capture's trigger may rebuild holders or
// delete components without pulling an expression from under the parse.

#include <cstddef>
#include <memory>
#include <string_view>

// Told of each match of a capturing rule's subject, with the matched text
// trimmed of white space; runs inside the parse.
class RuleCapture {
public:
    virtual void OnCapture(std::string_view text) = 0;

protected:
    ~RuleCapture() = default;
};

class RuleHolder : public std::enable_shared_from_this<RuleHolder> {
public:
    // `capture` (observed) receives what the captures of this holder match.
    explicit RuleHolder(RuleCapture* capture = nullptr);
    ~RuleHolder();
    RuleHolder(const RuleHolder&) = delete;
    RuleHolder& operator=(const RuleHolder&) = delete;

    // The owner is going: captures that still run fire no more.
    void ForgetCapture() { m_capture = nullptr; }

    // Each builder replaces the expression. A null `next` means none: the
    // expression ends with its own part.
    void SetAlnum(RuleHolder* next);
    void SetAlpha(RuleHolder* next);
    // A signed 32-bit integer, then a real number, each captured.
    void SetInteger(RuleHolder* next);
    void SetReal(RuleHolder* next);
    // The bytes are copied into the expression.
    void SetLiteral(std::string_view text, RuleHolder* next);
    void SetRange(char first, char last, RuleHolder* next);
    void SetSequence(RuleHolder& first, RuleHolder& second);
    void SetAlternative(RuleHolder& first, RuleHolder& second);
    void SetOptional(RuleHolder& operand);
    void SetStar(RuleHolder& operand);
    void SetPlus(RuleHolder& operand);
    // The subject, captured, then `next`.
    void SetCapture(RuleHolder& subject, RuleHolder* next);
    // A share of the other holder's current expression, which its later
    // rebuilds leave alone.
    void ShareFrom(const RuleHolder& other);

    struct Expression;
    const Expression& GetExpression() const { return *m_expression; }
    RuleCapture* GetCapture() const { return m_capture; }

private:
    std::unique_ptr<Expression> m_expression;
    RuleCapture* m_capture;
};

// The parse of a parser component: skips white space at the start, parses
// with the holder's rule, and answers whether the match ended exactly at the
// end of the text (white space after it fails). An expired holder, an empty
// one, or nesting deeper than the parse may safely go, fail.
bool ParseWholeText(const std::weak_ptr<RuleHolder>& root, std::string_view text);

// The bounds on rule nesting within one parse on one thread: nested holder
// parses, and the stack that must remain before entering another.
inline constexpr int kMaxRuleNesting = 2000;
inline constexpr std::size_t kMinRuleStackReserve = 64 * 1024;
