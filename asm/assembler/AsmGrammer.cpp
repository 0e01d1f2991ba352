// The assembler grammar. Its meaning rests on the combinators' own semantics:
// ordered alternatives without re-tries, actions that fire when their part matches
// and are never undone, differences that reject a match at least as long, and
// longest-prefix name lookups.

// Spirit's char matches trip g++'s flow analysis inside their own headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "asm/language/SkipGrammar.h"

#include "asm/assembler/AsmGrammer.h"
#include "asm/language/Characters.h"
#include "asm/language/NameTables.h"
#include "asm/language/TokenParser.h"

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_if.hpp>

#include <array>
#include <limits>

namespace {

namespace sp = boost::spirit::classic;

using Iterator = const char*;
using Policies = sp::scanner_policies<sp::skip_parser_iteration_policy<skip_grammar>>;
using Scanner = sp::scanner<Iterator, Policies>;
using Rule = sp::rule<Scanner>;
using language::IsDigit;
using language::IsNameCharacter;

// The policy of the parse running on this thread, and whether its statement is
// in a section whose actions are switched off.
struct ParseContext {
    AsmGrammarActions* actions = nullptr;
    bool suppressed = false;
};

// The grammar is built once and shared, so its actions and guards reach the running parse through
// this variable. A ContextScope must be alive whenever a rule with actions or guards is parsed, as
// the pointer is null otherwise.
thread_local ParseContext t_context;

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ---- Actions and guards -------------------------------------------------------

struct Act {
    AsmAction action;
    // The order of the AsmAction values matters here: those from FirstStatementAction on are
    // dropped in a switched-off section, while those before it still run. A new action must be put
    // on the right side of that mark.
    void operator()(Iterator first, Iterator last) const {
        if (t_context.suppressed && action >= AsmAction::FirstStatementAction)
            return;
        t_context.actions->OnAction(action, first, last);
    }
};

Act act(AsmAction action) {
    return Act{action};
}

// Asked anew for each statement, because an architecture directive between two statements can
// change the answer.
struct EnterStatement {
    void operator()(Iterator, Iterator) const { t_context.suppressed = !t_context.actions->SectionMatchesArch(); }
};

// Runs at the start of each item, so that directives and declarations take effect even after a
// switched-off statement.
struct LeaveStatement {
    void operator()(Iterator, Iterator) const { t_context.suppressed = false; }
};

// The guards are evaluated during the parse and not when the grammar is built, since one grammar
// serves texts with different settings.
struct IsX64AllowedGuard {
    bool operator()() const { return t_context.actions->IsX64Allowed(); }
};

struct IsCompat308Guard {
    bool operator()() const { return t_context.actions->IsCompat308(); }
};

// ---- Lexemes ------------------------------------------------------------------
// Each token skips once, then matches raw characters; it returns the end of its
// match or null.

using language::token;
using language::token_parser;

struct KeywordMatcher {
    const char* word;
    Iterator operator()(Iterator first, Iterator last) const {
        Iterator it = first;
        for (const char* w = word; *w; ++w, ++it) {
            if (it == last || *it != *w)
                return nullptr;
        }
        // Requires the word to end here, so "eax" does not match the start of "eaxis".
        if (it != last && IsNameCharacter(*it))
            return nullptr;
        return it;
    }
};

token_parser<KeywordMatcher> kw(const char* word) {
    return token(KeywordMatcher{word});
}

struct IdentifierMatcher {
    Iterator operator()(Iterator first, Iterator last) const {
        if (first == last || !(IsNameCharacter(*first) && !IsDigit(*first)))
            return nullptr;
        Iterator it = first + 1;
        while (it != last && IsNameCharacter(*it))
            ++it;
        return it;
    }
};

// "0x" and 1 to maxDigits hexadecimal digits; further digits are left in the text.
struct HexMatcher {
    int maxDigits;
    Iterator operator()(Iterator first, Iterator last) const {
        if (last - first < 3 || first[0] != '0' || first[1] != 'x' || !IsHexDigit(first[2]))
            return nullptr;
        Iterator it = first + 2;
        // With maxDigits 2, "0x1FF" ends after "0x1F", and the left-over "F" then makes the "," or
        // ";" that a form expects next fail.
        for (int n = 0; n < maxDigits && it != last && IsHexDigit(*it); ++n)
            ++it;
        return it;
    }
};

// A decimal integer with an optional sign directly before its digits, within a range.
struct DecimalMatcher {
    long long low;
    long long high;
    bool allowSign;
    // The whole run of digits is read before the range is checked, so with a range of 0 to 255 the
    // text "256" fails and is not cut to "25".
    Iterator operator()(Iterator first, Iterator last) const {
        Iterator it = first;
        bool negative = false;
        if (allowSign && it != last && (*it == '+' || *it == '-'))
            negative = *it++ == '-';
        if (it == last || !IsDigit(*it))
            return nullptr;
        // Magnitudes past 2^63 are out of every range used here.
        unsigned long long magnitude = 0;
        bool overflow = false;
        for (; it != last && IsDigit(*it); ++it) {
            // Tested before the multiplication, so that the number is flagged before the unsigned
            // product could wrap. Later digits may wrap it, but the flag stays set.
            if (magnitude > (1ull << 63) / 10)
                overflow = true;
            magnitude = magnitude * 10 + static_cast<unsigned>(*it - '0');
            if (magnitude > (1ull << 63))
                overflow = true;
        }
        // A magnitude of exactly 2^63 is valid only with a minus sign.
        if (overflow || (!negative && magnitude > (1ull << 63) - 1))
            return nullptr;
        long long value = 0;
        // The lowest value has no positive counterpart in long long, so it cannot be made by
        // negation.
        if (negative)
            value = magnitude == (1ull << 63) ? std::numeric_limits<long long>::min()
                                              : -static_cast<long long>(magnitude);
        else
            value = static_cast<long long>(magnitude);
        if (value < low || value > high)
            return nullptr;
        return it;
    }
};

// Optional sign, digits with an optional "." and fraction or "." and a fraction,
// optional exponent.
struct RealMatcher {
    // Accepts "5.", ".5" and "5", but not a lone "." or a sign without digits.
    Iterator operator()(Iterator first, Iterator last) const {
        Iterator it = first;
        if (it != last && (*it == '+' || *it == '-'))
            ++it;
        Iterator digits = it;
        while (it != last && IsDigit(*it))
            ++it;
        bool whole = it != digits;
        bool fraction = false;
        if (it != last && *it == '.') {
            Iterator dot = it++;
            Iterator fractionStart = it;
            while (it != last && IsDigit(*it))
                ++it;
            fraction = it != fractionStart;
            if (!whole && !fraction)
                it = dot;
        }
        if (!whole && !fraction)
            return nullptr;
        if (it != last && (*it == 'e' || *it == 'E')) {
            // The exponent is read ahead and taken only if a digit follows, so "2e+" matches just
            // "2" and leaves the rest in the text.
            Iterator exponent = it + 1;
            if (exponent != last && (*exponent == '+' || *exponent == '-'))
                ++exponent;
            if (exponent != last && IsDigit(*exponent)) {
                it = exponent;
                while (it != last && IsDigit(*it))
                    ++it;
            }
        }
        return it;
    }
};

// One of the characters of `set`, after an optional "0x".
struct DigitMatcher {
    const char* set;
    bool hexPrefix;
    // Takes a single character, so "12" matches only its "1". A "0x" in front stays part of the
    // matched text, which the action then receives as well.
    Iterator operator()(Iterator first, Iterator last) const {
        Iterator it = first;
        if (hexPrefix && last - it >= 3 && it[0] == '0' && it[1] == 'x')
            it += 2;
        if (it == last)
            return nullptr;
        for (const char* c = set; *c; ++c) {
            if (*it == *c)
                return it + 1;
        }
        return nullptr;
    }
};

// The four characters are enough; what follows is not looked at, so "xmm12" matches as "xmm1". In
// a difference the longer identifier still wins, and such a word remains usable as a name.
struct XmmMatcher {
    Iterator operator()(Iterator first, Iterator last) const {
        if (last - first < 4 || first[0] != 'x' || first[1] != 'm' || first[2] != 'm' || first[3] < '0' || first[3] > '7')
            return nullptr;
        return first + 4;
    }
};

enum class Table { Variables,
                   Externals };

// The longest entry of a name table that prefixes the input, optionally only when
// no name character follows it.
struct LookupMatcher {
    Table table;
    // Without this flag an entry may match just the start of a longer word. That suits the
    // differences below, where a match shorter than the identifier does not block it.
    bool wholeWord;
    Iterator operator()(Iterator first, Iterator last) const {
        // Fetched at each match, because the tables belong to the running parse and not to the
        // shared grammar.
        const AsmNameTable& names = table == Table::Variables ? t_context.actions->VariableNames()
                                                              : t_context.actions->ExternalNames();
        std::size_t length = names.LongestPrefix(first, last);
        if (length == 0)
            return nullptr;
        Iterator end = first + length;
        // Only the longest entry is considered: if it does not end the word, no shorter one is
        // tried.
        if (wholeWord && end != last && IsNameCharacter(*end))
            return nullptr;
        return end;
    }
};

// One of the wave-table names as a whole word.
struct WaveTableKeywordMatcher {
    Iterator operator()(Iterator first, Iterator last) const {
        for (std::string_view name : WaveTableNames) {
            // KeywordMatcher reads up to a NUL, so the names in the table must be NUL-terminated.
            if (Iterator end = KeywordMatcher{name.data()}(first, last))
                return end;
        }
        return nullptr;
    }
};

// An identifier that an earlier declaration of this text introduced.
struct RedeclarableMatcher {
    bool constName;
    Iterator operator()(Iterator first, Iterator last) const {
        Iterator end = IdentifierMatcher()(first, last);
        // The whole identifier is looked up, so a declared name that is only the start of a longer
        // word does not count.
        if (!end || !t_context.actions->IsRedeclarable(std::string_view(first, static_cast<std::size_t>(end - first)), constName))
            return nullptr;
        return end;
    }
};

// ---- Instruction statements -----------------------------------------------------

// The mnemonic as a whole word, then its forms in table order; the encoding runs
// once a form has matched up to its ";".
struct instruction_parser : sp::parser<instruction_parser> {
    using self_t = instruction_parser;
    template <typename ScannerT>
    struct result {
        using type = typename sp::match_result<ScannerT, sp::nil_t>::type;
    };

    explicit instruction_parser(const std::array<Rule, static_cast<std::size_t>(AsmForm::Count)>* rules) : forms(rules) {}

    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(const ScannerT& scan) const {
        // Skips first, so that the reported statement starts at the mnemonic and not at the blanks
        // or comments before it. The scanner holds its position by reference, which is why a const
        // scanner can be moved.
        scan.skip(scan);
        Iterator first = scan.first;
        Iterator wordEnd = first;
        while (wordEnd != scan.last && IsNameCharacter(*wordEnd))
            ++wordEnd;
        auto rows = FindMnemonicRows(std::string_view(first, static_cast<std::size_t>(wordEnd - first)));
        if (rows.empty())
            return scan.no_match();
        // Fires before a form has matched and is not taken back if none does.
        act(AsmAction::CaptureMnemonic)(first, wordEnd);
        const auto table = AsmInstructionRows();
        for (std::uint16_t index : rows) {
            const AsmInstructionRow& row = table[index];
            // Rows marked for one syntax are passed over in the other: X64 rows need 64-bit code
            // to be allowed, and the remaining marked rows need it not to be.
            if (row.syntax != AsmSyntax::Any && (row.syntax == AsmSyntax::X64) != t_context.actions->IsX64Allowed())
                continue;
            // Each form starts again right after the mnemonic. The first one that matches wins, so
            // the order of the rows decides between forms that accept the same operands.
            scan.first = wordEnd;
            auto hit = (*forms)[static_cast<std::size_t>(row.form)].parse(scan);
            if (hit) {
                // A switched-off statement is still parsed in full, so its syntax errors are
                // found, but nothing is encoded for it.
                if (!t_context.suppressed)
                    t_context.actions->OnInstruction(row, first, scan.first);
                return scan.create_match(static_cast<std::size_t>(scan.first - first), sp::nil_t(), first, scan.first);
            }
        }
        // Goes back to the word, so that a label spelled like a mnemonic can still be read by a
        // later alternative.
        scan.first = first;
        return scan.no_match();
    }

    const std::array<Rule, static_cast<std::size_t>(AsmForm::Count)>* forms;
};

// ---- The grammar ----------------------------------------------------------------

class AsmGrammer {
public:
    AsmGrammer();

    const Rule& Program() const { return program; }
    const Rule& Header() const { return header; }
    const Rule& Item() const { return item; }

private:
    Rule& Form(AsmForm form) { return forms[static_cast<std::size_t>(form)]; }
    void BuildNames();
    void BuildValues();
    void BuildOperands();
    void BuildForms();
    void BuildDeclarations();
    void BuildProgram();

    // Names and registers.
    Rule reg32, reg32_nosp, reg64, reg64_nosp, xmmreg, streg, st0, reg_or_extern, reserved_word, free_name,
        label_name, const_name, var_name, external_name;
    // Values.
    Rule int_value, int64_value, float_value, double_value, count_value, imm8, pred_digit, scale_digit;
    // Operands.
    Rule label_ref, imm32, imm64, base_reg, index_reg, scaled_index, index_term, displacement, opt_displacement,
        ext_term, var_index, address, address64, address32, mem_operand;
    Rule base_reg32, index_reg32, scaled_index32, index_term32;
    Rule rm32_first, rm32_second, rm64_first, rm64_second, rmx_first, rmx_second, xmmm_first, xmmm_second;
    // Indexed by AsmForm. An element that BuildForms leaves unassigned is an empty rule, which
    // matches nothing.
    std::array<Rule, static_cast<std::size_t>(AsmForm::Count)> forms;
    // Declarations and statements.
    Rule new_scalar_name, new_array_name, float_decl, double_decl, int_decl, bool_decl, declaration_statement;
    Rule compat_directive, arch_directive, stage_statement, label_definition, instruction_statement, statement,
        item, header, program;
};

AsmGrammer::AsmGrammer() {
    BuildNames();
    BuildValues();
    BuildOperands();
    BuildForms();
    BuildDeclarations();
    BuildProgram();
}

void AsmGrammer::BuildNames() {
    using namespace sp;
    // The stack pointer is kept apart because it cannot be an index register; the index terms are
    // built from the _nosp rules.
    reg32_nosp = kw("eax") | kw("ebx") | kw("ecx") | kw("edx") | kw("ebp") | kw("edi") | kw("esi");
    reg32 = reg32_nosp | kw("esp");
    reg64_nosp = kw("rax") | kw("rbx") | kw("rcx") | kw("rdx") | kw("rbp") | kw("rdi") | kw("rsi");
    reg64 = reg64_nosp | kw("rsp");
    xmmreg = token(XmmMatcher{});
    streg = (kw("st") >> '(' >> token(DigitMatcher{"01234567", false})[act(AsmAction::CaptureStIndex)] >> ')')
        [act(AsmAction::CaptureStRegister)];
    // Captures no index, unlike streg, so in a form with both rules the index comes from the other
    // operand: "st(0), st(3)" leaves 3.
    st0 = (kw("st") >> '(' >> '0' >> ')')[act(AsmAction::CaptureStRegister)];
    external_name = token(LookupMatcher{Table::Externals, false});
    reg_or_extern = reg32 | reg64 | xmmreg | external_name;
    auto wave_table_keyword = token(WaveTableKeywordMatcher{});
    // In 3.0.8 compatibility the wave-table names are taken out of the reserved words and may be
    // declared. The word "st" is reserved only when "(" follows.
    reserved_word = if_p(IsCompat308Guard())[reg32 | reg64 | xmmreg | (external_name - wave_table_keyword)]
                        .else_p[reg_or_extern] |
                    (kw("st") >> eps_p('('));
    auto identifier = token(IdentifierMatcher{});
    auto variable_lookup = token(LookupMatcher{Table::Variables, false});
    // The difference rejects an identifier only if the reserved match is at least as long: an
    // external name of three letters blocks that very name, but not a five-letter one that begins
    // with it.
    free_name = identifier - reserved_word;
    // Stricter than free_name in that a label may not share its name with a variable, and the
    // compatibility setting does not loosen it.
    label_name = identifier - (reg_or_extern | variable_lookup);
    const_name = label_name;
    var_name = token(LookupMatcher{Table::Variables, true});

    // A declared name must be new, unless this text declared it before.
    auto new_name = (free_name - variable_lookup) | (token(RedeclarableMatcher{false}) - reserved_word);
    // The look-ahead for "[" tells scalars from arrays before the name is captured, so the capture
    // runs for just one of the two rules.
    new_scalar_name = (new_name >> ~eps_p('['))[act(AsmAction::CaptureDeclName)];
    new_array_name = (new_name >> eps_p('['))[act(AsmAction::CaptureDeclName)];
}

void AsmGrammer::BuildValues() {
    using namespace sp;
    constexpr long long int32Min = -2147483648LL, int32Max = 2147483647LL;
    constexpr long long int64Min = -9223372036854775807LL - 1, int64Max = 9223372036854775807LL;
    auto hex8 = token(HexMatcher{8});
    auto hex16 = token(HexMatcher{16});
    auto decimal32 = token(DecimalMatcher{int32Min, int32Max, true});
    auto truth = kw("true") | kw("false");
    // Hexadecimal comes first: the decimal matcher would take the "0" of "0x10" and the rest would
    // not be tried again. The same holds for the three rules below.
    int_value = hex8 | decimal32 | truth;
    int64_value = hex16 | token(DecimalMatcher{int64Min, int64Max, true}) | truth;
    float_value = hex8 | token(RealMatcher{}) | truth;
    double_value = hex16 | token(RealMatcher{}) | truth;
    // Hexadecimal counts of 8 digits may exceed the signed range: the action rejects none,
    // so the range is checked here on the digits.
    count_value = token([](Iterator first, Iterator last) -> Iterator {
        // Once the hexadecimal form fits, its value decides: 0x7FFFFFFF passes, while 0x80000000
        // and 0x0 are refused.
        Iterator end = HexMatcher{8}(first, last);
        if (end) {
            unsigned long long value = 0;
            // Setting bit 0x20 turns an upper-case letter into its lower-case one, so 'B' counts
            // as 'b' - 'a' + 10 = 11.
            for (Iterator it = first + 2; it != end; ++it)
                value = value * 16 + static_cast<unsigned>(IsDigit(*it) ? *it - '0' : (*it | 0x20) - 'a' + 10);
            return value >= 1 && value <= 2147483647ull ? end : nullptr;
        }
        // A plus sign is allowed, but zero and negative counts fall below the range.
        return DecimalMatcher{1, 2147483647LL, true}(first, last);
    });
    // Signs are not accepted, so -1 does not fit and is left to forms that take an imm32.
    imm8 = token(HexMatcher{2}) | token(DecimalMatcher{0, 255, false});
    pred_digit = token(DigitMatcher{"01234567", true});
    scale_digit = token(DigitMatcher{"1248", true});
}

void AsmGrammer::BuildOperands() {
    using namespace sp;
    label_ref = label_name[act(AsmAction::CaptureLabelRef)];
    auto immediate = int_value[act(AsmAction::CaptureImmediate)];
    auto extern_immediate = external_name[act(AsmAction::CaptureImmName)];
    // Looks at the sign without consuming it, because the number that follows reads it as its own:
    // after a name, "-4" is captured as -4.
    auto sign_ahead = eps_p(ch_p('+') | '-');
    // Where 64-bit code is allowed only a number is taken. Otherwise an external name may come
    // before or after a number, which then serves as its addend.
    imm32 = if_p(IsX64AllowedGuard())[immediate].else_p[(immediate >> !('+' >> extern_immediate)) | (extern_immediate >> !(sign_ahead >> immediate))];
    // The first alternative reads a number of 32 bits and needs an external name after it. When
    // that fails, the second reads the full 64-bit number and overwrites the captured value: for a
    // 16-digit hexadecimal number the first attempt had stored only the leading 8 digits.
    imm64 = (immediate >> '+' >> extern_immediate) | int64_value[act(AsmAction::CaptureImmediate)] | (extern_immediate >> !(sign_ahead >> immediate));

    // An action that ran is never undone, so each term captures only once it
    // is sure to match whole: a register is the base only when no "*" follows
    // it, and a scaled index captures its register and scale only together.
    const auto addressTerms = [&](const auto& names, const auto& baseNames, Rule& base, Rule& index, Rule& scaled, Rule& term) {
        base = (baseNames >> ~eps_p('*'))[act(AsmAction::CaptureBase)];
        index = names[act(AsmAction::CaptureIndex)];
        // The register and its scale may be written in either order, as ecx*4 or 4*ecx. The
        // look-ahead checks the second half before the first is captured.
        scaled = ((names >> eps_p('*' >> scale_digit))[act(AsmAction::CaptureIndex)] >> '*' >>
                  scale_digit[act(AsmAction::CaptureScale)]) |
                 ((scale_digit >> eps_p('*' >> names))[act(AsmAction::CaptureScale)] >> '*' >> index);
        // The scaled form must come first, since a bare index would match the register and leave
        // "*4" behind.
        term = scaled | index;
    };
    addressTerms(reg32_nosp | reg64_nosp, reg32_nosp | reg64_nosp | kw("esp"), base_reg, index_reg, scaled_index,
                 index_term);
    // The address terms of 32-bit syntax take no 64-bit register names.
    addressTerms(reg32_nosp, reg32_nosp | kw("esp"), base_reg32, index_reg32, scaled_index32, index_term32);
    auto hex_or_decimal = token(HexMatcher{8}) | token(DecimalMatcher{-2147483648LL, 2147483647LL, true});
    // The mark for "byte" fires inside, before the capture around it, so the capture already knows
    // whether to scale. The final look-ahead keeps the 4 of "4*ecx" from being read as a
    // displacement.
    displacement = (hex_or_decimal >> !kw("byte")[act(AsmAction::MarkByteDisplacement)] >> ~eps_p('*'))
        [act(AsmAction::CaptureDisplacement)];
    // After another term the number must carry a sign, which is read as part of it.
    opt_displacement = !(sign_ahead >> displacement);
    ext_term = external_name[act(AsmAction::CaptureExternName)];

    // Matches nothing but runs its action, which clears what an earlier attempt captured.
    auto begin = eps_p[act(AsmAction::BeginMemOperand)];
    // There is no base term here, because the encoder uses ebp/rbp as the base of a variable. That
    // leaves an index and a displacement, in either order.
    var_index = ch_p('[') >> begin >> ((index_term >> opt_displacement) | (displacement >> !('+' >> index_term))) >> ']';

    // These must be references: an expression keeps a reference to each rule it uses, so a local
    // copy would be gone by the time of the parse.
    const Rule& D = displacement;
    const Rule& N = ext_term;
    auto pN = '+' >> ext_term;
    const Rule& oD = opt_displacement;
    {
        const Rule& B = base_reg;
        const Rule& S = scaled_index;
        auto pB = '+' >> base_reg;
        auto pX = '+' >> index_term;
        auto pS = '+' >> scaled_index;
        // For [rax+8+rcx] the first order reads the base and +8, then finds "+" where it needs
        // "]". The second order starts over, clears the captures and reads base, displacement and
        // index.
        address64 = (begin >> B >> !pX >> oD >> ']') | (begin >> B >> oD >> !pX >> ']') | (begin >> S >> !pB >> oD >> ']') | (begin >> S >> oD >> !pB >> ']') | (begin >> D >> pB >> !pX >> ']') | (begin >> D >> !pS >> !pB >> ']');
    }
    {
        const Rule& B = base_reg32;
        const Rule& S = scaled_index32;
        auto pB = '+' >> base_reg32;
        auto pX = '+' >> index_term32;
        auto pS = '+' >> scaled_index32;
        // The orders are grouped by the term that comes first. Unlike in 64-bit code an external
        // name may be one of the terms, at any place, which is why there are so many.
        address32 = (begin >> B >> !pX >> oD >> !pN >> ']') | (begin >> B >> oD >> !pX >> !pN >> ']') | (begin >> B >> !pX >> !pN >> oD >> ']') | (begin >> B >> oD >> !pN >> !pX >> ']') | (begin >> B >> !pN >> !pX >> oD >> ']') | (begin >> B >> !pN >> oD >> !pX >> ']') | (begin >> S >> !pB >> oD >> !pN >> ']') | (begin >> S >> oD >> !pB >> !pN >> ']') | (begin >> S >> !pB >> !pN >> oD >> ']') | (begin >> S >> oD >> !pN >> !pB >> ']') | (begin >> S >> !pN >> !pB >> oD >> ']') | (begin >> S >> !pN >> oD >> !pB >> ']') | (begin >> D >> pB >> !pX >> !pN >> ']') | (begin >> D >> !pS >> !pB >> !pN >> ']') | (begin >> D >> pB >> !pN >> !pX >> ']') | (begin >> D >> !pS >> !pN >> !pB >> ']') | (begin >> D >> !pN >> pB >> !pX >> ']') | (begin >> D >> !pN >> !pS >> !pB >> ']') | (begin >> N >> pB >> !pX >> oD >> ']') | (begin >> N >> !pS >> !pB >> oD >> ']') | (begin >> N >> pB >> oD >> !pX >> ']') | (begin >> N >> !pS >> oD >> !pB >> ']') | (begin >> N >> oD >> pB >> !pX >> ']') | (begin >> N >> oD >> !pS >> !pB >> ']');
    }
    // The "]" closes each order, so that an order that stops early gives way to the next.
    // Where an index may follow a base, the base is required: an unscaled register
    // with no base before it is itself the base, which a later order reads.
    address = ch_p('[') >> if_p(IsX64AllowedGuard())[address64].else_p[address32];
    // A name that is not declared is accepted too, and the encoder collects it as pending. The
    // name is captured before the index is read, because the scaling of the displacement depends
    // on it.
    mem_operand = ((var_name | free_name)[act(AsmAction::CaptureVarName)] >> !var_index) | address;

    auto reg1 = act(AsmAction::CaptureReg1);
    auto reg2 = act(AsmAction::CaptureReg2);
    // A register of the wrong size cannot slip through as a memory name, since free_name excludes
    // register names.
    rm32_first = reg32[reg1] | mem_operand;
    rm32_second = reg32[reg2] | mem_operand;
    rm64_first = reg64[reg1] | mem_operand;
    rm64_second = reg64[reg2] | mem_operand;
    rmx_first = (reg32 | reg64)[reg1] | mem_operand;
    rmx_second = (reg32 | reg64)[reg2] | mem_operand;
    xmmm_first = xmmreg[reg1] | mem_operand;
    xmmm_second = xmmreg[reg2] | mem_operand;
}

void AsmGrammer::BuildForms() {
    using namespace sp;
    // Every form starts with this, because operands captured by a form that failed are still in
    // the record.
    auto R = eps_p[act(AsmAction::ResetOperands)];
    auto reg1 = act(AsmAction::CaptureReg1);
    auto reg2 = act(AsmAction::CaptureReg2);
    auto imm = act(AsmAction::CaptureImmediate);
    using F = AsmForm;
    Form(F::r32_rm32) = R >> reg32[reg1] >> ',' >> rm32_second >> ';';
    Form(F::rm32_r32) = R >> rm32_first >> ',' >> reg32[reg2] >> ';';
    Form(F::rm32_cl) = R >> rm32_first >> ',' >> kw("cl")[reg2] >> ';';
    Form(F::cl_rm32) = R >> kw("cl")[reg1] >> ',' >> rm32_second >> ';';
    Form(F::r32_imm) = R >> reg32[reg1] >> ',' >> imm32 >> ';';
    // The range check of imm8 steers the choice: for a 300 this form fails, and rm32_imm can match
    // instead.
    Form(F::rm32_imm8) = R >> rm32_first >> ',' >> imm8[imm] >> ';';
    Form(F::rm32_imm) = R >> rm32_first >> ',' >> imm32 >> ';';
    Form(F::r32_rm32_imm) = R >> reg32[reg1] >> ',' >> rm32_second >> ',' >> imm32 >> ';';
    Form(F::xmm_xmm) = R >> xmmreg[reg1] >> ',' >> xmmreg[reg2] >> ';';
    Form(F::xmm_m) = R >> xmmreg[reg1] >> ',' >> mem_operand >> ';';
    Form(F::xmm_xmmm) = R >> xmmreg[reg1] >> ',' >> xmmm_second >> ';';
    Form(F::m_xmm) = R >> mem_operand >> ',' >> xmmreg[reg2] >> ';';
    Form(F::rm32_xmm) = R >> rm32_first >> ',' >> xmmreg[reg2] >> ';';
    Form(F::xmm_rm32) = R >> xmmreg[reg1] >> ',' >> rm32_second >> ';';
    Form(F::xmmm_xmm) = R >> xmmm_first >> ',' >> xmmreg[reg2] >> ';';
    Form(F::r32_xmmm) = R >> reg32[reg1] >> ',' >> xmmm_second >> ';';
    Form(F::xmm_imm8) = R >> xmmreg[reg1] >> ',' >> imm8[imm] >> ';';
    // The predicate digit is captured as the immediate, in the same slot that a recipe with a
    // fixed predicate fills by itself.
    Form(F::xmm_xmmm_pred) = R >> xmmreg[reg1] >> ',' >> xmmm_second >> ',' >> pred_digit[imm] >> ';';
    Form(F::xmm_xmmm_imm8) = R >> xmmreg[reg1] >> ',' >> xmmm_second >> ',' >> imm8[imm] >> ';';
    Form(F::st0_sti) = R >> st0 >> ',' >> streg >> ';';
    Form(F::sti_st0) = R >> streg >> ',' >> st0 >> ';';
    Form(F::sti) = R >> streg >> ';';
    Form(F::m) = R >> mem_operand >> ';';
    Form(F::rm32) = R >> rm32_first >> ';';
    Form(F::rm) = R >> rmx_first >> ';';
    Form(F::imm) = R >> imm32 >> ';';
    Form(F::label) = R >> label_ref >> ';';
    Form(F::r64_rm64) = R >> reg64[reg1] >> ',' >> rm64_second >> ';';
    Form(F::rm64_r64) = R >> rm64_first >> ',' >> reg64[reg2] >> ';';
    Form(F::r64_imm64) = R >> reg64[reg1] >> ',' >> imm64 >> ';';
    Form(F::rm64_imm) = R >> rm64_first >> ',' >> imm32 >> ';';
    Form(F::r64_rm32) = R >> reg64[reg1] >> ',' >> rm32_second >> ';';
    Form(F::rm_imm) = R >> rmx_first >> ',' >> imm32 >> ';';
    Form(F::r_rm) = R >> (reg32 | reg64)[reg1] >> ',' >> rmx_second >> ';';
    Form(F::rm_r) = R >> rmx_first >> ',' >> (reg32 | reg64)[reg2] >> ';';
    // The bare ";" ensures that a mnemonic without operands does not match when operands follow.
    Form(F::none) = R >> ';';
}

void AsmGrammer::BuildDeclarations() {
    using namespace sp;
    auto kind = act(AsmAction::CaptureDeclKind);
    // Used at the end of a declarator, so that name, count and initial values have been captured
    // when the declaring action runs.
    auto declare = [](AsmAction action) { return eps_p[act(action)]; };
    auto count = '[' >> count_value[act(AsmAction::CaptureDeclCount)] >> ']';
    auto init_all = act(AsmAction::CaptureInitAll);
    auto lane0 = act(AsmAction::CaptureInitLane0);
    auto lane1 = act(AsmAction::CaptureInitLane1);
    auto lane2 = act(AsmAction::CaptureInitLane2);
    auto lane3 = act(AsmAction::CaptureInitLane3);

    // One value sets all lanes; the braces need exactly four. The rule is taken by reference,
    // since the expression built from it keeps only a reference.
    auto vector_init = [&](const Rule& value) {
        return value[init_all] | ('{' >> value[lane0] >> ',' >> value[lane1] >> ',' >> value[lane2] >> ',' >> value[lane3] >> '}');
    };
    // Both limits may be left out, or only the upper one: rand(), rand(a) and rand(a, b) are
    // accepted.
    auto rand_init = [&](const Rule& value) {
        return kw("rand")[act(AsmAction::MarkRandKeyword)] >> '(' >> !(value[act(AsmAction::CaptureRandLow)] >> !(',' >> value[act(AsmAction::CaptureRandHigh)])) >> ')' >> eps_p[act(AsmAction::MarkRandInit)];
    };
    // The two alternatives exclude each other through the look-ahead in the names. Only the array
    // form accepts rand.
    auto typed_decl = [&](const Rule& value, AsmAction scalar, AsmAction array) {
        return (new_scalar_name >> !('=' >> vector_init(value)) >> declare(scalar)) | (new_array_name >> count >> !('=' >> (vector_init(value) | rand_init(value))) >> declare(array));
    };
    float_decl = typed_decl(float_value, AsmAction::DeclareFloat, AsmAction::DeclareFloatArray);
    double_decl = typed_decl(double_value, AsmAction::DeclareDouble, AsmAction::DeclareDoubleArray);
    int_decl = typed_decl(int_value, AsmAction::DeclareInt, AsmAction::DeclareIntArray);
    bool_decl = (new_scalar_name >> !('=' >> vector_init(int_value)) >> declare(AsmAction::DeclareBool)) | (new_array_name >> count >> !('=' >> vector_init(int_value)) >> declare(AsmAction::DeclareBoolArray));

    auto stream_in = kw("streamin") | kw("polyin") | kw("monoin") | kw("streamdoublein") | kw("polydoublein") | kw("monodoublein") | kw("polyboolin") | kw("streamboolin") | kw("polyintin");
    auto array_in = kw("memin") | kw("floatarrayin") | kw("intarrayin");
    auto stream_out = kw("streamout") | kw("polyout") | kw("monoout") | kw("streamdoubleout") | kw("polydoubleout") | kw("monodoubleout") | kw("polyboolout") | kw("streamboolout") | kw("polyintout");
    // A name this text declared as a constant before may be declared again, even if it equals an
    // external name or a variable; only registers stay excluded.
    auto new_const_name = (const_name | (token(RedeclarableMatcher{true}) - (reg32 | reg64 | xmmreg)))
        [act(AsmAction::DeclareConst)];

    // Each name in a list is declared as soon as its own part has matched. If a later name or the
    // ";" is wrong, the earlier ones remain declared, as actions are not undone.
    declaration_statement =
        (stream_in[kind] >> ((new_scalar_name >> declare(AsmAction::DeclareStreamInput)) % ',') >> ';') | (array_in[kind] >> ((new_array_name >> count >> declare(AsmAction::DeclareArrayInput)) % ',') >> ';') | (kw("memrefin")[kind] >> ((new_scalar_name >> declare(AsmAction::DeclareMemRefInput)) % ',') >> ';') | (kw("memarrayrefin")[kind] >> ((new_scalar_name >> declare(AsmAction::DeclareMemArrayRefInput)) % ',') >> ';') | (stream_out[kind] >> ((new_scalar_name >> declare(AsmAction::DeclareStreamOutput)) % ',') >> ';') | (kw("float")[kind] >> (float_decl % ',') >> ';') | (kw("double")[kind] >> (double_decl % ',') >> ';') | (kw("int")[kind] >> (int_decl % ',') >> ';') | (kw("bool")[kind] >> (bool_decl % ',') >> ';') | (kw("__const")[kind] >> (new_const_name % ',') >> ';');
}

void AsmGrammer::BuildProgram() {
    using namespace sp;
    compat_directive = (ch_p('#') >> kw("COMPATIBILITY_3_0_8"))[act(AsmAction::SetCompat)];
    // The inner action runs on the word alone, before the ";" is seen; the outer one then covers
    // the whole directive.
    arch_directive = ((kw("x86_32") | kw("x86_64") | kw("x86") | kw("x86_32_64") | kw("x86_64_32"))
                          [act(AsmAction::SetArchFilter)] >>
                      ';')[act(AsmAction::CompleteArchDirective)];
    // A plain string match is used instead of kw, which would refuse "stage2" because a name
    // character follows. The digit skips blanks first, so "stage 2" is read as well.
    stage_statement = (str_p("stage") >> token(DigitMatcher{"0123", false})[act(AsmAction::CaptureStage)] >> ';')
        [act(AsmAction::ApplyStage)];
    label_definition = (label_name[act(AsmAction::CaptureLabelDef)] >> ':')[act(AsmAction::DefineLabel)];
    instruction_statement = instruction_parser(&forms);
    // The order matters: an instruction is tried first, and the two others follow if the word is
    // no mnemonic or none of its forms fits.
    statement = instruction_statement | stage_statement | label_definition;
    // Directives and declarations come before EnterStatement, so a switched-off section does not
    // silence them.
    item = eps_p[LeaveStatement()] >>
           (arch_directive | declaration_statement | (eps_p[EnterStatement()] >> statement[act(AsmAction::CompleteStatement)]));
    // Compatibility directives are accepted only here, at the start of the text. The predefined
    // names are added after them, when the setting is known.
    header = *compat_directive >> eps_p[act(AsmAction::AddPredefinedConstantNames)];
    // The repetition ends quietly at the first item that does not match, so a successful parse
    // does not mean that the text was read to its end. ParseAsmText compares positions for that.
    program = header >> *item;
}

const AsmGrammer& Grammar() {
    // Built on first use and never copied: rules refer to each other by address, and the
    // instruction parser points at the forms array, so a copy would still use the parts of the
    // original.
    static const AsmGrammer grammar;
    return grammar;
}

const skip_grammar& Skipper() {
    static const skip_grammar skipper;
    return skipper;
}

// Restores the previous policy, so that a parse inside an action would not lose it.
class ContextScope {
public:
    // A parse starts with actions switched on.
    explicit ContextScope(AsmGrammarActions& actions) : m_saved(t_context) { t_context = {&actions, false}; }
    ~ContextScope() { t_context = m_saved; }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ParseContext m_saved;
};

}  // namespace

AsmParseResult ParseAsmText(const char* first, const char* last, AsmGrammarActions& actions) {
    const skip_grammar& skipper = Skipper();
    const AsmGrammer& grammar = Grammar();
    ContextScope scope(actions);
    Policies policies{sp::skip_parser_iteration_policy<skip_grammar>(skipper)};
    Iterator position = first;
    // The scanner moves position itself, so after the parse it tells where the last matching item
    // ended.
    Scanner scan(position, last, policies);
    auto hit = grammar.Program().parse(scan);
    AsmParseResult result;
    // Stored before the trailing skip, so the reported stop does not include blanks or comments at
    // the end, while full does allow for them.
    result.stop = position;
    if (!hit)
        return result;
    scan.skip(scan);
    result.full = position == last;
    return result;
}

namespace {

// One rule from first; the end of its match, or null.
const char* ParseRuleAt(const Rule& rule, const char* first, const char* last, AsmGrammarActions& actions) {
    ContextScope scope(actions);
    Policies policies{sp::skip_parser_iteration_policy<skip_grammar>(Skipper())};
    Iterator position = first;
    Scanner scan(position, last, policies);
    // A rule that fails may still have run some of its actions; null only tells that there is no
    // match.
    if (!rule.parse(scan))
        return nullptr;
    return position;
}

}  // namespace

// Also matches without any directive, so the predefined names are added in either case.
const char* ParseAsmHeader(const char* first, const char* last, AsmGrammarActions& actions) {
    return ParseRuleAt(Grammar().Header(), first, last, actions);
}

// Reads one item. ParseAsmHeader followed by this until it returns null goes through the same
// rules as ParseAsmText, with the caller in control between the items.
const char* ParseAsmStatement(const char* first, const char* last, AsmGrammarActions& actions) {
    return ParseRuleAt(Grammar().Item(), first, last, actions);
}

// Lets a caller tell a finished text from one that stopped at an error. No ContextScope is needed,
// as skipping runs none of the grammar's actions. An empty range gives true.
bool AsmOnlySkippableFrom(const char* first, const char* last) {
    Policies policies{sp::skip_parser_iteration_policy<skip_grammar>(Skipper())};
    Iterator position = first;
    Scanner scan(position, last, policies);
    scan.skip(scan);
    return position == last;
}
