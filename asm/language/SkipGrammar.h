#pragma once
// The skipper of the assembler and DSP code languages: white space, line comments
// and block comments. A "/*" without its "*/" is no comment and stays in the text.

// One definition per grammar type and scanner type, built as a function-local
// static: thread-safe to build, so that parses on several threads may be the
// first to use a scanner type (lookaheads switch to scanners of their own).
// Every translation unit that uses Spirit includes this header first, so that
// the grammar classes are laid out alike everywhere.
#if defined(BOOST_SPIRIT_GRAMMAR_HPP) && !defined(BOOST_SPIRIT_SINGLE_GRAMMAR_INSTANCE)
#error "include asm/language/SkipGrammar.h before any other Spirit header"
#endif
#ifndef BOOST_SPIRIT_SINGLE_GRAMMAR_INSTANCE
#define BOOST_SPIRIT_SINGLE_GRAMMAR_INSTANCE
#endif

#include <boost/spirit/include/classic_core.hpp>

struct skip_grammar : boost::spirit::classic::grammar<skip_grammar> {
    template <typename ScannerT>
    struct definition {
        explicit definition(const skip_grammar&) {
            using namespace boost::spirit::classic;
            skip = ch_p(' ') | '\t' | '\r' | '\n' | '\v' | '\f' | (str_p("//") >> *(anychar_p - eol_p) >> (eol_p | end_p)) | (str_p("/*") >> *(anychar_p - str_p("*/")) >> str_p("*/"));
        }

        const boost::spirit::classic::rule<ScannerT>& start() const { return skip; }

        boost::spirit::classic::rule<ScannerT> skip;
    };
};
