// The parser-rule components: what each builds, how rebuilds and copies
// behave, what captures report, and parses that go too deep or whose graph
// changes under them.
#include <gtest/gtest.h>

#include <pthread.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "components/values/InstParserRules.h"
#include "components/values/RuleHolder.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "tests/components/bench/RuleGrammars.h"

namespace {

// The letter names the kind of capture, and the value goes in the field of that kind. The other
// fields stay zero or empty here, as in Real and Text, so an expected event can be compared whole
// with a logged one.
CaptureEvent IntEvent(int32_t value) {
    return {'i', value, 0.0f, {}};
}

CaptureEvent Real(float value) {
    return {'r', 0, value, {}};
}

CaptureEvent Text(std::string text) {
    return {'t', 0, 0.0f, std::move(text)};
}

// A row without captures expects an empty log. A failing row may still list captures, because
// those that fired before the parse failed stay in the log.
struct Case {
    std::string text;
    bool matched;
    std::vector<CaptureEvent> captures = {};
};

// Not derived from a gtest class, so that it can be mixed into both the parameterized suite and
// the plain ones, which bring their own gtest base.
class RuleFixture {
protected:
    // Parses through the parser and collects what the recorded captures fired.
    ParseOutcome ParseAndLog(CInst* parser, std::string_view text) {
        // Recorders append to this one log from parse to parse, so without the clear a row would
        // also see the captures of the rows before it.
        log.clear();
        ParseOutcome outcome;
        outcome.matched = graph.Parse(parser, text);
        outcome.captures = log;
        return outcome;
    }

    void Check(CInst* parser, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const ParseOutcome outcome = ParseAndLog(parser, c.text);
            // An EXPECT, so the remaining rows still run after a mismatch. The message carries the
            // text because a table's rows share this line.
            EXPECT_EQ(outcome, (ParseOutcome{c.matched, c.captures}))
                << "text '" << c.text << "' gave " << Describe(outcome);
        }
    }

    // Hands its argument back so that a capture can be recorded in the middle of a grammar
    // expression. Components recorded this way share the log, which therefore also shows the order
    // in which different captures fired.
    CInst* Recorded(CInst* capturing) {
        graph.Record(capturing, log);
        return capturing;
    }

    // Declared before the graph, whose initializer takes it. Members are destroyed in reverse
    // order, so the graph goes first.
    ComponentBench bench;
    RuleGraph graph{bench};
    std::vector<CaptureEvent> log;
};

// ---- Tables, in the C locale and again in a German one ---------------------------

class RuleTables : public RuleFixture, public ::testing::TestWithParam<const char*> {
protected:
    // setlocale returns null and changes nothing when the locale is not installed. Without the
    // assertion the German run would then silently repeat the C one.
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr); }
    // The locale belongs to the whole process, so tests that run later would inherit the German
    // one.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// gtest accepts only letters, digits and underscores in these names, and "de_DE.UTF-8" has a dot
// and a hyphen, so the names come from the index.
INSTANTIATE_TEST_SUITE_P(Locales, RuleTables, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const auto& info) { return std::string(info.index == 0 ? "C" : "German"); });

TEST_P(RuleTables, SequenceReachingItselfMatchesNestedOpenings) {
    // S = "(" >> (S | ")"): the second visit within the request answers the
    // holder that the request fills in the end.
    CInst* sequence = graph.Make(252);
    graph.Operand(sequence, 0, graph.Str("("));
    graph.Operand(sequence, 1, graph.Or(sequence, graph.Str(")")));
    // One ")" closes any number of openings: "((()" is three nested S, and only the innermost
    // takes the ")". "())" matches its first two characters and fails on the one left over, since
    // a parse must consume the whole text.
    Check(graph.Parser(sequence), {{"((()", true}, {"()", true}, {"(()", true}, {"(", false}, {"())", false}, {")", false}, {"( ( ( )", true}});
}

TEST_P(RuleTables, LiteralsMatchTheirBytesAfterWhiteSpace) {
    // White space is skipped before the literal but neither inside nor after it, so "a  b" and "a
    // b " fail. The byte 0xA0 does not count as white space in either locale. Its string is split
    // because a hex escape takes as many hex digits as follow, and "a" is one.
    Check(graph.Parser(graph.Str("a b")), {{"a b", true},
                                           {"  a b", true},
                                           {"\t\n\v\f\ra b", true},
                                           {"ab", false},
                                           {"a  b", false},
                                           {"A b", false},
                                           {"a b ", false},
                                           {"a b\n", false},
                                           {"\xA0"
                                            "a b",
                                            false}});
}

TEST_P(RuleTables, EmptyLiteralMatchesWithoutConsuming) {
    // The blanks of "  " are skipped before the empty literal, which then matches at the end of
    // the text. "a" fails only because a character is left over.
    Check(graph.Parser(graph.Str("")), {{"", true}, {"  ", true}, {"a", false}});
    Check(graph.Parser(graph.Seq(graph.Str(""), graph.Str("a"))), {{"a", true}, {" a", true}, {"", false}});
}

TEST_P(RuleTables, IntegersCaptureSigned32BitValues) {
    // Out-of-range numbers do not match at all, so they are neither clamped nor captured. "1.5"
    // captures 1 and then fails on the remaining ".5". The lowest value is written as a
    // subtraction because 2147483648 does not fit an int literal.
    Check(graph.Parser(Recorded(graph.Int())), {{"-12", true, {IntEvent(-12)}},
                                                {"+7", true, {IntEvent(7)}},
                                                {" 42", true, {IntEvent(42)}},
                                                {"007", true, {IntEvent(7)}},
                                                {"2147483647", true, {IntEvent(2147483647)}},
                                                {"-2147483648", true, {IntEvent(-2147483647 - 1)}},
                                                {"99999999999", false},
                                                {"2147483648", false},
                                                {"- 5", false},
                                                {"1.5", false, {IntEvent(1)}},
                                                {"", false}});
}

TEST_P(RuleTables, RealsCaptureNarrowedToFloat) {
    // Digits may be missing on one side of the point but not on both. "1e40" is beyond float's
    // range, yet it matches and narrows to infinity. The point must stay the decimal sign in the
    // German locale, which itself uses a comma.
    Check(graph.Parser(Recorded(graph.Real())), {{"1.5", true, {Real(1.5f)}},
                                                 {".5", true, {Real(0.5f)}},
                                                 {"3.", true, {Real(3.0f)}},
                                                 {"-2.5E-2", true, {Real(-0.025f)}},
                                                 {"12", true, {Real(12.0f)}},
                                                 {"0.1", true, {Real(0.1f)}},
                                                 {"1e40", true, {Real(HUGE_VALF)}},
                                                 {"e5", false},
                                                 {".", false}});
}

TEST_P(RuleTables, IntegerWinsTheAlternativeBeforeTheRealIsTried) {
    // The alternative settles on the first operand that matches. For "1.5;" the integer takes the
    // 1, the ";" then meets ".", and the parse fails without going back to the real. In ".5;" the
    // integer cannot start, so the real gets its turn.
    CInst* number = graph.Or(Recorded(graph.Int()), Recorded(graph.Real()));
    Check(graph.Parser(graph.Seq(number, graph.Str(";"))), {{"1.5;", false, {IntEvent(1)}},
                                                            {"2;", true, {IntEvent(2)}},
                                                            {".5;", true, {Real(0.5f)}},
                                                            {"1e3;", false, {IntEvent(1)}}});
}

TEST_P(RuleTables, CapturesFireAtEveryMatchAndAreNeverUndone) {
    // Each repetition fires when its integer matches, before the rest of the text is known. In "1
    // 2 x" the star stops after 2, and the leftover "x" fails the parse with both captures already
    // logged.
    Check(graph.Parser(graph.Star(Recorded(graph.Int()))), {{"1 2 3", true, {IntEvent(1), IntEvent(2), IntEvent(3)}},
                                                            {"", true},
                                                            {"1 2 x", false, {IntEvent(1), IntEvent(2)}},
                                                            {"1,2", false, {IntEvent(1)}}});
    // "1 2 3" fires three captures before the missing "!" fails the sequence. A lone "!" fails
    // because the plus needs at least one integer.
    Check(graph.Parser(graph.Seq(graph.Plus(Recorded(graph.Int())), graph.Str("!"))),
          {{"1 2 3!", true, {IntEvent(1), IntEvent(2), IntEvent(3)}}, {"1 2 3", false, {IntEvent(1), IntEvent(2), IntEvent(3)}}, {"!", false}});
    // The subject's text, trimmed; white space inside stays.
    Check(graph.Parser(graph.Seq(Recorded(graph.Action(graph.Plus(graph.Alpha()))), graph.Str(";"))),
          {{"ab cd;", true, {Text("ab cd")}}, {"  ab ;", true, {Text("ab")}}, {"ab\tcd", false, {Text("ab\tcd")}}});
}

TEST_P(RuleTables, ActionCapturesBeforeItsNextIsTried) {
    CInst* action = Recorded(graph.Action(graph.Alpha(), graph.Str("=")));
    // The second operand follows the captured one. "x" fires its text and then fails for want of
    // "=", while "=" fails at the letter and fires nothing.
    Check(graph.Parser(action), {{"x=", true, {Text("x")}}, {"x", false, {Text("x")}}, {"=", false}});
}

TEST_P(RuleTables, ActionWithOnlyNextBehavesAsNext) {
    // Without a subject there is no text to report, so a match logs no capture.
    Check(graph.Parser(Recorded(graph.Action(nullptr, graph.Str("abc")))), {{"abc", true}, {"ab", false}});
    // With neither operand the action does not even match the empty text, unlike an empty literal.
    Check(graph.Parser(Recorded(graph.Action(nullptr))), {{"", false}, {"a", false}});
}

TEST_P(RuleTables, CharacterClassesAreAscii) {
    // 0xE4 and 0xC0 are letters in Latin-1, and 0xB2 below is a superscript digit there. They must
    // fail in both locales.
    Check(graph.Parser(graph.Alpha()), {{"a", true}, {"Z", true}, {"0", false}, {"_", false}, {"\xE4", false}, {"\xC0", false}});
    Check(graph.Parser(graph.Alnum()), {{"0", true}, {"z", true}, {"\xE4", false}, {"\xB2", false}});
    // The operand given to a character class comes after its character, with white space skipped
    // between the two, so "a 1" matches and "1a" does not.
    Check(graph.Parser(graph.Alpha(graph.Alnum())), {{"a1", true}, {"a 1", true}, {"1a", false}});
}

TEST_P(RuleTables, RangesCompareSignedBytes) {
    CInst* range = graph.Range("az");
    CInst* parser = graph.Parser(range);
    struct Row {
        std::string bounds;
        std::vector<Case> cases;
    };
    // The rows share one component and run in order; the one-character row relies on the
    // expression left by the first. As signed bytes, "za" runs from 122 down to 97 and 'a' to 0xFF
    // from 97 down to -1, so both ranges are empty. 0x80 to 'a' runs from -128 to 97, which takes
    // in 0xE4 (-28) and '0' (48) but not 'b' (98).
    const Row rows[] = {
        {"az", {{"q", true}, {"A", false}}},
        // Too short: the former expression stays.
        {"a", {{"q", true}}},
        {"za", {{"q", false}, {"a", false}, {"z", false}}},
        // 0x80 is the lowest signed byte, below 'a'.
        {"\x80"
         "a",
         {{"\x80", true}, {"\xE4", true}, {"0", true}, {"a", true}, {"b", false}}},
        {"a\xFF", {{"a", false}, {"\xFF", false}}},
        // Bytes after the second are ignored.
        {"09x", {{"5", true}, {"x", false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("bounds '" + row.bounds + "'");
        // The new bounds take effect only with the request that the parser's Reset sends, so the
        // two calls belong together and in this order.
        graph.SetText(range, row.bounds);
        parser->Reset();
        Check(parser, row.cases);
    }
}

// ---- Requests, rebuilds and copies ------------------------------------------------

class RuleRequests : public RuleFixture, public ::testing::Test {};

TEST_F(RuleRequests, EveryRuleAnswersItsOwnHolderWithoutOperands) {
    for (const int id : {251, 254, 245, 244, 247, 265, 252, 246, 264, 248, 255, 250}) {
        CInst* rule = graph.Make(id);
        // Other expressions refer to a rule through its holder, so a new request, even with
        // another index, must answer the same one. The null check comes first, because two null
        // answers would also compare equal.
        RuleHolder* holder = rule->L2R_GetRule(bench.NewTriggerId(), 0);
        ASSERT_NE(holder, nullptr) << id;
        EXPECT_EQ(rule->L2R_GetRule(bench.NewTriggerId(), 3), holder) << id;
    }
}

TEST_F(RuleRequests, ValuesReadZeroBeforeTheFirstMatch) {
    // Nothing has been parsed here, so these pulls read the values the components start with.
    EXPECT_EQ(bench.PullInt(graph.Int(), 1), 0);
    EXPECT_EQ(bench.PullFloat(graph.Real(), 1), 0.0f);
    EXPECT_EQ(bench.PullString(graph.Action(nullptr), 2), CString());
}

TEST_F(RuleRequests, BuildsOnlyInsideARequest) {
    CInst* literal = graph.Str("a");
    CInst* parser = graph.Parser(literal);
    // The parser made its request when it was built, with "a" as the text. Parsing does not ask
    // again, so "a" still matches until the Reset below rebuilds the literal from "b".
    graph.SetText(literal, "b");
    EXPECT_TRUE(graph.Parse(parser, "a"));
    parser->Reset();
    EXPECT_TRUE(graph.Parse(parser, "b"));
    EXPECT_FALSE(graph.Parse(parser, "a"));
}

TEST_F(RuleRequests, StarKeepsItsExpressionAfterItsOperandIsUnlinked) {
    CInst* star = graph.Make(248);
    CLink* operand = graph.Operand(star, 0, graph.Str("a"));
    CInst* parser = graph.Parser(star);
    EXPECT_TRUE(graph.Parse(parser, "a a a"));
    // The request after this finds no operand, and the star then leaves its earlier expression in
    // place instead of emptying it.
    bench.Unlink(operand);
    parser->Reset();
    EXPECT_TRUE(graph.Parse(parser, "a a a"));
    EXPECT_FALSE(graph.Parse(parser, "b"));
}

TEST_F(RuleRequests, CopiesKeepWhatTheyTookWhileReferencesFollowRebuilds) {
    CInst* literal = graph.Str("a");
    CInst* copying = graph.Parser(graph.Seq(literal, nullptr));
    // The empty literal consumes nothing. It is there to give the sequence a second operand, so
    // that it refers to the literal's holder instead of copying from it.
    CInst* sequence = graph.Seq(literal, graph.Str(""));
    CInst* referring = graph.Parser(sequence);
    // This parser exists only to send a request that reaches the literal. Its Reset refills the
    // literal's holder while the other two parsers are left alone.
    CInst* rebuilding = graph.Parser(graph.Or(literal, nullptr));

    graph.SetText(literal, "b");
    rebuilding->Reset();
    // The one-operand sequence kept a share of 'a'; the two-operand sequence
    // refers to the literal's holder and sees 'b' without a request of its own.
    EXPECT_TRUE(graph.Parse(copying, "a"));
    EXPECT_FALSE(graph.Parse(copying, "b"));
    EXPECT_TRUE(graph.Parse(referring, "b"));
    EXPECT_FALSE(graph.Parse(referring, "a"));
}

TEST_F(RuleRequests, SharedOperandIsBuiltOncePerRequest) {
    CInst* literal = graph.Str("x");
    CInst* parser = graph.Parser(graph.Seq(literal, graph.Seq(literal, literal)));
    // The literal is reached three times in one request but pulls its text once. Building the
    // parser made that request, and the parse adds no pull, so the count after Reset is 2.
    EXPECT_EQ(graph.SourceOf(literal)->GetPullCount(), 1);
    EXPECT_TRUE(graph.Parse(parser, "xxx"));
    parser->Reset();
    EXPECT_EQ(graph.SourceOf(literal)->GetPullCount(), 2);
}

TEST_F(RuleRequests, RulesAnswerThroughAModulePort) {
    auto* module = static_cast<CInstCustom*>(CreateInstById(1, &bench.Engine(), &bench.Root(), 0, 0));
    bench.Root().GetContents().AddInst(module);
    CInst* port = CreateInstById(138, &bench.Engine(), module, 1, 2);
    module->GetContents().AddInst(port);
    CInst* letter = CreateInstById(254, &bench.Engine(), module, 4, 2);
    module->GetContents().AddInst(letter);
    // The source comes first: the request enters the module from the sequence, leaves through the
    // port's output and reaches the letter's input.
    module->LinkInsts(port, letter, 0, 0);
    CInst* parser = graph.Parser(graph.Seq(graph.Str("="), module));
    EXPECT_TRUE(graph.Parse(parser, "= x"));
    EXPECT_FALSE(graph.Parse(parser, "= 1"));
}

TEST_F(RuleRequests, ParserFiresBeforeMatchedAndAfterOrOnlyMatchedWithoutRule) {
    CInst* parser = graph.Parser(graph.Str("a"));
    TriggerRecorder* outputs = bench.Watch(parser, {1, 2, 3});
    // Pins are positions in the watched list, so {1, 0, 2} means outputs 2, 1 and 3 in that order.
    // The parser without a rule fires output 1 alone.
    graph.Parse(parser, "a");
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{1, 0, 2}));

    CInst* lonely = graph.Parser(nullptr);
    TriggerRecorder* lonelyOutputs = bench.Watch(lonely, {1, 2, 3});
    EXPECT_FALSE(graph.Parse(lonely, ""));
    EXPECT_EQ(lonelyOutputs->Pins(), (std::vector<int>{0}));
}

// ---- Faults: depth, deleted components, changes during a parse ---------------------

class RuleFaults : public RuleFixture, public ::testing::Test {
protected:
    // P = "(" >> !P >> ")"
    CInst* Nesting() {
        CInst* nesting = graph.Make(252);
        graph.Operand(nesting, 0, graph.Str("("));
        // A sequence has two operands here, so the optional P and the ")" share an inner one. The
        // optional ends the recursion: in "(())" the outer P takes "(", the inner P takes "()",
        // and the last ")" closes the outer one.
        graph.Operand(nesting, 1, graph.Seq(graph.Opt(nesting), graph.Str(")")));
        return nesting;
    }
};

// Runs the body on a thread of its own with a stack of the given size.
void RunWithStack(size_t bytes, std::function<void()> body) {
    pthread_attr_t attributes;
    // A failed assertion returns from this helper only, and the caller goes on. Callers therefore
    // preset their results to the failing value, so a body that did not run cannot pass.
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    // Having no captures, the lambda converts to the plain function pointer pthread_create needs.
    // The body travels through the void pointer.
    const auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
    // The thread uses the body parameter and whatever the caller's lambda captured by reference,
    // so it must have ended before this function returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST_F(RuleFaults, LeftRecursionFailsTheParse) {
    // S = S >> "a", and L = (L >> "a") | "a": each reaches itself before
    // consuming anything.
    CInst* sequence = graph.Make(252);
    graph.Operand(sequence, 0, sequence);
    graph.Operand(sequence, 1, graph.Str("a"));
    CInst* left = graph.Make(246);
    graph.Operand(left, 0, graph.Seq(left, graph.Str("a")));
    graph.Operand(left, 1, graph.Str("a"));
    CInst* parsers[] = {graph.Parser(sequence), graph.Parser(left)};

    for (CInst* parser : parsers) {
        // The rule comes back to itself at the same position, so the text can never end the
        // recursion; only a limit on depth does. The whole parse then fails, even though "aaa"
        // fits what L describes.
        EXPECT_FALSE(graph.Parse(parser, "aaa"));
        bool matched = true;
        // The same parse on a 256 KiB stack: the limit must also take effect before a small stack
        // runs out.
        RunWithStack(256 * 1024, [&] { matched = graph.Parse(parser, "aaa"); });
        EXPECT_FALSE(matched);
    }
}

TEST_F(RuleFaults, DeepNestingFailsWhileModestNestingMatches) {
    CInst* parser = graph.Parser(Nesting());
    const std::string pairs = std::string(200, '(') + std::string(200, ')');
    EXPECT_TRUE(graph.Parse(parser, pairs));
    EXPECT_FALSE(graph.Parse(parser, std::string(100000, '(')));
    // Balanced, but too deep: no enclosing alternative turns it into a match.
    EXPECT_FALSE(graph.Parse(parser, std::string(5000, '(') + std::string(5000, ')')));
    // The cut-off ends with its parse.
    EXPECT_TRUE(graph.Parse(parser, pairs));

    bool deep = true;
    bool modest = false;
    RunWithStack(256 * 1024, [&] {
        deep = graph.Parse(parser, std::string(100000, '('));
        // Runs after the failed parse on the same small stack, so it also shows that modest
        // nesting still fits there.
        modest = graph.Parse(parser, "((()))");
    });
    EXPECT_FALSE(deep);
    EXPECT_TRUE(modest);
}

TEST_F(RuleFaults, DeletedRuleMatchesNothing) {
    CInst* first = graph.Str("a");
    CInst* second = graph.Str("b");
    CInst* parser = graph.Parser(graph.Seq(first, second));
    EXPECT_TRUE(graph.Parse(parser, "ab"));
    // The sequence still refers to the deleted rule and still requires it. It now matches nothing,
    // so "a" alone fails as well as "ab".
    graph.Delete(second);
    EXPECT_FALSE(graph.Parse(parser, "ab"));
    EXPECT_FALSE(graph.Parse(parser, "a"));
    // A new request finds one operand left and copies it.
    parser->Reset();
    EXPECT_TRUE(graph.Parse(parser, "a"));
}

TEST_F(RuleFaults, UnlinkedRuleServesUntilDeleted) {
    CInst* second = graph.Str("b");
    CInst* sequence = graph.Seq(graph.Str("a"), nullptr);
    // Linked apart from Seq to keep the link for the Unlink below. It must come before the parser
    // is built, whose request puts the rule into the sequence.
    CLink* link = graph.Operand(sequence, 1, second);
    CInst* parser = graph.Parser(sequence);
    // No Reset follows, so the sequence keeps the expression it was built with and goes on using
    // the unlinked rule.
    bench.Unlink(link);
    EXPECT_TRUE(graph.Parse(parser, "ab"));
    graph.Delete(second);
    EXPECT_FALSE(graph.Parse(parser, "ab"));
    EXPECT_FALSE(graph.Parse(parser, "a"));
}

TEST_F(RuleFaults, DeletedRootFailsTheParse) {
    CInst* root = graph.Str("a");
    CInst* parser = graph.Parser(root);
    TriggerRecorder* outputs = bench.Watch(parser, {1, 2, 3});
    graph.Delete(root);
    EXPECT_FALSE(graph.Parse(parser, "a"));
    // The parser still has a rule to try, though it is gone, so the outputs before and after fire
    // as well. A parser that had no rule at all fires only the first watched output.
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{1, 0, 2}));
}

TEST_F(RuleFaults, RebuildWithAnotherTextDuringTheParse) {
    CInst* integer = graph.Int();
    CInst* literal = graph.Str("x");
    CInst* parser = graph.Parser(graph.Star(graph.Seq(integer, literal)));
    TriggerRecorder* recorder = graph.Record(integer, log);
    // The original handler logs the value, so it is kept and called first. Replacing it outright
    // would leave the log empty.
    const std::function<void(uint32_t, int)> keep = recorder->onArrival;
    recorder->onArrival = [&, keep](uint32_t id, int pin) {
        keep(id, pin);
        graph.SetText(literal, ";");
        // This runs after the integer has matched and before the literal is tried. The literal's
        // holder is refilled with ";" in time for the first repetition, which could not match "1;"
        // with "x".
        parser->Reset();
    };
    // The running sequence goes on with the literal's new expression.
    EXPECT_EQ(ParseAndLog(parser, "1; 2; 3;"), (ParseOutcome{true, {IntEvent(1), IntEvent(2), IntEvent(3)}}));
}

// Star(Seq(IntEvent, Opt(","))): the integer's capture changes the graph.
class CaptureChangesGraph : public RuleFaults {
protected:
    // The components are kept in members so that a test can delete or reset one in the middle of a
    // parse. The optional comma lets the last integer stand without one.
    void SetUp() override {
        integer = graph.Int();
        sequence = graph.Seq(integer, graph.Opt(graph.Str(",")));
        star = graph.Star(sequence);
        parser = graph.Parser(star);
        recorder = graph.Record(integer, log);
    }

    void OnFirstCapture(std::function<void()> change) {
        std::function<void(uint32_t, int)> keep = recorder->onArrival;
        // The flag lives in the closure, hence the mutable lambda. It is set before the change
        // runs, and later captures are only logged.
        recorder->onArrival = [keep, change, done = false](uint32_t id, int pin) mutable {
            keep(id, pin);
            if (!std::exchange(done, true))
                change();
        };
    }

    CInst* integer = nullptr;
    CInst* sequence = nullptr;
    CInst* star = nullptr;
    CInst* parser = nullptr;
    TriggerRecorder* recorder = nullptr;
};

TEST_F(CaptureChangesGraph, ResetDuringTheParse) {
    OnFirstCapture([this] { parser->Reset(); });
    // The rebuild refills the holders the running parse refers to with equal expressions, so the
    // parse carries on and no capture is lost or repeated.
    EXPECT_EQ(ParseAndLog(parser, "1, 2, 3"), (ParseOutcome{true, {IntEvent(1), IntEvent(2), IntEvent(3)}}));
}

TEST_F(CaptureChangesGraph, DeletingTheRunningSequence) {
    OnFirstCapture([this] { graph.Delete(sequence); });
    // The running repetition finishes; the next one finds the sequence gone.
    EXPECT_EQ(ParseAndLog(parser, "1, 2, 3"), (ParseOutcome{false, {IntEvent(1)}}));
    // The star now matches zero repetitions, which leaves the whole text over. No integer is
    // reached, so the log stays empty.
    EXPECT_EQ(ParseAndLog(parser, "1, 2, 3"), (ParseOutcome{false, {}}));
}

TEST_F(CaptureChangesGraph, DeletingTheRoot) {
    OnFirstCapture([this] { graph.Delete(star); });
    // The running parse is already inside the star and does not enter it again, so it finishes
    // with all three integers. The next parse has to start at the star and fails at once.
    EXPECT_EQ(ParseAndLog(parser, "1, 2, 3"), (ParseOutcome{true, {IntEvent(1), IntEvent(2), IntEvent(3)}}));
    EXPECT_EQ(ParseAndLog(parser, "1"), (ParseOutcome{false, {}}));
}

}  // namespace
