// The expression stack, registers, generated names, and the translator frame's
// behaviour around errors and loops.

#include "dsp/DspTranslator.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <thread>
#include <vector>

namespace {

std::string Code(const CDspTranslator& translator) {
    return translator.CodeText();
}

// Returns the translator's error message, or an empty string when the text translates. Exceptions
// of other types pass through and fail the calling test.
std::string ErrorOf(const std::string& dsp) {
    try {
        TranslateDspCode(dsp);
    } catch (const DspTranslateError& error) {
        return error.what();
    }
    return "";
}

// A register stays taken while an item on the expression stack holds it. With all eight taken, the
// next request moves the bottom item to a stack temporary and hands out the register this frees,
// here xmm0.
TEST(DspExprStack, NinthRegisterSpillsTheOldestValue) {
    CDspTranslator t;
    for (int r = 0; r < 8; ++r) {
        EXPECT_TRUE(t.IsRegisterFree(r));
        const DspStackItem item = t.AllocXmm(DspFloat);
        EXPECT_EQ(CDspTranslator::GetName(item, 0), "xmm" + std::to_string(r));
        t.PushItem(item);
    }
    const DspStackItem ninth = t.AllocXmm(DspFloat);
    EXPECT_EQ(CDspTranslator::GetName(ninth, 0), "xmm0");
    EXPECT_EQ(Code(t), "movaps __f_st1,xmm0;\r\n");
    // PeekItem counts from the top, 0 being the newest item. The ninth item was never pushed, so
    // index 7 is the bottom of the eight, and it has turned from a register item into a variable.
    EXPECT_EQ(t.PeekItem(7).kind, SI_VAR);
    EXPECT_EQ(t.PeekItem(7).name, "__f_st1");
}

// A double holds two registers, so four of them fill all eight. Spilling the oldest frees xmm0 and
// xmm1, but a float needs just one: it gets xmm0, and xmm1 must be free again afterwards.
TEST(DspExprStack, SpilledDoubleGivesBackItsSurplusRegister) {
    CDspTranslator t;
    for (int i = 0; i < 4; ++i)
        t.PushItem(t.AllocXmm(DspDouble));
    const DspStackItem single = t.AllocXmm(DspFloat);
    // A double is written out in two moves, its second register going to index [2] of the same
    // temporary.
    EXPECT_EQ(Code(t), "movaps __d_st1,xmm0;\r\nmovaps __d_st1[2],xmm1;\r\n");
    EXPECT_EQ(single.type, DspFloat);
    EXPECT_EQ(CDspTranslator::GetName(single, 0), "xmm0");
    EXPECT_TRUE(t.IsRegisterFree(1));
}

TEST(DspExprStack, DoubleRequestGetsTwoDistinctRegisters) {
    CDspTranslator t;
    // Here the items are floats with one register each, so one request for a double has to spill
    // two of them, each to its own temporary.
    for (int i = 0; i < 8; ++i)
        t.PushItem(t.AllocXmm(DspFloat));
    const DspStackItem pair = t.AllocXmm(DspDouble);
    EXPECT_EQ(pair.type, DspDouble);
    EXPECT_NE(CDspTranslator::GetXmm(pair, 0), CDspTranslator::GetXmm(pair, 2));
    EXPECT_EQ(Code(t), "movaps __f_st1,xmm0;\r\nmovaps __f_st2,xmm1;\r\n");
}

TEST(DspExprStack, NothingToSpillIsTooComplex) {
    CDspTranslator t;
    // The results are dropped instead of pushed. The registers are taken, yet no stack item owns
    // them, so the ninth request finds nothing it could spill.
    for (int i = 0; i < 8; ++i)
        t.AllocXmm(DspFloat);
    try {
        t.AllocXmm(DspFloat);
        FAIL();
    } catch (const DspTranslateError& error) {
        EXPECT_STREQ(error.what(), "Expression too complex");
    }
}

// A temporary's name is taken while a stack item refers to it. Asking for __f_st1 doesn't reserve
// it, pushing it does, and popping it makes the name available again. However often a name is
// handed out, the declaration block lists it once.
TEST(DspExprStack, StackTemporariesAreReusedOnceFree) {
    CDspTranslator t;
    EXPECT_EQ(t.MakeStackTemp(DspFloat), "__f_st1");
    t.PushItem(DspStackItem::Variable(DspFloat, "__f_st1"));
    EXPECT_EQ(t.MakeStackTemp(DspFloat), "__f_st2");
    t.PopItem(0);
    EXPECT_EQ(t.MakeStackTemp(DspFloat), "__f_st1");
    EXPECT_EQ(t.BuildDeclarationBlock(), "float __f_st1, __f_st2;\r\n");
}

// The name is built from the type's prefix and the constant's text: "." becomes P, "-" becomes M,
// letters become capitals, and "+" and blanks are dropped. So " 1e+5 " as a float gives _f_1E5.
TEST(DspExprStack, NamedConstantsAreDeclaredOncePerTextAndType) {
    CDspTranslator t;
    EXPECT_EQ(t.MakeNamedConstant("0.5", DspFloat), "_f_0P5");
    EXPECT_EQ(t.MakeNamedConstant("0.5", DspFloat), "_f_0P5");
    EXPECT_EQ(t.MakeNamedConstant("0.5", DspDouble), "_d_0P5");
    EXPECT_EQ(t.MakeNamedConstant("-1", DspInt), "_i_M1");
    EXPECT_EQ(t.MakeNamedConstant(" 1e+5 ", DspFloat), "_f_1E5");
    EXPECT_EQ(t.MakeNamedConstant("0x7fffffff", DspFloat), "_f_0X7FFFFFFF");
    EXPECT_EQ(t.MakeMaskConstant(true, false, true, false), "_m_1010");
    EXPECT_EQ(t.MakeMaskConstant(true, false, true, false), "_m_1010");
    // Declarations keep the order of first use, and neighbours of one type share a statement. That
    // is why float appears twice, before the double and after the int. Values are copied as given,
    // including the blanks around 1e+5. Masks are declared per call, so _m_1010 is listed twice.
    EXPECT_EQ(t.BuildDeclarationBlock(),
              "float _f_0P5=0.5;\r\ndouble _d_0P5=0.5;\r\nint _i_M1=-1;\r\n"
              "float _f_1E5= 1e+5 , _f_0X7FFFFFFF=0x7fffffff, _m_1010={0xffffffff,0,0xffffffff,0}, "
              "_m_1010={0xffffffff,0,0xffffffff,0};\r\n");
}

TEST(DspExprStack, ConstantsBecomeNamedConstantsOfTheirType) {
    const struct {
        double value;
        DspValueType type;
        const char* name;
    } cases[] = {
        {1.0 / 3.0, DspDouble, "_d_0P3333333333333333"},
        {1.0 / 3.0, DspFloat, "_f_0P33333334"},
        {-0.0, DspFloat, "_f_0X80000000"},
        {-0.0, DspDouble, "_d_0X8000000000000000"},
        {-1.7, DspInt, "_i_M1"},
        {1e10, DspInt, "_i_M2147483648"},
        {0.0, DspBool, "_b_FALSE"},
        {2.0, DspBool, "_b_TRUE"},
        {std::numeric_limits<double>::quiet_NaN(), DspBool, "_b_TRUE"},
    };
    for (const auto& c : cases) {
        CDspTranslator t;
        t.PushItem(DspStackItem::Constant(c.value));
        t.ConstToNamedConstant(0, c.type);
        EXPECT_EQ(t.PeekItem(0).kind, SI_VAR);
        EXPECT_EQ(t.PeekItem(0).type, c.type);
        EXPECT_EQ(t.PeekItem(0).name, c.name);
    }
}

// The index counts channels. A double has two channels in each register, so index 0 names
// registers[0], index 2 names registers[1], and index 1 is an error.
TEST(DspExprStack, OperandTexts) {
    const DspStackItem variable = DspStackItem::Variable(DspDouble, "d");
    EXPECT_EQ(CDspTranslator::GetName(variable, 0), "d");
    EXPECT_EQ(CDspTranslator::GetName(variable, 2), "d[2]");
    DspStackItem pair;
    pair.kind = SI_XMM;
    pair.type = DspDouble;
    pair.registers[0] = 3;
    pair.registers[1] = 5;
    EXPECT_EQ(CDspTranslator::GetName(pair, 2), "xmm5");
    // The copy still has 5 in registers[1], but as a float it must refuse index 2: the type
    // decides which indexes are valid, not the stored registers.
    DspStackItem single = pair;
    single.type = DspFloat;
    const struct {
        DspStackItem item;
        int index;
        const char* message;
    } failures[] = {
        {single, 2, "GetXmm called with invalid index?"},
        {pair, 1, "GetXmm called with invalid index?"},
        {variable, -1, "GetName called with negative index for SI_VAR"},
        {DspStackItem::Constant(1), 0, "GetName called for SI_CONST"},
    };
    for (const auto& f : failures) {
        try {
            CDspTranslator::GetName(f.item, f.index);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test.
            ADD_FAILURE() << f.message;
        } catch (const DspTranslateError& error) {
            EXPECT_STREQ(error.what(), f.message);
        }
    }
    EXPECT_THROW(CDspTranslator::GetXmm(variable, 0), DspTranslateError);
    EXPECT_THROW(CDspTranslator::GetConstValue(variable), DspTranslateError);
}

// The constant keeps its value and its double type even though int was asked for. A constant is
// converted when it gets its name, as ConstToNamedConstant does, so a cast has no code to emit.
TEST(DspExprStack, CastOfAConstantEmitsNothing) {
    CDspTranslator t;
    t.PushItem(DspStackItem::Constant(2.5));
    t.EmitCast(0, DspInt, false);
    EXPECT_EQ(t.PeekItem(0).kind, SI_CONST);
    EXPECT_EQ(t.PeekItem(0).type, DspDouble);
    EXPECT_EQ(Code(t), "");
}

// The type word inside the keyword decides. Keywords without one, such as memin and streamin,
// count as float.
TEST(DspExprStack, ValueTypeNames) {
    EXPECT_EQ(ValueTypeOfKeyword("polydoublein"), DspDouble);
    EXPECT_EQ(ValueTypeOfKeyword("streamboolout"), DspBool);
    EXPECT_EQ(ValueTypeOfKeyword("polyintin"), DspInt);
    EXPECT_EQ(ValueTypeOfKeyword("memin"), DspFloat);
    EXPECT_EQ(ValueTypeOfKeyword("streamin"), DspFloat);
    EXPECT_EQ(ValueTypeName(static_cast<DspValueType>(7)), "float");
}

// Generated names keep away from the names that the text declared.
TEST(DspTranslateFrame, GeneratedNamesNeverTakeAUsersName) {
    // The text declares names that the translator would otherwise generate for a constant, a stack
    // temporary and a scratch variable. Each generated name must then get a trailing underscore,
    // while the user's declarations stay unchanged.
    const std::string text = TranslateDspCode("float _f_0P5, __i_st1, x; int _i_tmp, a; a = (a + a) * (a + a); x = x + 0.5;");
    EXPECT_NE(text.find("float _f_0P5, __i_st1, x;\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("_f_0P5_=0.5"), std::string::npos) << text;
    EXPECT_NE(text.find("__i_st1_"), std::string::npos) << text;
    EXPECT_NE(text.find("movaps _i_tmp_,xmm1;"), std::string::npos) << text;
    // The user's own _i_tmp must not serve as scratch space, since writing to it would destroy the
    // user's value.
    EXPECT_EQ(text.find("mov _i_tmp["), std::string::npos) << text;
}

TEST(DspTranslateFrame, EveryFormTranslates) {
    const char* texts[] = {
        "float x; x = x{0};",
        "float x; x = x(1);",
        "float x; x{0} = 1;",
        "float x; x(1) = 1;",
        "float x; x += 1;",
        "float a[2]; a[0] = 1;",
        "float a[2], x; x = a[0];",
        "float x; x = sqrt(x);",
        "float x; x = x ? x : x;",
    };
    for (const char* text : texts)
        EXPECT_EQ(ErrorOf(text), "") << text;
    // An array the declarations lack never gets a bound of -1.
    CDspTranslator t;
    t.PushItem(DspStackItem::Constant(1));
    EXPECT_THROW(t.AddArrayIndexLimiting(0, "nothing"), DspTranslateError);
}

// A literal count goes into eax as written, so 0x4 stays 0x4. Other counts are computed as floats,
// capped at 32768 by minps and converted through _f_tmp. The sum 2+1 takes this second path
// although it folds to the constant 3.
TEST(DspTranslateFrame, LoopHead) {
    const struct {
        const char* text;
        // Label numbers follow from the text: in "float x; loop(3) { }" the loop starts at offset
        // 9 and its brace is at 17, giving loop17. Changing a text's spacing or count therefore
        // changes the expected label.
        const char* code;
    } cases[] = {
        {"float x; loop(1) { x = 1; }", "\r\n// Assignment to 'x'\r\nmovaps xmm0,_f_1;\r\nmovaps x,xmm0;\r\n"},
        {"float x; loop(0x4) { }", "\r\n// Loop (0x4) {\r\npush eax;\r\nmov eax,0x4;\r\nloop19:\r\npush eax;\r\n"},
        {"float x; loop(x) { }",
         "\r\n// Loop (using term) {\r\npush eax;\r\nmovaps xmm0,x;\r\nminps xmm0,_f_32768;\r\nmovaps _f_tmp,xmm0;\r\n"
         "fld _f_tmp[0]; fistp _f_tmp[0];\r\nmov eax,_f_tmp[0];\r\nloop17:\r\npush eax;\r\n"},
        {"float x; loop(3) { }", "\r\n// Loop (3) {\r\npush eax;\r\nmov eax,3;\r\nloop17:\r\npush eax;\r\n"},
        // Each loop's label comes from the offset of its opening brace.
        {"float x; loop(2) { loop(3) { } }",
         "\r\n// Loop (2) {\r\npush eax;\r\nmov eax,2;\r\nloop17:\r\npush eax;\r\n"
         "\r\n// Loop (3) {\r\npush eax;\r\nmov eax,3;\r\nloop27:\r\npush eax;\r\n"},
        {"float x; loop(2+1) { }",
         "\r\n// '+' Operator -> optimized out\r\n// Loop (using term) {\r\npush eax;\r\nmovaps xmm0,_f_3;\r\n"
         "minps xmm0,_f_32768;\r\nmovaps _f_tmp,xmm0;\r\nfld _f_tmp[0]; fistp _f_tmp[0];\r\nmov eax,_f_tmp[0];\r\n"
         "loop19:\r\npush eax;\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_NE(TranslateDspCode(c.text).find(c.code), std::string::npos) << c.text << "\n"
                                                                            << TranslateDspCode(c.text);
    // A count of 1 runs the body once with no loop code at all.
    EXPECT_EQ(TranslateDspCode("float x; loop(1) { x = 1; }").find("loop"), std::string::npos);
}

// Each translation has its own state, so translations may run at once.
TEST(DspTranslateFrame, TranslationsOnSeveralThreadsAgree) {
    const std::string text = "float x, y; int i, j; x = x * 2 + y ^ 3; i = i / j % (i << j); y = x % y;";
    const std::string expected = TranslateDspCode(text);
    // Sized before the threads start and not resized later, so the reference each thread holds to
    // its own element stays valid and no lock is needed.
    std::vector<std::string> results(6);
    std::vector<std::thread> threads;
    for (std::string& result : results) {
        threads.emplace_back([&result, &text] {
            for (int round = 0; round < 20; ++round)
                result = TranslateDspCode(text);
        });
    }
    // Joining comes before the comparison because the threads write results until they end.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& result : results)
        EXPECT_EQ(result, expected);
}

}  // namespace
