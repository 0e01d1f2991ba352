// The conversions of an output's value to the kind a puller asks for. The
// same binary also runs under a German locale (see CMakeLists.txt).
#include <clocale>
#include <cmath>
#include <limits>

#include "GraphFixture.h"

namespace {

// Apply the locale of the environment, as hosts do.
const bool g_localeApplied = std::setlocale(LC_ALL, "") != nullptr;

using ConversionTest = GraphTest;

TEST_F(ConversionTest, LocaleOfTheEnvironmentIsApplied) {
    // setlocale returns null when the environment names a locale that isn't available. The run
    // would then test another locale than intended, and this check shows it.
    EXPECT_TRUE(g_localeApplied);
}

TEST_F(ConversionTest, FloatOutput) {
    struct Case {
        float value;
        int32_t asInt;
        bool asBool;
        // Null means that the row makes no claim about the text, as for NaN and the infinities.
        const char* asText;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 2.999995 gives 3 and 2.5 gives 2, as rounding to nearest with ties to even does; cutting off
    // the fraction would give 2 for both. What doesn't fit an int32, such as 3e9, NaN or an
    // infinity, gives INT32_MIN whatever its sign. Only zero is false. Texts have six significant
    // digits and a three-digit exponent.
    const Case cases[] = {
        {2.999995f, 3, true, "2.99999"},
        {2.5f, 2, true, "2.5"},
        {-2.999995f, -3, true, "-2.99999"},
        {0.0f, 0, false, "0"},
        {1234567.0f, 1234567, true, "1.23457e+006"},
        {nan, INT32_MIN, true, nullptr},
        {inf, INT32_MIN, true, nullptr},
        {-inf, INT32_MIN, true, nullptr},
        {3e9f, INT32_MIN, true, "3e+009"},
        {-3e9f, INT32_MIN, true, "-3e+009"},
    };
    ProbeInst& source = Add();
    CConnectorOut& out = *source.AddOutput(ConnectorType::Float);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        source.floatValue = c.value;
        EXPECT_EQ(out.GetInt(1), c.asInt);
        EXPECT_EQ(out.GetBoolean(1), c.asBool);
        if (c.asText) {
            EXPECT_EQ(out.GetString(1), c.asText);
        }
    }
    source.floatValue = 0.1f;
    EXPECT_EQ(out.GetString(1), "0.1");
    // From here on the text has as many digits as the float needs: 0.1 stays short, while a third
    // shows eight digits instead of six. The table above relies on the setting still being off.
    GetPreferences().m_displayExactFloats = true;
    EXPECT_EQ(out.GetString(1), "0.1");
    source.floatValue = 1.0f / 3.0f;
    EXPECT_EQ(out.GetString(1), "0.33333334");
}

TEST_F(ConversionTest, StringOutput) {
    struct Case {
        const char* text;
        bool asBool;
        int32_t asInt;
        float asFloat;
    };
    // A word for true must match as a whole, in any of the cases shown, so "truth" is false. Such
    // a word also counts as 1. Otherwise the leading number is read, and it doesn't make the text
    // true: "12abc" gives 12 and false. Reading stops at a comma even where the locale uses it as
    // the decimal sign. Integers out of range stop at the int32 limits.
    const Case cases[] = {
        {"yes", true, 1, 1.0f},
        {"On", true, 1, 1.0f},
        {"t", true, 1, 1.0f},
        {"TRUE", true, 1, 1.0f},
        {"truth", false, 0, 0.0f},
        {"12abc", false, 12, 12.0f},
        {"", false, 0, 0.0f},
        {"  -7.5", false, -7, -7.5f},
        {"1,5", false, 1, 1.0f},
        {"99999999999", false, INT32_MAX, 1e11f},
        {"-99999999999", false, INT32_MIN, -1e11f},
    };
    ProbeInst& source = Add();
    CConnectorOut& out = *source.AddOutput(ConnectorType::String);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        source.stringValue = c.text;
        EXPECT_EQ(out.GetBoolean(1), c.asBool);
        EXPECT_EQ(out.GetInt(1), c.asInt);
        EXPECT_FLOAT_EQ(out.GetFloat(1), c.asFloat);
        EXPECT_EQ(out.GetString(1), c.text);
    }
    // This is beyond the largest float, about 3.4e38, and becomes infinity, where the integer
    // conversion stops at its limit.
    source.stringValue = "1e40";
    EXPECT_TRUE(std::isinf(out.GetFloat(1)));
}

TEST_F(ConversionTest, OtherOutputTypes) {
    ProbeInst& source = Add();
    CConnectorOut& integer = *source.AddOutput(ConnectorType::Int);
    CConnectorOut& boolean = *source.AddOutput(ConnectorType::Boolean);
    CConnectorOut& trigger = *source.AddOutput(ConnectorType::Trigger);
    CConnectorOut& floats = *source.AddOutput(ConnectorType::FloatArray);
    CConnectorOut& ints = *source.AddOutput(ConnectorType::IntArray);
    CConnectorOut& texts = *source.AddOutput(ConnectorType::StringArray);
    // All the outputs belong to one probe, so an array or trigger pin could also reach these
    // scalar answers. The values differ so that the checks can tell which source was used.
    source.intValue = -12;
    source.boolValue = true;
    source.floatValue = 4.5f;
    source.floatArray = std::make_unique<std::vector<float>>(std::vector<float>{1.5f, 2.0f});
    source.intArray = std::make_unique<std::vector<int32_t>>(std::vector<int32_t>{4, 5, 6});
    source.stringArray = std::make_unique<std::vector<CString>>(std::vector<CString>{"a", "b"});

    EXPECT_EQ(integer.GetString(1), "-12");
    EXPECT_FLOAT_EQ(integer.GetFloat(1), -12.0f);
    EXPECT_TRUE(integer.GetBoolean(1));
    EXPECT_EQ(boolean.GetInt(1), 1);
    EXPECT_EQ(boolean.GetString(1), "True");
    EXPECT_FLOAT_EQ(boolean.GetFloat(1), 1.0f);
    // A trigger pin carries no value, so it answers 0 and false although the probe holds -12 and
    // true.
    EXPECT_EQ(trigger.GetInt(1), 0);
    EXPECT_FALSE(trigger.GetBoolean(1));
    EXPECT_EQ(trigger.GetString(1), "");
    EXPECT_EQ(floats.GetInt(1), 2);
    // Each element is followed by a line break, the last one too.
    EXPECT_EQ(floats.GetString(1), "1.5\r\n2\r\n");
    // An int array answers its length only as a float.
    EXPECT_FLOAT_EQ(ints.GetFloat(1), 3.0f);
    // Asked for an int, the pin passes on the probe's own -12 and not the array's length of 3.
    EXPECT_EQ(ints.GetInt(1), -12);
    EXPECT_TRUE(ints.GetBoolean(1));
    EXPECT_EQ(ints.GetString(1), "4\r\n5\r\n6\r\n");
    EXPECT_EQ(texts.GetString(1), "a\r\nb\r\n");
    EXPECT_EQ(texts.GetInt(1), 2);

    // Without an array the pin answers false, 0 and an empty text, even though boolValue is still
    // true.
    source.floatArray.reset();
    EXPECT_FALSE(floats.GetBoolean(1));
    EXPECT_EQ(floats.GetInt(1), 0);
    EXPECT_EQ(floats.GetString(1), "");
}

TEST_F(ConversionTest, OutputWithoutOwnerAnswersNeutralValues) {
    // With no owner there is no component to pull from, so each getter has to notice that before
    // it asks for a value.
    CConnectorOut out(nullptr, 0, 0, 0);
    out.SetType(ConnectorType::Float);
    EXPECT_EQ(out.GetInt(1), 0);
    EXPECT_EQ(out.GetFloat(1), 0.0f);
    EXPECT_FALSE(out.GetBoolean(1));
    EXPECT_EQ(out.GetString(1), "");
    EXPECT_EQ(out.GetFloatArray(1), nullptr);
}

TEST_F(ConversionTest, ValueTextsShowThirtyElements) {
    ProbeInst& source = Add();
    CConnectorOut& floats = *source.AddOutput(ConnectorType::FloatArray);
    CConnectorOut& texts = *source.AddOutput(ConnectorType::StringArray);
    CConnectorOut& integer = *source.AddOutput(ConnectorType::Int);
    CConnectorOut& trigger = *source.AddOutput(ConnectorType::Trigger);

    source.floatArray = std::make_unique<std::vector<float>>(30, 0.5f);
    // The closing bracket is left off because the two checks below end the text differently.
    CString expected = "[0.5";
    for (int i = 1; i < 30; ++i)
        expected += ", 0.5";
    EXPECT_EQ(floats.GetValueText(), expected + "]");
    // Element 31 isn't shown; a comma and dots without a space take its place.
    source.floatArray->push_back(7.0f);
    EXPECT_EQ(floats.GetValueText(), expected + ",...]");

    // The second text has 34 characters, so it is cut after 30 and marked with dots.
    source.stringArray = std::make_unique<std::vector<CString>>(
        std::vector<CString>{"short", "0123456789012345678901234567890123"});
    EXPECT_EQ(texts.GetValueText(), "[short, 012345678901234567890123456789...]");

    source.intValue = 42;
    EXPECT_EQ(integer.GetValueText(), "42");
    EXPECT_EQ(trigger.GetValueText(), "");
}

}  // namespace
