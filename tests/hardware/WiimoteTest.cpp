// Wii remote components against the fake libxwiimote: connecting, LEDs,
// buttons, infrared dots, the Nunchuk, tilt, and stable remote numbers.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xwiimote.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/InstWiimote.h"
#include "fakelibs/FakeLibrary.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/Registry.h"
#include "support/TemporaryHome.h"

namespace {

// Plays Wii remotes to the components through a fake library and checks what comes out. The
// fixture adds and removes remotes and queues raw events; bench.Advance(10) lets a connected
// CInstWiimote take them in and trigger its outputs. Remote wraps that component, while Reader
// wraps an infrared or Nunchuk component that finds a remote by its number. A test therefore
// connects first, queues, advances, and only then updates a reader. The tilt mathematics is also
// checked on its own, against a Python oracle.
std::string FakePath() {
    const char* binary = std::getenv("TESSARK_BINARY_DIR");
    return std::string(binary != nullptr ? binary : ".") + "/tests/hardware/fakelibs/libtkfake_xwiimote.so";
}

class Wiimote : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = FakePath();
        ASSERT_EQ(RegistryCreateKey(HKEY_CURRENT_USER, kDeviceLibrariesKey), ERROR_SUCCESS);
        ASSERT_EQ(RegistrySetValue(HKEY_CURRENT_USER, kDeviceLibrariesKey, "XWiimote", REG_SZ, path.c_str(),
                                   path.size() + 1),
                  ERROR_SUCCESS);
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr);
        m_add = reinterpret_cast<int (*)()>(dlsym(m_handle, "tkfake_xwiimote_add"));
        m_remove = reinterpret_cast<void (*)(int)>(dlsym(m_handle, "tkfake_xwiimote_remove"));
        m_queue = reinterpret_cast<void (*)(int, unsigned, const int32_t*, int)>(
            dlsym(m_handle, "tkfake_xwiimote_queue"));
        m_control = reinterpret_cast<TkFakeControl* (*)()>(dlsym(m_handle, "tkfake_xwiimote_control"))();
        // The fake's remotes and the number table outlive a single test, so both are emptied here
        // and numbering begins at 1 again.
        reinterpret_cast<void (*)()>(dlsym(m_handle, "tkfake_xwiimote_clear"))();
        wiimote_numbers::Reset();
    }

    void Queue(int remote, unsigned type, std::vector<int32_t> values) {
        m_queue(remote, type, values.data(), static_cast<int>(values.size()));
    }
    // An infrared event describes all four dots, three values each, so setting one dot hides the
    // others: 1023 in both x and y marks a dot not seen. Dot 1 goes to values 3 and 4.
    void SetDot(int remote, int dot, int32_t x, int32_t y) {
        std::vector<int32_t> values(12, 1023);
        values[3 * dot] = x;
        values[3 * dot + 1] = y;
        Queue(remote, XWII_EVENT_IR, values);
    }

    TemporaryHome m_home;
    void* m_handle = nullptr;
    int (*m_add)() = nullptr;
    void (*m_remove)(int) = nullptr;
    void (*m_queue)(int, unsigned, const int32_t*, int) = nullptr;
    TkFakeControl* m_control = nullptr;
};

struct Remote {
    explicit Remote(ComponentBench& bench) : bench(bench) {
        component = bench.Create<CInstWiimote>(CInstWiimote::kPrimitiveId);
        connect = bench.Feed(component, 0, ConnectorType::Trigger);
        for (int i = 0; i < 4; ++i)
            leds[i] = bench.Feed(component, 1 + i, ConnectorType::Boolean);
        outputs = bench.Watch(component, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
    }
    // Output 17 holds the number by which a Reader finds this remote; it also triggers once per
    // update.
    int Number() { return component->R2L_GetInt(0, 17); }

    ComponentBench& bench;
    CInstWiimote* component;
    BenchSource* connect;
    BenchSource* leds[4];
    TriggerRecorder* outputs;
};

struct Reader {
    Reader(ComponentBench& bench, short id) {
        component = bench.Create(id);
        number = bench.Feed(component, 0, ConnectorType::Int);
        // The infrared component has output 0 plus three for each of four dots, 13 in all; the
        // Nunchuk component is watched on 10.
        outputs = id == CInstWiimoteIR::kPrimitiveId
                      ? bench.Watch(component, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
                      : bench.Watch(component, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    }
    void Update(ComponentBench& bench, int n) {
        number->intValue = n;
        outputs->Clear();
        component->L2R_TriggerId(bench.NewTriggerId(), 0);
    }
    bool Bool(int pin) { return component->R2L_GetBoolean(0, pin); }
    float Float(int pin) { return component->R2L_GetFloat(0, pin); }

    CInst* component;
    BenchSource* number;
    TriggerRecorder* outputs;
};

TEST_F(Wiimote, ConnectsOnceSetsLedsAndReportsButtons) {
    const int id = m_add();
    ComponentBench bench;
    Remote remote(bench);
    remote.connect->Fire();
    remote.connect->Fire();
    EXPECT_TRUE(remote.component->R2L_GetBoolean(0, 0));
    EXPECT_EQ(remote.outputs->CountAt(0), 1);
    EXPECT_EQ(remote.Number(), 1);
    const std::string log = m_control->callLog();
    // Both searches meet at one position when the log holds a single new( entry for this id; a
    // second open would move the rfind result further on.
    EXPECT_EQ(log.find("new(" + std::to_string(id) + ")"), log.rfind("new("));
    m_control->reset();
    remote.leds[0]->boolValue = true;
    remote.leds[2]->boolValue = true;
    remote.leds[0]->Fire();
    // LED 1 is bit 0 and LED 3 is bit 2: 1 + 4 = 5. The trigger came on LED 1 alone, yet all four
    // states are sent.
    EXPECT_EQ(remote.component->LedByte(), 5);
    EXPECT_EQ(std::string(m_control->callLog()), "led(1,1,1)\nled(1,2,0)\nled(1,3,1)\nled(1,4,0)\n");
    // A and B in one update: two triggers with one id; then the heartbeat.
    Queue(id, XWII_EVENT_KEY, {XWII_KEY_A, 1});
    Queue(id, XWII_EVENT_KEY, {XWII_KEY_B, 1});
    remote.outputs->Clear();
    bench.Advance(10);
    EXPECT_TRUE(remote.component->R2L_GetBoolean(0, 1));
    EXPECT_TRUE(remote.component->R2L_GetBoolean(0, 2));
    EXPECT_EQ(remote.outputs->CountAt(1), 1);
    EXPECT_EQ(remote.outputs->CountAt(17), 1);
    EXPECT_EQ(remote.outputs->CountAt(12), 1);
    // Nothing new: no update at all.
    remote.outputs->Clear();
    bench.Advance(10);
    EXPECT_TRUE(remote.outputs->arrivals.empty());
}

TEST_F(Wiimote, TiltIsEstimatedOnlyAtRest) {
    struct Case {
        float x, y, z;
        float pitch, roll;
    };
    // Level, tipped forward, rolled right, and rolled 30 degrees.
    for (const Case& c : {Case{0, 0, 1, 0, 0}, Case{0, 1, 0, 90, 0}, Case{1, 0, 0, 0, 90},
                          Case{0.5f, 0, 0.8660254f, 0, 30}}) {
        float pitch = 0, roll = 0;
        // In the last case x = 0.5 is sin 30 and z = 0.8660254 is cos 30, which gives a roll of 30
        // degrees.
        TiltFromAcceleration(c.x, c.y, c.z, pitch, roll);
        EXPECT_NEAR(pitch, c.pitch, 1e-3) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(roll, c.roll, 1e-3) << c.x << " " << c.y << " " << c.z;
    }
    TiltEstimator estimator;
    float pitch = 7, roll = 7;
    estimator.Update(0, 1, 0, pitch, roll);
    EXPECT_EQ(pitch, 7);  // one reading at rest is not enough
    estimator.Update(0, 3, 0, pitch, roll);
    EXPECT_EQ(pitch, 7);  // moving
    // The moving reading broke the run of resting ones, so two more are needed before pitch
    // changes.
    estimator.Update(0, 1, 0, pitch, roll);
    estimator.Update(0, 1, 0, pitch, roll);
    EXPECT_NEAR(pitch, 90, 1e-3);
    float zeroPitch = 3, zeroRoll = 3;
    // A zero vector has no direction; the pitch must become 0, not NaN and not the old 3.
    TiltFromAcceleration(0, 0, 0, zeroPitch, zeroRoll);
    EXPECT_EQ(zeroPitch, 0);
}

// A sequence of readings through the estimator equals the oracle's angles
// after every reading: moving readings keep the last angles, two resting
// ones in a row take new ones.
TEST(WiimoteTilt, EstimatorMatchesTheOracle) {
    // The last four readings have lengths 1.09, 1.1, 0.89 and 0.9, close to 1 on both sides; {0,
    // 0, 3} counts as movement and {0, 0, 0} has no direction.
    const float readings[][3] = {{0, 0, 1}, {0, 1, 0}, {0, 1, 0}, {0.5f, 0, 0.8660254f}, {0, -1, 0}, {-1, 0, 0}, {-1, 0, 0}, {0, 0, 3}, {0.6f, 0.6f, 0}, {0.6f, 0.6f, 0}, {0.2f, -0.3f, 0.9f}, {0.2f, -0.3f, 0.9f}, {0, 0, 0}, {-0.7f, 0.7f, 0.1f}, {-0.7f, 0.7f, 0.1f}, {1.09f, 0, 0}, {1.1f, 0, 0}, {0, 0.89f, 0}, {0, 0.9f, 0}};
    // std::to_string keeps six decimals, so the oracle gets 0.866025 for 0.8660254f; the tolerance
    // of 1e-3 degrees absorbs that.
    std::string arguments;
    for (const auto& r : readings)
        arguments += std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " ";
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    const std::string command =
        "/usr/bin/python3 " + std::string(source != nullptr ? source : ".") + "/tests/oracles/wii_tilt.py " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    TiltEstimator estimator;
    float pitch = 0, roll = 0;
    size_t index = 0;
    double expectedPitch = 0, expectedRoll = 0;
    // One pitch and roll pair is expected per reading. Output that ends early leaves index short,
    // which the check after the loop reports; pclose brings the script's exit status.
    while (std::fscanf(pipe, "%lf %lf", &expectedPitch, &expectedRoll) == 2 && index < std::size(readings)) {
        const auto& r = readings[index];
        estimator.Update(r[0], r[1], r[2], pitch, roll);
        EXPECT_NEAR(pitch, expectedPitch, 1e-3) << index;
        EXPECT_NEAR(roll, expectedRoll, 1e-3) << index;
        ++index;
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(index, std::size(readings));
}

TEST_F(Wiimote, InfraredDotsTriggerWhileVisibleAndOnceWhenTheyVanish) {
    const int id = m_add();
    ComponentBench bench;
    Remote remote(bench);
    remote.connect->Fire();
    Reader ir(bench, CInstWiimoteIR::kPrimitiveId);
    // The middle of both axes: 508 and 380 each read as 0.5.
    SetDot(id, 0, 508, 380);
    bench.Advance(10);
    ir.Update(bench, 1);
    EXPECT_TRUE(ir.Bool(0));
    EXPECT_TRUE(ir.Bool(1));
    EXPECT_FLOAT_EQ(ir.Float(2), 0.5f);
    EXPECT_FLOAT_EQ(ir.Float(3), 0.5f);
    // Output 0 and dot 1's three outputs, each once; dots 2 ... 4 stay quiet.
    EXPECT_EQ(ir.outputs->Pins(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ir.outputs->Ids().size(), 4u);
    // This event carries no dot 1, so dot 1 vanishes as dot 2 appears. X runs backwards: 5000 is
    // limited to the far end and reads 0, where x = 0 would read 1. Y is not mirrored, so -40 is
    // limited to 0.
    SetDot(id, 1, 5000, -40);  // out of range: limited
    bench.Advance(10);
    ir.Update(bench, 1);
    EXPECT_EQ(ir.outputs->Pins(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(ir.Bool(1));
    EXPECT_FLOAT_EQ(ir.Float(5), 0.0f);
    EXPECT_FLOAT_EQ(ir.Float(6), 0.0f);
    // No new event arrived. Dot 2 is still visible and triggers again, while dot 1 has already
    // told that it vanished.
    ir.Update(bench, 1);
    EXPECT_EQ(ir.outputs->Pins(), (std::vector<int>{0, 4, 5, 6}));
}

TEST_F(Wiimote, UnknownNumbersAnswerFalseAndZeros) {
    const int id = m_add();
    ComponentBench bench;
    Remote remote(bench);
    remote.connect->Fire();
    Queue(id, 10, {19, 1});  // Nunchuk C
    // The values are scaled by 100: 50 and -50 read as 0.5 and -0.5 on outputs 3 and 4, and the
    // fifth value, 100, appears as 1 on output 8.
    Queue(id, 11, {50, -50, 0, 0, 100, 0});
    bench.Advance(10);
    Reader nunchuk(bench, CInstWiiNunchuck::kPrimitiveId);
    nunchuk.Update(bench, 1);
    EXPECT_TRUE(nunchuk.Bool(0));
    EXPECT_TRUE(nunchuk.Bool(1));
    EXPECT_FLOAT_EQ(nunchuk.Float(3), 0.5f);
    EXPECT_FLOAT_EQ(nunchuk.Float(4), -0.5f);
    EXPECT_FLOAT_EQ(nunchuk.Float(8), 1.0f);
    // Only number 1 is taken. The other numbers must wipe out the values just read for it, so all
    // ten outputs trigger even though no remote answers.
    for (int number : {0, 2, -1}) {
        nunchuk.Update(bench, number);
        EXPECT_FALSE(nunchuk.Bool(0)) << number;
        EXPECT_FALSE(nunchuk.Bool(1)) << number;
        EXPECT_FLOAT_EQ(nunchuk.Float(3), 0.0f) << number;
        EXPECT_EQ(nunchuk.outputs->arrivals.size(), 10u) << number;
    }
    Reader ir(bench, CInstWiimoteIR::kPrimitiveId);
    ir.Update(bench, 7);
    EXPECT_FALSE(ir.Bool(0));
}

TEST_F(Wiimote, NumbersStayWithTheirRemotes) {
    const int first = m_add();
    const int second = m_add();
    ComponentBench bench;
    Remote a(bench);
    Remote b(bench);
    a.connect->Fire();
    b.connect->Fire();
    ASSERT_EQ(a.Number(), 1);
    ASSERT_EQ(b.Number(), 2);
    Reader ir(bench, CInstWiimoteIR::kPrimitiveId);
    SetDot(second, 0, 0, 0);
    // The removal is noticed during the next Advance, so the connected flag is read only after it.
    m_remove(first);
    bench.Advance(10);
    EXPECT_FALSE(a.component->R2L_GetBoolean(0, 0));
    // The second remote keeps number 2.
    ir.Update(bench, 2);
    EXPECT_TRUE(ir.Bool(0));
    EXPECT_TRUE(ir.Bool(1));
    EXPECT_FLOAT_EQ(ir.Float(2), 1.0f);
    // A third remote takes the free number 1.
    m_add();
    Remote c(bench);
    c.connect->Fire();
    EXPECT_EQ(c.Number(), 1);
    // After a reader has looked up a gone remote's number, that number is
    // not handed to the next remote.
    m_remove(second);
    bench.Advance(10);
    ir.Update(bench, 2);
    EXPECT_FALSE(ir.Bool(0));
    m_add();
    Remote d(bench);
    d.connect->Fire();
    // The lookup above keeps number 2 reserved and c holds 1, so the new remote gets 3. A reader
    // left at 2 then does not switch to a different remote unnoticed.
    EXPECT_EQ(d.Number(), 3);
    ir.Update(bench, 2);
    EXPECT_FALSE(ir.Bool(0));
}

TEST_F(Wiimote, UnplugAndReplugTickOncePerPeriod) {
    const int id = m_add();
    ComponentBench bench;
    Remote remote(bench);
    remote.connect->Fire();
    ASSERT_TRUE(remote.component->R2L_GetBoolean(0, 0));
    for (int round = 0; round < 2; ++round) {
        // Two rounds, so that a tick left running by an Unplug or added twice by a Replug could
        // pile up and show in the counts below.
        remote.component->Unplug();
        remote.component->Replug();
    }
    // Unplugging let the remote go; connect again.
    remote.connect->Fire();
    ASSERT_TRUE(remote.component->R2L_GetBoolean(0, 0));
    for (int i = 0; i < 5; ++i) {
        // The value differs each time, as a period without news triggers nothing.
        Queue(id, XWII_EVENT_ACCEL, {0, 0, 100 + i});
        remote.outputs->Clear();
        bench.Advance(10);
        EXPECT_EQ(remote.outputs->CountAt(17), 1) << i;
        EXPECT_EQ(remote.outputs->CountAt(14), 1) << i;
    }
}

TEST_F(Wiimote, EventsOfAnySizeStayInRange) {
    const int id = m_add();
    ComponentBench bench;
    Remote remote(bench);
    remote.connect->Fire();
    // INT32_MIN has no positive counterpart in 32 bits, 1023 is the marker for an unseen dot and
    // 1024 the first value past it.
    const int32_t extremes[] = {INT32_MIN, -1, 0, 1023, 1024, INT32_MAX};
    for (int32_t v : extremes) {
        Queue(id, XWII_EVENT_ACCEL, {v, v, v});
        Queue(id, XWII_EVENT_IR, {v, v, 0, v, 1023, 0, 1023, v, 0, 0, 0, 0});
        // The same number serves as key code and key state, so the component also meets codes that
        // belong to no button.
        Queue(id, XWII_EVENT_KEY, {v, v});
        Queue(id, 11, {v, v, 0, v, v, v});
        bench.Advance(10);
        for (int pin = 12; pin <= 16; ++pin)
            EXPECT_TRUE(std::isfinite(remote.component->R2L_GetFloat(0, pin))) << v;
        EXPECT_GE(remote.component->R2L_GetFloat(0, 12), -90.0f);
        EXPECT_LE(remote.component->R2L_GetFloat(0, 12), 90.0f);
        Reader ir(bench, CInstWiimoteIR::kPrimitiveId);
        ir.Update(bench, 1);
        // These are the positions of dots 1 and 2; whatever numbers the event holds, they must
        // stay between 0 and 1.
        for (int pin : {2, 3, 5, 6}) {
            EXPECT_GE(ir.Float(pin), 0.0f) << v;
            EXPECT_LE(ir.Float(pin), 1.0f) << v;
        }
    }
}

}  // namespace
