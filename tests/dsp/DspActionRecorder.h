/*
 * Turns a run of the DSP grammar into text that a test can compare. Act receives an action and the
 * bounds of its matched text and appends one entry to log, and Joined strings the entries together
 * in the order they came. Nothing here empties log, so a recorder used for two parses holds the
 * entries of both.
 */
#pragma once
// An action set that writes down every action with its matched text.

#include "dsp/DspGrammer.h"

#include <string>
#include <vector>

class DspActionRecorder : public CDspBase<DspActionRecorder> {
public:
    // last is exclusive: the text between the pointers is copied into the entry, so the log stays
    // valid after the source text is gone.
    void Act(DspAction action, const char* first, const char* last) {
        log.push_back(Name(action) + "(" + std::string(first, last) + ")");
    }

    // An entry has at least its parentheses and is never empty, so an empty result marks the first
    // entry, which gets no space before it.
    std::string Joined() const {
        std::string all;
        for (const std::string& entry : log)
            all += (all.empty() ? "" : " ") + entry;
        return all;
    }

    static std::string Name(DspAction action) {
        // Indexed by the action's numeric value, so the order must follow DspAction. Case tells
        // entries apart: "Pow" and "pow" are two actions.
        static const char* const names[] = {
            "Directive",
            "RegisterNamedConstants",
            "SetType",
            "BeginDeclarator",
            "SetArraySize",
            "SetInitialValue",
            "PushScalar",
            "PushArray",
            "StageStart",
            "EndOfStage",
            "HopStart",
            "HopEnd",
            "ConstantCount",
            "CountFromExpression",
            "LoopStart",
            "LoopEnd",
            "Target",
            "MarkChannel",
            "SetChannel",
            "Operator",
            "ScalarAssignment",
            "ArrayElementAssignment",
            "Float",
            "Double",
            "ReadName",
            "SelectChannel",
            "BroadcastChannel",
            "Read",
            "ArrayName",
            "ReadArrayElement",
            "Select",
            "Add",
            "Sub",
            "Mul",
            "Div",
            "Rem",
            "Pow",
            "And",
            "Or",
            "Xor",
            "Shl",
            "Shr",
            "Sar",
            "Eq",
            "Lt",
            "Le",
            "Ne",
            "Ge",
            "Gt",
            "Neg",
            "Not",
            "pow",
            "sign",
            "abs",
            "exp",
            "sqrt",
            "log10",
            "log2",
            "ln",
            "rndint",
            "max",
            "min",
            "round",
            "int",
            "trunc",
            "floor",
            "ceil",
            "float",
            "double",
            "bool",
            "sin1",
            "cos1",
            "tan1",
        };
        return names[static_cast<int>(action)];
    }

    std::vector<std::string> log;
};
