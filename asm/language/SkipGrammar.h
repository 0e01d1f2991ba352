#pragma once
// The skipper of the assembler and DSP code languages: white space, line comments
// and block comments. A "/*" without its "*/" is no comment and stays in the text.

#include <boost/spirit/include/classic_core.hpp>

struct skip_grammar : boost::spirit::classic::grammar<skip_grammar> {
    template <typename ScannerT>
    struct definition {
        explicit definition(const skip_grammar&)
        {
            using namespace boost::spirit::classic;
            skip = ch_p(' ') | '\t' | '\r' | '\n' | '\v' | '\f'
                 | (str_p("//") >> *(anychar_p - eol_p) >> (eol_p | end_p))
                 | (str_p("/*") >> *(anychar_p - str_p("*/")) >> str_p("*/"));
        }

        const boost::spirit::classic::rule<ScannerT>& start() const { return skip; }

        boost::spirit::classic::rule<ScannerT> skip;
    };
};
