// Interface kits, the text LCD, and the sensor and analog output boards
// against the fake library.
#include <cmath>
#include <map>

#include "components/hardware/phidgets/InstPhidgetsIfKit.h"
#include "components/hardware/phidgets/InstPhidgetsSensors.h"
#include "hardware/phidgets/PhidgetsFixture.h"

namespace {

// Checks how interface kits, the text LCD, sensor boards and analog outputs turn library events
// into output values and triggers, and input triggers into library calls. For the first direction
// a test fires a handler by name, settles, and looks at which outputs triggered and what they
// hold. For the second it sets a bench source, clears the log, fires the source and compares the
// calls logged. Clearing matters because attaching makes calls of its own. Table tests that need a
// new component for each row delete it before the next row adds its device.
const char* const kSensor = "CPhidgetInterfaceKit_set_OnSensorChange_Handler";
// MembersServeTheirOwnPins also compares a row's handler with this text to decide whether the
// output is read as a boolean or an integer.
const char* const kInput = "CPhidgetInterfaceKit_set_OnInputChange_Handler";

using Calls = std::vector<std::string>;

class PhidgetsIfKit : public PhidgetsTest {};

// On this board sensor n shows on output 1 + n and digital input n on output 9 + n, so index 7
// lands on outputs 8 and 16. Sensor index 8 would fall on output 9, which belongs to digital input
// 0, so a missing range check would show up as a wrong value on a neighbouring pin.
TEST_F(PhidgetsIfKit, IndexesPastTheBoardChangeNothing) {
    m_fake.Add("InterfaceKit", 7, 69);
    CInstPhidgets* kit = Make(CInstPhidgets8_8_8::kPrimitiveId);
    // The recorder reports positions in this list and not output numbers: outputs 8 and 16 come
    // back as 1 and 3.
    TriggerRecorder* outputs = m_bench.Watch(kit, {1, 8, 9, 16});
    Attach(kit);
    // Attaching sets one change trigger for each of the eight sensors.
    EXPECT_EQ(m_fake.Calls("CPhidgetInterfaceKit_setSensorChangeTrigger").size(), 8u);
    for (double index : {8.0, 9.0, -1.0, 1e6}) {
        m_fake.Fire(7, kSensor, {index, 300});
        m_fake.Fire(7, kInput, {index, 1});
    }
    m_fake.Settle();
    EXPECT_TRUE(outputs->arrivals.empty());
    // No trigger is not enough: a value stored without one would still be seen by the next pull.
    for (int pin = 1; pin <= 8; ++pin)
        EXPECT_EQ(m_bench.PullInt(kit, pin), 0);
    // The last valid index of each kind, which proves that the silence before was due to the range
    // and not to a dead handler.
    m_fake.Fire(7, kSensor, {7, 300});
    m_fake.Fire(7, kInput, {7, 1});
    m_fake.Settle();
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{1, 3}));
    EXPECT_EQ(m_bench.PullInt(kit, 8), 300);
    EXPECT_TRUE(m_bench.PullBoolean(kit, 16));
}

TEST_F(PhidgetsIfKit, OutputSetWhileDetachedArrivesAfterTheAttach) {
    m_fake.Add("InterfaceKit", 7, 69);
    CInstPhidgets* kit = Make(CInstPhidgets8_8_8::kPrimitiveId);
    BenchSource* output = m_bench.Feed(kit, 9, ConnectorType::Boolean);
    output->boolValue = true;
    // Fired before the component has been opened, so the value has to be picked up again at the
    // attach.
    output->Fire();
    Open(kit);
    // Opening only asks for the device. The attach is delivered by the Settle below, and until
    // then no output call may be made.
    EXPECT_TRUE(m_fake.Calls("CPhidgetInterfaceKit_setOutputState").empty());
    m_fake.Settle();
    // The 7 is the output index, input pin 9 less 2. It only happens to equal the serial number,
    // which the log does not show.
    EXPECT_EQ(m_fake.Calls("CPhidgetInterfaceKit_setOutputState"), Calls{"CPhidgetInterfaceKit_setOutputState(7,1)"});
}

TEST_F(PhidgetsIfKit, OutputsKeepTheirValuesAfterADetach) {
    m_fake.Add("InterfaceKit", 7, 69);
    CInstPhidgets* kit = Make(CInstPhidgets8_8_8::kPrimitiveId);
    Attach(kit);
    m_fake.Fire(7, kSensor, {0, 77});
    m_fake.Fire(7, kInput, {1, 1});
    // State 5 is neither 0 nor 1, and digital input 2 shows on output 11, where it must read as
    // off.
    m_fake.Fire(7, kInput, {2, 5});
    m_fake.Settle();
    // The events above are settled before the detach, so the outputs hold values that the detach
    // could wipe.
    m_fake.Detach(7);
    m_fake.Settle();
    // Output 0 is the attached state and the one output here that follows the detach.
    EXPECT_FALSE(m_bench.PullBoolean(kit, 0));
    EXPECT_EQ(m_bench.PullInt(kit, 1), 77);
    EXPECT_TRUE(m_bench.PullBoolean(kit, 10));
    // Only state 1 is on.
    EXPECT_FALSE(m_bench.PullBoolean(kit, 11));
}

// Each board lays its outputs out after the ones it has: digital inputs, where there are no
// sensors, start at output 1, so index 15 of the 16-input board shows on 16. With two sensors in
// front, digital input 1 shows on 4. The touch board is the other way round, with its sensor on
// output 3 behind two digital inputs. Boards with outputs only show nothing.
TEST_F(PhidgetsIfKit, MembersServeTheirOwnPins) {
    struct Case {
        int primitiveId;
        int deviceId;
        // Change trigger calls expected at the attach, one for each sensor the board has.
        int sensorTriggers;
        const char* handler;
        double index;
        double value;
        int output;  // -1: nothing shows
        // Compared only when output is not -1; a boolean counts as 0 or 1.
        int32_t shown;
    };
    const Case cases[] = {
        {CInstPhidgets0_16_16::kPrimitiveId, 68, 0, kInput, 15, 1, 16, 1},
        {CInstPhidgets0_16_16::kPrimitiveId, 68, 0, kInput, 16, 1, -1, 0},
        {CInstPhidgets0_16_16::kPrimitiveId, 68, 0, kSensor, 0, 9, -1, 0},
        {CInstPhidgets2_2_2::kPrimitiveId, 54, 2, kSensor, 1, 42, 2, 42},
        {CInstPhidgets2_2_2::kPrimitiveId, 54, 2, kSensor, 2, 42, -1, 0},
        {CInstPhidgets2_2_2::kPrimitiveId, 54, 2, kInput, 1, 1, 4, 1},
        {CInstPhidgetsTouch::kPrimitiveId, 118, 1, kInput, 1, 1, 2, 1},
        {CInstPhidgetsTouch::kPrimitiveId, 119, 1, kSensor, 0, 900, 3, 900},
        {CInstPhidgetsTouch::kPrimitiveId, 119, 1, kSensor, 1, 900, -1, 0},
        {CInstPhidgets0_0_4::kPrimitiveId, 64, 0, kInput, 0, 1, -1, 0},
        {CInstPhidgets0_0_8::kPrimitiveId, 129, 0, kSensor, 0, 5, -1, 0},
    };
    for (const Case& c : cases) {
        // Constructing a fake calls the library's clear, so the row does not build on the devices
        // and log of the row before.
        PhidgetsFake fake;
        fake.Add("InterfaceKit", 3, c.deviceId);
        CInstPhidgets* kit = Make(c.primitiveId);
        std::vector<int> all;
        // One recorder input for each output, joined number to number, so Pins() gives real output
        // numbers here. Output 0 is left out because it is the attached state.
        TriggerRecorder* outputs = m_bench.AddRecorder(kit->GetOutputCount());
        for (int pin = 1; pin < kit->GetOutputCount(); ++pin)
            m_bench.Join(kit, pin, outputs, pin);
        Attach(kit);
        // Without this check a board that never attached would pass the rows that expect nothing
        // to show.
        EXPECT_TRUE(kit->R2L_GetBoolean(0, 0)) << c.primitiveId;
        EXPECT_EQ(fake.Calls("CPhidgetInterfaceKit_setSensorChangeTrigger").size(), static_cast<size_t>(c.sensorTriggers));
        fake.Fire(3, c.handler, {c.index, c.value});
        fake.Settle();
        if (c.output < 0) {
            EXPECT_TRUE(outputs->arrivals.empty()) << c.primitiveId << " " << c.index;
        } else {
            EXPECT_EQ(outputs->Pins(), std::vector<int>{c.output}) << c.primitiveId;
            const bool isBool = std::string(c.handler) == kInput;
            // The braces turn the bool into an int32_t without narrowing, so both arms have the
            // same type.
            EXPECT_EQ(isBool ? int32_t{m_bench.PullBoolean(kit, c.output)} : m_bench.PullInt(kit, c.output), c.shown)
                << c.primitiveId;
        }
        // The next row adds another device under the same serial number, so this component must be
        // gone by then.
        m_bench.Delete(kit);
    }
}

// The output index is the input pin less 2 on all four boards: 5 gives 3, 9 gives 7, 17 gives 15
// and 3 gives 1.
TEST_F(PhidgetsIfKit, DigitalOutputPinsSetTheirIndex) {
    struct Case {
        int primitiveId;
        int deviceId;
        int pin;
        const char* call;
    };
    const Case cases[] = {
        {CInstPhidgets0_0_4::kPrimitiveId, 64, 5, "CPhidgetInterfaceKit_setOutputState(3,1)"},
        {CInstPhidgets0_0_8::kPrimitiveId, 129, 9, "CPhidgetInterfaceKit_setOutputState(7,1)"},
        {CInstPhidgets0_16_16::kPrimitiveId, 68, 17, "CPhidgetInterfaceKit_setOutputState(15,1)"},
        {CInstPhidgets2_2_2::kPrimitiveId, 54, 3, "CPhidgetInterfaceKit_setOutputState(1,1)"},
    };
    for (const Case& c : cases) {
        PhidgetsFake fake;
        fake.Add("InterfaceKit", 3, c.deviceId);
        CInstPhidgets* kit = Make(c.primitiveId);
        Attach(kit);
        BenchSource* source = m_bench.Feed(kit, c.pin, ConnectorType::Boolean);
        source->boolValue = true;
        // Cleared after the attach and right before the trigger, so the comparison sees what this
        // one trigger sends.
        fake.ClearLog();
        source->Fire();
        EXPECT_EQ(fake.Calls("CPhidgetInterfaceKit_setOutputState"), Calls{c.call});
        m_bench.Delete(kit);
    }
}

// Text LCD.

class PhidgetsLcd : public PhidgetsTest {
protected:
    // Returns an attached display with an empty log and leaves its text source in m_text. Without
    // a size, input 9 stays unlinked and the tests see two rows of twenty characters.
    CInstPhidgets8_8_8LCD* Lcd(const char* size = nullptr) {
        m_fake.Add("TextLCD", 9, 81);
        auto* lcd = Make<CInstPhidgets8_8_8LCD>(CInstPhidgets8_8_8LCD::kPrimitiveId);
        m_text = m_bench.Feed(lcd, 2, ConnectorType::String);
        if (size != nullptr) {
            BenchSource* sizeText = m_bench.Feed(lcd, 9, ConnectorType::String);
            // Set before the attach, so the size is already in force for the first text a test
            // writes.
            sizeText->stringValue = size;
        }
        Attach(lcd);
        m_fake.ClearLog();
        return lcd;
    }
    // Returns the whole log and not just the display calls, so a stray extra call fails the
    // comparison too.
    Calls Write(const char* text) {
        m_fake.ClearLog();
        m_text->stringValue = CString(std::string_view(text));
        m_text->Fire();
        return m_fake.Log();
    }

    BenchSource* m_text = nullptr;
};

// A row ends at its width or at a line break, whichever comes first, and \r\n counts as one break.
// Every row is written, with empty text if nothing is left, so old text does not stay on the
// display. The last row takes all that remains uncut: on 4x20 "d\ne" goes to row 3 whole, and on
// 1x8 all 13 characters are sent. The log shows a break inside a row as a backslash and an n.
TEST_F(PhidgetsLcd, TextSplitsIntoRows) {
    struct Case {
        const char* size;
        const char* text;
        Calls calls;
    };
    const Case cases[] = {
        {nullptr, "abcdefghijklmnopqrstuvwxyz0123", {"CPhidgetTextLCD_setDisplayString(0,\"abcdefghijklmnopqrst\")", "CPhidgetTextLCD_setDisplayString(1,\"uvwxyz0123\")"}},
        {nullptr, "top\r\nbottom", {"CPhidgetTextLCD_setDisplayString(0,\"top\")", "CPhidgetTextLCD_setDisplayString(1,\"bottom\")"}},
        {nullptr, "", {"CPhidgetTextLCD_setDisplayString(0,\"\")", "CPhidgetTextLCD_setDisplayString(1,\"\")"}},
        {"4x20", "\nabc\ndef", {"CPhidgetTextLCD_setDisplayString(0,\"\")", "CPhidgetTextLCD_setDisplayString(1,\"abc\")", "CPhidgetTextLCD_setDisplayString(2,\"def\")", "CPhidgetTextLCD_setDisplayString(3,\"\")"}},
        {"4x20", "a\nb\nc\nd\ne", {"CPhidgetTextLCD_setDisplayString(0,\"a\")", "CPhidgetTextLCD_setDisplayString(1,\"b\")", "CPhidgetTextLCD_setDisplayString(2,\"c\")", "CPhidgetTextLCD_setDisplayString(3,\"d\\ne\")"}},
        {"4x16", "0123456789abcdefXYZ", {"CPhidgetTextLCD_setDisplayString(0,\"0123456789abcdef\")", "CPhidgetTextLCD_setDisplayString(1,\"XYZ\")", "CPhidgetTextLCD_setDisplayString(2,\"\")", "CPhidgetTextLCD_setDisplayString(3,\"\")"}},
        {"1x8", "overlong text", {"CPhidgetTextLCD_setDisplayString(0,\"overlong text\")"}},
    };
    for (const Case& c : cases) {
        // Must come before Lcd, which adds the display through m_fake: this constructor clears the
        // library they share and would take the display with it.
        PhidgetsFake fake;
        CInstPhidgets8_8_8LCD* lcd = Lcd(c.size);
        EXPECT_EQ(Write(c.text), c.calls) << c.text;
        m_bench.Delete(lcd);
    }
}

// With input 3 linked, a text writes just its first character, at row position / 20 and column
// position % 20. Position 21 gives row 1, column 1, and 39 gives row 1, column 19. From 40 on, and
// below 0, nothing is written. 72 is the code of the H in "Hello".
TEST_F(PhidgetsLcd, LinkedPositionWritesOneCharacter) {
    CInstPhidgets8_8_8LCD* lcd = Lcd();
    BenchSource* position = m_bench.Feed(lcd, 3, ConnectorType::Int);
    struct Case {
        int32_t position;
        Calls calls;
    };
    const Case cases[] = {
        {0, {"CPhidgetTextLCD_setDisplayCharacter(0,0,72)"}},
        {21, {"CPhidgetTextLCD_setDisplayCharacter(1,1,72)"}},
        {39, {"CPhidgetTextLCD_setDisplayCharacter(1,19,72)"}},
        {40, {}},
        {-5, {}},
        {INT32_MAX, {}},
    };
    for (const Case& c : cases) {
        // Set but not fired: the position is read when the text triggers, and firing it could add
        // calls to the log.
        position->intValue = c.position;
        EXPECT_EQ(Write("Hello"), c.calls) << c.position;
    }
}

// Values are limited to what the display takes. Contrast is also turned round, as 255 less the
// limited value: 300 becomes 255 and is sent as 0, and -10 becomes 0 and is sent as 255. INT32_MIN
// shows why the limit must come first, since subtracting it from 255 would overflow. The cursor
// input makes both calls for each value, so going from 2 back to 1 turns the blinking off.
TEST_F(PhidgetsLcd, SettingsReachTheDisplay) {
    CInstPhidgets8_8_8LCD* lcd = Lcd();
    struct Case {
        int pin;
        int32_t value;
        Calls calls;
    };
    const Case cases[] = {
        {4, 0, {"CPhidgetTextLCD_setCursorOn(0)", "CPhidgetTextLCD_setCursorBlink(0)"}},
        {4, 1, {"CPhidgetTextLCD_setCursorOn(1)", "CPhidgetTextLCD_setCursorBlink(0)"}},
        {4, 2, {"CPhidgetTextLCD_setCursorOn(1)", "CPhidgetTextLCD_setCursorBlink(1)"}},
        {6, 0, {"CPhidgetTextLCD_setContrast(255)"}},
        {6, 255, {"CPhidgetTextLCD_setContrast(0)"}},
        {6, 300, {"CPhidgetTextLCD_setContrast(0)"}},
        {6, -10, {"CPhidgetTextLCD_setContrast(255)"}},
        {6, INT32_MIN, {"CPhidgetTextLCD_setContrast(255)"}},
        {7, 300, {"CPhidgetTextLCD_setBrightness(255)"}},
        {7, -1, {"CPhidgetTextLCD_setBrightness(0)"}},
        {8, 1, {"CPhidgetTextLCD_setScreen(1)"}},
    };
    std::map<int, BenchSource*> sources;
    for (const Case& c : cases) {
        // A reference into the map: the first use of a pin creates a null entry that the feed then
        // fills, and later rows reuse that source.
        BenchSource*& source = sources[c.pin];
        if (source == nullptr)
            source = m_bench.Feed(lcd, c.pin, ConnectorType::Int);
        source->intValue = c.value;
        m_fake.ClearLog();
        source->Fire();
        EXPECT_EQ(m_fake.Log(), c.calls) << c.pin << " " << c.value;
    }
}

// The text is trimmed and its case ignored, so " 4X20 " is taken. Both numbers must be there and
// form a size from the library's list: "2x17" and "10x2" are well formed and still refused. A
// refusal makes no call and keeps the size in force.
TEST_F(PhidgetsLcd, ScreenSizeText) {
    struct Case {
        const char* text;
        int code;  // 0: refused
    };
    const Case cases[] = {{" 4X20 ", 8}, {"2x16", 5}, {"1x40", 10}, {"4x40", 12}, {"2x24", 9}, {"3x20", 0}, {"10x2", 0}, {"x20", 0}, {"", 0}, {"2x", 0}, {"2x17", 0}};
    CInstPhidgets8_8_8LCD* lcd = Lcd();
    BenchSource* size = m_bench.Feed(lcd, 9, ConnectorType::String);
    for (const Case& c : cases) {
        // Read anew for each row: the six refused texts at the end of the table must all leave the
        // size that "2x24" set.
        const int before = lcd->GetScreenSize();
        size->stringValue = c.text;
        m_fake.ClearLog();
        size->Fire();
        if (c.code == 0) {
            EXPECT_TRUE(m_fake.Log().empty()) << c.text;
            EXPECT_EQ(lcd->GetScreenSize(), before) << c.text;
        } else {
            EXPECT_EQ(m_fake.Log(), Calls{"CPhidgetTextLCD_setScreenSize(" + std::to_string(c.code) + ")"}) << c.text;
        }
    }
}

TEST_F(PhidgetsLcd, TextWrittenWhileDetachedArrivesAfterTheAttach) {
    m_fake.Add("TextLCD", 9, 81);
    auto* lcd = Make<CInstPhidgets8_8_8LCD>(CInstPhidgets8_8_8LCD::kPrimitiveId);
    BenchSource* text = m_bench.Feed(lcd, 2, ConnectorType::String);
    BenchSource* size = m_bench.Feed(lcd, 9, ConnectorType::String);
    // Neither this nor the text has been sent when the attach comes. If "hi" were split before the
    // size was known, the default two rows would be used and rows 2 and 3 would not be written.
    size->stringValue = "4x20";
    text->stringValue = "hi";
    text->Fire();
    // Not even the create call is made until the component is triggered to open.
    EXPECT_TRUE(m_fake.Calls("CPhidgetTextLCD").empty());
    Attach(lcd);
    // The size first, then the inputs in pin order (the size once more).
    EXPECT_EQ(m_fake.Calls("CPhidgetTextLCD"),
              (Calls{"CPhidgetTextLCD_create()", "CPhidgetTextLCD_setScreenSize(8)",
                     "CPhidgetTextLCD_setDisplayString(0,\"hi\")", "CPhidgetTextLCD_setDisplayString(1,\"\")",
                     "CPhidgetTextLCD_setDisplayString(2,\"\")", "CPhidgetTextLCD_setDisplayString(3,\"\")",
                     "CPhidgetTextLCD_setScreenSize(8)"}));
}

// Sensors and analog output.

class PhidgetsSensors : public PhidgetsTest {
protected:
    // Uses serial number 4 throughout, which is what the tests pass to Fire. The calls made by the
    // attach are cleared from the log.
    CInstPhidgets* Device(int primitiveId, const char* cls, int deviceId) {
        m_fake.Add(cls, 4, deviceId);
        CInstPhidgets* device = Make(primitiveId);
        Attach(device);
        m_fake.ClearLog();
        return device;
    }
    Calls Send(CInstPhidgets* device, int pin, int type, double value) {
        BenchSource*& source = m_sources[pin];
        if (source == nullptr)
            source = m_bench.Feed(device, pin, type);
        // Converting NaN or an infinity to an integer is undefined, so those send 0 here and reach
        // the component through the float value.
        source->intValue = std::isfinite(value) ? static_cast<int32_t>(value) : 0;
        source->floatValue = static_cast<float>(value);
        // All three values are set, whichever connector type the pin has, so one helper serves
        // every kind of input.
        source->boolValue = value != 0;
        m_fake.ClearLog();
        source->Fire();
        return m_fake.Log();
    }

    // Keyed by pin alone, so Send works for one device in a test; a second device would be given
    // the sources of the first.
    std::map<int, BenchSource*> m_sources;
};

// Inputs 2 to 4 stand for axes 0 to 2. Zero is a valid threshold and is sent, while a negative
// value or NaN makes no call.
TEST_F(PhidgetsSensors, AccelerometerChangeTrigger) {
    CInstPhidgets* accel = Device(CInstPhidgetsAccel::kPrimitiveId, "Accelerometer", 126);
    // Input 2 has no source yet, so the trigger finds no value and must not send a default.
    accel->L2R_TriggerId(m_bench.NewTriggerId(), 2);
    EXPECT_TRUE(m_fake.Log().empty());
    EXPECT_EQ(Send(accel, 2, ConnectorType::Float, 0), Calls{"CPhidgetAccelerometer_setAccelerationChangeTrigger(0,0)"});
    EXPECT_EQ(Send(accel, 4, ConnectorType::Float, 0.5),
              Calls{"CPhidgetAccelerometer_setAccelerationChangeTrigger(2,0.5)"});
    EXPECT_TRUE(Send(accel, 3, ConnectorType::Float, -1).empty());
    EXPECT_TRUE(Send(accel, 3, ConnectorType::Float, NAN).empty());
}

// Accelerometer axis n and bridge n show on output n + 1. Temperature n shows on output n + 2,
// because output 1 holds the ambient temperature, so index 3 lands on 5. An index equal to the
// number of channels is the first to be dropped.
TEST_F(PhidgetsSensors, EventsShowOnTheirOutputsAndOthersAreDropped) {
    struct Case {
        int primitiveId;
        const char* cls;
        int deviceId;
        const char* handler;
        double index;
        int output;  // -1: nothing
    };
    const Case cases[] = {
        {CInstPhidgetsAccel::kPrimitiveId, "Accelerometer", 113, "CPhidgetAccelerometer_set_OnAccelerationChange_Handler", 2, 3},
        {CInstPhidgetsAccel::kPrimitiveId, "Accelerometer", 113, "CPhidgetAccelerometer_set_OnAccelerationChange_Handler", 3, -1},
        {CInstPhidgetsTemp::kPrimitiveId, "TemperatureSensor", 50, "CPhidgetTemperatureSensor_set_OnTemperatureChange_Handler", 3, 5},
        {CInstPhidgetsTemp::kPrimitiveId, "TemperatureSensor", 60, "CPhidgetTemperatureSensor_set_OnTemperatureChange_Handler", 4, -1},
        {CInstPhidgetsBridge::kPrimitiveId, "Bridge", 59, "CPhidgetBridge_set_OnBridgeData_Handler", 0, 1},
        {CInstPhidgetsBridge::kPrimitiveId, "Bridge", 59, "CPhidgetBridge_set_OnBridgeData_Handler", 4, -1},
        {CInstPhidgetsBridge::kPrimitiveId, "Bridge", 59, "CPhidgetBridge_set_OnBridgeData_Handler", -1, -1},
    };
    for (const Case& c : cases) {
        PhidgetsFake fake;
        CInstPhidgets* device = Device(c.primitiveId, c.cls, c.deviceId);
        TriggerRecorder* outputs = m_bench.AddRecorder(device->GetOutputCount());
        for (int pin = 1; pin < device->GetOutputCount(); ++pin)
            m_bench.Join(device, pin, outputs, pin);
        // The local fake reaches the device added through m_fake, since both drive one library.
        // 2.5 has an exact float value, so the plain comparison below holds.
        fake.Fire(4, c.handler, {c.index, 2.5});
        fake.Settle();
        if (c.output < 0) {
            EXPECT_TRUE(outputs->arrivals.empty()) << c.handler << c.index;
        } else {
            EXPECT_EQ(outputs->Pins(), std::vector<int>{c.output}) << c.handler;
            EXPECT_EQ(m_bench.PullFloat(device, c.output), 2.5f);
        }
        m_bench.Delete(device);
    }
}

// Only the exact capitals J, E and T have codes of their own. Anything else, such as "j", " J" or
// an empty text, falls back to 1, the code for K.
TEST_F(PhidgetsSensors, Thermocouples) {
    struct Case {
        const char* text;
        int code;
    };
    for (const Case& c : {Case{"J", 2}, Case{"E", 3}, Case{"T", 4}, Case{"j", 1}, Case{"", 1}, Case{"K", 1},
                          Case{" J", 1}}) {
        EXPECT_EQ(CInstPhidgetsTemp::ThermocoupleCode(CString(c.text)), c.code) << c.text;
    }
    CInstPhidgets* temp = Device(CInstPhidgetsTemp::kPrimitiveId, "TemperatureSensor", 112);
    BenchSource* type = m_bench.Feed(temp, 3, ConnectorType::String);
    type->stringValue = "j";
    type->Fire();
    // Input 3 sets index 1, and the lowercase letter gives the fallback code, so both arguments
    // are 1.
    EXPECT_EQ(m_fake.Log(), Calls{"CPhidgetTemperatureSensor_setThermocoupleType(1,1)"});
    // No event is fired for this value, so output 1 has to ask the library when it is pulled.
    m_fake.Set("CPhidgetTemperatureSensor_getAmbientTemperature", 21.5);
    EXPECT_EQ(m_bench.PullFloat(temp, 1), 21.5f);
}

// Rates go up to the next multiple of 8 within 8 to 1000: 12 gives 16, 20 gives 24 and 1001 gives
// 1000. INT32_MAX has to be limited before the rounding, which would overflow. Gains are sorted
// into codes whose lower bounds are 5, 12, 24, 48 and 96, so 11 is still code 2 and 12 is code 3.
TEST_F(PhidgetsSensors, BridgeRatesAndGains) {
    for (auto [rate, sent] : {std::pair{3, 8}, {12, 16}, {1001, 1000}, {-50, 8}, {INT32_MAX, 1000}, {20, 24}})
        EXPECT_EQ(CInstPhidgetsBridge::DataRate(rate), sent) << rate;
    for (auto [gain, code] : {std::pair{12, 3}, {11, 2}, {0, 1}, {200, 6}, {4, 1}, {5, 2}, {23, 3}, {24, 4}, {47, 4}, {48, 5}, {95, 5}, {96, 6}, {INT32_MIN, 1}})
        EXPECT_EQ(CInstPhidgetsBridge::GainCode(gain), code) << gain;
    CInstPhidgets* bridge = Device(CInstPhidgetsBridge::kPrimitiveId, "Bridge", 59);
    EXPECT_EQ(Send(bridge, 2, ConnectorType::Int, 3), Calls{"CPhidgetBridge_setDataRate(8)"});
    // Enable pin 9 belongs to bridge 3 and gain pin 6 to bridge 1, so no single offset turns a pin
    // into an index.
    EXPECT_EQ(Send(bridge, 9, ConnectorType::Boolean, 1), Calls{"CPhidgetBridge_setEnabled(3,1)"});
    EXPECT_EQ(Send(bridge, 6, ConnectorType::Int, 12), Calls{"CPhidgetBridge_setGain(1,3)"});
}

// Voltage pins are two apart: 3, 5 and 9 set channels 0, 1 and 3, and enable pin 8 goes with
// voltage pin 9. Voltages are held within -10 to 10. An infinity is limited like any large number,
// but NaN compares false with both bounds and needs a check of its own.
TEST_F(PhidgetsSensors, AnalogVoltagesAreLimited) {
    CInstPhidgets* analog = Device(CInstPhidgetsAnalog::kPrimitiveId, "Analog", 55);
    EXPECT_EQ(Send(analog, 3, ConnectorType::Float, 12.5), Calls{"CPhidgetAnalog_setVoltage(0,10)"});
    EXPECT_EQ(Send(analog, 9, ConnectorType::Float, -11), Calls{"CPhidgetAnalog_setVoltage(3,-10)"});
    EXPECT_EQ(Send(analog, 5, ConnectorType::Float, 2.5), Calls{"CPhidgetAnalog_setVoltage(1,2.5)"});
    EXPECT_EQ(Send(analog, 8, ConnectorType::Boolean, 1), Calls{"CPhidgetAnalog_setEnabled(3,1)"});
    // A value that is not a number changes nothing.
    EXPECT_TRUE(Send(analog, 3, ConnectorType::Float, std::nan("")).empty());
    EXPECT_EQ(Send(analog, 9, ConnectorType::Float, INFINITY), Calls{"CPhidgetAnalog_setVoltage(3,10)"});
}

TEST_F(PhidgetsSensors, SettingsWhileDetachedDoNothing) {
    m_fake.Add("Analog", 4, 55);
    CInstPhidgets* analog = Make(CInstPhidgetsAnalog::kPrimitiveId);
    Open(analog);
    // The device is open but its attach has not been delivered, so the trigger makes no call.
    EXPECT_TRUE(Send(analog, 3, ConnectorType::Float, 1).empty());
    m_fake.Settle();
    // The value is not lost: the attach reads the linked input and sends it once.
    EXPECT_EQ(m_fake.Calls("CPhidgetAnalog_setVoltage"), Calls{"CPhidgetAnalog_setVoltage(0,1)"});
}

// Inputs repeat every four pins: 3 and 7 are filters, 4 and 8 timeouts, for counters 0 and 1. The
// filter value counts from zero and the library's code from one, within 1 to 3, so 5 gives 3, 1
// gives 2 and -4 gives 1.
TEST_F(PhidgetsSensors, FrequencyCounterSettingsAndReset) {
    CInstPhidgets* counter = Device(CInstPhidgetsFreqCtr::kPrimitiveId, "FrequencyCounter", 53);
    EXPECT_EQ(Send(counter, 3, ConnectorType::Int, 5), Calls{"CPhidgetFrequencyCounter_setFilter(0,3)"});
    EXPECT_EQ(Send(counter, 7, ConnectorType::Int, 1), Calls{"CPhidgetFrequencyCounter_setFilter(1,2)"});
    EXPECT_EQ(Send(counter, 3, ConnectorType::Int, -4), Calls{"CPhidgetFrequencyCounter_setFilter(0,1)"});
    m_fake.ClearLog();
    // Nothing is linked to input 8, so the trigger sends the default of 1000.
    counter->L2R_TriggerId(m_bench.NewTriggerId(), 8);
    EXPECT_EQ(m_fake.Log(), Calls{"CPhidgetFrequencyCounter_setTimeout(1,1000)"});
    EXPECT_EQ(Send(counter, 4, ConnectorType::Int, 250), Calls{"CPhidgetFrequencyCounter_setTimeout(0,250)"});
    EXPECT_EQ(Send(counter, 6, ConnectorType::Boolean, 1), Calls{"CPhidgetFrequencyCounter_setEnabled(1,1)"});

    m_fake.Set("CPhidgetFrequencyCounter_getTotalCount(1)", 7);
    // 64-bit totals keep their low 32 bits.
    m_fake.Set("CPhidgetFrequencyCounter_getTotalTime(1)", 4294967296.0 + 9);
    // Recorder position n stands for output n + 1, so the 3, 4 and 5 below are outputs 4, 5 and 6,
    // those of counter 1.
    TriggerRecorder* outputs = m_bench.Watch(counter, {1, 2, 3, 4, 5, 6});
    counter->L2R_TriggerId(m_bench.NewTriggerId(), 9);
    EXPECT_EQ(m_fake.Calls("CPhidgetFrequencyCounter_reset"), Calls{"CPhidgetFrequencyCounter_reset(1)"});
    EXPECT_TRUE(outputs->arrivals.empty());
    // The reset call goes out at once, but the outputs trigger through a posted event. No library
    // event is involved, so dispatching is enough and no flush is needed.
    DispatchSyncEvents();
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(m_bench.PullInt(counter, 5), 9);
    EXPECT_EQ(m_bench.PullInt(counter, 6), 7);
}

TEST_F(PhidgetsSensors, FrequencyCounterCountEvents) {
    CInstPhidgets* counter = Device(CInstPhidgetsFreqCtr::kPrimitiveId, "FrequencyCounter", 53);
    TriggerRecorder* outputs = m_bench.Watch(counter, {1, 2, 3, 4, 5, 6});
    m_fake.Set("CPhidgetFrequencyCounter_getFrequency(0)", 440);
    m_fake.Set("CPhidgetFrequencyCounter_getTotalCount(0)", 12);
    // Counters 2 and -1 do not exist on this board, and their events must not touch the outputs of
    // the two that do.
    m_fake.Fire(4, "CPhidgetFrequencyCounter_set_OnCount_Handler", {2, 10, 1});
    m_fake.Fire(4, "CPhidgetFrequencyCounter_set_OnCount_Handler", {-1, 10, 1});
    m_fake.Settle();
    EXPECT_TRUE(outputs->arrivals.empty());
    // The event carries 10 and 1, but the outputs show 440 and 12: the handler takes the frequency
    // and total from the getters, not from the event.
    m_fake.Fire(4, "CPhidgetFrequencyCounter_set_OnCount_Handler", {0, 10, 1});
    m_fake.Settle();
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(m_bench.PullFloat(counter, 1), 440.0f);
    EXPECT_EQ(m_bench.PullInt(counter, 3), 12);
}

}  // namespace
