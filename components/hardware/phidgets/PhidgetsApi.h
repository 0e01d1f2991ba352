// Our declarations of the device library's calls that the device components
// use: the handle type, the handler signatures and one table of every entry
// point, bound as a whole through the device library loader. This header
// depends on nothing else, so the test library that stands in for the device
// library implements the same table from it.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Every device class shares one opaque handle type in the C interface.
struct PhidgetDevice;
using PhidgetHandle = PhidgetDevice*;

// One sample of the spatial sensor as the library hands it over: 80 bytes.
struct PhidgetSpatialSample {
    // Bytes 0 to 23, in g, one slot per axis. The array keeps three slots whatever the board
    // measures; CPhidgetSpatial_getAccelerationAxisCount tells how many axes the attached board
    // has. The handler reads this memory as the library laid it out, so the field order is part of
    // the contract: swapping this array with the next would still compile, yet hand out rotation
    // as acceleration.
    double acceleration[3];
    // Bytes 24 to 47, in degrees per second. A board can lack this sensor altogether, so the count
    // from CPhidgetSpatial_getGyroAxisCount, and not the array size, says which slots carry a
    // measurement. To get an angle, multiply by the time between two samples: 90 degrees per
    // second over 0.008 s is 0.72 degrees.
    double angularRate[3];
    // Bytes 48 to 71, in gauss, with its own axis count from CPhidgetSpatial_getCompassAxisCount.
    // The three counts are asked for separately because a board may have one sensor and not
    // another. This is the last of the doubles, so the two 4-byte integers can follow at byte 72
    // without padding.
    double magneticField[3];
    // Whole seconds of the sample's time, at byte 72. Join it with the microseconds in a double or
    // a 64-bit integer: as 32-bit microseconds the product overflows from 2148 s on (2,148,000,000
    // against a limit of 2,147,483,647), and a float at 16384 s can step no finer than 1/512 s,
    // about 2 ms.
    int32_t seconds;
    // The fraction that goes with seconds, at byte 76; 3 and 250000 together mean 3.25 s. Take
    // both fields into account when subtracting two samples, since this one can go down while time
    // goes forward: from 3 s 900000 to 4 s 100000 is 1 s minus 800000, which is 200000
    // microseconds.
    int32_t microseconds;
};
// Nine doubles make 72 bytes and the two integers 8 more, and 80 is a multiple of 8, so no padding
// is added. The check stops a changed field width from shifting what the handler reads. It
// measures size alone: reordered arrays still give 80, and so does a struct without its last
// integer, because 76 is padded back to 80 where doubles align to 8.
static_assert(sizeof(PhidgetSpatialSample) == 80);

// The infrared code record of the library: 176 bytes.
struct PhidgetIrCodeInfo {
    // Counts bits, not bytes: a 12-bit code fills (12 + 7) / 8 = 2 data bytes, and the 16 bytes of
    // kPhidgetIrMaxData hold at most 128 bits. CPhidgetIR_Transmit gets a data pointer but no
    // length, so this field is what tells the library how much of the data to send; the buffer has
    // to hold at least that many bits.
    int32_t bitCount;
    // An enumeration value of the library, at byte 4, saying how bits are turned into pulses. It
    // is held as a plain 32-bit integer so that the record's layout does not hang on the size a
    // compiler picks for an enum. It has to agree with the timings in one and zero further down.
    int32_t encoding;
    // Another enumeration value, at byte 8, and not a size despite its name: it says whether a
    // whole code takes a constant or a variable time. The number of data bytes travels apart from
    // the record, as the length argument of PhidgetIrCodeHandler and PhidgetIrLearnHandler, so
    // don't use this field to bound a copy of the data.
    int32_t length;
    // Time in microseconds that separates one code from the next, at byte 12. How it is measured
    // depends on the length field above: with a constant length the data and the gap together fill
    // a fixed time, with a variable length the gap itself is fixed. Change the two fields
    // together.
    int32_t gap;
    // Duration in microseconds of the closing pulse after the last bit, at byte 16; 0 means the
    // code has none. It is the fifth single integer, so the pairs start at byte 20.
    int32_t trail;
    // Pulse time, then space time, in microseconds, sent ahead of the data bits; both are 0 for a
    // code without a header. It lies at bytes 20 to 27. The order within the pair matters, because
    // the first number is the time the light is on and the second the time it is off.
    int32_t header[2];
    // Pulse and space that stand for a 1 bit, in microseconds, at bytes 28 to 35. As an example,
    // {560, 1690} here and {560, 560} in zero give equal pulses and let the space tell the bits
    // apart: a 1 then lasts 2250 and a 0 lasts 1120.
    int32_t one[2];
    // The same pair for a 0 bit, at bytes 36 to 43. Because the two pairs may differ in total
    // time, the time on air depends on the data: with the example figures above, a byte with two 1
    // bits and six 0 bits takes 2 * 2250 + 6 * 1120 = 11220 microseconds, without header and
    // trail.
    int32_t zero[2];
    // Alternating pulse and space times of a special repeat code, in microseconds; a first entry
    // of 0 means there is none. The series starts and ends with a pulse, so its length is odd, and
    // a 0 closes it: at most 25 times plus the closing 0 fill the 26 entries. Clear the rest when
    // writing a shorter series, or stale numbers are taken as part of it. It covers bytes 44 to
    // 147.
    int32_t repeat[26];
    // How many times a code is to be repeated when it is transmitted, at byte 148. This is a
    // setting inside the record, unlike the repeat argument of PhidgetIrCodeHandler, which tells
    // about a code just received.
    int32_t minRepeat;
    // Marks the data bits that flip from one transmission to the next, as some remotes do to tell
    // a new key press from a held key. With data 0x0C and mask 0x08 the codes alternate between
    // 0x0C and 0x04. Its 16 bytes match kPhidgetIrMaxData, one mask bit for each possible data
    // bit, so the two sizes belong together. It starts at byte 152; a mask of 15 bytes would be
    // padded to 16 and slip past the size check.
    uint8_t toggleMask[16];
    // In hertz, at byte 168, while the other timings of the record are in microseconds. The pulses
    // above are bursts of this carrier: at 38000 Hz one period is about 26.3 microseconds, so a
    // pulse of 560 holds about 21 periods.
    int32_t carrierFrequency;
    // The share of each carrier period with the light on, as a whole percentage and not a
    // fraction: 33 at 38000 Hz gives about 8.7 of the 26.3 microseconds. It is the last field, at
    // bytes 172 to 175.
    int32_t dutyCycle;
};
// 40 integers of 4 bytes (5 single, 6 in the pairs, 26 in repeat, then minRepeat and the last two)
// make 160, and the mask adds 16. There are no pointers or longs, so 32-bit and 64-bit builds
// agree. The record crosses the boundary both ways: the library hands one to the learn handler and
// reads ours in CPhidgetIR_Transmit, where a shorter struct would make it read past the end.
// Fields swapped with others of the same width are not noticed here.
static_assert(sizeof(PhidgetIrCodeInfo) == 176);

// Handlers answer 0; the library passes the user value back unchanged.
using PhidgetAttachHandler = int (*)(PhidgetHandle, void* user);
using PhidgetIntHandler = int (*)(PhidgetHandle, void* user, int value);
using PhidgetIntIntHandler = int (*)(PhidgetHandle, void* user, int index, int value);
using PhidgetIntDoubleHandler = int (*)(PhidgetHandle, void* user, int index, double value);
using PhidgetIntInt64Handler = int (*)(PhidgetHandle, void* user, int index, long long value);
using PhidgetIntIntIntHandler = int (*)(PhidgetHandle, void* user, int index, int a, int b);
using PhidgetSpatialHandler = int (*)(PhidgetHandle, void* user, PhidgetSpatialSample** samples, int count);
using PhidgetTagHandler = int (*)(PhidgetHandle, void* user, unsigned char* tag, int protocol);
using PhidgetPositionHandler = int (*)(PhidgetHandle, void* user, double latitude, double longitude,
                                       double altitude);
using PhidgetIrCodeHandler = int (*)(PhidgetHandle, void* user, unsigned char* data, int length, int bitCount,
                                     int repeat);
using PhidgetIrLearnHandler = int (*)(PhidgetHandle, void* user, unsigned char* data, int length,
                                      PhidgetIrCodeInfo* info);
}

// The library's answer of CPhidgetEncoder_getIndexPosition for a value not
// known yet.
inline constexpr int kPhidgetUnknownValue = 9;
// The largest infrared code the library holds, in bytes.
inline constexpr int kPhidgetIrMaxData = 16;

// X(name, parameter list, argument list): every entry point, in binding order.
#define TK_PHIDGETS_CALLS(X)                                                                                        \
    X(CPhidget_open, (PhidgetHandle h, int serial), (h, serial))                                                    \
    X(CPhidget_openRemote, (PhidgetHandle h, int serial, const char* server, const char* password),                 \
      (h, serial, server, password))                                                                                \
    X(CPhidget_openRemoteIP,                                                                                        \
      (PhidgetHandle h, int serial, const char* address, int port, const char* password),                           \
      (h, serial, address, port, password))                                                                         \
    X(CPhidget_close, (PhidgetHandle h), (h))                                                                       \
    X(CPhidget_delete, (PhidgetHandle h), (h))                                                                      \
    X(CPhidget_getDeviceID, (PhidgetHandle h, int* id), (h, id))                                                    \
    X(CPhidget_set_OnAttach_Handler, (PhidgetHandle h, PhidgetAttachHandler f, void* user), (h, f, user))           \
    X(CPhidget_set_OnDetach_Handler, (PhidgetHandle h, PhidgetAttachHandler f, void* user), (h, f, user))           \
    X(CPhidgetInterfaceKit_create, (PhidgetHandle * h), (h))                                                        \
    X(CPhidgetTextLCD_create, (PhidgetHandle * h), (h))                                                             \
    X(CPhidgetAccelerometer_create, (PhidgetHandle * h), (h))                                                       \
    X(CPhidgetAdvancedServo_create, (PhidgetHandle * h), (h))                                                       \
    X(CPhidgetAnalog_create, (PhidgetHandle * h), (h))                                                              \
    X(CPhidgetBridge_create, (PhidgetHandle * h), (h))                                                              \
    X(CPhidgetEncoder_create, (PhidgetHandle * h), (h))                                                             \
    X(CPhidgetFrequencyCounter_create, (PhidgetHandle * h), (h))                                                    \
    X(CPhidgetGPS_create, (PhidgetHandle * h), (h))                                                                 \
    X(CPhidgetIR_create, (PhidgetHandle * h), (h))                                                                  \
    X(CPhidgetLED_create, (PhidgetHandle * h), (h))                                                                 \
    X(CPhidgetMotorControl_create, (PhidgetHandle * h), (h))                                                        \
    X(CPhidgetRFID_create, (PhidgetHandle * h), (h))                                                                \
    X(CPhidgetSpatial_create, (PhidgetHandle * h), (h))                                                             \
    X(CPhidgetStepper_create, (PhidgetHandle * h), (h))                                                             \
    X(CPhidgetTemperatureSensor_create, (PhidgetHandle * h), (h))                                                   \
    X(CPhidgetInterfaceKit_set_OnSensorChange_Handler, (PhidgetHandle h, PhidgetIntIntHandler f, void* user),       \
      (h, f, user))                                                                                                 \
    X(CPhidgetInterfaceKit_set_OnInputChange_Handler, (PhidgetHandle h, PhidgetIntIntHandler f, void* user),        \
      (h, f, user))                                                                                                 \
    X(CPhidgetInterfaceKit_setOutputState, (PhidgetHandle h, int index, int state), (h, index, state))              \
    X(CPhidgetInterfaceKit_setSensorChangeTrigger, (PhidgetHandle h, int index, int trigger), (h, index, trigger))  \
    X(CPhidgetTextLCD_setDisplayString, (PhidgetHandle h, int row, const char* text), (h, row, text))               \
    X(CPhidgetTextLCD_setDisplayCharacter, (PhidgetHandle h, int row, int column, unsigned char c),                 \
      (h, row, column, c))                                                                                          \
    X(CPhidgetTextLCD_setCursorOn, (PhidgetHandle h, int on), (h, on))                                              \
    X(CPhidgetTextLCD_setCursorBlink, (PhidgetHandle h, int on), (h, on))                                           \
    X(CPhidgetTextLCD_setBacklight, (PhidgetHandle h, int on), (h, on))                                             \
    X(CPhidgetTextLCD_setContrast, (PhidgetHandle h, int value), (h, value))                                        \
    X(CPhidgetTextLCD_setBrightness, (PhidgetHandle h, int value), (h, value))                                      \
    X(CPhidgetTextLCD_setScreen, (PhidgetHandle h, int screen), (h, screen))                                        \
    X(CPhidgetTextLCD_setScreenSize, (PhidgetHandle h, int size), (h, size))                                        \
    X(CPhidgetAccelerometer_set_OnAccelerationChange_Handler,                                                       \
      (PhidgetHandle h, PhidgetIntDoubleHandler f, void* user), (h, f, user))                                       \
    X(CPhidgetAccelerometer_setAccelerationChangeTrigger, (PhidgetHandle h, int index, double value),               \
      (h, index, value))                                                                                            \
    X(CPhidgetTemperatureSensor_set_OnTemperatureChange_Handler,                                                    \
      (PhidgetHandle h, PhidgetIntDoubleHandler f, void* user), (h, f, user))                                       \
    X(CPhidgetTemperatureSensor_setThermocoupleType, (PhidgetHandle h, int index, int type), (h, index, type))      \
    X(CPhidgetTemperatureSensor_setTemperatureChangeTrigger, (PhidgetHandle h, int index, double value),            \
      (h, index, value))                                                                                            \
    X(CPhidgetTemperatureSensor_getAmbientTemperature, (PhidgetHandle h, double* value), (h, value))                \
    X(CPhidgetBridge_set_OnBridgeData_Handler, (PhidgetHandle h, PhidgetIntDoubleHandler f, void* user),            \
      (h, f, user))                                                                                                 \
    X(CPhidgetBridge_setDataRate, (PhidgetHandle h, int rate), (h, rate))                                           \
    X(CPhidgetBridge_setEnabled, (PhidgetHandle h, int index, int on), (h, index, on))                              \
    X(CPhidgetBridge_setGain, (PhidgetHandle h, int index, int gain), (h, index, gain))                             \
    X(CPhidgetAnalog_setEnabled, (PhidgetHandle h, int index, int on), (h, index, on))                              \
    X(CPhidgetAnalog_setVoltage, (PhidgetHandle h, int index, double volts), (h, index, volts))                     \
    X(CPhidgetFrequencyCounter_set_OnCount_Handler, (PhidgetHandle h, PhidgetIntIntIntHandler f, void* user),       \
      (h, f, user))                                                                                                 \
    X(CPhidgetFrequencyCounter_getFrequency, (PhidgetHandle h, int index, double* value), (h, index, value))        \
    X(CPhidgetFrequencyCounter_getTotalCount, (PhidgetHandle h, int index, long long* value), (h, index, value))    \
    X(CPhidgetFrequencyCounter_getTotalTime, (PhidgetHandle h, int index, long long* value), (h, index, value))     \
    X(CPhidgetFrequencyCounter_setEnabled, (PhidgetHandle h, int index, int on), (h, index, on))                    \
    X(CPhidgetFrequencyCounter_setFilter, (PhidgetHandle h, int index, int filter), (h, index, filter))             \
    X(CPhidgetFrequencyCounter_setTimeout, (PhidgetHandle h, int index, int timeout), (h, index, timeout))          \
    X(CPhidgetFrequencyCounter_reset, (PhidgetHandle h, int index), (h, index))                                     \
    X(CPhidgetSpatial_set_OnSpatialData_Handler, (PhidgetHandle h, PhidgetSpatialHandler f, void* user),            \
      (h, f, user))                                                                                                 \
    X(CPhidgetSpatial_getAccelerationAxisCount, (PhidgetHandle h, int* count), (h, count))                          \
    X(CPhidgetSpatial_getGyroAxisCount, (PhidgetHandle h, int* count), (h, count))                                  \
    X(CPhidgetSpatial_getCompassAxisCount, (PhidgetHandle h, int* count), (h, count))                               \
    X(CPhidgetSpatial_setDataRate, (PhidgetHandle h, int rate), (h, rate))                                          \
    X(CPhidgetSpatial_zeroGyro, (PhidgetHandle h), (h))                                                             \
    X(CPhidgetAdvancedServo_set_OnPositionChange_Handler, (PhidgetHandle h, PhidgetIntDoubleHandler f, void* user), \
      (h, f, user))                                                                                                 \
    X(CPhidgetAdvancedServo_set_OnVelocityChange_Handler, (PhidgetHandle h, PhidgetIntDoubleHandler f, void* user), \
      (h, f, user))                                                                                                 \
    X(CPhidgetAdvancedServo_setServoType, (PhidgetHandle h, int index, int type), (h, index, type))                 \
    X(CPhidgetAdvancedServo_getVelocityMin, (PhidgetHandle h, int index, double* value), (h, index, value))         \
    X(CPhidgetAdvancedServo_getVelocityMax, (PhidgetHandle h, int index, double* value), (h, index, value))         \
    X(CPhidgetAdvancedServo_getAccelerationMin, (PhidgetHandle h, int index, double* value), (h, index, value))     \
    X(CPhidgetAdvancedServo_getAccelerationMax, (PhidgetHandle h, int index, double* value), (h, index, value))     \
    X(CPhidgetAdvancedServo_getPositionMin, (PhidgetHandle h, int index, double* value), (h, index, value))         \
    X(CPhidgetAdvancedServo_getPositionMax, (PhidgetHandle h, int index, double* value), (h, index, value))         \
    X(CPhidgetAdvancedServo_setEngaged, (PhidgetHandle h, int index, int on), (h, index, on))                       \
    X(CPhidgetAdvancedServo_setSpeedRampingOn, (PhidgetHandle h, int index, int on), (h, index, on))                \
    X(CPhidgetAdvancedServo_setPosition, (PhidgetHandle h, int index, double value), (h, index, value))             \
    X(CPhidgetAdvancedServo_setVelocityLimit, (PhidgetHandle h, int index, double value), (h, index, value))        \
    X(CPhidgetAdvancedServo_setAcceleration, (PhidgetHandle h, int index, double value), (h, index, value))         \
    X(CPhidgetAdvancedServo_setPositionMin, (PhidgetHandle h, int index, double value), (h, index, value))          \
    X(CPhidgetAdvancedServo_setPositionMax, (PhidgetHandle h, int index, double value), (h, index, value))          \
    X(CPhidgetAdvancedServo_getStopped, (PhidgetHandle h, int index, int* value), (h, index, value))                \
    X(CPhidgetAdvancedServo_getMotorCount, (PhidgetHandle h, int* count), (h, count))                               \
    X(CPhidgetStepper_set_OnPositionChange_Handler, (PhidgetHandle h, PhidgetIntInt64Handler f, void* user),        \
      (h, f, user))                                                                                                 \
    X(CPhidgetStepper_set_OnVelocityChange_Handler, (PhidgetHandle h, PhidgetIntDoubleHandler f, void* user),       \
      (h, f, user))                                                                                                 \
    X(CPhidgetStepper_set_OnInputChange_Handler, (PhidgetHandle h, PhidgetIntIntHandler f, void* user),             \
      (h, f, user))                                                                                                 \
    X(CPhidgetStepper_setEngaged, (PhidgetHandle h, int index, int on), (h, index, on))                             \
    X(CPhidgetStepper_setTargetPosition, (PhidgetHandle h, int index, long long value), (h, index, value))          \
    X(CPhidgetStepper_setVelocityLimit, (PhidgetHandle h, int index, double value), (h, index, value))              \
    X(CPhidgetStepper_setAcceleration, (PhidgetHandle h, int index, double value), (h, index, value))               \
    X(CPhidgetStepper_setCurrentLimit, (PhidgetHandle h, int index, double value), (h, index, value))               \
    X(CPhidgetStepper_setCurrentPosition, (PhidgetHandle h, int index, long long value), (h, index, value))         \
    X(CPhidgetStepper_getStopped, (PhidgetHandle h, int index, int* value), (h, index, value))                      \
    X(CPhidgetStepper_getCurrentPosition, (PhidgetHandle h, int index, long long* value), (h, index, value))        \
    X(CPhidgetStepper_getVelocity, (PhidgetHandle h, int index, double* value), (h, index, value))                  \
    X(CPhidgetStepper_getVelocityMin, (PhidgetHandle h, int index, double* value), (h, index, value))               \
    X(CPhidgetStepper_getVelocityMax, (PhidgetHandle h, int index, double* value), (h, index, value))               \
    X(CPhidgetStepper_getAccelerationMin, (PhidgetHandle h, int index, double* value), (h, index, value))           \
    X(CPhidgetStepper_getAccelerationMax, (PhidgetHandle h, int index, double* value), (h, index, value))           \
    X(CPhidgetStepper_getCurrentMin, (PhidgetHandle h, int index, double* value), (h, index, value))                \
    X(CPhidgetStepper_getCurrentMax, (PhidgetHandle h, int index, double* value), (h, index, value))                \
    X(CPhidgetStepper_getPositionMin, (PhidgetHandle h, int index, long long* value), (h, index, value))            \
    X(CPhidgetStepper_getPositionMax, (PhidgetHandle h, int index, long long* value), (h, index, value))            \
    X(CPhidgetStepper_getMotorCount, (PhidgetHandle h, int* count), (h, count))                                     \
    X(CPhidgetMotorControl_set_OnVelocityChange_Handler, (PhidgetHandle h, PhidgetIntDoubleHandler f, void* user),  \
      (h, f, user))                                                                                                 \
    X(CPhidgetMotorControl_set_OnInputChange_Handler, (PhidgetHandle h, PhidgetIntIntHandler f, void* user),        \
      (h, f, user))                                                                                                 \
    X(CPhidgetMotorControl_set_OnSensorUpdate_Handler, (PhidgetHandle h, PhidgetIntIntHandler f, void* user),       \
      (h, f, user))                                                                                                 \
    X(CPhidgetMotorControl_set_OnEncoderPositionChange_Handler,                                                     \
      (PhidgetHandle h, PhidgetIntIntIntHandler f, void* user), (h, f, user))                                       \
    X(CPhidgetMotorControl_set_OnBackEMFUpdate_Handler, (PhidgetHandle h, PhidgetIntDoubleHandler f, void* user),   \
      (h, f, user))                                                                                                 \
    X(CPhidgetMotorControl_getEncoderPosition, (PhidgetHandle h, int index, int* value), (h, index, value))         \
    X(CPhidgetMotorControl_setVelocity, (PhidgetHandle h, int index, double value), (h, index, value))              \
    X(CPhidgetMotorControl_setAcceleration, (PhidgetHandle h, int index, double value), (h, index, value))          \
    X(CPhidgetMotorControl_setBraking, (PhidgetHandle h, int index, double value), (h, index, value))               \
    X(CPhidgetMotorControl_setEncoderPosition, (PhidgetHandle h, int index, int value), (h, index, value))          \
    X(CPhidgetMotorControl_setBackEMFSensingState, (PhidgetHandle h, int index, int on), (h, index, on))            \
    X(CPhidgetMotorControl_getVelocity, (PhidgetHandle h, int index, double* value), (h, index, value))             \
    X(CPhidgetMotorControl_getAccelerationMin, (PhidgetHandle h, int index, double* value), (h, index, value))      \
    X(CPhidgetMotorControl_getAccelerationMax, (PhidgetHandle h, int index, double* value), (h, index, value))      \
    X(CPhidgetMotorControl_getMotorCount, (PhidgetHandle h, int* count), (h, count))                                \
    X(CPhidgetEncoder_set_OnPositionChange_Handler, (PhidgetHandle h, PhidgetIntIntIntHandler f, void* user),       \
      (h, f, user))                                                                                                 \
    X(CPhidgetEncoder_set_OnInputChange_Handler, (PhidgetHandle h, PhidgetIntIntHandler f, void* user),             \
      (h, f, user))                                                                                                 \
    X(CPhidgetEncoder_getPosition, (PhidgetHandle h, int index, int* value), (h, index, value))                     \
    X(CPhidgetEncoder_getIndexPosition, (PhidgetHandle h, int index, int* value), (h, index, value))                \
    X(CPhidgetEncoder_setEnabled, (PhidgetHandle h, int index, int on), (h, index, on))                             \
    X(CPhidgetEncoder_setPosition, (PhidgetHandle h, int index, int value), (h, index, value))                      \
    X(CPhidgetEncoder_getEncoderCount, (PhidgetHandle h, int* count), (h, count))                                   \
    X(CPhidgetEncoder_getInputCount, (PhidgetHandle h, int* count), (h, count))                                     \
    X(CPhidgetRFID_set_OnTag2_Handler, (PhidgetHandle h, PhidgetTagHandler f, void* user), (h, f, user))            \
    X(CPhidgetRFID_set_OnTagLost2_Handler, (PhidgetHandle h, PhidgetTagHandler f, void* user), (h, f, user))        \
    X(CPhidgetRFID_setAntennaOn, (PhidgetHandle h, int on), (h, on))                                                \
    X(CPhidgetRFID_setLEDOn, (PhidgetHandle h, int on), (h, on))                                                    \
    X(CPhidgetRFID_setOutputState, (PhidgetHandle h, int index, int on), (h, index, on))                            \
    X(CPhidgetRFID_getAntennaOn, (PhidgetHandle h, int* on), (h, on))                                               \
    X(CPhidgetGPS_set_OnPositionChange_Handler, (PhidgetHandle h, PhidgetPositionHandler f, void* user),            \
      (h, f, user))                                                                                                 \
    X(CPhidgetGPS_set_OnPositionFixStatusChange_Handler, (PhidgetHandle h, PhidgetIntHandler f, void* user),        \
      (h, f, user))                                                                                                 \
    X(CPhidgetGPS_getHeading, (PhidgetHandle h, double* value), (h, value))                                         \
    X(CPhidgetGPS_getVelocity, (PhidgetHandle h, double* value), (h, value))                                        \
    X(CPhidgetIR_set_OnCode_Handler, (PhidgetHandle h, PhidgetIrCodeHandler f, void* user), (h, f, user))           \
    X(CPhidgetIR_set_OnLearn_Handler, (PhidgetHandle h, PhidgetIrLearnHandler f, void* user), (h, f, user))         \
    X(CPhidgetIR_Transmit, (PhidgetHandle h, unsigned char* data, PhidgetIrCodeInfo* info), (h, data, info))        \
    X(CPhidgetLED_getLEDCount, (PhidgetHandle h, int* count), (h, count))                                           \
    X(CPhidgetLED_getBrightness, (PhidgetHandle h, int index, double* value), (h, index, value))                    \
    X(CPhidgetLED_setBrightness, (PhidgetHandle h, int index, double value), (h, index, value))                     \
    X(CPhidgetLED_setVoltage, (PhidgetHandle h, int voltage), (h, voltage))                                         \
    X(CPhidgetLED_setCurrentLimit, (PhidgetHandle h, int limit), (h, limit))

// The bound table: one member per entry point, named as the call.
struct PhidgetsApi {
// Turns one list entry into a function pointer member; the first becomes
// int(*CPhidget_open)(PhidgetHandle h, int serial) = nullptr. The list writes params with its own
// parentheses, which keeps the commas inside it from splitting the macro argument and lets it
// serve directly as the parameter list. args is not used here but has to be accepted, because each
// entry passes three arguments. The null default means a slot can't be called before BindPhidgets
// has filled it.
#define TK_PHIDGETS_MEMBER(name, params, args) int(*name) params = nullptr;
    // Members come out in list order, the same order as kPhidgetsCallNames, and BindPhidgets fills
    // them by position: slot 0 is CPhidget_open, slot 1 CPhidget_openRemote. A new call therefore
    // goes into TK_PHIDGETS_CALLS, which extends table and names together, and the loader's own
    // name list must hold the same calls in the same order. Add no other member to this struct:
    // the static_assert in BindPhidgets requires exactly one pointer per name, and a loader list
    // of another length makes it return null.
    TK_PHIDGETS_CALLS(TK_PHIDGETS_MEMBER)
#undef TK_PHIDGETS_MEMBER
};

// The entry point names, in binding order.
inline constexpr const char* kPhidgetsCallNames[] = {
#define TK_PHIDGETS_NAME(name, params, args) #name,
    TK_PHIDGETS_CALLS(TK_PHIDGETS_NAME)
#undef TK_PHIDGETS_NAME
};

// The bound table once EnsurePhidgetsDll answers true (it tells the user at
// most once per process when it does not); null otherwise.
const PhidgetsApi* BindPhidgets();
// The table bound earlier, for library threads: never binds.
const PhidgetsApi* BoundPhidgets();
