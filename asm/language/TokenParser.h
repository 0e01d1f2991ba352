#pragma once
// A token of the assembler and DSP code languages: it skips once, then its
// matcher reads raw characters and returns the end of the match or null.
// Include asm/language/SkipGrammar.h first.

#include <boost/spirit/include/classic_core.hpp>

#include <cstddef>

namespace language {

template <typename Matcher>
struct token_parser : boost::spirit::classic::parser<token_parser<Matcher>> {
    using self_t = token_parser<Matcher>;
    template <typename ScannerT>
    struct result {
        using type = typename boost::spirit::classic::match_result<ScannerT, boost::spirit::classic::nil_t>::type;
    };

    explicit token_parser(Matcher m) : matcher(m) {}

    template <typename ScannerT>
    typename boost::spirit::classic::parser_result<self_t, ScannerT>::type parse(const ScannerT& scan) const {
        scan.skip(scan);
        const char* first = scan.first;
        const char* end = matcher(first, scan.last);
        if (!end)
            return scan.no_match();
        scan.first = end;
        return scan.create_match(static_cast<std::size_t>(end - first), boost::spirit::classic::nil_t(), first, end);
    }

    Matcher matcher;
};

template <typename Matcher>
token_parser<Matcher> token(Matcher m) {
    return token_parser<Matcher>(m);
}

}  // namespace language
