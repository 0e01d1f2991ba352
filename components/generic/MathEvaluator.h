// MathEvaluator: one line of arithmetic text to a double. The text compiles
// once into a postfix program of stack items; the first evaluation folds every
// constant sub-expression into one constant.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class MathEvaluator {
public:
    // Pops the function's arguments from the stack and pushes its result;
    // `top` points at the topmost value.
    using Callback = void (*)(double*& top);

    struct FunctionInfo {
        Callback callback = nullptr;
        int32_t arity = 0;
        bool pure = true;
    };

    class StackItem {
    public:
        virtual ~StackItem() = default;
        virtual void Evaluate(double*& top) const = 0;
        virtual bool IsFunction() const = 0;
        virtual bool IsConstant() const = 0;
        virtual int ItemCount() const = 0;
    };

    class StackItemConst : public StackItem {
    public:
        explicit StackItemConst(double value) : m_value(value) {}
        void Evaluate(double*& top) const override { *++top = m_value; }
        bool IsFunction() const override { return false; }
        bool IsConstant() const override { return true; }
        int ItemCount() const override { return 1; }
        double GetValue() const { return m_value; }

    private:
        double m_value;
    };

    class StackItemVar : public StackItem {
    public:
        explicit StackItemVar(const double* address) : m_address(address) {}
        void Evaluate(double*& top) const override { *++top = *m_address; }
        bool IsFunction() const override { return false; }
        bool IsConstant() const override { return false; }
        int ItemCount() const override { return 1; }

    private:
        const double* m_address;
    };

    class StackItemFunc : public StackItem {
    public:
        StackItemFunc(const FunctionInfo& info, bool constantArguments)
            : m_callback(info.callback), m_arity(info.arity), m_pure(info.pure), m_constantArguments(constantArguments) {}
        void Evaluate(double*& top) const override { m_callback(top); }
        bool IsFunction() const override { return true; }
        bool IsConstant() const override { return m_pure && m_constantArguments; }
        int ItemCount() const override { return m_arity + 1; }

    private:
        Callback m_callback;
        int32_t m_arity;
        bool m_pure;
        bool m_constantArguments;
    };

    // Texts nested deeper than this (parentheses, signs, function calls) do
    // not parse: the descent would otherwise follow any text down the stack.
    static constexpr int kMaxNesting = 256;

    MathEvaluator();
    ~MathEvaluator();
    MathEvaluator(const MathEvaluator&) = delete;
    MathEvaluator& operator=(const MathEvaluator&) = delete;

    // Back to the built-in functions and constants, without a program.
    void Reset();
    // Stored under the lower-cased name, replacing an earlier entry.
    void DefineFunction(std::string_view name, const FunctionInfo& info);
    void DefineConstant(std::string_view name, double value);
    // A name read from `address` at each evaluation; never folded.
    void DefineVariable(std::string_view name, const double* address);
    // Drops the program.
    void Clear();

    // True when the whole text is one expression; otherwise the program is empty.
    bool Parse(std::string_view text);
    // False for an empty program; otherwise the value of the program.
    bool Evaluate(double& result, bool noFolding = false);

    size_t ProgramSize() const { return m_program.size(); }

private:
    class Parser;

    void Fold(double*& top);

    bool m_folded = false;
    std::map<std::string, FunctionInfo> m_functions;
    std::map<std::string, const double*> m_variables;
    std::map<std::string, double> m_constants;
    std::vector<std::unique_ptr<StackItem>> m_program;
};
