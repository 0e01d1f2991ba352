// The DSP code grammar. Its meaning rests on the combinators' own semantics:
// ordered alternatives that retry from the same position, actions that fire when
// their part matches and are never undone, differences that reject a match at
// least as long, and longest-prefix name lookups.

// Spirit's char matches trip g++'s flow analysis inside their own headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "dsp/DspGrammer.h"

#include "asm/assembler/AsmCompiler.h"
#include "asm/language/Characters.h"
#include "asm/language/NameTables.h"
#include "asm/language/SkipGrammar.h"
#include "asm/language/TokenParser.h"
#include "platform/exec/FixedStack.h"

#include <boost/spirit/include/classic_core.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

namespace sp = boost::spirit::classic;

using Iterator = const char*;
using Policies = sp::scanner_policies<sp::skip_parser_iteration_policy<skip_grammar>>;
using Scanner = sp::scanner<Iterator, Policies>;
using Rule = sp::rule<Scanner>;
using language::IsDigit;
using language::IsLetter;
using language::IsNameCharacter;

// Gives the value of one hexadecimal digit in either letter case, so 'a' and 'A' are both 10. A
// result of -1 means no digit, which HexMatcher uses to find where a run of digits ends.
int HexValue(char c) {
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Declared names, looked up longest prefix first as a symbol table does.
class NameTable {
public:
    // Empties the table but keeps one non-terminal entry in m_terminal, because node 0 is the root
    // from which Add and LongestPrefix both start.
    void Clear() {
        m_edges.clear();
        m_terminal.assign(1, false);
        m_names.clear();
    }

    // Walks the trie from the root and creates the nodes that are missing. In an empty table "ab"
    // creates nodes 1 and 2 and marks node 2 terminal; adding "abc" later reuses both and creates
    // node 3. A name added twice leaves the trie unchanged but appears twice in m_names.
    void Add(std::string_view name) {
        m_names.emplace_back(name);
        std::uint32_t node = 0;
        for (char c : name) {
            // The key packs the parent node above the low 8 bits that hold the character. The cast
            // to unsigned char matters: a negative char would sign-extend and overwrite the node
            // bits.
            const std::uint64_t key = (std::uint64_t{node} << 8) | static_cast<unsigned char>(c);
            auto found = m_edges.find(key);
            if (found == m_edges.end()) {
                // The new node's number is the size of m_terminal before the push below, so the
                // two lines must stay together for node numbers to remain valid indexes.
                found = m_edges.emplace(key, static_cast<std::uint32_t>(m_terminal.size())).first;
                m_terminal.push_back(false);
            }
            node = found->second;
        }
        m_terminal[node] = true;
    }

    // The end of the longest name that the text at first begins with, or null.
    Iterator LongestPrefix(Iterator first, Iterator last) const {
        // Remembers the last terminal node passed while the walk goes on for a longer name. With
        // "a" and "abc" declared, the text "abd" walks to the node for "ab", finds no edge for 'd'
        // and returns the end of "a".
        Iterator found = nullptr;
        std::uint32_t node = 0;
        for (Iterator it = first; it != last; ++it) {
            const auto edge = m_edges.find((std::uint64_t{node} << 8) | static_cast<unsigned char>(*it));
            if (edge == m_edges.end())
                break;
            node = edge->second;
            if (m_terminal[node])
                found = it + 1;
        }
        return found;
    }

    // Every name added, in order.
    const std::vector<std::string>& Names() const { return m_names; }

private:
    // Trie edges, from parent node and character to child node.
    std::unordered_map<std::uint64_t, std::uint32_t> m_edges;
    // One flag per node, true where a declared name ends; its size is also the next free node
    // number.
    std::vector<bool> m_terminal{false};
    // The names in the order they were added, kept beside the trie so that NamesOf can hand them
    // out and RestoreNames can rebuild an equal table.
    std::vector<std::string> m_names;
};

// The state of the parse running on this thread.
struct ParseContext {
    // Receives the grammar's events; Act and the other functors use it without a null check, so
    // StartContext sets it before parsing begins.
    DspGrammarActions* actions = nullptr;
    // Holds the declared scalars and, outside compatibility mode, the predefined constants as
    // well, so scalar_ref accepts both.
    NameTable scalarNames;
    NameTable arrayNames;
    // Turned on by the directive or by RestoreNames. It decides whether the predefined constants
    // are registered and whether the wave-table names are reserved.
    bool compatibility = false;
    // Number of nest parsers currently open on the call stack, compared with kDspMaxNesting.
    int depth = 0;
};

// Lets the stateless matchers and actions of the one shared grammar find their own parse. It must
// be set before a rule is parsed, since they dereference it unchecked; ParseFrame does this
// through ContextScope.
thread_local ParseContext* t_context = nullptr;

// ---- Actions ------------------------------------------------------------------

struct Act {
    // The event to report. The functor is stored inside the shared grammar, so it carries just
    // this constant and takes the changing state from t_context.
    DspAction action;
    void operator()(Iterator first, Iterator last) const { t_context->actions->OnAction(action, first, last); }
};

Act act(DspAction action) {
    return Act{action};
}

// Sets the flag as soon as the directive matches, which is before the header reaches
// RegisterNamedConstants and before a declared name is checked against the reserved words.
struct SetCompatibility {
    void operator()(Iterator first, Iterator last) const {
        t_context->compatibility = true;
        t_context->actions->OnAction(DspAction::Directive, first, last);
    }
};

// Runs between the directives and the declarations. By then compatibility is settled, and the
// constants enter the scalar table early enough that a declaration cannot take one of their names.
struct RegisterNamedConstants {
    void operator()(Iterator first, Iterator last) const {
        if (!t_context->compatibility) {
            for (std::string_view name : PredefinedConstantNames)
                t_context->scalarNames.Add(name);
        }
        t_context->actions->OnAction(DspAction::RegisterNamedConstants, first, last);
    }
};

// Enters a name in its table the moment it matches, before its size or initial value is read. The
// entry remains even if the rest of the declarator fails, so the same name cannot be matched as
// new a second time.
struct EnterName {
    bool array;
    void operator()(Iterator first, Iterator last) const {
        (array ? t_context->arrayNames : t_context->scalarNames).Add(std::string_view(first, static_cast<std::size_t>(last - first)));
        t_context->actions->OnAction(DspAction::BeginDeclarator, first, last);
    }
};

// ---- Tokens -------------------------------------------------------------------
// Each token skips once, then matches raw characters; its matcher returns the end
// of the match or null.

using language::token;
using language::token_parser;

// A look-ahead at the very next character, without skipping.
struct NextCharMatcher {
    enum Kind { NameCharacter,
                DigitOrPoint,
                Digit,
                EqualsSign };
    // The class of character to test for.
    Kind kind;
    // Whether the class must be present or absent. At the end of the text nothing is hit, so a
    // look-ahead that wants absence succeeds there.
    bool wanted;
    Iterator operator()(Iterator first, Iterator last) const {
        bool hit = false;
        if (first != last) {
            switch (kind) {
                case NameCharacter:
                    hit = IsNameCharacter(*first);
                    break;
                case DigitOrPoint:
                    hit = IsDigit(*first) || *first == '.';
                    break;
                case Digit:
                    hit = IsDigit(*first);
                    break;
                case EqualsSign:
                    hit = *first == '=';
                    break;
            }
        }
        // Success returns the unmoved start, a match of no length, and null means failure.
        return hit == wanted ? first : nullptr;
    }
};

// Wraps NextCharMatcher as a Spirit parser without going through token, because token would skip
// blanks first. That keeps "-3" distinct from "- 3" after the sign has been read.
struct unskipped_lookahead : sp::parser<unskipped_lookahead> {
    using self_t = unskipped_lookahead;
    template <typename ScannerT>
    struct result {
        using type = typename sp::match_result<ScannerT, sp::nil_t>::type;
    };
    explicit unskipped_lookahead(NextCharMatcher m) : matcher(m) {}

    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(const ScannerT& scan) const {
        if (!matcher(scan.first, scan.last))
            return scan.no_match();
        // The match has zero length and scan.first is left alone, so the following parser sees the
        // same character.
        return scan.create_match(0, sp::nil_t(), scan.first, scan.first);
    }

    NextCharMatcher matcher;
};

unskipped_lookahead not_next(NextCharMatcher::Kind kind) {
    return unskipped_lookahead(NextCharMatcher{kind, false});
}

struct CharMatcher {
    char c;
    Iterator operator()(Iterator first, Iterator last) const { return first != last && *first == c ? first + 1 : nullptr; }
};

// A single character whose action needs its position.
token_parser<CharMatcher> chr(char c) {
    return token(CharMatcher{c});
}

// Matches a whole word, so a keyword is not found at the start of a longer one. The input kinds
// rely on this: "polyin" is tried before "polyintin" and must refuse the longer word for that
// alternative to be reached.
struct KeywordMatcher {
    const char* word;
    Iterator operator()(Iterator first, Iterator last) const {
        Iterator it = first;
        for (const char* w = word; *w; ++w, ++it) {
            if (it == last || *it != *w)
                return nullptr;
        }
        if (it != last && IsNameCharacter(*it))
            return nullptr;
        return it;
    }
};

token_parser<KeywordMatcher> kw(const char* word) {
    return token(KeywordMatcher{word});
}

// Matches the shape of a name only; whether the name is new, reserved or declared is settled by
// the rules built on it.
struct IdentifierMatcher {
    Iterator operator()(Iterator first, Iterator last) const {
        if (first == last || !(IsLetter(*first) || *first == '_'))
            return nullptr;
        Iterator it = first + 1;
        while (it != last && IsNameCharacter(*it))
            ++it;
        return it;
    }
};

// Register names always; the wave-table names unless compatibility mode is on.
struct ReservedWordMatcher {
    Iterator operator()(Iterator first, Iterator last) const {
        static constexpr std::array<std::string_view, 14> registers = {
            "eax",
            "ebx",
            "ecx",
            "edx",
            "ebp",
            "edi",
            "esi",
            "rax",
            "rbx",
            "rcx",
            "rdx",
            "rbp",
            "rdi",
            "rsi",
        };
        // The full run of name characters is taken first and compared as a whole, so "eax" is
        // reserved while "eaxis" is not.
        Iterator end = first;
        while (end != last && IsNameCharacter(*end))
            ++end;
        const std::string_view word(first, static_cast<std::size_t>(end - first));
        for (std::string_view name : registers) {
            if (word == name)
                return end;
        }
        // Reads the flag at parse time, since the grammar is built once and serves parses in both
        // modes.
        if (!t_context->compatibility) {
            for (std::string_view name : WaveTableNames) {
                if (word == name)
                    return end;
            }
        }
        return nullptr;
    }
};

// The longest declared name at this point; with wholeWord, no name character may follow.
struct LookupMatcher {
    // Selects the array table when true and the scalar table otherwise.
    bool array;
    // References set this, so with only "ab" declared the text "abc" is refused. The new-name
    // check leaves it off and lets the difference compare lengths.
    bool wholeWord;
    Iterator operator()(Iterator first, Iterator last) const {
        const NameTable& table = array ? t_context->arrayNames : t_context->scalarNames;
        Iterator end = table.LongestPrefix(first, last);
        // Only the longest prefix is tested; when a name character follows it, no shorter declared
        // name is tried instead.
        if (!end || (wholeWord && end != last && IsNameCharacter(*end)))
            return nullptr;
        return end;
    }
};

// "0x" and 1 to maxDigits hexadecimal digits, the value within [low, high].
struct HexMatcher {
    // At most 16, the number of digits that fit in the 64-bit value. Digits beyond the limit are
    // left in the text for the next parser.
    int maxDigits;
    std::uint64_t low = 0;
    std::uint64_t high = UINT64_MAX;
    Iterator operator()(Iterator first, Iterator last) const {
        // Three characters are the least that can match: the prefix, with a lower-case x, and one
        // digit.
        if (last - first < 3 || first[0] != '0' || first[1] != 'x')
            return nullptr;
        Iterator it = first + 2;
        std::uint64_t value = 0;
        int digits = 0;
        while (it != last && digits < maxDigits && HexValue(*it) >= 0) {
            value = (value << 4) | static_cast<std::uint64_t>(HexValue(*it));
            ++it;
            ++digits;
        }
        // The range test allows a fallback to another form. For size_literal, 0x80000000 is above
        // INT_MAX and refused here; the decimal alternative then reads just "0", which its lower
        // bound of 1 refuses too.
        if (digits == 0 || value < low || value > high)
            return nullptr;
        return it;
    }
};

// Decimal digits, optionally signed, the value within [low, high].
struct DecimalMatcher {
    bool allowSign;
    // Both bounds have to lie within plus or minus 10,000,000,000, because larger magnitudes are
    // refused before the range test.
    long long low;
    long long high;
    Iterator operator()(Iterator first, Iterator last) const {
        Iterator it = first;
        bool negative = false;
        if (allowSign && it != last && (*it == '-' || *it == '+')) {
            negative = *it == '-';
            ++it;
        }
        Iterator digitsStart = it;
        long long magnitude = 0;
        bool overflow = false;
        while (it != last && IsDigit(*it)) {
            magnitude = magnitude * 10 + (*it - '0');
            // Holding the magnitude at the cap keeps the next multiplication near 100,000,000,000,
            // far inside long long, however many digits follow. The loop still consumes them, and
            // the flag then refuses the whole number.
            if (magnitude > 10'000'000'000LL) {
                overflow = true;
                magnitude = 10'000'000'000LL;
            }
            ++it;
        }
        if (it == digitsStart || overflow)
            return nullptr;
        // The sign is applied before the range test, so with 32-bit bounds "-2147483648" is
        // accepted while "2147483648" is refused.
        const long long value = negative ? -magnitude : magnitude;
        if (value < low || value > high)
            return nullptr;
        return it;
    }
};

// A real number: sign, digits, an optional point with digits, an optional
// exponent. A point needs digits on one side; an "e" must have its exponent.
struct RealMatcher {
    // Accepts "5", "5.", ".5" and "1.5e-3", and refuses a lone ".". The value is not computed; the
    // action receives the matched text.
    Iterator operator()(Iterator first, Iterator last) const {
        Iterator it = first;
        if (it != last && (*it == '-' || *it == '+'))
            ++it;
        Iterator integerStart = it;
        while (it != last && IsDigit(*it))
            ++it;
        const bool integerDigits = it != integerStart;
        if (it != last && *it == '.') {
            Iterator fractionStart = ++it;
            while (it != last && IsDigit(*it))
                ++it;
            if (it == fractionStart && !integerDigits)
                return nullptr;
        } else if (!integerDigits) {
            return nullptr;
        }
        // Once an "e" is seen the exponent decides the result, so "1e" is refused as a whole and
        // does not match as "1".
        if (it != last && (*it == 'e' || *it == 'E'))
            return ExponentEnd(it + 1, last);
        return it;
    }

    // The exponent must fit a 32-bit integer.
    static Iterator ExponentEnd(Iterator it, Iterator last) {
        return DecimalMatcher{true, INT_MIN, INT_MAX}(it, last);
    }
};

struct ChannelDigitMatcher {
    Iterator operator()(Iterator first, Iterator last) const {
        return first != last && *first >= '0' && *first <= '3' ? first + 1 : nullptr;
    }
};

// Reads a stage from 0 to 3, optionally written with 0x. The prefixed form goes first, since a
// plain match on "0x2" would stop after the "0". "0x7" falls back to "0", and the ')' that
// stage_block expects next then fails on the "x".
struct StageNumberMatcher {
    Iterator operator()(Iterator first, Iterator last) const {
        if (last - first >= 2 && first[0] == '0' && first[1] == 'x') {
            if (Iterator end = ChannelDigitMatcher{}(first + 2, last))
                return end;
        }
        return ChannelDigitMatcher{}(first, last);
    }
};

// One of the hop sizes, not followed by a name character.
struct HopSizeMatcher {
    Iterator operator()(Iterator first, Iterator last) const {
        static constexpr std::array<std::string_view, 13> sizes = {
            "2",
            "4",
            "8",
            "16",
            "32",
            "64",
            "128",
            "256",
            "512",
            "1024",
            "2048",
            "4096",
            "8192",
        };
        // All sizes are tried and the longest kept, because some begin with others: "2048" matches
        // both "2" and "2048".
        Iterator best = nullptr;
        for (std::string_view size : sizes) {
            if (static_cast<std::size_t>(last - first) >= size.size() && std::string_view(first, size.size()) == size &&
                (!best || first + size.size() > best))
                best = first + size.size();
        }
        if (!best || (best != last && IsNameCharacter(*best)))
            return nullptr;
        return best;
    }
};

// ---- Nesting ------------------------------------------------------------------

template <typename Subject>
struct nest_parser : sp::parser<nest_parser<Subject>> {
    using self_t = nest_parser<Subject>;
    template <typename ScannerT>
    struct result {
        using type = typename sp::parser_result<Subject, ScannerT>::type;
    };

    explicit nest_parser(const Subject& s) : subject(s) {}

    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(const ScannerT& scan) const {
        // Counts a level for exactly as long as the subject is being parsed. The destructor also
        // runs when the limit refuses the match or an exception passes through, so depth returns
        // to its earlier value.
        struct Level {
            Level() { ++t_context->depth; }
            ~Level() { --t_context->depth; }
            Level(const Level&) = delete;
            Level& operator=(const Level&) = delete;
        } level;
        // Bounds the recursion, which has to fit the fixed stack the parse runs on; kDspMaxNesting
        // and kDspParseStackSize therefore need to be changed with each other in mind. Too deep a
        // nesting is an ordinary failed match, so alternatives may still be tried.
        if (t_context->depth > kDspMaxNesting)
            return scan.no_match();
        return subject.parse(scan);
    }

    // Spirit's embed type holds a rule by reference and other parsers by value. Hence nest(unary)
    // may be written before unary has its definition.
    typename sp::as_parser<Subject>::type::embed_t subject;
};

template <typename Subject>
nest_parser<typename sp::as_parser<Subject>::type> nest(const Subject& s) {
    // Converts the argument to a parser first, so that a single rule and a composed sequence can
    // both be nested.
    return nest_parser<typename sp::as_parser<Subject>::type>(sp::as_parser<Subject>::convert(s));
}

// ---- The grammar ----------------------------------------------------------------

class DspGrammer {
public:
    // The steps may mention rules that a later step defines, because rules are held by reference;
    // all of them have to be defined before the first parse.
    DspGrammer() {
        BuildLiterals();
        BuildNames();
        BuildDeclarations();
        BuildExpressions();
        BuildStatements();
    }

    const Rule& Program() const { return program; }
    const Rule& Header() const { return header; }
    const Rule& TopStatement() const { return top_statement; }

private:
    void BuildLiterals();
    void BuildNames();
    void BuildDeclarations();
    void BuildExpressions();
    void BuildStatements();

    // The definitions below refer to these members by address, so a DspGrammer has to stay where
    // it was built and must not be copied or moved. Grammar keeps the single instance as a static.
    Rule float_literal, double_literal, int_literal, bool_literal, size_literal, loop_count, channel_digit;
    Rule identifier, new_scalar_name, new_array_name, scalar_ref, array_ref, array_size;
    Rule float_init, double_init, int_init, bool_init, float_rand, double_rand, int_rand;
    Rule float_declarator, double_declarator, int_declarator, bool_declarator;
    Rule output_kind, input_kind, array_input_kind, declaration, directive;
    Rule expression, shift, additive, relational, multiplicative, power, unary, primary;
    Rule expression_tail, shift_tail, additive_tail, relational_tail, multiplicative_tail, power_tail;
    Rule unary_plus, unary_minus, unary_not, float_constant, double_constant, read_variable, read_array_element,
        parenthesised;
    Rule read_channels, read_channel, builtin_call, args1, args2;
    Rule assign_op, write_channels, write_channel, assignment;
    Rule block_statement, block_body, stage_block, hop_block, loop_block, top_statement, header, program;
};

void DspGrammer::BuildLiterals() {
    using namespace sp;
    const auto real = token(RealMatcher{});
    // Hexadecimal goes first, because the real matcher would accept the "0" of "0x10" and stop
    // there.
    float_literal = token(HexMatcher{8}) | real;
    double_literal = token(HexMatcher{16}) | real;
    int_literal = token(HexMatcher{8}) | token(DecimalMatcher{true, INT_MIN, INT_MAX});
    bool_literal = kw("true") | kw("false");
    size_literal = token(HexMatcher{8, 1, INT_MAX}) | token(DecimalMatcher{false, 1, INT_MAX});
    // The top value 32768 is 0x8000, which is why four hexadecimal digits are enough.
    loop_count = token(HexMatcher{4, 1, 32768}) | token(DecimalMatcher{false, 1, 32768});
    channel_digit = token(ChannelDigitMatcher{});
}

void DspGrammer::BuildNames() {
    using namespace sp;
    // The difference refuses a name if the right side matches at least as much text. With "ab"
    // declared, "ab" is refused, while "abc" is still new because the match of "ab" is shorter.
    identifier = token(IdentifierMatcher{}) -
                 (token(LookupMatcher{false, false}) | token(LookupMatcher{true, false}) | token(ReservedWordMatcher{}));
    // The test for '[' sits inside the action's subject, so the name is entered only once its kind
    // is certain. Without it, an array name could be entered as a scalar and then be refused as
    // already declared. The look-ahead consumes nothing, so array_size still finds its '['.
    new_scalar_name = (identifier >> ~eps_p('['))[EnterName{false}];
    new_array_name = (identifier >> eps_p('['))[EnterName{true}];
    scalar_ref = token(LookupMatcher{false, true});
    // The '[' is only looked at here; the rules that use array_ref match it themselves, after the
    // action that reports the name.
    array_ref = token(LookupMatcher{true, true}) >> eps_p('[');
    array_size = ch_p('[') >> size_literal[act(DspAction::SetArraySize)] >> ']';
}

void DspGrammer::BuildDeclarations() {
    using namespace sp;
    const auto set_initial = act(DspAction::SetInitialValue);
    // An empty match carrying an action, placed last in a declarator so that it fires after the
    // name, size and initial value have been reported.
    const auto push_scalar = eps_p[act(DspAction::PushScalarDeclarator)];
    const auto push_array = eps_p[act(DspAction::PushArrayDeclarator)];

    // Either one value or exactly four in braces; two or three values are refused.
    float_init = float_literal |
                 (ch_p('{') >> float_literal >> ',' >> float_literal >> ',' >> float_literal >> ',' >> float_literal >> '}');
    double_init = double_literal | (ch_p('{') >> double_literal >> ',' >> double_literal >> ',' >> double_literal >> ',' >>
                                    double_literal >> '}');
    int_init = int_literal |
               (ch_p('{') >> int_literal >> ',' >> int_literal >> ',' >> int_literal >> ',' >> int_literal >> '}');
    bool_init = bool_literal |
                (ch_p('{') >> bool_literal >> ',' >> bool_literal >> ',' >> bool_literal >> ',' >> bool_literal >> '}');
    // Takes no, one or two arguments: rand(), rand(1) and rand(0, 1) all match. Only array
    // declarators refer to the rand rules, and there is none for bool.
    float_rand = kw("rand") >> '(' >> !(float_literal >> !(ch_p(',') >> float_literal)) >> ')';
    double_rand = kw("rand") >> '(' >> !(double_literal >> !(ch_p(',') >> double_literal)) >> ')';
    int_rand = kw("rand") >> '(' >> !(int_literal >> !(ch_p(',') >> int_literal)) >> ')';

    // The '=' lies inside the action's subject, so SetInitialValue receives the text from '=' to
    // the end of the value. If an array's size is malformed, the scalar alternative does not
    // rescue it, since it refuses a name followed by '['.
    float_declarator = (new_array_name >> array_size >> !((ch_p('=') >> (float_rand | float_init))[set_initial]) >> push_array) |
                       (new_scalar_name >> !((ch_p('=') >> float_init)[set_initial]) >> push_scalar);
    double_declarator =
        (new_array_name >> array_size >> !((ch_p('=') >> (double_rand | double_init))[set_initial]) >> push_array) |
        (new_scalar_name >> !((ch_p('=') >> double_init)[set_initial]) >> push_scalar);
    int_declarator = (new_array_name >> array_size >> !((ch_p('=') >> (int_rand | int_init))[set_initial]) >> push_array) |
                     (new_scalar_name >> !((ch_p('=') >> int_init)[set_initial]) >> push_scalar);
    bool_declarator = (new_array_name >> array_size >> !((ch_p('=') >> bool_init)[set_initial]) >> push_array) |
                      (new_scalar_name >> !((ch_p('=') >> bool_init)[set_initial]) >> push_scalar);

    const auto set_type = act(DspAction::SetType);
    output_kind = (kw("streamout") | kw("polyout") | kw("monoout") | kw("streamdoubleout") | kw("polydoubleout") |
                   kw("monodoubleout") | kw("streamboolout") | kw("polyboolout") | kw("polyintout"))[set_type];
    input_kind = (kw("streamin") | kw("polyin") | kw("monoin") | kw("streamdoublein") | kw("polydoublein") |
                  kw("monodoublein") | kw("streamboolin") | kw("polyboolin") | kw("polyintin"))[set_type];
    array_input_kind = (kw("memin") | kw("floatarrayin"))[set_type];

    // The type is reported once and holds for the whole list. For "float a, b = 2, c[4];" the
    // events are SetType, then BeginDeclarator and PushScalarDeclarator for a, the same with
    // SetInitialValue between them for b, and BeginDeclarator, SetArraySize and
    // PushArrayDeclarator for c.
    declaration = (output_kind >> (new_scalar_name >> push_scalar) % ',' >> ';') |
                  (input_kind >> (new_scalar_name >> push_scalar) % ',' >> ';') |
                  (array_input_kind >> (new_array_name >> array_size >> push_array) % ',' >> ';') |
                  (kw("float")[set_type] >> float_declarator % ',' >> ';') |
                  (kw("double")[set_type] >> double_declarator % ',' >> ';') |
                  (kw("int")[set_type] >> int_declarator % ',' >> ';') |
                  (kw("bool")[set_type] >> bool_declarator % ',' >> ';');
    directive = (ch_p('#') >> kw("COMPATIBILITY_3_0_8"))[SetCompatibility{}];
}

// The rules on the path of nested parentheses are kept small and separate, so that
// each level of nesting takes little stack.
void DspGrammer::BuildExpressions() {
    using namespace sp;
    // Actions fire in postfix order, operands before their operator: "a + b * c" reports a, b, c,
    // Multiply, Add. Each level parses one operand of the next tighter level and then a repeated
    // tail, so operators of equal rank group from the left.
    expression = shift >> expression_tail;
    // Both branches are shifts, not full expressions, so an unparenthesised '?' inside a branch is
    // not nested. In "a ? b : c ? d : e" the first Select fires after c, and the second '?'
    // continues from there.
    expression_tail = *((ch_p('?') >> shift >> ':' >> shift)[act(DspAction::Select)]);
    shift = additive >> shift_tail;
    // The shorter ">>" may precede ">>>": on ">>>" its operand would have to begin with '>', which
    // no operand does, so it fails before an action fires and the third alternative is tried. The
    // same reasoning covers '<' before "<=" below.
    shift_tail = *((str_p("<<") >> additive)[act(DspAction::ShiftLeft)] |
                   (str_p(">>") >> additive)[act(DspAction::ShiftRight)] |
                   (str_p(">>>") >> additive)[act(DspAction::ShiftRightArithmetic)]);
    // Comparisons bind tighter than addition here, unlike in C: "a + b < c" is read as a + (b <
    // c).
    additive = relational >> additive_tail;
    additive_tail = *((ch_p('+') >> relational)[act(DspAction::Add)] | (ch_p('-') >> relational)[act(DspAction::Subtract)]);
    relational = multiplicative >> relational_tail;
    // The bitwise operators share this level with the comparisons and run left to right, so "a & b
    // == c" is (a & b) == c. Here '~' between two operands is exclusive or, while in front of an
    // operand it means not.
    relational_tail = *((ch_p('<') >> multiplicative)[act(DspAction::Less)] |
                        (str_p("<=") >> multiplicative)[act(DspAction::LessEqual)] |
                        (ch_p('>') >> multiplicative)[act(DspAction::Greater)] |
                        (str_p(">=") >> multiplicative)[act(DspAction::GreaterEqual)] |
                        (str_p("==") >> multiplicative)[act(DspAction::Equal)] |
                        (str_p("!=") >> multiplicative)[act(DspAction::NotEqual)] |
                        (ch_p('&') >> multiplicative)[act(DspAction::BitAnd)] |
                        (ch_p('|') >> multiplicative)[act(DspAction::BitOr)] |
                        (ch_p('~') >> multiplicative)[act(DspAction::BitXor)]);
    multiplicative = power >> multiplicative_tail;
    multiplicative_tail = *((ch_p('%') >> power)[act(DspAction::Remainder)] |
                            (ch_p('*') >> power)[act(DspAction::Multiply)] |
                            (ch_p('/') >> power)[act(DspAction::Divide)]);
    // Signs bind tighter than '^', and powers group from the left: "-x ^ 2" negates x first, and
    // "2 ^ 3 ^ 2" is (2 ^ 3) ^ 2, that is 64.
    power = unary >> power_tail;
    power_tail = *((ch_p('^') >> unary)[act(DspAction::Power)]);
    // A sign directly before a digit or point is left to the constant, so "-3" is one literal with
    // no Negate, whereas "- 3" is 3 followed by Negate. The nest makes a long run of signs count
    // against the depth limit, since each sign recurses.
    unary_plus = ch_p('+') >> not_next(NextCharMatcher::DigitOrPoint) >> nest(unary);
    unary_minus = (ch_p('-') >> not_next(NextCharMatcher::DigitOrPoint) >> nest(unary))[act(DspAction::Negate)];
    unary_not = ((ch_p('!') | ch_p('~')) >> not_next(NextCharMatcher::EqualsSign) >> nest(unary))[act(DspAction::Not)];
    unary = unary_plus | unary_minus | unary_not | primary;

    read_channels = ch_p('{') >> (channel_digit[act(DspAction::SelectChannel)] % ',') >> '}';
    read_channel = ch_p('(') >> channel_digit[act(DspAction::BroadcastChannel)] >> ')';
    args1 = ch_p('(') >> nest(expression) >> ')';
    args2 = ch_p('(') >> nest(expression >> ',' >> expression) >> ')';
    // A function name without its '(' makes the alternative fail before an argument is parsed. The
    // text then reaches read_variable, which accepts the word if it is a declared name.
    builtin_call = (kw("pow") >> args2)[act(DspAction::FunctionPow)] | (kw("sign") >> args1)[act(DspAction::FunctionSign)] |
                   (kw("abs") >> args1)[act(DspAction::FunctionAbs)] | (kw("exp") >> args1)[act(DspAction::FunctionExp)] |
                   (kw("sqrt") >> args1)[act(DspAction::FunctionSqrt)] |
                   (kw("log10") >> args1)[act(DspAction::FunctionLog10)] |
                   (kw("log2") >> args1)[act(DspAction::FunctionLog2)] | (kw("ln") >> args1)[act(DspAction::FunctionLn)] |
                   (kw("rndint") >> args1)[act(DspAction::FunctionRndInt)] |
                   (kw("max") >> args2)[act(DspAction::FunctionMax)] | (kw("min") >> args2)[act(DspAction::FunctionMin)] |
                   (kw("round") >> args1)[act(DspAction::FunctionRound)] |
                   (kw("int") >> args1)[act(DspAction::FunctionInt)] |
                   (kw("trunc") >> args1)[act(DspAction::FunctionTrunc)] |
                   (kw("floor") >> args1)[act(DspAction::FunctionFloor)] |
                   (kw("ceil") >> args1)[act(DspAction::FunctionCeil)] |
                   (kw("float") >> args1)[act(DspAction::FunctionFloat)] |
                   (kw("double") >> args1)[act(DspAction::FunctionDouble)] |
                   (kw("bool") >> args1)[act(DspAction::FunctionBool)] |
                   (kw("sin1") >> args1)[act(DspAction::FunctionSin1)] |
                   (kw("cos1") >> args1)[act(DspAction::FunctionCos1)] |
                   (kw("tan1") >> args1)[act(DspAction::FunctionTan1)];
    // Decides between the two widths of hexadecimal constant. For 0x123456789 the float literal
    // stops after eight digits, the look-ahead sees the '9' and refuses, and double_constant reads
    // all nine. Decimal literals already consume their digits, so they become float constants.
    float_constant = (float_literal >> not_next(NextCharMatcher::Digit))[act(DspAction::FloatConstant)];
    double_constant = double_literal[act(DspAction::DoubleConstant)];
    // Events come as ReadName, one SelectChannel for each digit in braces, BroadcastChannel for a
    // digit in parentheses, then ReadVariable once the whole reference has matched.
    read_variable = (scalar_ref[act(DspAction::ReadName)] >> !read_channels >> !read_channel)[act(DspAction::ReadVariable)];
    read_array_element = (array_ref[act(DspAction::ArrayName)] >> '[' >> nest(expression) >> ']' >> !read_channels >>
                          !read_channel)[act(DspAction::ReadArrayElement)];
    parenthesised = ch_p('(') >> nest(expression) >> ')';
    primary = builtin_call | float_constant | double_constant | read_variable | read_array_element | parenthesised;
}

void DspGrammer::BuildStatements() {
    using namespace sp;
    // The operator character and its '=' are separate parsers, so blanks may stand between them;
    // the action receives the text of both.
    assign_op = (ch_p('=') | (ch_p('+') >> '=') | (ch_p('-') >> '=') | (ch_p('*') >> '=') | (ch_p('/') >> '=') |
                 (ch_p('&') >> '=') | (ch_p('|') >> '=') | (ch_p('~') >> '=') | (ch_p('%') >> '=') |
                 (ch_p('^') >> '='))[act(DspAction::Operator)];
    write_channels = ch_p('{') >> (channel_digit[act(DspAction::MarkChannel)] % ',') >> '}';
    write_channel = ch_p('(') >> channel_digit[act(DspAction::SetChannel)] >> ')';
    // Target fires as soon as the name matches, before the operator or the ';' has been seen. The
    // closing action fires only after the whole statement, so it is the sign that the assignment
    // is complete.
    assignment = (scalar_ref[act(DspAction::Target)] >> !write_channels >> !write_channel >> assign_op >> expression >>
                  ';')[act(DspAction::ScalarAssignment)] |
                 (array_ref[act(DspAction::Target)] >> '[' >> nest(expression) >> ']' >> !write_channels >>
                  !write_channel >> assign_op >> expression >> ';')[act(DspAction::ArrayElementAssignment)];

    // Stage blocks are absent from this list, so a stage cannot appear inside another block; only
    // top_statement admits one.
    block_statement = assignment | hop_block | loop_block;
    block_body = *block_statement;
    stage_block = kw("stage") >> '(' >> token(StageNumberMatcher{})[act(DspAction::StageStart)] >> ')' >> '{' >>
                  block_body >> chr('}')[act(DspAction::EndOfStage)];
    // The body counts as one nesting level. In "loop(2) { hop(4) { x = (1); } }" the constant is
    // read at depth 3: loop body, hop body, parentheses.
    hop_block = kw("hop") >> '(' >> token(HopSizeMatcher{})[act(DspAction::HopStart)] >> ')' >>
                nest(ch_p('{') >> block_body >> chr('}')[act(DspAction::HopEnd)]);
    // ConstantCount fires before the ')' is checked. For "loop(4*2)" the actions therefore see
    // ConstantCount for "4", then the events of the whole expression and CountFromExpression, so
    // an action handler has to let the later event win. A constant above 32768 is also read as an
    // expression.
    loop_block = kw("loop") >> '(' >>
                 nest((loop_count[act(DspAction::ConstantCount)] >> ')') |
                      (expression[act(DspAction::CountFromExpression)] >> ')')) >>
                 nest(chr('{')[act(DspAction::LoopStart)] >> block_body >> chr('}')[act(DspAction::LoopEnd)]);
    top_statement = stage_block | assignment | hop_block | loop_block;
    // The empty match makes RegisterNamedConstants run once per header, even when there are no
    // directives or declarations.
    header = *directive >> eps_p[RegisterNamedConstants{}] >> *declaration;
    // ParseStepsOnThisStack walks these same two parts by hand, so a change to this rule has to be
    // repeated there.
    program = header >> *top_statement;
}

// One instance serves every thread. It can be shared because parsing does not change the rules;
// what varies between parses lives in the ParseContext behind t_context.
const DspGrammer& Grammar() {
    static const DspGrammer grammar;
    return grammar;
}

// The skipper builds its rules lazily on first use; that happens here, once, so
// that parses on several threads only read them. The assembler's skipper shares
// Spirit's registry of grammar definitions, so it is made ready first.
const skip_grammar& Skipper() {
    static const skip_grammar* skipper = nullptr;
    static std::once_flag warmed;
    // The pointer is set inside call_once, so a thread that returns from the call sees it set and
    // the skipper already warmed.
    std::call_once(warmed, [] {
        AssembleCode("", 2);
        static const skip_grammar instance;
        const char text[] = " ";
        Policies policies{sp::skip_parser_iteration_policy<skip_grammar>(instance)};
        Iterator position = text;
        // The end is text + 1, leaving out the terminating null, so the skipper meets one blank
        // and then the end of the text.
        Scanner scan(position, text + 1, policies);
        scan.skip(scan);
        skipper = &instance;
    });
    return *skipper;
}

// Restores the previous context, so that a parse inside an action would not lose it.
class ContextScope {
public:
    explicit ContextScope(ParseContext& context) : m_saved(t_context) { t_context = &context; }
    ~ContextScope() { t_context = m_saved; }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ParseContext* m_saved;
};

}  // namespace

namespace {

// Sets the actions and empties the tables but leaves compatibility and depth alone, so it expects
// a newly made context whose initialisers have already set those two.
ParseContext& StartContext(ParseContext& context, DspGrammarActions& actions) {
    context.actions = &actions;
    context.scalarNames.Clear();
    context.arrayNames.Clear();
    return context;
}

// One parse on this stack: a fresh context that the actions reach while the
// frame lives, and a scanner over the text from `from` (making it skips the
// blanks there).
struct ParseFrame {
    // The initialisers rely on the order of the members, not on the order written here: context
    // precedes scope, which publishes it, and position and policies precede scan, which uses them.
    ParseFrame(std::string_view text, std::size_t from, DspGrammarActions& actions)
        : scope(StartContext(context, actions)),
          first(text.data()),
          last(first + text.size()),
          position(first + std::min(from, text.size())),
          scan(position, last, policies) {}
    // A copy would be wrong, because scan refers to this frame's own position and t_context points
    // at its context.
    ParseFrame(const ParseFrame&) = delete;
    ParseFrame& operator=(const ParseFrame&) = delete;

    // The scanner advances position by reference, so this is always the current place in the text,
    // counted from its start and not from `from`.
    std::size_t Offset() const { return static_cast<std::size_t>(position - first); }

    ParseContext context;
    // Declared after context so that it is destroyed first: t_context goes back to the earlier
    // parse before this context disappears.
    ContextScope scope;
    Policies policies{sp::skip_parser_iteration_policy<skip_grammar>(Skipper())};
    const char* first;
    const char* last;
    Iterator position;
    Scanner scan;
};

// The stop offset is taken before trailing blanks are skipped, so it marks the end of the last
// statement that matched. Blanks after it do not prevent acceptance, but other leftover text does.
DspParseResult ParseOnThisStack(std::string_view text, DspGrammarActions& actions) {
    ParseFrame frame(text, 0, actions);
    auto hit = Grammar().Program().parse(frame.scan);
    DspParseResult result;
    result.stopOffset = frame.Offset();
    if (!hit)
        return result;
    frame.scan.skip(frame.scan);
    result.accepted = frame.position == frame.last;
    return result;
}

// The scalar names include the predefined constants registered by the header, which a resumed
// parse needs because it does not run the header again.
DspNameState NamesOf(const ParseContext& context) {
    return DspNameState{context.scalarNames.Names(), context.arrayNames.Names(), context.compatibility};
}

// Adds to the tables without clearing them, relying on StartContext having just emptied them.
void RestoreNames(ParseContext& context, const DspNameState& names) {
    for (const std::string& name : names.scalars)
        context.scalarNames.Add(name);
    for (const std::string& name : names.arrays)
        context.arrayNames.Add(name);
    context.compatibility = names.compatibility;
}

// The rule `program` taken apart: the header, then one top-level statement
// at a time, as its repetition does.
DspParseResult ParseStepsOnThisStack(std::string_view text, std::size_t from, const DspNameState* names,
                                     DspGrammarActions& actions, DspParseSteps& steps) {
    const DspGrammer& grammar = Grammar();
    ParseFrame frame(text, from, actions);
    Iterator& position = frame.position;
    if (names == nullptr) {
        const Iterator save = position;
        if (!grammar.Header().parse(frame.scan))
            position = save;
        // Reported before the first statement, with the names as the header left them; the
        // statement rules add none, so this state holds for resuming at any later statement.
        steps.OnHeaderEnd(frame.Offset(), NamesOf(frame.context));
    } else {
        // Making the scanner skipped the blanks; a whole parse would not have
        // at a statement's end.
        position = frame.first + std::min(from, text.size());
        RestoreNames(frame.context, *names);
    }
    DspParseResult result;
    for (;;) {
        // A failed sequence leaves the position wherever it stopped, so it is put back by hand.
        // The stop offset then marks the end of the last complete statement, though actions
        // already fired by the failed one stand.
        const Iterator save = position;
        if (!grammar.TopStatement().parse(frame.scan)) {
            position = save;
            break;
        }
        // A false answer ends the parse at once. The offset is filled in, while accepted keeps the
        // value DspParseResult starts with, even if the text happens to end here.
        if (!steps.OnStatementEnd(frame.Offset())) {
            result.stopOffset = frame.Offset();
            return result;
        }
    }
    result.stopOffset = frame.Offset();
    frame.scan.skip(frame.scan);
    result.accepted = position == frame.last;
    return result;
}

}  // namespace

DspParseResult ParseDspProgram(std::string_view text, DspGrammarActions& actions) {
    DspParseResult result;
    // The frame, and with it t_context, is set up inside the callback, so the context is installed
    // on whichever thread runs the parse.
    RunOnFixedStack(kDspParseStackSize, [&] { result = ParseOnThisStack(text, actions); });
    return result;
}

// A null names starts with the header at `from`; otherwise the header is skipped and parsing
// resumes with a top-level statement, using the given names. An offset beyond the text is clamped
// to its end.
DspParseResult ParseDspProgramFrom(std::string_view text, std::size_t from, const DspNameState* names,
                                   DspGrammarActions& actions, DspParseSteps& steps) {
    DspParseResult result;
    RunOnFixedStack(kDspParseStackSize,
                    [&] { result = ParseStepsOnThisStack(text, from, names, actions, steps); });
    return result;
}
