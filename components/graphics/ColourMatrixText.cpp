// Spirit's char matches trip g++'s flow analysis inside their own headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "components/graphics/ColourMatrixText.h"

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_directives.hpp>
#include <boost/spirit/include/classic_loops.hpp>
#include <string>

#include "platform/crt/Parse.h"

namespace {

namespace classic = boost::spirit::classic;

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result being filled on this thread; the rule itself holds no numbers.
thread_local ColourMatrixParse* t_parse = nullptr;

void KeepNumber(const char* first, const char* last) {
    ColourMatrixParse& parse = *t_parse;
    if (parse.count >= static_cast<int>(parse.values.size()))
        return;
    // The matched characters hold no white space; CrtAtof reads them without the locale.
    const std::string number(first, last);
    parse.values[parse.count++] = static_cast<float>(CrtAtof(number.c_str()));
}

const classic::rule<classic::phrase_scanner_t>& MatrixRule() {
    static const classic::rule<classic::phrase_scanner_t> item =
        classic::lexeme_d[classic::real_p >> classic::eps_p][&KeepNumber] >> classic::ch_p(',');
    static const classic::rule<classic::phrase_scanner_t> matrix = classic::repeat_p(25)[item];
    return matrix;
}

}  // namespace

ColourMatrixParse ParseColourMatrixText(std::string_view text) {
    std::string prepared(text);
    while (!prepared.empty() && IsWhiteSpace(prepared.back()))
        prepared.pop_back();
    if (!prepared.empty() && prepared.back() != ',')
        prepared += ',';
    ColourMatrixParse parse;
    t_parse = &parse;
    const char* begin = prepared.c_str();
    const char* end = begin + prepared.size();
    const classic::parse_info<const char*> info = classic::parse(begin, end, MatrixRule(), classic::space_p);
    t_parse = nullptr;
    parse.valid = !prepared.empty() && info.hit && info.stop == end;
    return parse;
}
