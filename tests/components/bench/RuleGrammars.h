// Grammars for the parser-rule components: a stand-in for the parser
// component, a builder that draws rule graphs on the component bench, and
// eight peer grammars written once directly in Spirit and once as rule
// components, with an input generator for each.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/components/bench/ComponentBench.h"

class RuleHolder;

inline constexpr int kParserId = 243;

// What a capture reported: an integer, a real or a text.
struct CaptureEvent {
    char kind = 0;  // 'i', 'r' or 't'
    int32_t integer = 0;
    float real = 0.0f;
    std::string text;
    bool operator==(const CaptureEvent&) const = default;
};

struct ParseOutcome {
    bool matched = false;
    std::vector<CaptureEvent> captures;
    bool operator==(const ParseOutcome&) const = default;
};

std::string Describe(const ParseOutcome& outcome);

// Draws rule graphs in the bench's root module. Rule components are linked
// from an output to the Rule input (0) of their operand; texts of string and
// range rules come from sources the graph keeps.
class RuleGraph {
public:
    explicit RuleGraph(ComponentBench& bench) : m_bench(bench) {}

    CInst* Make(int primitiveId);
    // A string (247) or range (265) rule with its text source.
    CInst* Text(int primitiveId, std::string_view text);
    void SetText(CInst* rule, std::string_view text);
    BenchSource* SourceOf(CInst* component) const;
    // Output `output` of `from` to the Rule input of `to`.
    CLink* Operand(CInst* from, int output, CInst* to);

    CInst* Str(std::string_view text) { return Text(247, text); }
    CInst* Range(std::string_view text) { return Text(265, text); }
    CInst* Alnum(CInst* next = nullptr) { return Chain(251, next); }
    CInst* Alpha(CInst* next = nullptr) { return Chain(254, next); }
    CInst* Int(CInst* next = nullptr) { return Chain(245, next); }
    CInst* Real(CInst* next = nullptr) { return Chain(244, next); }
    CInst* Seq(CInst* first, CInst* second) { return Pair(252, first, second); }
    CInst* Or(CInst* first, CInst* second) { return Pair(246, first, second); }
    CInst* Opt(CInst* operand) { return Chain(264, operand); }
    CInst* Star(CInst* operand) { return Chain(248, operand); }
    CInst* Plus(CInst* operand) { return Chain(255, operand); }
    CInst* Action(CInst* subject, CInst* next = nullptr);

    // Keeps what the integer, real and action rules capture, in order; the
    // recorder's hook does it.
    TriggerRecorder* Record(CInst* capturing, std::vector<CaptureEvent>& log);

    // Takes the component out of the root module and deletes it with its links.
    void Delete(CInst* component);

    // A parser (the stand-in) over `root`, its rule requested, and its text source.
    CInst* Parser(CInst* root);
    // Sets the text, triggers the parser and answers its output 1.
    bool Parse(CInst* parser, std::string_view text);

    ComponentBench& Bench() { return m_bench; }

private:
    CInst* Chain(int primitiveId, CInst* next);
    CInst* Pair(int primitiveId, CInst* first, CInst* second);

    ComponentBench& m_bench;
    std::vector<std::pair<CInst*, BenchSource*>> m_sources;
};

inline constexpr int kPeerGrammarCount = 8;

// The names of the peer grammars, for messages.
const char* PeerGrammarName(int grammar);

// The grammar written directly in Spirit classic over the rule scanner.
ParseOutcome ParseWithSpirit(int grammar, std::string_view text);

// The same eight grammars drawn from rule components on one bench.
class ComponentGrammars {
public:
    ComponentGrammars();
    ~ComponentGrammars();
    ComponentGrammars(const ComponentGrammars&) = delete;
    ComponentGrammars& operator=(const ComponentGrammars&) = delete;

    ParseOutcome Parse(int grammar, std::string_view text);

private:
    ComponentBench m_bench;
    RuleGraph m_graph{m_bench};
    std::vector<CaptureEvent> m_log;
    std::vector<TriggerRecorder*> m_recorders;
    CInst* m_parsers[kPeerGrammarCount] = {};
};

// A text for the grammar: mostly sentences of it with white space between
// tokens, some of them damaged.
std::string GeneratePeerInput(int grammar, std::mt19937& random);
