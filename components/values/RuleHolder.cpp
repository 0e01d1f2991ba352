#include "components/values/RuleScanner.h"

#include "components/values/RuleHolder.h"

#include <string>
#include <utility>

#include "platform/exec/ThreadStack.h"

using namespace rules;

struct RuleHolder::Expression {
    StoredRule rule;
};

namespace {

using Match = sp::match<sp::nil_t>;

// The nesting of holder parses on this thread. Once too deep, every holder
// parse fails until the outermost one has returned, so that no enclosing
// alternative turns the cut-off into a partial success.
struct Nesting {
    int depth = 0;
    bool tripped = false;
};

thread_local Nesting t_nesting;

class NestingScope {
public:
    NestingScope() {
        if (++t_nesting.depth > kMaxRuleNesting || RemainingThreadStack() < kMinRuleStackReserve)
            t_nesting.tripped = true;
    }
    ~NestingScope() {
        if (--t_nesting.depth == 0)
            t_nesting.tripped = false;
    }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;

    bool Tripped() const { return t_nesting.tripped; }
};

// Another component's holder, looked up when the parse reaches it. It parses
// with a share of the expression the holder has at that moment, which stays
// alive for the parse whatever the holder does meanwhile.
struct HolderReference : sp::parser<HolderReference> {
    using self_t = HolderReference;
    template <typename ScannerT>
    struct result {
        using type = typename sp::match_result<ScannerT, sp::nil_t>::type;
    };

    explicit HolderReference(RuleHolder& target) : holder(target.weak_from_this()) {}
    explicit HolderReference(std::weak_ptr<RuleHolder> target) : holder(std::move(target)) {}

    Match parse(const Scanner& scan) const {
        NestingScope scope;
        if (scope.Tripped())
            return scan.no_match();
        const std::shared_ptr<RuleHolder> locked = holder.lock();
        if (!locked)
            return scan.no_match();
        const StoredRule share = locked->GetExpression().rule;
        const Match hit = share.parse(scan);
        if (scope.Tripped())
            return scan.no_match();
        return hit;
    }

    std::weak_ptr<RuleHolder> holder;
};

std::string_view Trim(const char* first, const char* last) {
    while (first != last && CrtIsSpace(*first))
        ++first;
    while (last != first && CrtIsSpace(last[-1]))
        --last;
    return {first, static_cast<size_t>(last - first)};
}

// A semantic action that hands the subject's text to the capture of a holder,
// as Spirit's action would: after the white space before the subject, at
// every match, before the parse goes on.
template <typename Subject>
struct CaptureNode : sp::unary<Subject, sp::parser<CaptureNode<Subject>>> {
    using self_t = CaptureNode<Subject>;
    using base_t = sp::unary<Subject, sp::parser<self_t>>;
    template <typename ScannerT>
    struct result {
        using type = typename sp::parser_result<Subject, ScannerT>::type;
    };

    CaptureNode(const Subject& subject, RuleHolder& target) : base_t(subject), owner(target.weak_from_this()) {}

    typename sp::parser_result<Subject, Scanner>::type parse(const Scanner& scan) const {
        scan.at_end();
        const Iterator save = scan.first;
        auto hit = this->subject().parse(scan);
        if (hit)
            Fire(save, scan.first);
        return hit;
    }

    void Fire(const char* first, const char* last) const {
        // Held for the call: the capture may delete the component that owns it.
        const std::shared_ptr<RuleHolder> locked = owner.lock();
        if (RuleCapture* capture = locked ? locked->GetCapture() : nullptr)
            capture->OnCapture(Trim(first, last));
    }

    std::weak_ptr<RuleHolder> owner;
};

template <typename Subject>
CaptureNode<Subject> Captured(const Subject& subject, RuleHolder& owner) {
    return CaptureNode<Subject>(subject, owner);
}

// A literal that keeps its own bytes, so that it outlives the text it was
// read from.
struct LiteralNode : sp::parser<LiteralNode> {
    using self_t = LiteralNode;
    template <typename ScannerT>
    struct result {
        using type = typename sp::match_result<ScannerT, sp::nil_t>::type;
    };

    explicit LiteralNode(std::string_view bytes) : text(bytes) {}

    Match parse(const Scanner& scan) const {
        return sp::strlit<const char*>(text.data(), text.data() + text.size()).parse(scan);
    }

    std::string text;
};

}  // namespace

RuleHolder::RuleHolder(RuleCapture* capture) : m_expression(std::make_unique<Expression>()), m_capture(capture) {}

RuleHolder::~RuleHolder() = default;

namespace {

// `part`, then the next holder when there is one.
template <typename Part>
void Store(StoredRule& rule, const Part& part, RuleHolder* next) {
    if (next)
        rule = part >> HolderReference(*next);
    else
        rule = part;
}

}  // namespace

void RuleHolder::SetAlnum(RuleHolder* next) {
    Store(m_expression->rule, AlnumParser(), next);
}

void RuleHolder::SetAlpha(RuleHolder* next) {
    Store(m_expression->rule, AlphaParser(), next);
}

void RuleHolder::SetInteger(RuleHolder* next) {
    Store(m_expression->rule, Captured(IntegerParser(), *this), next);
}

void RuleHolder::SetReal(RuleHolder* next) {
    Store(m_expression->rule, Captured(RealParser(), *this), next);
}

void RuleHolder::SetLiteral(std::string_view text, RuleHolder* next) {
    Store(m_expression->rule, LiteralNode(text), next);
}

void RuleHolder::SetRange(char first, char last, RuleHolder* next) {
    Store(m_expression->rule, SignedRangeParser(first, last), next);
}

void RuleHolder::SetSequence(RuleHolder& first, RuleHolder& second) {
    m_expression->rule = HolderReference(first) >> HolderReference(second);
}

void RuleHolder::SetAlternative(RuleHolder& first, RuleHolder& second) {
    m_expression->rule = HolderReference(first) | HolderReference(second);
}

void RuleHolder::SetOptional(RuleHolder& operand) {
    m_expression->rule = !HolderReference(operand);
}

void RuleHolder::SetStar(RuleHolder& operand) {
    m_expression->rule = *HolderReference(operand);
}

void RuleHolder::SetPlus(RuleHolder& operand) {
    m_expression->rule = +HolderReference(operand);
}

void RuleHolder::SetCapture(RuleHolder& subject, RuleHolder* next) {
    Store(m_expression->rule, Captured(HolderReference(subject), *this), next);
}

void RuleHolder::ShareFrom(const RuleHolder& other) {
    m_expression->rule = other.m_expression->rule;
}

bool ParseWholeText(const std::weak_ptr<RuleHolder>& root, std::string_view text) {
    Iterator first = text.data();
    const Iterator last = first + text.size();
    while (first != last && CrtIsSpace(*first))
        ++first;
    return sp::parse(first, last, HolderReference(root), WhiteSpaceParser()).full;
}
