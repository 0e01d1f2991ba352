#pragma once
// The scanner of the parser-rule components and the state machine's definition
// language, with their character classes: a phrase-level scanner over the
// bytes of a text that skips the C locale's white space before each primitive.
// The classes are ASCII only, whatever the process locale, and test every byte
// value, also those above 0x7F. Only the translation units that hold grammars
// include this header.

// Spirit's char matches trip g++'s flow analysis inside their own headers;
// the warnings stay off for the rest of a unit that includes this.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// Keeps the grammar classes laid out as in every other Spirit unit.
#include "asm/language/SkipGrammar.h"

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_stored_rule.hpp>

#include "asm/language/Characters.h"
#include "platform/crt/Parse.h"

namespace rules {

namespace sp = boost::spirit::classic;

struct WhiteSpaceParser : sp::char_parser<WhiteSpaceParser> {
    bool test(char c) const { return CrtIsSpace(c); }
};

struct AlnumParser : sp::char_parser<AlnumParser> {
    bool test(char c) const { return language::IsLetter(c) || language::IsDigit(c); }
};

struct AlphaParser : sp::char_parser<AlphaParser> {
    bool test(char c) const { return language::IsLetter(c); }
};

// One byte from `first` to `last`, compared as signed 8-bit values; bounds in
// the wrong order match nothing.
struct SignedRangeParser : sp::char_parser<SignedRangeParser> {
    SignedRangeParser(char firstByte, char lastByte)
        : first(static_cast<signed char>(firstByte)), last(static_cast<signed char>(lastByte)) {}
    bool test(char c) const {
        const auto value = static_cast<signed char>(c);
        return first <= value && value <= last;
    }
    signed char first;
    signed char last;
};

using Iterator = const char*;
using ScannerPolicies = sp::scanner_policies<sp::skip_parser_iteration_policy<WhiteSpaceParser>>;
using Scanner = sp::scanner<Iterator, ScannerPolicies>;
using Rule = sp::rule<Scanner>;
using StoredRule = sp::stored_rule<Scanner>;
using IntegerParser = sp::int_parser<int>;
using RealParser = sp::real_parser<double, sp::real_parser_policies<double>>;

}  // namespace rules
