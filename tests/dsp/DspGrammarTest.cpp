// The DSP code language: which texts are accepted, and which actions fire in
// which order with which text.

#include "DspActionRecorder.h"

#include "dsp/DspGrammer.h"
#include "dsp/DspTranslator.h"
#include "platform/exec/FixedStack.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <alloca.h>
#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// With actions that do nothing, the verdict is the parser's alone. That includes the checks on
// declared names: a duplicate declaration or an undeclared name is refused here too.
bool Accepts(const std::string& text) {
    CDspNullActions actions;
    return actions.DspGrammer(text).accepted;
}

struct AcceptCase {
    std::string text;
    bool accepted;
};

void ExpectAcceptance(const std::vector<AcceptCase>& cases) {
    for (const AcceptCase& c : cases)
        EXPECT_EQ(Accepts(c.text), c.accepted) << c.text;
}

// Only the actions of statements: the declarations' actions are left out.
std::string StatementActions(const std::string& text) {
    // Joins the recorded entries with single blanks. Each entry is an action's name followed by
    // its text in parentheses.
    DspActionRecorder recorder;
    EXPECT_TRUE(recorder.DspGrammer(text).accepted) << text;
    std::string all;
    bool inStatements = false;
    for (const std::string& entry : recorder.log) {
        // A statement's log begins with one of these five. The actions of a count expression fire
        // before CountFromExpression, so if that is the first of the five to appear, they are left
        // out: loop(0) shows no Float(0). In loop(2+1) the earlier ConstantCount(2) has already
        // switched recording on, so Float(2), Float(1) and Add do show.
        if (entry.rfind("Target(", 0) == 0 || entry.rfind("StageStart(", 0) == 0 || entry.rfind("HopStart(", 0) == 0 ||
            entry.rfind("ConstantCount(", 0) == 0 || entry.rfind("CountFromExpression(", 0) == 0)
            inStatements = true;
        // ReadName entries are dropped inside statements as well, so the expected texts below must
        // not list them.
        if (inStatements && entry.rfind("ReadName(", 0) != 0)
            all += (all.empty() ? "" : " ") + entry;
    }
    return all;
}

std::string Repeat(const std::string& part, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += part;
    return text;
}

TEST(DspGrammar, EdgeCasesOfTheLanguage) {
    ExpectAcceptance({
        {"float x; float x;", false},
        {"float x; float x[2];", false},
        {"float x; float xy;", true},
        {"float sine;", false},
        {"float PI;", false},
        {"# COMPATIBILITY_3_0_8\r\nfloat sine;", true},
        {"# COMPATIBILITY_3_0_8\r\nfloat PI; PI = 1;", true},
        {"float eax;", false},
        {"# COMPATIBILITY_3_0_8\r\nfloat eax;", false},
        {"float rsi;", false},
        {"float x; hop(16) { }", true},
        {"float x; hop(3) { }", false},
        {"float x; hop(1) { }", false},
        {"float x; hop(16384) { }", false},
        {"float x; hop(016) { }", false},
        {"float x; hop(8192) { x = 1; }", true},
        {"stage(0x3) { }", true},
        {"stage(3) { }", true},
        {"stage(4) { }", false},
        {"float a[4] = rand(-1, 1);", true},
        {"float a[4] = rand();", true},
        {"float a[4] = rand(2);", true},
        {"float a[4] = {1, 2, 3, 4};", true},
        {"float a = rand(0, 1);", false},
        {"bool a[4] = rand(0, 1);", false},
        {"float a[4] = {1, 2, 3};", false},
        {"float a = {1, 2, 3, 4};", true},
        {"int i = 2147483647;", true},
        {"int i = 2147483648;", false},
        {"float x; x + = 1;", true},
        {"float x; x += 1;", true},
        {"", true},
        {"// only a comment\r\n/* and a block */  ", true},
        {"float x; /* a /* b */ x = 1; /* c */", true},
        {"float x; /* a /* b */ x = 1; */", false},
        {"float x /* unterminated", false},
        {"float x; x = 1; /* unterminated", false},
        {"float x; x = 1", false},
        {"float x; x == 1;", false},
        {"float x; y = 1;", false},
        {"float x; xy = 1;", false},
        {"float x; x = 0x3F800000A1;", false},
        {"float x; x = 0x3FF00000A0000000;", false},
        {"float x; x = 0x3FF0000000000000;", true},
        {"float x; x = 0x3FF00000000000000;", false},
        {"float x; x = randx;", false},
        {"float x; x = 1e;", false},
        {"float x; x = .5 + 5. + 1e-3 + 2E+4;", true},
        {"float x; x = .;", false},
    });
}

// The grammar has no tree: the order in which the actions fire is the order in which code is
// generated, so these sequences fix precedence and grouping.
TEST(DspGrammar, ActionsFireInTheLanguagesOrder) {
    const struct {
        // Which action a number fires depends on how it is written. Hex with up to eight digits is
        // a Float, with nine or more a Double. A minus directly before the digits belongs to the
        // literal, while "- 1.5" is Float(1.5) followed by Neg. A loop count is a ConstantCount
        // from 1 to 32768 (0x8000); 0 and 32769 go through the expression path.
        const char* text;
        // A binary operator fires after its right operand and carries the text from its sign to
        // the end of that operand. For 2 ^ 3 ^ 2 this gives Pow(^ 3) and then Pow(^ 2), so the
        // power operator groups from the left: (2 ^ 3) ^ 2 is 64, not 512.
        const char* actions;
    } cases[] = {
        // a + b < c compares b with c and adds the result to a.
        {"float a, b, c, x; x = a + b < c;",
         "Target(x) Operator(=) Read(a) Read(b) Read(c) Lt(< c) Add(+ b < c) "
         "ScalarAssignment(x = a + b < c;)"},
        {"float a, b, c, x; x = a < b + c;",
         "Target(x) Operator(=) Read(a) Read(b) Lt(< b) Read(c) Add(+ c) "
         "ScalarAssignment(x = a < b + c;)"},
        {"float x; x = 2 ^ 3 ^ 2;",
         "Target(x) Operator(=) Float(2) Float(3) Pow(^ 3) Float(2) Pow(^ 2) "
         "ScalarAssignment(x = 2 ^ 3 ^ 2;)"},
        {"float x; x = -1.5;", "Target(x) Operator(=) Float(-1.5) ScalarAssignment(x = -1.5;)"},
        {"float x; x = - 1.5;", "Target(x) Operator(=) Float(1.5) Neg(- 1.5) ScalarAssignment(x = - 1.5;)"},
        {"float a, x; x = a / -1;", "Target(x) Operator(=) Read(a) Float(-1) Div(/ -1) ScalarAssignment(x = a / -1;)"},
        {"float x; x = 0x3F800000;", "Target(x) Operator(=) Float(0x3F800000) ScalarAssignment(x = 0x3F800000;)"},
        {"float x; x = 0x3FF0000000000000;",
         "Target(x) Operator(=) Double(0x3FF0000000000000) ScalarAssignment(x = 0x3FF0000000000000;)"},
        {"float x; x = 0x123456789;", "Target(x) Operator(=) Double(0x123456789) ScalarAssignment(x = 0x123456789;)"},
        {"float sqrt, x; x = sqrt(sqrt);",
         "Target(x) Operator(=) Read(sqrt) sqrt(sqrt(sqrt)) "
         "ScalarAssignment(x = sqrt(sqrt);)"},
        {"float max, x; x = max;", "Target(x) Operator(=) Read(max) ScalarAssignment(x = max;)"},
        {"float x; x = pow(2, 3);",
         "Target(x) Operator(=) Float(2) Float(3) pow(pow(2, 3)) "
         "ScalarAssignment(x = pow(2, 3);)"},
        {"stage(0x3) { }", "StageStart(0x3) EndOfStage(})"},
        {"float x; loop(0) { }", "CountFromExpression(0) LoopStart({) LoopEnd(})"},
        {"float x; loop(40000) { }", "CountFromExpression(40000) LoopStart({) LoopEnd(})"},
        {"float x; loop(32768) { }", "ConstantCount(32768) LoopStart({) LoopEnd(})"},
        {"float x; loop(32769) { }", "CountFromExpression(32769) LoopStart({) LoopEnd(})"},
        {"float x; loop(0x8000) { }", "ConstantCount(0x8000) LoopStart({) LoopEnd(})"},
        {"float x; loop(0x8001) { }", "CountFromExpression(0x8001) LoopStart({) LoopEnd(})"},
        {"float x; loop(0x1) { }", "ConstantCount(0x1) LoopStart({) LoopEnd(})"},
        {"float x; loop(0x0) { }", "CountFromExpression(0x0) LoopStart({) LoopEnd(})"},
        {"float x; loop(1) { }", "ConstantCount(1) LoopStart({) LoopEnd(})"},
        // A literal count that the ")" does not follow is read again as an expression.
        {"float x; loop(2+1) { }",
         "ConstantCount(2) Float(2) Float(1) Add(+1) CountFromExpression(2+1) LoopStart({) "
         "LoopEnd(})"},
        {"float x; x + = 1;", "Target(x) Operator(+ =) Float(1) ScalarAssignment(x + = 1;)"},
        // "<" is tried before "<=", ">>" before ">>>", and "=" first in assignments.
        {"float a, b, x; x = a <= b;", "Target(x) Operator(=) Read(a) Read(b) Le(<= b) ScalarAssignment(x = a <= b;)"},
        {"float a, b, x; x = a >= b;", "Target(x) Operator(=) Read(a) Read(b) Ge(>= b) ScalarAssignment(x = a >= b;)"},
        {"float a, b, x; x = a >>> b;", "Target(x) Operator(=) Read(a) Read(b) Sar(>>> b) ScalarAssignment(x = a >>> b;)"},
        {"float a, b, x; x = a >> b;", "Target(x) Operator(=) Read(a) Read(b) Shr(>> b) ScalarAssignment(x = a >> b;)"},
        {"float x, xy; xy = x;", "Target(xy) Operator(=) Read(x) ScalarAssignment(xy = x;)"},
        {"float a, b, x; x = a ~ ~b;",
         "Target(x) Operator(=) Read(a) Read(b) Not(~b) Xor(~ ~b) "
         "ScalarAssignment(x = a ~ ~b;)"},
        {"float a, x; x = a{0,2}(1);",
         "Target(x) Operator(=) SelectChannel(0) SelectChannel(2) BroadcastChannel(1) "
         "Read(a{0,2}(1)) ScalarAssignment(x = a{0,2}(1);)"},
        {"float a, x; x{1}(3) = a;",
         "Target(x) MarkChannel(1) SetChannel(3) Operator(=) Read(a) "
         "ScalarAssignment(x{1}(3) = a;)"},
        {"float a, b, c, x; x = a ? b : c;",
         "Target(x) Operator(=) Read(a) Read(b) Read(c) Select(? b : c) "
         "ScalarAssignment(x = a ? b : c;)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatementActions(c.text), c.actions) << c.text;
}

TEST(DspGrammar, LiteralBounds) {
    // The pairs sit on either side of each limit. Hex literals end at 16 digits. Decimal ints must
    // fit 32 signed bits, while hex ints may use all 32, so 0xFFFFFFFF passes. Array sizes run
    // from 1 to 2147483647, and memin needs a size. Channel numbers stop at 3.
    ExpectAcceptance({
        {"float x; x = 0x12345678;", true},
        {"float x; x = 0x123456789;", true},
        {"float x; x = 0x1234567890123456;", true},
        {"float x; x = 0x12345678901234567;", false},
        {"float x; x = 0x;", false},
        {"int i = -2147483648;", true},
        {"int i = -2147483649;", false},
        {"int i = 0xFFFFFFFF;", true},
        {"int i = 0x1FFFFFFFF;", false},
        {"int i = {1, -2, 0x3, 4};", true},
        {"int i[2] = rand(-5, 5);", true},
        {"double d = 0x3FF0000000000000;", true},
        {"double d = {1, 2, 3, 0x7FF0000000000000};", true},
        {"bool b = true;", true},
        {"bool b = {true, false, true, false};", true},
        {"bool b = 1;", false},
        {"float a[0];", false},
        {"float a[0x0];", false},
        {"float a[1];", true},
        {"float a[0x1];", true},
        {"float a[2147483647];", true},
        {"float a[2147483648];", false},
        {"float a[0x7FFFFFFF];", true},
        {"float a[0x80000000];", false},
        {"float a[-1];", false},
        {"memin m;", false},
        {"memin m[16];", true},
        {"floatarrayin m[4], n[8];", true},
        {"float x; x{4} = 1;", false},
        {"float x; x = x(4);", false},
    });
}

TEST(DspGrammar, ProgramOrder) {
    // The order is directives, then declarations, then statements, with no way back. A stage may
    // not sit inside a stage or a hop, whereas hops and loops may nest in each other.
    ExpectAcceptance({
        {"float x; x = 1; float y;", false},
        {"float x; # COMPATIBILITY_3_0_8", false},
        {"# COMPATIBILITY_3_0_8\r\n# COMPATIBILITY_3_0_8\r\nfloat x;", true},
        {"# /* a comment */ COMPATIBILITY_3_0_8", true},
        {"# COMPATIBILITY_3_0_8X", false},
        {"float x; stage(1) { stage(2) { } }", false},
        {"float x; hop(4) { stage(2) { } }", false},
        {"float x; hop(4) { loop(3) { hop(2) { x = 1; } } }", true},
        // A name may be a block keyword, and the keyword still opens a block.
        {"float hop, loop, stage; hop = 1; loop = 2; stage = 3; hop(2) { loop = 1; }", true},
        {"float int; int = int(int);", true},
    });
    // The directive makes the wave-table and named-constant names ordinary.
    ExpectAcceptance({
        {"# COMPATIBILITY_3_0_8\r\nfloat sine, dtriangle, PI, E, TK_IS_POLY_PROCESS;", true},
        {"float x; x = TK_IS_POLY_PROCESS + PI;", true},
        {"# COMPATIBILITY_3_0_8\r\nfloat x; x = PI;", false},
        {"float x; x = sine;", false},
    });
}

// The limit holds for each kind of nesting: parentheses, unary signs, function calls and blocks.
// The bounds are written as plain numbers, so a changed limit shows up here. The texts with 100000
// levels must be refused by the count, before recursion could exhaust the stack.
TEST(DspGrammar, NestingIsLimited) {
    const std::string head = "float x; x = ";
    ExpectAcceptance({
        {head + Repeat("(", 100) + "x" + Repeat(")", 100) + ";", true},
        {head + Repeat("(", 101) + "x" + Repeat(")", 101) + ";", false},
        {head + Repeat("-", 100) + "x;", true},
        {head + Repeat("-", 101) + "x;", false},
        {head + Repeat("abs(", 100) + "x" + Repeat(")", 100) + ";", true},
        {head + Repeat("abs(", 101) + "x" + Repeat(")", 101) + ";", false},
        {"float x; " + Repeat("hop(2) { ", 100) + Repeat("} ", 100), true},
        {"float x; " + Repeat("hop(2) { ", 101) + Repeat("} ", 101), false},
        {head + Repeat("(", 100000) + "x" + Repeat(")", 100000) + ";", false},
        {head + Repeat("!", 100000) + "x;", false},
    });
}

// The deepest texts the nesting limit lets through, one per path of nesting.
std::vector<std::string> DeepestTexts() {
    const std::string head = "float x; float a[4]; x = ";
    const int n = kDspMaxNesting;
    // Forms that nest in two ways share the limit, hence the halves. With n = 100, "-(" repeated
    // 50 times makes 100 levels, and the loop text has 50 blocks with 49 parentheses inside, which
    // is 99.
    return {
        head + Repeat("(", n) + "x + 1" + Repeat(")", n) + ";",
        head + Repeat("-", n) + "x;",
        head + Repeat("!", n) + "x;",
        head + Repeat("abs(", n) + "x" + Repeat(")", n) + ";",
        head + Repeat("max(1, ", n) + "x" + Repeat(")", n) + ";",
        head + Repeat("a[", n) + "0" + Repeat("]", n) + ";",
        head + Repeat("-(", n / 2) + "x" + Repeat(")", n / 2) + ";",
        "float x; " + Repeat("hop(2) { ", n) + Repeat("} ", n),
        "float x; " + Repeat("loop(x) { ", n / 2) + "x = " + Repeat("(", n / 2 - 1) + "x" + Repeat(")", n / 2 - 1) +
            ";" + Repeat(" }", n / 2),
        "float x; float a[4]; " + Repeat("a[", n) + "0" + Repeat("]", n) + " = 1;",
    };
}

// The most of the parse stack any of the deepest texts uses, parsed on a fresh thread.
std::size_t DeepestParseStackUse() {
    std::size_t deepest = 0;
    for (const std::string& text : DeepestTexts()) {
        std::size_t used = 0;
        bool accepted = false;
        // A high-water mark only rises, so parsing several texts on one thread would credit a
        // shallow text with the depth of an earlier one. The mark is read in the same lambda
        // because it has to be taken on the thread that parsed.
        std::thread parser([&] {
            accepted = Accepts(text);
            used = FixedStackHighWater(kDspParseStackSize);
        });
        // The join also makes the thread's writes to accepted and used visible here.
        parser.join();
        EXPECT_TRUE(accepted) << text;
        // A mark of zero would mean that the parse ran on some other stack, and the upper bound
        // below would then hold without proving anything.
        EXPECT_GT(used, 0u) << text;
        EXPECT_LE(used, kDspParseStackSize / 2) << text;
        deepest = std::max(deepest, used);
    }
    return deepest;
}

TEST(DspParseStackMends, DeepestTextsFitHalfTheParseStack) {
    // The expectations are inside the helper, so the returned maximum isn't needed here.
    DeepestParseStackUse();
}

// Runs body on a thread with a stack of `size` bytes.
template <typename Body>
void RunOnThreadWithStack(std::size_t size, Body body) {
    // std::thread offers no way to choose a stack size, so this uses pthreads directly.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size);
    pthread_t thread;
    // The new thread gets a pointer to this function's own parameter, which stays valid because
    // the function joins before it returns. ASSERT_EQ leaves the function on failure, so a thread
    // that was never created isn't joined; it also requires the function to return void.
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      (*static_cast<Body*>(argument))();
                      return nullptr;
                  },
                  &body),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Translates with only `left` bytes of the calling thread's stack unused.
__attribute__((noinline)) bool TranslateWithStackLeft(const std::string& text, std::size_t left) {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    void* low = nullptr;
    std::size_t size = 0;
    // low is the lowest address of the stack. The stack grows down towards it, so the distance
    // from the current frame to low is the room still unused.
    pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // Takes up all the unused room except `left` bytes: with 500 KiB unused and 64 KiB to leave,
    // it burns 436 KiB. The subtraction is unsigned, so the caller must have more than `left`
    // bytes free, or the result wraps to a huge size.
    const std::size_t burn = here - reinterpret_cast<std::uintptr_t>(low) - left;
    // alloca memory is released when this function returns, not at the end of a block, so the room
    // is still occupied during the translation below. The volatile writes to both ends keep the
    // compiler from dropping the block.
    auto* filler = static_cast<volatile char*>(alloca(burn));
    filler[0] = 0;
    filler[burn - 1] = 0;
    // This call has to be made from the same function, while the filler is still on the stack.
    return TranslateDspCodeDetailed(text).accepted;
}

// On a caller's 512 KiB stack with less room left than the parse needs, the
// deepest texts still translate: the caller's stack never carries the parse.
TEST(DspParseStackMends, DeepestTextsTranslateOnANearlyFullSmallStack) {
    constexpr std::size_t kLeft = 64 * 1024;
    // Without this the test could pass for the wrong reason: if the deepest parse fitted in 64
    // KiB, it would succeed on the caller's stack as well.
    ASSERT_GT(DeepestParseStackUse(), kLeft);
    for (const std::string& text : DeepestTexts()) {
        bool accepted = false;
        RunOnThreadWithStack(512 * 1024, [&] { accepted = TranslateWithStackLeft(text, kLeft); });
        EXPECT_TRUE(accepted) << text;
    }
}

// Actions fire on the caller's own thread, and no thread is made for a parse.
TEST(DspParseStackMends, ParsesRunOnTheCallersThread) {
    // The base class calls Act for each action that fires. Recording the kernel's thread id there
    // shows which thread the parser was on at that moment.
    struct ThreadRecorder : CDspBase<ThreadRecorder> {
        std::vector<pid_t> threads;
        void Act(DspAction, const char*, const char*) { threads.push_back(static_cast<pid_t>(syscall(SYS_gettid))); }
    };
    const struct {
        const char* caller;
        // Zero stands for no extra thread: the parse runs directly on the test's thread.
        std::size_t stack;
    } cases[] = {{"default stack", 0}, {"512 KiB stack", 512 * 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller);
        pid_t caller = 0;
        ThreadRecorder recorder;
        // The caller's id is taken inside the lambda because, depending on the case, the lambda
        // runs on the test's thread or on the one with the small stack. It refers to locals by
        // reference, which holds since that thread is joined before they go out of scope.
        const auto parse = [&] {
            caller = static_cast<pid_t>(syscall(SYS_gettid));
            for (const char* text : {"float x; x = (x + 1);", "float x; hop(2) { x = -x; }"})
                EXPECT_TRUE(recorder.DspGrammer(text).accepted);
        };
        if (c.stack == 0)
            parse();
        else
            RunOnThreadWithStack(c.stack, parse);
        // With nothing recorded, the loop below would check nothing and the test would still pass.
        ASSERT_FALSE(recorder.threads.empty());
        for (pid_t thread : recorder.threads)
            EXPECT_EQ(thread, caller);
    }
}

TEST(DspGrammar, StopOffsetIsWhereTheMatchEnded) {
    CDspNullActions actions;
    const DspParseResult result = actions.DspGrammer("float x; x = 1; x = ;");
    EXPECT_FALSE(result.accepted);
    // The first assignment ends with the ";" at offset 14, so matching stops at 15, just past the
    // last complete statement. The offset points neither to the start of the broken statement at
    // 16 nor to the place inside it where the expression is missing.
    EXPECT_EQ(result.stopOffset, 15u);
}

}  // namespace
