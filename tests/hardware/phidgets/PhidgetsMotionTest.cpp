// Servo, stepper, motor controller and encoder; RFID, GPS, IR and LED boards.
#include <climits>
#include <cstring>
#include <map>

#include "components/hardware/phidgets/InstPhidgetsMotors.h"
#include "components/hardware/phidgets/InstPhidgetsText.h"
#include "hardware/phidgets/PhidgetsFixture.h"

namespace {

using Calls = std::vector<std::string>;

// Checks boards that keep a selection or state of their own: motors, encoders, infrared, RFID, GPS
// and LEDs. Device leaves a component with a clean log, Source keeps one bench source for each
// pin, and Send sets that source, fires it and returns the calls made. Motor and encoder tests
// pick an index through input 2 and check which events and settings then apply to it. Infrared
// tests feed the text of a learned code back into the transmit path. The last tests delete a
// component while its events are still on the way.
class PhidgetsBoard : public PhidgetsTest {
protected:
    // With attach false the component has been triggered to open, but the attach event has not
    // been delivered. That is the state for testing settings that need a handle and no attached
    // device.
    template <typename T = CInstPhidgets>
    T* Device(int primitiveId, const char* cls, int deviceId, bool attach = true) {
        m_fake.Add(cls, 4, deviceId);
        T* device = Make<T>(primitiveId);
        if (attach)
            Attach(device);
        else
            Open(device);
        m_fake.ClearLog();
        return device;
    }
    BenchSource* Source(CInst* device, int pin, int type) {
        // Found by pin alone. A test that makes several devices has to clear m_sources in between,
        // or the new device would be left without sources.
        BenchSource*& source = m_sources[pin];
        if (source == nullptr)
            source = m_bench.Feed(device, pin, type);
        return source;
    }
    Calls Send(CInst* device, int pin, int type, double value) {
        BenchSource* source = Source(device, pin, type);
        // The value must be finite and within int32 range for this cast. INT32_MAX passes, since a
        // double holds it exactly.
        source->intValue = static_cast<int32_t>(value);
        source->floatValue = static_cast<float>(value);
        source->boolValue = value != 0;
        m_fake.ClearLog();
        source->Fire();
        return m_fake.Log();
    }

    std::map<int, BenchSource*> m_sources;
};

const char* const kServoPosition = "CPhidgetAdvancedServo_set_OnPositionChange_Handler";
const char* const kServoVelocity = "CPhidgetAdvancedServo_set_OnVelocityChange_Handler";
const char* const kStepperPosition = "CPhidgetStepper_set_OnPositionChange_Handler";
const char* const kEncoderPosition = "CPhidgetEncoder_set_OnPositionChange_Handler";

// Motor 1 is selected, so events of motor 0 and of the invalid -1 must not trigger, while the same
// event for motor 1 triggers once and shows its 50.
TEST_F(PhidgetsBoard, EventsOfAnotherMotorChangeNothing) {
    struct Case {
        int primitiveId;
        const char* cls;
        int deviceId;
        const char* handler;
        int output;
    };
    const Case cases[] = {
        {CInstPhidgetsAdvServo::kPrimitiveId, "AdvancedServo", 58, kServoPosition, 3},
        {CInstPhidgetsAdvServo::kPrimitiveId, "AdvancedServo", 58, kServoVelocity, 4},
        {CInstPhidgetsStepper::kPrimitiveId, "Stepper", 122, kStepperPosition, 3},
        {CInstPhidgetsStepper::kPrimitiveId, "Stepper", 123, "CPhidgetStepper_set_OnVelocityChange_Handler", 4},
        {CInstPhidgetsMotorControl::kPrimitiveId, "MotorControl", 62, "CPhidgetMotorControl_set_OnVelocityChange_Handler", 2},
    };
    for (const Case& c : cases) {
        PhidgetsFake fake;
        // The sources in the map fed the device deleted at the end of the previous row.
        m_sources.clear();
        CInstPhidgets* device = Device(c.primitiveId, c.cls, c.deviceId);
        Send(device, 2, ConnectorType::Int, 1);
        // Watched only after the selection, which refreshes the outputs and would otherwise be
        // counted as arrivals.
        TriggerRecorder* outputs = m_bench.Watch(device, {c.output});
        fake.Fire(4, c.handler, {0, 50});
        fake.Fire(4, c.handler, {-1, 50});
        fake.Settle();
        EXPECT_TRUE(outputs->arrivals.empty()) << c.handler;
        fake.Fire(4, c.handler, {1, 50});
        fake.Settle();
        EXPECT_EQ(outputs->CountAt(0), 1) << c.handler;
        // The stepper's position is an integer output and the others here are floats, so it is
        // pulled as an integer and converted for the common comparison.
        const float shown = c.output == 3 && c.primitiveId == CInstPhidgetsStepper::kPrimitiveId
                                ? static_cast<float>(m_bench.PullInt(device, c.output))
                                : m_bench.PullFloat(device, c.output);
        EXPECT_EQ(shown, 50.0f) << c.handler;
        m_bench.Delete(device);
    }
}

TEST_F(PhidgetsBoard, ServoTypeShowsTheReportedLimits) {
    // Opened without delivering the attach: what follows must work with the handle alone.
    auto* servo = Device(CInstPhidgetsAdvServo::kPrimitiveId, "AdvancedServo", 130, false);
    const char* getters[] = {"VelocityMin", "VelocityMax", "AccelerationMin", "AccelerationMax", "PositionMin",
                             "PositionMax"};
    // The getters are listed in the order of outputs 5 to 10, so output 5 shows 10 and output 10
    // shows 60.
    for (int i = 0; i < 6; ++i)
        m_fake.Set(std::string("CPhidgetAdvancedServo_get") + getters[i] + "(0)", 10.0 * (i + 1));
    TriggerRecorder* outputs = m_bench.Watch(servo, {5, 6, 7, 8, 9, 10});
    // Input 3 has no source yet, so the default type 1 is sent, and the limits are read again
    // because they depend on the type.
    servo->L2R_TriggerId(m_bench.NewTriggerId(), 3);
    EXPECT_EQ(m_fake.Calls("CPhidgetAdvancedServo_setServoType"), Calls{"CPhidgetAdvancedServo_setServoType(0,1)"});
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m_bench.PullFloat(servo, 5 + i), 10.0f * (i + 1)) << getters[i];
    // Linked, the input's type goes.
    EXPECT_EQ(Send(servo, 3, ConnectorType::Int, 4)[0], "CPhidgetAdvancedServo_setServoType(0,4)");
    // One result variable: a getter that fails leaves the value before it.
    m_fake.Fail("CPhidgetAdvancedServo_getVelocityMax", 5);
    servo->L2R_TriggerId(m_bench.NewTriggerId(), 3);
    // Output 6 showed 20 before. Its read now fails, so it repeats the 10 just read for output 5.
    EXPECT_EQ(m_bench.PullFloat(servo, 6), 10.0f);
    // The servo takes settings with a handle, attached or not.
    EXPECT_EQ(Send(servo, 6, ConnectorType::Float, 90), Calls{"CPhidgetAdvancedServo_setPosition(0,90)"});
    EXPECT_EQ(Send(servo, 10, ConnectorType::Float, 200), Calls{"CPhidgetAdvancedServo_setPositionMax(0,200)"});
}

TEST_F(PhidgetsBoard, MotorComesToRestShowsTrueWithItsTrigger) {
    auto* servo = Device(CInstPhidgetsAdvServo::kPrimitiveId, "AdvancedServo", 58);
    TriggerRecorder* stopped = m_bench.Watch(servo, {2});
    std::vector<bool> seen;
    // Reads the output from inside the arrival, which proves that the value is stored before the
    // trigger goes out. Read after the Settle, a wrong order would go unnoticed.
    stopped->onArrival = [&](uint32_t, int) { seen.push_back(servo->R2L_GetBoolean(0, 2)); };
    m_fake.Set("CPhidgetAdvancedServo_getStopped(0)", 1);
    m_fake.Fire(4, kServoVelocity, {0, 0});
    // The second event reports the same stopped state and must not trigger again: seen holds one
    // entry for the two events.
    m_fake.Fire(4, kServoVelocity, {0, 0});
    m_fake.Settle();
    EXPECT_EQ(seen, std::vector<bool>{true});
    m_fake.Set("CPhidgetAdvancedServo_getStopped(0)", 0);
    m_fake.Fire(4, kServoVelocity, {0, 3});
    m_fake.Settle();
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(PhidgetsBoard, MotorCountAfterAttach) {
    // Scripted ahead of the attach, so a count taken at that moment already finds 8.
    m_fake.Set("CPhidgetAdvancedServo_getMotorCount", 8);
    auto* servo = Device(CInstPhidgetsAdvServo::kPrimitiveId, "AdvancedServo", 58);
    EXPECT_EQ(m_bench.PullInt(servo, 1), 8);
}

TEST_F(PhidgetsBoard, StepperResetAndLimits) {
    auto* stepper = Device(CInstPhidgetsStepper::kPrimitiveId, "Stepper", 122);
    m_fake.Fire(4, kStepperPosition, {0, 500});
    m_fake.Settle();
    EXPECT_EQ(m_bench.PullInt(stepper, 3), 500);
    TriggerRecorder* position = m_bench.Watch(stepper, {3});
    // Input 8 has no source, so the position is set to 0. The output changes and triggers at once,
    // with no library event and no Settle.
    stepper->L2R_TriggerId(m_bench.NewTriggerId(), 8);
    EXPECT_EQ(position->CountAt(0), 1);
    EXPECT_EQ(m_bench.PullInt(stepper, 3), 0);
    EXPECT_EQ(m_fake.Calls("CPhidgetStepper_setCurrentPosition"), Calls{"CPhidgetStepper_setCurrentPosition(0,0)"});

    // Two conversions are told apart here. The limits of -1e12 and 1e12 do not fit in 32 bits and
    // stop at INT32_MIN and INT32_MAX. The current position keeps its low 32 bits instead, so
    // 4294967296 + 12 shows as 12.
    m_fake.Set("CPhidgetStepper_getPositionMin(2)", -1e12);
    m_fake.Set("CPhidgetStepper_getPositionMax(2)", 1e12);
    m_fake.Set("CPhidgetStepper_getCurrentPosition(2)", 4294967296.0 + 12);
    m_fake.Set("CPhidgetStepper_getCurrentMax(2)", 2.5);
    TriggerRecorder* outputs = m_bench.Watch(stepper, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Selecting a motor reads all its values again: outputs 2 to 12 give the eleven arrivals.
    Send(stepper, 2, ConnectorType::Int, 2);
    EXPECT_EQ(outputs->arrivals.size(), 11u);
    EXPECT_EQ(m_bench.PullInt(stepper, 11), INT32_MIN);
    EXPECT_EQ(m_bench.PullInt(stepper, 12), INT32_MAX);
    EXPECT_EQ(m_bench.PullInt(stepper, 3), 12);
    EXPECT_EQ(m_bench.PullFloat(stepper, 10), 2.5f);
    // Settings go to the motor selected last, so the first argument is now 2.
    EXPECT_EQ(Send(stepper, 4, ConnectorType::Int, -7), Calls{"CPhidgetStepper_setTargetPosition(2,-7)"});
}

TEST_F(PhidgetsBoard, StepperInputsAndDetachedSettings) {
    auto* stepper = Device(CInstPhidgetsStepper::kPrimitiveId, "Stepper", 122);
    m_fake.Fire(4, "CPhidgetStepper_set_OnInputChange_Handler", {3, 1});
    // Input 3 shows on output 16. Index 4 is past the inputs and has to be ignored without
    // disturbing that value.
    m_fake.Fire(4, "CPhidgetStepper_set_OnInputChange_Handler", {4, 1});
    m_fake.Settle();
    EXPECT_TRUE(m_bench.PullBoolean(stepper, 16));
    m_fake.Detach(4);
    m_fake.Settle();
    // Unlike the servo above, the stepper sends a setting only while the device is attached.
    EXPECT_TRUE(Send(stepper, 3, ConnectorType::Boolean, 1).empty());
}

TEST_F(PhidgetsBoard, MotorControllerSettingsAndEvents) {
    auto* motor = Device(CInstPhidgetsMotorControl::kPrimitiveId, "MotorControl", 88);
    // Braking is limited to 0 to 100 before it is sent.
    EXPECT_EQ(Send(motor, 5, ConnectorType::Float, 150), Calls{"CPhidgetMotorControl_setBraking(0,100)"});
    EXPECT_EQ(Send(motor, 5, ConnectorType::Float, -5), Calls{"CPhidgetMotorControl_setBraking(0,0)"});
    // Velocity and encoder position are shown as soon as they are set, so both outputs have
    // triggered before any library event. Positions 0 and 1 stand for outputs 2 and 11.
    TriggerRecorder* outputs = m_bench.Watch(motor, {2, 11});
    EXPECT_EQ(Send(motor, 3, ConnectorType::Float, 40), Calls{"CPhidgetMotorControl_setVelocity(0,40)"});
    EXPECT_EQ(Send(motor, 6, ConnectorType::Int, 99), Calls{"CPhidgetMotorControl_setEncoderPosition(0,99)"});
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    // The shown velocity fires with the id that set it.
    const uint32_t id = m_bench.NewTriggerId();
    motor->L2R_TriggerId(id, 3);
    EXPECT_EQ(outputs->Ids().back(), id);
    EXPECT_EQ(m_bench.PullInt(motor, 11), 99);

    m_fake.Set("CPhidgetMotorControl_getEncoderPosition(0)", 1234);
    const char* encoder = "CPhidgetMotorControl_set_OnEncoderPositionChange_Handler";
    // The first index past the end of each kind: encoder 1, sensor 2 and input 4. The 99 written
    // above must survive them.
    m_fake.Fire(4, encoder, {1, 5, 5});
    m_fake.Fire(4, "CPhidgetMotorControl_set_OnSensorUpdate_Handler", {2, 7});
    m_fake.Fire(4, "CPhidgetMotorControl_set_OnInputChange_Handler", {4, 1});
    m_fake.Settle();
    EXPECT_EQ(m_bench.PullFloat(motor, 12), 0.0f);
    EXPECT_EQ(m_bench.PullInt(motor, 11), 99);
    // The event's own numbers are 5 and 5. The 1234 shown comes from the getter, so the output
    // gives the absolute position and not the change.
    m_fake.Fire(4, encoder, {0, 5, 5});
    // Sensor 1 shows on output 10 and input 3 on output 8, the last pin of each group.
    m_fake.Fire(4, "CPhidgetMotorControl_set_OnSensorUpdate_Handler", {1, 7});
    m_fake.Fire(4, "CPhidgetMotorControl_set_OnBackEMFUpdate_Handler", {3, 1.5});
    m_fake.Fire(4, "CPhidgetMotorControl_set_OnInputChange_Handler", {3, 1});
    m_fake.Settle();
    EXPECT_EQ(m_bench.PullInt(motor, 11), 1234);
    EXPECT_EQ(m_bench.PullInt(motor, 10), 7);
    EXPECT_EQ(m_bench.PullFloat(motor, 12), 1.5f);
    EXPECT_TRUE(m_bench.PullBoolean(motor, 8));
}

// An event from a valid encoder selects it and triggers all five watched outputs; an invalid index
// triggers none and keeps the selection. Time and change come from the event, the position from
// the getter.
TEST_F(PhidgetsBoard, EncoderEventsSelectTheMovingEncoder) {
    m_fake.Set("CPhidgetEncoder_getEncoderCount", 4);
    auto* encoder = Device(CInstPhidgetsEncoder::kPrimitiveId, "Encoder", 79);
    EXPECT_EQ(m_bench.PullInt(encoder, 1), 4);
    m_fake.Set("CPhidgetEncoder_getPosition(2)", 321);
    m_fake.Set("CPhidgetEncoder_getIndexPosition(2)", 9);
    TriggerRecorder* outputs = m_bench.Watch(encoder, {2, 3, 4, 5, 6});
    struct Case {
        double encoder, time, change;
        int selected, shownTime, shownChange;
    };
    const Case cases[] = {
        {2, 100, 5, 2, 100, 5},
        {2, 600001, -3, 2, 0, -3},
        {2, 600000, 1, 2, 600000, 1},
        // Past the board's encoders: nothing changes.
        {4, 7, 7, 2, 600000, 1},
        {-1, 7, 7, 2, 600000, 1},
    };
    for (const Case& c : cases) {
        outputs->Clear();
        m_fake.Fire(4, kEncoderPosition, {c.encoder, c.time, c.change});
        m_fake.Settle();
        EXPECT_EQ(m_bench.PullInt(encoder, 2), c.selected) << c.encoder;
        EXPECT_EQ(m_bench.PullInt(encoder, 5), c.shownTime) << c.time;
        EXPECT_EQ(m_bench.PullInt(encoder, 4), c.shownChange) << c.change;
        EXPECT_EQ(m_bench.PullInt(encoder, 3), 321);
        // The getter is scripted to 9 but the output stays at 0: events do not read the index
        // position. Selecting an encoder does, as the end of the test shows.
        EXPECT_EQ(m_bench.PullInt(encoder, 6), 0);
        EXPECT_EQ(outputs->arrivals.size(), c.encoder == 2 ? 5u : 0u);
    }
    m_fake.Set("CPhidgetEncoder_getPosition(1)", 11);
    m_fake.Set("CPhidgetEncoder_getIndexPosition(1)", 4);
    // Selecting by hand reads position and index position for the new encoder and sets the time
    // back to 0, since that belonged to an event of another one.
    Send(encoder, 2, ConnectorType::Int, 1);
    EXPECT_EQ(m_bench.PullInt(encoder, 3), 11);
    EXPECT_EQ(m_bench.PullInt(encoder, 6), 4);
    EXPECT_EQ(m_bench.PullInt(encoder, 5), 0);
}

// IR.

PhidgetIrCodeInfo LearnedInfo() {
    // Zeroed first, because the tests compare the whole record: unused repeat entries and the rest
    // of the toggle mask must have known values.
    PhidgetIrCodeInfo info{};
    info.bitCount = 24;
    info.encoding = 2;
    info.length = 1;
    info.gap = 100000;
    info.trail = 560;
    info.header[0] = 9000;
    info.header[1] = 4500;
    info.one[0] = 560;
    info.one[1] = 1690;
    info.zero[0] = 560;
    info.zero[1] = 560;
    info.repeat[0] = 9000;
    info.repeat[1] = 2250;
    info.repeat[2] = 560;
    info.minRepeat = 1;
    // Copies two characters without a terminator; the zeroes already there end the text.
    std::memcpy(info.toggleMask, "ab", 2);
    info.carrierFrequency = 38000;
    info.dutyCycle = 33;
    return info;
}

class PhidgetsIr : public PhidgetsBoard {
protected:
    // Links the code text to input 2, which Transmit fills and then sends by triggering input 3.
    void SetUp() override {
        m_ir = Device<CInstPhidgetsIR>(CInstPhidgetsIR::kPrimitiveId, "IR", 77);
        m_code = Source(m_ir, 2, ConnectorType::String);
    }
    Calls Transmit(const CString& text) {
        // Set without firing, since the text is read when input 3 triggers.
        m_code->stringValue = text;
        m_fake.ClearLog();
        m_ir->L2R_TriggerId(m_bench.NewTriggerId(), 3);
        return m_fake.Log();
    }

    CInstPhidgetsIR* m_ir = nullptr;
    BenchSource* m_code = nullptr;
};

// The text holds the code in hex, the bit count, encoding, length, gap and trail, then the header,
// one and zero pairs and the repeats. A "|" marks the end of the repeats that are in use. The
// minimum repeat, toggle mask, carrier frequency and duty cycle follow. Parsing must restore each
// field, or the transmit call would differ from the learned record.
TEST_F(PhidgetsIr, LearnedCodeFedBackTransmitsTheSameCode) {
    const PhidgetIrCodeInfo info = LearnedInfo();
    m_fake.Fire(4, "CPhidgetIR_set_OnLearn_Handler", {3}, {0x12, 0x34, 0xab}, &info);
    m_fake.Settle();
    const CString learned = m_bench.PullString(m_ir, 2);
    EXPECT_EQ(std::string(learned.GetString()),
              "1234ab,24,2,1,100000,560,9000,4500,560,1690,560,560,9000,2250,560,|,1,ab,38000,33");
    EXPECT_EQ(std::string(m_bench.PullString(m_ir, 1).GetString()), "1234ab");
    std::string expected = "CPhidgetIR_Transmit(1234ab";
    // Walks the record as consecutive int32 fields from bitCount up to the toggle mask, 38 in all.
    // Unused repeats appear as zeroes here, although the text leaves them out, so the expected
    // call has more numbers than the text. A change to the record's layout would break this loop.
    const int32_t* fields = &info.bitCount;
    for (int i = 0; i < 38; ++i)
        expected += "," + std::to_string(fields[i]);
    expected += ",ab,38000,33)";
    EXPECT_EQ(Transmit(learned), Calls{expected});
    // Line breaks after the commas change nothing.
    CString broken = learned;
    broken.Replace(",", ",\r\n");
    EXPECT_EQ(Transmit(broken), Calls{expected});
}

TEST_F(PhidgetsIr, ShortCodeTextsTransmitNothing) {
    // A refused text may not cause any call at all. The fifth text lacks only the duty cycle at
    // the end, and bit counts of 0 and 129 lie just outside what is accepted.
    const char* const texts[] = {
        "1234ab",
        "",
        "1234ab,24,2,1,100000,560,9000,4500,560,1690,560,560",
        "1234ab,24,2,1,100000,560,9000,4500,560,1690,560,560,9000,2250,560,1",
        "1234ab,24,2,1,100000,560,9000,4500,560,1690,560,560,9000,|,1,ab,38000",
        // A bit count past the library's code buffer.
        "1234ab,129,2,1,100000,560,9000,4500,560,1690,560,560,|,1,ab,38000,33",
        "1234ab,0,2,1,100000,560,9000,4500,560,1690,560,560,|,1,ab,38000,33",
    };
    for (const char* text : texts)
        EXPECT_TRUE(Transmit(CString(text)).empty()) << text;
    // Enough fields: the hex digits give the bytes, either case.
    EXPECT_EQ(Transmit("ABcd,16,2,1,100000,560,9000,4500,560,1690,560,560,|,1,,38000,33").size(), 1u);
}

TEST_F(PhidgetsIr, RepeatCounts) {
    const char* code = "CPhidgetIR_set_OnCode_Handler";
    std::vector<int32_t> shown;
    // The third event value says whether the code is a repeat. Repeats count up from the first
    // press, and a 0 starts the count again, which gives 0, 1, 2, 0.
    for (double repeat : {0.0, 1.0, 1.0, 0.0}) {
        m_fake.Fire(4, code, {2, 16, repeat}, {0xde, 0xad});
        // Settled after each event, so that each count is read before the next event replaces it.
        m_fake.Settle();
        shown.push_back(m_bench.PullInt(m_ir, 3));
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{0, 1, 2, 0}));
    EXPECT_EQ(std::string(m_bench.PullString(m_ir, 1).GetString()), "dead");
    // A length past the library's buffer is cut to it.
    m_fake.Fire(4, code, {1000, 16, 0}, std::vector<unsigned char>(40, 0x11));
    m_fake.Settle();
    EXPECT_EQ(m_bench.PullString(m_ir, 1).GetLength(), 2 * kPhidgetIrMaxData);
}

TEST(PhidgetsIrText, FormatAndParseRoundTrip) {
    PhidgetIrCodeInfo info = LearnedInfo();
    // With every repeat entry in use there is no need for a "|", and the parser has to stop by
    // itself when the array is full.
    for (int32_t& repeat : info.repeat)
        repeat = 7;
    const CString text = CInstPhidgetsIR::FormatCodeInfo(info);
    EXPECT_EQ(std::string(text.GetString()).find('|'), std::string::npos);
    PhidgetIrCodeInfo back;
    // ASSERT, because comparing the record after a failed parse would say nothing. The memcmp
    // covers the bytes behind the mask's two characters as well, so the parser has to fill those
    // with zeroes.
    ASSERT_TRUE(CInstPhidgetsIR::ParseCodeInfo(text, back));
    EXPECT_EQ(std::memcmp(&back, &info, sizeof(info)), 0);
}

// RFID, GPS, LED.

TEST_F(PhidgetsBoard, RfidTags) {
    auto* rfid = Device(CInstPhidgetsRFID::kPrimitiveId, "RFID", 49);
    // Each byte gives two lowercase digits with its leading zero kept, so 0x01 shows as "01". The
    // 0x00 in the middle must not end the text.
    m_fake.Fire(4, "CPhidgetRFID_set_OnTag2_Handler", {0}, {0x9a, 0x01, 0xff, 0x00, 0x10});
    m_fake.Settle();
    EXPECT_TRUE(m_bench.PullBoolean(rfid, 2));
    EXPECT_EQ(std::string(m_bench.PullString(rfid, 3).GetString()), "9a01ff0010");
    // Losing a tag clears both outputs, even though the data here has only the first byte of the
    // tag shown.
    m_fake.Fire(4, "CPhidgetRFID_set_OnTagLost2_Handler", {0}, {0x9a});
    m_fake.Settle();
    EXPECT_FALSE(m_bench.PullBoolean(rfid, 2));
    EXPECT_TRUE(m_bench.PullString(rfid, 3).IsEmpty());
    TriggerRecorder* antenna = m_bench.Watch(rfid, {1});
    EXPECT_EQ(Send(rfid, 2, ConnectorType::Boolean, 1), Calls{"CPhidgetRFID_setAntennaOn(1)"});
    // The antenna output follows the setting at once, with no event from the library.
    EXPECT_EQ(antenna->CountAt(0), 1);
    EXPECT_TRUE(m_bench.PullBoolean(rfid, 1));
    EXPECT_EQ(Send(rfid, 5, ConnectorType::Boolean, 1), Calls{"CPhidgetRFID_setOutputState(1,1)"});
}

TEST_F(PhidgetsBoard, GpsFixAndPosition) {
    auto* gps = Device(CInstPhidgetsGPS::kPrimitiveId, "GPS", 121);
    m_fake.Set("CPhidgetGPS_getHeading", 90);
    m_fake.Set("CPhidgetGPS_getVelocity", 12);
    TriggerRecorder* outputs = m_bench.Watch(gps, {1, 2, 3, 4, 5, 6});
    m_fake.Fire(4, "CPhidgetGPS_set_OnPositionFixStatusChange_Handler", {1});
    m_fake.Settle();
    // A change of the fix triggers output 1 alone and leaves the position outputs quiet. Recorder
    // position 0 stands for output 1.
    EXPECT_EQ(outputs->Pins(), std::vector<int>{0});
    EXPECT_TRUE(m_bench.PullBoolean(gps, 1));
    outputs->Clear();
    m_fake.Fire(4, "CPhidgetGPS_set_OnPositionChange_Handler", {51.5, -0.125, 30});
    m_fake.Settle();
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{1, 2, 3, 4, 5}));
    // The five outputs trigger with one shared id, which marks them as parts of the same position.
    for (uint32_t id : outputs->Ids())
        EXPECT_EQ(id, outputs->Ids()[0]);
    // The event brings latitude, longitude and altitude. Velocity and heading come from the
    // getters scripted above, in that order on outputs 5 and 6.
    const float expected[] = {51.5f, -0.125f, 30.0f, 12.0f, 90.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_bench.PullFloat(gps, 2 + i), expected[i]) << i;
}

TEST_F(PhidgetsBoard, LedSettingsAreLimited) {
    m_fake.Set("CPhidgetLED_getLEDCount", 64);
    auto* led = Device(CInstPhidgetsLED::kPrimitiveId, "LED", 74);
    EXPECT_EQ(m_bench.PullInt(led, 1), 64);
    // Brightness is limited to 0 to 100, and output 2 shows the limited value that was sent, not
    // the 150 asked for.
    EXPECT_EQ(Send(led, 3, ConnectorType::Int, 150), Calls{"CPhidgetLED_setBrightness(0,100)"});
    EXPECT_EQ(m_bench.PullInt(led, 2), 100);
    // Voltage and current limit take codes 1 to 4, so 0 is raised to 1 and anything larger comes
    // down to 4.
    EXPECT_EQ(Send(led, 4, ConnectorType::Int, 0), Calls{"CPhidgetLED_setVoltage(1)"});
    EXPECT_EQ(Send(led, 4, ConnectorType::Int, 7), Calls{"CPhidgetLED_setVoltage(4)"});
    EXPECT_EQ(Send(led, 5, ConnectorType::Int, INT32_MAX), Calls{"CPhidgetLED_setCurrentLimit(4)"});
    EXPECT_EQ(Send(led, 5, ConnectorType::Int, -3), Calls{"CPhidgetLED_setCurrentLimit(1)"});
    m_fake.Set("CPhidgetLED_getBrightness(5)", 1e30);
    // Selecting an LED reads its brightness from the library. 1e30 does not fit an integer, so the
    // output stops at INT32_MAX.
    EXPECT_EQ(Send(led, 2, ConnectorType::Int, 5), Calls{"CPhidgetLED_getBrightness(5)"});
    EXPECT_EQ(m_bench.PullInt(led, 2), INT32_MAX);
}

// Faults mended.
class PhidgetsMends : public PhidgetsBoard {};

// The position record belongs to its event: an event left for a component
// that is gone frees it (the leak check at exit would name it).
TEST_F(PhidgetsMends, GpsRecordOfADroppedEventIsFreed) {
    auto* gps = Device(CInstPhidgetsGPS::kPrimitiveId, "GPS", 121);
    m_fake.Fire(4, "CPhidgetGPS_set_OnPositionChange_Handler", {1, 2, 3});
    // Not Settle: the event has to stay queued so that the component can be deleted before it is
    // delivered.
    m_fake.WaitForLibrary();
    // Without a queued event the rest of the test would prove nothing.
    EXPECT_GT(SyncEventQueue::Instance().Size(), 0u);
    m_bench.Delete(gps);
    // Runs the event with its component gone: it must leave the queue and free its record without
    // reaching the component.
    DispatchSyncEvents();
    EXPECT_EQ(SyncEventQueue::Instance().Size(), 0u);
}

// A handler that the library runs while the component is being destroyed
// finds no component; nothing queued reaches it afterwards.
TEST_F(PhidgetsMends, EventsDuringDestructionAreDropped) {
    auto* kit = Device(CInstPhidgetsAdvServo::kPrimitiveId, "AdvancedServo", 58);
    // No wait follows the loop, so the fake's thread can still be running handlers while the
    // component is deleted. The large number makes that overlap likely.
    for (int i = 0; i < 200; ++i)
        m_fake.Fire(4, kServoPosition, {0, static_cast<double>(i)});
    m_bench.Delete(kit);
    // Handlers still running may post more events, so the library is drained first. The dispatch
    // then has the last word, and the queue must end up empty.
    m_fake.WaitForLibrary();
    DispatchSyncEvents();
    EXPECT_EQ(SyncEventQueue::Instance().Size(), 0u);
}

}  // namespace
