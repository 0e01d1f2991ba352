// The spatial board: raw readings, tilt and heading with the board's rounded
// constants, the 20-sample average, and an oracle run over 1,000 samples.
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "components/hardware/phidgets/InstPhidgetsSpatial.h"
#include "hardware/phidgets/PhidgetsFixture.h"

namespace {

// Feeds samples to the spatial component and pulls its pins to check the result. Samples arrive
// through the fake library's data handler or straight through TakeSample, built here with the
// fields not given left at zero. Pins 4 to 12 show the readings, 13 and 14 the tilt and 15 the
// heading, and those last three are averaged over a history of at most 20 samples. A pin therefore
// depends on earlier samples too, and a test that wants a fresh angle needs a new component. The
// last test compares the averaged pins bit for bit with a Python script.
PhidgetSpatialSample Sample(double ax, double ay, double az, double mx, double my, double mz) {
    PhidgetSpatialSample sample{};
    sample.acceleration[0] = ax;
    sample.acceleration[1] = ay;
    sample.acceleration[2] = az;
    sample.magneticField[0] = mx;
    sample.magneticField[1] = my;
    sample.magneticField[2] = mz;
    return sample;
}

class PhidgetsSpatial : public PhidgetsTest {
protected:
    CInstPhidgetsSpatial* Spatial() {
        return m_bench.Create<CInstPhidgetsSpatial>(CInstPhidgetsSpatial::kPrimitiveId);
    }
    float Out(CInstPhidgetsSpatial* spatial, int pin) { return m_bench.PullFloat(spatial, pin); }
};

TEST_F(PhidgetsSpatial, SamplesFromTheLibraryShowOnEveryOutput) {
    m_fake.Set("CPhidgetSpatial_getAccelerationAxisCount", 3);
    m_fake.Set("CPhidgetSpatial_getCompassAxisCount", 3);
    m_fake.Add("Spatial", 4, 127);
    auto* spatial = Make<CInstPhidgetsSpatial>(CInstPhidgetsSpatial::kPrimitiveId);
    TriggerRecorder* counts = m_bench.Watch(spatial, {1, 2, 3});
    Attach(spatial);
    EXPECT_EQ(counts->Pins(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(m_bench.PullInt(spatial, 1), 3);
    EXPECT_EQ(m_bench.PullInt(spatial, 2), 0);
    TriggerRecorder* outputs = m_bench.Watch(spatial, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    // Two samples in one batch: the first is taken.
    m_fake.FireValues(4, "CPhidgetSpatial_set_OnSpatialData_Handler",
                      {0.5, 0, 1, 10, 20, 30, 0.25, 0, 0, 1, 0,  //
                       9, 9, 9, 9, 9, 9, 9, 9, 9, 2, 0});
    // No array at all.
    m_fake.FireValues(4, "CPhidgetSpatial_set_OnSpatialData_Handler", {});
    m_fake.Settle();
    // Each sample is eleven numbers: nine for pins 4 to 12 in order, then two more. Twelve
    // arrivals are one for each watched pin, so the second sample and the empty event fired
    // nothing.
    EXPECT_EQ(outputs->arrivals.size(), 12u);
    const float expected[] = {0.5f, 0, 1, 10, 20, 30, 0.25f, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Out(spatial, 4 + i), expected[i]) << i;
}

TEST_F(PhidgetsSpatial, CompassWithoutReadingKeepsTheLastField) {
    CInstPhidgetsSpatial* spatial = Spatial();
    spatial->TakeSample(Sample(0, 0, 1, 0.25, 0.5, 0.75));
    const float heading = Out(spatial, 15);
    // One axis at 1000 or 5000 is enough to discard the whole field: pins 10 to 12 hold 0.25, 0.5
    // and 0.75 while pin 4 still follows the new acceleration.
    for (auto [mx, my, mz] : {std::tuple{1000.0, 0.0, 0.0}, {0.0, 1000.0, 0.0}, {0.0, 0.0, 5000.0}}) {
        spatial->TakeSample(Sample(0.5, 0, 1, mx, my, mz));
        EXPECT_EQ(Out(spatial, 4), 0.5f);
        EXPECT_EQ(Out(spatial, 10), 0.25f);
        EXPECT_EQ(Out(spatial, 11), 0.5f);
        EXPECT_EQ(Out(spatial, 12), 0.75f);
    }
    // The heading moves although the field is held, because it is worked out from the field and
    // the new tilt together.
    EXPECT_NE(Out(spatial, 15), heading);
}

TEST_F(PhidgetsSpatial, HeadingOfAFlatDevice) {
    struct Case {
        double mx, my;
        float degrees;
    };
    // The rounded constants: a quarter turn from atan is not exactly 45.
    const Case cases[] = {
        {1, 0, 90.0f},
        {-1, 0, 270.0f},
        {0, 1, 0.0f},
        {0, -1, 180.0f},
        {0, 0, 0.0f},
        {1, 1, 45.000038f},
        {-1, 1, 314.99997f},
        {1, -1, 134.99997f},
    };
    // The heading is averaged over the history, so a component kept for the next case would mix in
    // the earlier angles.
    for (const Case& c : cases) {
        CInstPhidgetsSpatial* spatial = Spatial();
        spatial->TakeSample(Sample(0, 0, 1, c.mx, c.my, 0));
        EXPECT_NEAR(Out(spatial, 15), c.degrees, 2e-5) << c.mx << "," << c.my;
        EXPECT_EQ(Out(spatial, 13), 0.0f);
        EXPECT_EQ(Out(spatial, 14), 0.0f);
        m_bench.Delete(spatial);
    }
}

TEST_F(PhidgetsSpatial, HeadingUnwrapsAcrossZero) {
    CInstPhidgetsSpatial* spatial = Spatial();
    // Raw headings of 6.0 and then 0.2 radians.
    spatial->TakeSample(Sample(0, 0, 1, -std::tan(0.28318), 1, 0));
    EXPECT_NEAR(spatial->History().back().heading, 6.0, 1e-9);
    spatial->TakeSample(Sample(0, 0, 1, std::tan(0.2), 1, 0));
    // The two headings are 5.8 radians apart as numbers but only 0.48 as a turn, so the stored one
    // moves down a full turn to -0.28318. The mean is then -0.04159 radians, about -2.38 degrees;
    // without the move it would be 3.1, nearly the opposite direction.
    EXPECT_NEAR(spatial->History().front().heading, 6.0 - 6.28318, 1e-9);
    EXPECT_NEAR(Out(spatial, 15), (6.0 - 6.28318 + 0.2) / 2 * 57.295827908797776, 1e-4);
}

TEST_F(PhidgetsSpatial, TwentySamplesAreAveraged) {
    CInstPhidgetsSpatial* spatial = Spatial();
    spatial->TakeSample(Sample(1, 0, 1, 0, 1, 0));
    EXPECT_NEAR(Out(spatial, 13), 45.0f, 1e-3);
    for (int i = 0; i < 19; ++i)
        spatial->TakeSample(Sample(0, 0, 1, 0, 1, 0));
    // One angle of 45 and nineteen of 0 give 2.25 degrees. The angles are averaged, not the
    // vectors, which would give about 2.86.
    EXPECT_NEAR(Out(spatial, 13), 45.0f / 20, 1e-4);
    spatial->TakeSample(Sample(0, 0, 1, 0, 1, 0));
    EXPECT_EQ(spatial->History().size(), 20u);
    EXPECT_EQ(Out(spatial, 13), 0.0f);
}

TEST_F(PhidgetsSpatial, ZeroVectorStaysInTheAverageUntilItLeaves) {
    CInstPhidgetsSpatial* spatial = Spatial();
    spatial->TakeSample(Sample(0, 0, 0, 0, 1, 0));
    // The zero vector gives NaN, which spoils every sum it is part of. It stays through 19 more
    // samples and leaves with the 20th; the exact 0 afterwards needs a sum made anew from the
    // history, since a running total would keep the NaN.
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(std::isnan(Out(spatial, 13))) << i;
        EXPECT_TRUE(std::isnan(Out(spatial, 14))) << i;
        spatial->TakeSample(Sample(0, 0, 1, 0, 1, 0));
    }
    EXPECT_EQ(Out(spatial, 13), 0.0f);
    EXPECT_EQ(Out(spatial, 14), 0.0f);
}

TEST_F(PhidgetsSpatial, DataRateAndGyro) {
    // Rates below 8 become 8, even negative ones, and 20 goes up to 24. INT32_MAX must come back
    // unchanged, where rounding up by adding would overflow.
    for (auto [rate, sent] : {std::pair{1, 8}, {20, 24}, {1000, 1000}, {2000, 2000}, {-9, 8}, {INT32_MAX, INT32_MAX}})
        EXPECT_EQ(CInstPhidgetsSpatial::DataRate(rate), sent) << rate;
    auto* spatial = Make<CInstPhidgetsSpatial>(CInstPhidgetsSpatial::kPrimitiveId);
    BenchSource* rate = m_bench.Feed(spatial, 2, ConnectorType::Int);
    rate->intValue = 20;
    rate->Fire();
    EXPECT_TRUE(m_fake.Log().empty());
    // With a handle, attached or not.
    Open(spatial);
    m_fake.ClearLog();
    rate->Fire();
    spatial->L2R_TriggerId(m_bench.NewTriggerId(), 3);
    EXPECT_EQ(m_fake.Log(), (std::vector<std::string>{"CPhidgetSpatial_setDataRate(24)", "CPhidgetSpatial_zeroGyro()"}));
}

// NaN has many bit patterns, so all of them become one word. Other values become eight hex digits,
// which tell even 0 from -0.
std::string Bits(float value) {
    if (std::isnan(value))
        return "nan";
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", std::bit_cast<uint32_t>(value));
    return text;
}

TEST_F(PhidgetsSpatial, ThousandSamplesMatchTheOracle) {
    std::mt19937 random(605);
    std::uniform_real_distribution<double> accel(-2.0, 2.0);
    std::uniform_real_distribution<double> field(-1.0, 1.0);
    const std::filesystem::path input = m_home.Root() / "samples.txt";
    std::ofstream samples(input);
    CInstPhidgetsSpatial* spatial = Spatial();
    std::vector<std::string> outputs;
    for (int i = 0; i < 1000; ++i) {
        PhidgetSpatialSample sample = Sample(accel(random), accel(random), accel(random), field(random),
                                             field(random), field(random));
        if (i % 37 == 5)
            sample.magneticField[i % 3] = 1000.0 + i;
        // Without acceleration the tilt is NaN, so at i = 17, 228 and so on the average is spoiled
        // until the sample leaves the history.
        if (i % 211 == 17)
            sample = Sample(0, 0, 0, 0.5, 0.5, 0.5);
        if (i % 53 == 0)
            sample = Sample(0, 0, -1, field(random), field(random), 0);
        char line[256];
        // Seventeen significant digits carry a double through text unchanged, so the script
        // computes from the same input.
        std::snprintf(line, sizeof(line), "%.17g %.17g %.17g %.17g %.17g %.17g\n", sample.acceleration[0],
                      sample.acceleration[1], sample.acceleration[2], sample.magneticField[0], sample.magneticField[1],
                      sample.magneticField[2]);
        samples << line;
        spatial->TakeSample(sample);
        outputs.push_back(Bits(Out(spatial, 13)) + " " + Bits(Out(spatial, 14)) + " " + Bits(Out(spatial, 15)));
    }
    samples.close();
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    const std::string command = "/usr/bin/python3 " + std::string(source != nullptr ? source : ".") +
                                "/tests/oracles/spatial.py " + input.string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        text.append(buffer, n);
    // The output is read to its end first, so the script cannot block on a full pipe; if it
    // failed, the test stops before comparing.
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream lines(text);
    std::string line;
    size_t index = 0;
    for (; std::getline(lines, line); ++index) {
        ASSERT_LT(index, outputs.size());
        ASSERT_EQ(outputs[index], line) << "sample " << index;
    }
    EXPECT_EQ(index, outputs.size());
}

}  // namespace
