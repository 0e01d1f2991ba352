/*
 * Parses one set of grammars in two ways, with Spirit rules and with graphs of rule components on
 * a test bench, and writes random inputs for them. Both sides return a ParseOutcome, the match
 * result and the captures in the order they were made, so the two can be compared or printed with
 * Describe. The grammar number ties everything together: names, Spirit roots, component roots and
 * generator cases share it, so a grammar has to be changed in all of these at once. Each side
 * collects its captures in one log that is emptied for every parse.
 */
#include "components/values/RuleScanner.h"

#include "tests/components/bench/RuleGrammars.h"

#include <cstdio>
#include <functional>
#include <optional>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/values/RuleHolder.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"

using namespace rules;

// An outcome that matched with integer 42 and text ab reads "matched int 42 text 'ab'".
std::string Describe(const ParseOutcome& outcome) {
    std::string text = outcome.matched ? "matched" : "failed";
    for (const CaptureEvent& event : outcome.captures) {
        // Only the fixed part goes through the buffer; captured text is appended to the string
        // below, so its length has no limit here. Nine significant digits are enough to tell any
        // two different floats apart.
        char line[64];
        if (event.kind == 'i')
            std::snprintf(line, sizeof line, " int %d", event.integer);
        else if (event.kind == 'r')
            std::snprintf(line, sizeof line, " real %.9g", static_cast<double>(event.real));
        else
            std::snprintf(line, sizeof line, " text");
        text += line;
        if (event.kind == 't')
            text += " '" + event.text + "'";
    }
    return text;
}

// ---- Drawing rule graphs ---------------------------------------------------------

CInst* RuleGraph::Make(int primitiveId) {
    return m_bench.Create(primitiveId);
}

CInst* RuleGraph::Text(int primitiveId, std::string_view text) {
    CInst* rule = Make(primitiveId);
    BenchSource* source = m_bench.Feed(rule, 1, ConnectorType::String);
    source->stringValue = CString(text);
    m_sources.emplace_back(rule, source);
    return rule;
}

// Changes the stored text without sending a trigger; a rule that has no source is left as it is.
void RuleGraph::SetText(CInst* rule, std::string_view text) {
    for (auto& [owner, source] : m_sources)
        if (owner == rule)
            source->stringValue = CString(text);
}

BenchSource* RuleGraph::SourceOf(CInst* component) const {
    for (const auto& [owner, source] : m_sources)
        if (owner == component)
            return source;
    return nullptr;
}

// The link runs from the rule that uses an operand to the operand's input 0. Several rules can
// therefore share one operand, and a loop of links makes a recursive grammar.
CLink* RuleGraph::Operand(CInst* from, int output, CInst* to) {
    return m_bench.Join(from, output, to, 0);
}

CInst* RuleGraph::Chain(int primitiveId, CInst* next) {
    CInst* rule = Make(primitiveId);
    if (next)
        Operand(rule, 0, next);
    return rule;
}

CInst* RuleGraph::Pair(int primitiveId, CInst* first, CInst* second) {
    CInst* rule = Make(primitiveId);
    if (first)
        Operand(rule, 0, first);
    if (second)
        Operand(rule, 1, second);
    return rule;
}

// The arguments swap places: what follows hangs on output 0 and the captured subject on output 1,
// which leaves output 2 for the capture that Record watches.
CInst* RuleGraph::Action(CInst* subject, CInst* next) {
    return Pair(250, next, subject);
}

TriggerRecorder* RuleGraph::Record(CInst* capturing, std::vector<CaptureEvent>& log) {
    const int id = capturing->GetPrimitiveId();
    const int output = id == 250 ? 2 : 1;
    TriggerRecorder* recorder = m_bench.Watch(capturing, {output});
    ComponentBench& bench = m_bench;
    // The value is pulled while the trigger arrives, because a rule that matches again inside a
    // repetition captures anew before the parse is over. The log is held by reference and must
    // outlive the recorder's use.
    recorder->onArrival = [&bench, &log, capturing, id, output](uint32_t, int) {
        CaptureEvent event;
        if (id == 245) {
            event.kind = 'i';
            event.integer = bench.PullInt(capturing, output);
        } else if (id == 244) {
            event.kind = 'r';
            event.real = bench.PullFloat(capturing, output);
        } else {
            event.kind = 't';
            event.text = std::string(bench.PullString(capturing, output).View());
        }
        log.push_back(event);
    };
    return recorder;
}

void RuleGraph::Delete(CInst* component) {
    std::erase(m_bench.Root().GetContents().m_insts, component);
    std::erase_if(m_sources, [component](const auto& entry) { return entry.first == component; });
    delete component;
}

CInst* RuleGraph::Parser(CInst* root) {
    RegisterAllCreators();
    CInst* parser = Make(kParserId);
    m_sources.emplace_back(parser, m_bench.Feed(parser, 0, ConnectorType::String));
    if (root)
        Operand(parser, 0, root);
    parser->OnInit();
    return parser;
}

bool RuleGraph::Parse(CInst* parser, std::string_view text) {
    for (auto& [owner, source] : m_sources) {
        if (owner != parser)
            continue;
        // The text must be in place before the trigger goes out, since the parser may pull it at
        // once. The result is then read from output 1.
        source->stringValue = CString(text);
        source->Fire();
    }
    return m_bench.PullBoolean(parser, 1);
}

// ---- The peer grammars in Spirit -------------------------------------------------

namespace {

const char* const kGrammarNames[kPeerGrammarCount] = {
    "nesting",
    "integer list",
    "words",
    "alternatives",
    "key values",
    "arithmetic",
    "signed number",
    "bytes",
};

// Both loops stop where the ends meet, so a range of nothing but white space gives an empty string
// and last[-1] is never read from an empty range.
std::string Trimmed(Iterator first, Iterator last) {
    while (first != last && CrtIsSpace(*first))
        ++first;
    while (last != first && CrtIsSpace(last[-1]))
        --last;
    return std::string(first, last);
}

// The capture actions hold the address of this object and write to its log, so it must stay where
// it was built; ParseWithSpirit keeps it in a static.
struct SpiritGrammars {
    struct IntCapture {
        SpiritGrammars* owner;
        void operator()(int value) const { owner->log.push_back({'i', value, 0.0f, {}}); }
    };
    struct RealCapture {
        SpiritGrammars* owner;
        void operator()(Iterator first, Iterator last) const {
            owner->log.push_back({'r', 0, static_cast<float>(CrtAtof(Trimmed(first, last).c_str())), {}});
        }
    };
    struct TextCapture {
        SpiritGrammars* owner;
        void operator()(Iterator first, Iterator last) const {
            owner->log.push_back({'t', 0, 0.0f, Trimmed(first, last)});
        }
    };

    SpiritGrammars() {
        const auto integer = IntegerParser{}[IntCapture{this}];
        // Kept as a member because Spirit expressions refer to a rule by reference; a local rule
        // would be gone after the constructor.
        real = RealParser{};
        const auto realCapture = real[RealCapture{this}];
        const TextCapture text{this};

        // Refers to itself, so brackets can nest: "((5))" matches and captures 5 once.
        nesting = sp::str_p("(") >> !(nesting | integer) >> sp::str_p(")");
        roots[0] = nesting;

        roots[1] = *(integer >> !sp::str_p(","));

        roots[2] = +((+AlphaParser())[text]);

        // Spirit takes the first alternative that matches, not the longest, so the order here is
        // part of the grammar and the component version repeats it.
        roots[3] = *((integer | (realCapture | (sp::str_p("abc") |
                                                (sp::str_p("x") >> (AlnumParser() | SignedRangeParser('-', '/')))))) >>
                     sp::str_p(";"));

        // For "a=1.5,b=true" the captures are text a, real 1.5, text b and text true.
        item = (+AlnumParser())[text] >> (sp::str_p("=") >> (realCapture | (sp::str_p("true") | sp::str_p("false"))[text]));
        roots[4] = item >> *(sp::str_p(",") >> item);

        // The three rules refer to each other before all are assigned, which works since each is
        // held by reference. The nesting of factor in term in expression makes * and / bind more
        // tightly than + and -.
        expression = term >> *((sp::str_p("+") | sp::str_p("-")) >> term);
        term = factor >> *((sp::str_p("*") | sp::str_p("/")) >> factor);
        factor = realCapture | ((sp::str_p("(") >> (expression >> sp::str_p(")"))) | (sp::str_p("-") >> factor));
        roots[5] = expression;

        roots[6] = (!sp::str_p("-") >> +SignedRangeParser('0', '9'))[text] >>
                   !(sp::str_p(".") >> (+SignedRangeParser('a', 'z'))[text]);

        roots[7] = sp::str_p("a b") >> (sp::str_p("") >> (*SignedRangeParser('\x80', '\xff') >>
                                                          !((AlphaParser() >> AlnumParser())[text])));
    }

    std::vector<CaptureEvent> log;
    Rule roots[kPeerGrammarCount];
    Rule real, nesting, item, expression, term, factor;
};

}  // namespace

const char* PeerGrammarName(int grammar) {
    return kGrammarNames[grammar];
}

ParseOutcome ParseWithSpirit(int grammar, std::string_view text) {
    // Built once, on the first call, and shared by all later ones along with its log, so calls
    // must not overlap.
    static SpiritGrammars grammars;
    grammars.log.clear();
    Iterator first = text.data();
    const Iterator last = first + text.size();
    while (first != last && CrtIsSpace(*first))
        ++first;
    ParseOutcome outcome;
    // Only a match that reaches the end of the text counts. Actions run as soon as their part
    // matches, so captures made before a later failure are still in the log and are returned with
    // it.
    outcome.matched = sp::parse(first, last, grammars.roots[grammar], WhiteSpaceParser()).full;
    outcome.captures = std::move(grammars.log);
    grammars.log.clear();
    return outcome;
}

// ---- The same grammars from rule components ------------------------------------------

ComponentGrammars::ComponentGrammars() {
    RuleGraph& g = m_graph;
    // Returns the component it was given, so a capture can be wrapped around a rule in the middle
    // of an expression.
    auto record = [this](CInst* capturing) {
        m_recorders.push_back(m_graph.Record(capturing, m_log));
        return capturing;
    };
    CInst* roots[kPeerGrammarCount] = {};

    // "(" >> !(nesting | integer) >> ")"
    CInst* nesting = g.Make(252);
    g.Operand(nesting, 0, g.Str("("));
    g.Operand(nesting, 1, g.Seq(g.Opt(g.Or(nesting, record(g.Int()))), g.Str(")")));
    roots[0] = nesting;

    roots[1] = g.Star(record(g.Int(g.Opt(g.Str(",")))));

    roots[2] = g.Plus(record(g.Action(g.Plus(g.Alpha()))));

    // Range takes its first and last character: '-' to '/' includes '.', so "x." fits as well as
    // "x-" and "x/".
    CInst* marked = g.Seq(g.Str("x"), g.Or(g.Alnum(), g.Range("-/")));
    roots[3] = g.Star(g.Seq(g.Or(record(g.Int()), g.Or(record(g.Real()), g.Or(g.Str("abc"), marked))), g.Str(";")));

    CInst* value = g.Or(record(g.Real()), record(g.Action(g.Or(g.Str("true"), g.Str("false")))));
    CInst* item = record(g.Action(g.Plus(g.Alnum()), g.Seq(g.Str("="), value)));
    roots[4] = g.Seq(item, g.Star(g.Seq(g.Str(","), item)));

    CInst* expression = g.Make(252);
    CInst* term = g.Make(252);
    CInst* factor = g.Make(246);
    g.Operand(expression, 0, term);
    g.Operand(expression, 1, g.Star(g.Seq(g.Or(g.Str("+"), g.Str("-")), term)));
    g.Operand(term, 0, factor);
    g.Operand(term, 1, g.Star(g.Seq(g.Or(g.Str("*"), g.Str("/")), factor)));
    g.Operand(factor, 0, record(g.Real()));
    g.Operand(factor, 1, g.Or(g.Seq(g.Str("("), g.Seq(expression, g.Str(")"))), g.Seq(g.Str("-"), factor)));
    roots[5] = expression;

    CInst* number = record(g.Action(g.Seq(g.Opt(g.Str("-")), g.Plus(g.Range("09")))));
    CInst* fraction = g.Seq(g.Str("."), record(g.Action(g.Plus(g.Range("az")))));
    roots[6] = g.Seq(number, g.Opt(fraction));

    CInst* tail = g.Opt(record(g.Action(g.Alpha(g.Alnum()))));
    roots[7] = g.Seq(g.Str("a b"), g.Seq(g.Str(""), g.Seq(g.Star(g.Range("\x80\xff")), tail)));

    for (int grammar = 0; grammar < kPeerGrammarCount; ++grammar)
        m_parsers[grammar] = g.Parser(roots[grammar]);
}

ComponentGrammars::~ComponentGrammars() = default;

ParseOutcome ComponentGrammars::Parse(int grammar, std::string_view text) {
    m_log.clear();
    // Long runs (fuzzing) keep nothing from one parse to the next.
    for (TriggerRecorder* recorder : m_recorders)
        recorder->Clear();
    // The source keeps a map entry for each pull id, which would grow with every parse.
    m_graph.SourceOf(m_parsers[grammar])->ClearPulls();
    ParseOutcome outcome;
    outcome.matched = m_graph.Parse(m_parsers[grammar], text);
    // Moving takes the contents but leaves m_log itself in place, which matters because the
    // recorders' callbacks refer to it.
    outcome.captures = std::move(m_log);
    m_log.clear();
    return outcome;
}

// ---- Inputs ------------------------------------------------------------------------

namespace {

class InputWriter {
public:
    explicit InputWriter(std::mt19937& random) : m_random(random) {}

    // Gives 0 to count - 1, so count must be at least 1; Chance(70) is true for the draws 0 to 69.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }
    bool Chance(int percent) { return Pick(100) < percent; }

    void Space() {
        static const char kSpaces[] = " \t\n\r\v\f";
        // Half of the calls add nothing. Otherwise a character is a plain blank in 75 of 100
        // cases: 70 directly, and one sixth of the other 30 from the table.
        if (Chance(50))
            return;
        const int count = 1 + Pick(2);
        for (int i = 0; i < count; ++i)
            m_text += Chance(70) ? ' ' : kSpaces[Pick(6)];
    }
    void Token(std::string_view token) {
        Space();
        m_text += token;
    }
    void Integer() {
        static const char* const kForms[] = {"0", "7", "-12", "+5", "42", "2147483647", "-2147483648", "2147483648",
                                             "99999999999", "007"};
        Token(Chance(60) ? std::to_string(Pick(2000) - 1000) : kForms[Pick(10)]);
    }
    void Real() {
        // 1e40 is too large for a float and 2.5e-50 too small, while "7" and "-0" are whole
        // numbers that an integer rule can take too.
        static const char* const kForms[] = {"1.5", ".5", "3.", "1e3", "-2.5E-2", "7", "0.1", "-0", "1e40", "2.5e-50"};
        Token(kForms[Pick(10)]);
    }
    void Word(std::string_view letters, int maxLength) {
        std::string word;
        const int length = 1 + Pick(maxLength);
        for (int i = 0; i < length; ++i)
            word += letters[Pick(static_cast<int>(letters.size()))];
        Token(word);
    }

    // Adds white space at the ends and sometimes damages the text.
    std::string Finish(std::string_view alphabet) {
        if (Chance(20))
            m_text = std::string(1 + Pick(2), ' ') + m_text;
        if (Chance(10))
            m_text += Chance(50) ? " " : "\n";
        if (Chance(30)) {
            const int changes = 1 + Pick(2);
            for (int i = 0; i < changes; ++i)
                Damage(alphabet);
        }
        return m_text;
    }

private:
    void Damage(std::string_view alphabet) {
        const char byte = Chance(80) ? alphabet[Pick(static_cast<int>(alphabet.size()))] : static_cast<char>(Pick(256));
        // The position can equal the length: an insertion then appends, while erasing or replacing
        // changes nothing. For "ab" it is 0, 1 or 2.
        const auto at = static_cast<size_t>(Pick(static_cast<int>(m_text.size()) + 1));
        switch (Pick(3)) {
            case 0:
                m_text.insert(at, 1, byte);
                break;
            case 1:
                if (at < m_text.size())
                    m_text.erase(at, 1);
                break;
            default:
                if (at < m_text.size())
                    m_text[at] = byte;
                break;
        }
    }

    std::mt19937& m_random;
    std::string m_text;
};

void Nesting(InputWriter& writer, int depth) {
    writer.Token("(");
    // A start at depth 6 writes at most seven pairs of brackets. An integer can also appear above
    // the lowest level, when the 70 percent draw fails.
    if (depth > 0 && writer.Chance(70))
        Nesting(writer, depth - 1);
    else if (writer.Chance(50))
        writer.Integer();
    writer.Token(")");
}

void Expression(InputWriter& writer, int depth);

void Factor(InputWriter& writer, int depth) {
    // At depth 0 only a real is written, which ends the recursion. Above that, half the factors
    // are reals, a quarter brackets and a quarter negations.
    const int form = depth > 0 ? writer.Pick(4) : 0;
    if (form <= 1) {
        writer.Real();
    } else if (form == 2) {
        writer.Token("(");
        Expression(writer, depth - 1);
        writer.Token(")");
    } else {
        writer.Token("-");
        Factor(writer, depth - 1);
    }
}

void Expression(InputWriter& writer, int depth) {
    const int terms = 1 + writer.Pick(3);
    for (int t = 0; t < terms; ++t) {
        if (t > 0)
            writer.Token(writer.Chance(50) ? "+" : "-");
        const int factors = 1 + writer.Pick(2);
        for (int f = 0; f < factors; ++f) {
            if (f > 0)
                writer.Token(writer.Chance(50) ? "*" : "/");
            Factor(writer, depth);
        }
    }
}

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kAlnums = "abcxyzABC0123456789";

}  // namespace

// The case numbers are the grammar numbers, and 7 falls to the default. Each alphabet given to
// Finish is drawn largely from its grammar's own characters, so damage tends to give near misses.
std::string GeneratePeerInput(int grammar, std::mt19937& random) {
    InputWriter writer(random);
    switch (grammar) {
        case 0:
            Nesting(writer, 6);
            return writer.Finish("()0123456789-+ ");
        case 1: {
            const int count = writer.Pick(6);
            for (int i = 0; i < count; ++i) {
                writer.Integer();
                if (writer.Chance(50))
                    writer.Token(",");
            }
            return writer.Finish("0123456789,-+ ");
        }
        case 2: {
            const int count = 1 + writer.Pick(4);
            for (int i = 0; i < count; ++i)
                writer.Word(kLetters, 5);
            return writer.Finish("abcXYZ019 \t");
        }
        case 3: {
            const int count = writer.Pick(5);
            for (int i = 0; i < count; ++i) {
                switch (writer.Pick(5)) {
                    case 0:
                        writer.Integer();
                        break;
                    case 1:
                        writer.Real();
                        break;
                    case 2:
                        writer.Token("abc");
                        break;
                    case 3:
                        writer.Token("x");
                        writer.Word(kAlnums, 1);
                        break;
                    default:
                        writer.Token("x");
                        writer.Token(writer.Chance(50) ? "-" : "/");
                        break;
                }
                writer.Token(";");
            }
            return writer.Finish("0123456789.;abcx-/e ");
        }
        case 4: {
            const int count = 1 + writer.Pick(4);
            for (int i = 0; i < count; ++i) {
                if (i > 0)
                    writer.Token(",");
                writer.Word(kAlnums, 4);
                writer.Token("=");
                if (writer.Chance(60))
                    writer.Real();
                else
                    writer.Token(writer.Chance(50) ? "true" : "false");
            }
            return writer.Finish("ab01=,.truefalse ");
        }
        case 5:
            Expression(writer, 3);
            return writer.Finish("0123456789.+-*/() e");
        case 6:
            if (writer.Chance(40))
                writer.Token("-");
            writer.Word("0123456789", 6);
            if (writer.Chance(60)) {
                writer.Token(".");
                writer.Word("abcxyz", 4);
            }
            return writer.Finish("0123456789-.az ");
        default: {
            writer.Token("a b");
            const int high = writer.Pick(4);
            for (int i = 0; i < high; ++i)
                writer.Token(std::string(1, static_cast<char>(0x80 + writer.Pick(128))));
            if (writer.Chance(60)) {
                writer.Word(kLetters, 1);
                writer.Word(kAlnums, 1);
            }
            // The literal is split because a hexadecimal escape takes every hex digit that
            // follows: joined up, \xff09 would be read as a single escape.
            return writer.Finish(
                "ab \x80\xe4\xff"
                "09");
        }
    }
}
