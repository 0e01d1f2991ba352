/*
 * Turns DSP text into coloured spans in two passes over one shared list. During the parse, Act
 * receives each grammar action with the characters it matched and records spans for those that
 * carry a colour. ColourDspUnreportedTokens then walks the same text and adds keywords and
 * punctuation on characters still free, so it has to run after the parse has filled the list.
 * Offsets in both passes must count from the same start.
 */
#include "dsp/colour/DspFormatter.h"

#include "asm/language/Characters.h"

#include <cstring>
#include <string_view>

namespace {

using language::IsNameCharacter;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// strchr also finds the terminating NUL of its list, so without the first test a NUL would count
// as punctuation.
bool IsPunctuation(char c) {
    return c != '\0' && std::strchr(",:;=+-*/^%&|~!<>?(){}[]", c) != nullptr;
}

// The length of the operator token at the start of an operator's match.
std::size_t OperatorLength(DspAction action) {
    switch (action) {
        case DspAction::ShiftRightArithmetic:
            return 3;
        case DspAction::ShiftLeft:
        case DspAction::ShiftRight:
        case DspAction::LessEqual:
        case DspAction::GreaterEqual:
        case DspAction::Equal:
        case DspAction::NotEqual:
            return 2;
        default:
            return 1;
    }
}

// The end of the white space and comments starting at p (an unclosed "/*" is no comment).
const char* SkipBlanks(const char* p, const char* end) {
    for (;;) {
        while (p < end && IsSpace(*p))
            ++p;
        if (end - p >= 2 && p[0] == '/' && p[1] == '/') {
            while (p < end && *p != '\r' && *p != '\n')
                ++p;
        } else if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
            const std::string_view rest(p + 2, static_cast<std::size_t>(end - p - 2));
            const std::size_t close = rest.find("*/");
            // p stays on the slash, so callers see an unclosed comment as ordinary tokens.
            if (close == std::string_view::npos)
                return p;
            p += 2 + close + 2;
        } else {
            return p;
        }
    }
}

}  // namespace

// The grammar reports no action for punctuation, block keywords and "rand"; within
// the accepted prefix of the text those tokens get their colours here, on
// characters no action coloured. Numbers and names are stepped over whole.
void ColourDspUnreportedTokens(const char* start, const char* end, DspSpanList& spans) {
    // One flag per character, set from the spans present on entry; spans added below do not update
    // it, which is harmless as the walk never returns to a token.
    std::vector<bool> covered(static_cast<std::size_t>(end - start), false);
    for (const DspColourSpan& span : spans) {
        // last is inclusive. Parts of a span outside the text are ignored instead of indexing past
        // the flags.
        for (std::int32_t i = span.first; i <= span.last && i < static_cast<std::int32_t>(covered.size()); ++i) {
            if (i >= 0)
                covered[static_cast<std::size_t>(i)] = true;
        }
    }
    const auto offset = [start](const char* p) { return static_cast<std::int32_t>(p - start); };
    const char* p = start;
    // Each branch below moves p by at least one character, which is what ends this loop.
    while ((p = SkipBlanks(p, end)) < end) {
        const char* token = p;
        if (IsNameCharacter(*p)) {
            // A leading digit lets the token take in points and a sign right after e or E, so the
            // minus in "1.5e-3" is not coloured as an operator.
            const bool number = *p >= '0' && *p <= '9';
            while (p < end && (IsNameCharacter(*p) || (number && *p == '.') ||
                               (number && (*p == '+' || *p == '-') && (p[-1] == 'e' || p[-1] == 'E'))))
                ++p;
            const std::string_view word(token, static_cast<std::size_t>(p - token));
            // The whole word has to match, so "loops" gets nothing. Testing its first character is
            // enough to leave a word the grammar coloured, such as a variable name, alone.
            if (!number && !covered[static_cast<std::size_t>(offset(token))] &&
                (word == "stage" || word == "hop" || word == "loop" || word == "rand"))
                spans.push_back({offset(token), offset(p) - 1, kDspColourGreen});
        } else if (*p == '.') {
            // Takes the point together with what follows, so the letters in ".loop" are not read
            // as a keyword.
            while (p < end && (IsNameCharacter(*p) || *p == '.'))
                ++p;
        } else {
            if (IsPunctuation(*p) && !covered[static_cast<std::size_t>(offset(p))])
                spans.push_back({offset(p), offset(p), kDspColourMagenta});
            // Characters that are neither blank, name, point nor punctuation also pass here, one
            // at a time and without a colour.
            ++p;
        }
    }
}

// last is exclusive here but inclusive in the span: a token at offsets 4 to 6 arrives as 4 and 7.
// An empty match is dropped, since its span would end before it starts.
void CDspFormatter::Add(const char* first, const char* last, std::uint32_t colour) {
    if (last <= first)
        return;
    m_spans.push_back({static_cast<std::int32_t>(first - m_textStart), static_cast<std::int32_t>(last - m_textStart - 1), colour});
}

void CDspFormatter::Act(DspAction action, const char* first, const char* last) {
    if (IsNamedFunction(action)) {
        // Only the leading name turns green: for a match "sin(x)" that is "sin", and the rest is
        // left to other actions or the later pass.
        const char* name = first;
        while (name < last && IsNameCharacter(*name))
            ++name;
        Add(first, name, kDspColourGreen);
        return;
    }
    switch (action) {
        case DspAction::Directive:
            Add(first, last, kDspColourGrey);
            break;
        case DspAction::SetType: {
            const std::string_view word(first, static_cast<std::size_t>(last - first));
            // The match has to be exactly one of these four words; other text reported by this
            // action turns magenta.
            const bool type = word == "float" || word == "double" || word == "int" || word == "bool";
            Add(first, last, type ? kDspColourGreen : kDspColourMagenta);
            break;
        }
        case DspAction::BeginDeclarator:
        case DspAction::Target:
        case DspAction::ReadName:
        case DspAction::ArrayName:
            Add(first, last, kDspColourBlue);
            break;
        case DspAction::SetInitialValue: {
            // "=" then the value; a rand form keeps its token colours.
            Add(first, first + 1, kDspColourMagenta);
            // Blanks and comments between "=" and the value stay uncoloured.
            const char* value = SkipBlanks(first + 1, last);
            // For "= rand(0, 1)" this colours "=" and "rand"; the brackets and the comma stay free
            // for ColourDspUnreportedTokens.
            if (std::string_view(value, static_cast<std::size_t>(last - value)).starts_with("rand"))
                Add(value, value + 4, kDspColourGreen);
            else
                Add(value, last, kDspColourOlive);
            break;
        }
        case DspAction::SetArraySize:
        case DspAction::StageStart:
        case DspAction::HopStart:
        case DspAction::ConstantCount:
        case DspAction::MarkChannel:
        case DspAction::SetChannel:
        case DspAction::SelectChannel:
        case DspAction::BroadcastChannel:
        case DspAction::FloatConstant:
            Add(first, last, kDspColourOlive);
            break;
        case DspAction::DoubleConstant:
        case DspAction::Operator:
        case DspAction::EndOfStage:
        case DspAction::HopEnd:
        case DspAction::LoopStart:
        case DspAction::LoopEnd:
            Add(first, last, kDspColourMagenta);
            break;
        case DspAction::Select:
        case DspAction::Add:
        case DspAction::Subtract:
        case DspAction::Multiply:
        case DspAction::Divide:
        case DspAction::Remainder:
        case DspAction::Power:
        case DspAction::BitAnd:
        case DspAction::BitOr:
        case DspAction::BitXor:
        case DspAction::ShiftLeft:
        case DspAction::ShiftRight:
        case DspAction::ShiftRightArithmetic:
        case DspAction::Equal:
        case DspAction::Less:
        case DspAction::LessEqual:
        case DspAction::NotEqual:
        case DspAction::GreaterEqual:
        case DspAction::Greater:
        case DspAction::Negate:
        case DspAction::Not:
            // The match can run on past the operator, so its length comes from the action: for "<=
            // b" two characters turn magenta.
            Add(first, first + OperatorLength(action), kDspColourMagenta);
            break;
        default:
            // Declarators, whole statements and reads, counts from expressions.
            break;
    }
}

int DspNextTokenOffset(std::string_view text, int offset) {
    if (offset < 0 || static_cast<std::size_t>(offset) >= text.size())
        return offset;
    const char* end = text.data() + text.size();
    return static_cast<int>(SkipBlanks(text.data() + offset, end) - text.data());
}
