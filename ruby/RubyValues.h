// Values crossing between pins and the interpreter. Conversions that touch
// Ruby objects run on the Ruby thread only; output snapshots are read on any
// thread without the interpreter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/ScriptValue.h"
#include "platform/mfc/String.h"
#include "platform/ruby/RubyLibrary.h"

class CConnectorIn;
struct RubyDrawingValue;

// A pin value on its way into Ruby, or a method's answer on its way out.
// The record owns what it carries.
struct RubyValueRecord {
    static constexpr int kPinReference = 1999;

    int type = 0;  // a connector type, or kPinReference
    union {
        float f;
        int32_t i;
        bool b;
        RubyValue value;  // Value records: a registered Ruby value
    } payload{};
    CString text;
    // Value records from engine value events: made into Ruby on the Ruby thread.
    std::shared_ptr<const ScriptValue> engineValue;
    // Colour, Pen, Font and StringFormat records: a clone of what the pin
    // carried, so the record never points into the pin's owner.
    std::shared_ptr<const RubyDrawingValue> drawing;
    // Midi records: the message, never changed once made, so copies share it.
    std::shared_ptr<const MidiMessage> midi;

    static RubyValueRecord String(CString text);
    static RubyValueRecord Float(float value);
    static RubyValueRecord Int(int32_t value);
    static RubyValueRecord Boolean(bool value);
    static RubyValueRecord Value(RubyValue value);
    static RubyValueRecord Midi(const MidiMessage& message);
    static RubyValueRecord PinReference(int index, CString name);

    // Fills the record by pulling the pin by its type.
    void FromPin(CConnectorIn* pin, uint32_t id);
    // Ruby thread.
    RubyValue ToRuby() const;
    // Ruby thread: true, false, nil, Floats, Strings and immediate Integers
    // fill the record; other answers leave it as it was.
    void FromRuby(RubyValue value);
};

// Text in the pins' encoding (Windows-1252) as a tagged Ruby String.
RubyValue RubyTextFromPin(std::string_view text);
// Windows-1252, US-ASCII and binary Strings cross byte for byte; others are
// converted with "?" for what Windows-1252 lacks. Cut at the first zero byte.
// nil, false give ""; other objects their `to_s` (empty when it raises).
CString RubyToText(RubyValue value);
// A String's bytes, whole and unconverted.
std::string RubyStringBytes(RubyValue text);
// The same without a copy: valid while the String lives unchanged.
std::string_view RubyStringView(RubyValue text);
bool RubyIsKindOf(RubyValue value, RubyValue* klass);
bool RubyIsFloat(RubyValue value);
bool RubyIsInteger(RubyValue value);
bool RubyIsString(RubyValue value);
bool RubyIsArray(RubyValue value);
// nil, false and other objects give 0; an Integer its low 32 bits; a Float
// its value truncated toward zero (saturated).
int32_t RubyToInt(RubyValue value);
// nil, false and other objects give 0; a Float narrowed to float32, an
// Integer's low 32 bits, each times the scale.
float RubyToFloat(RubyValue value, float scale);

ScriptValue CopyScriptValue(const ScriptValue& value);

// Engine values and Ruby values (Ruby thread). Frames and Midi objects cross
// as copies; a script object crosses as a reference that gives the same
// object back to a script while the value lives.
RubyValue ScriptValueToRuby(const ScriptValue& value);
// Integers outside 64 bits, and objects other than Midi and Frame, cross as
// script object references; Arrays nested deeper than 64 give nil there.
ScriptValue ScriptValueFromRuby(RubyValue value);

// What a pull of an output answers, kept natively so that pulls never read
// interpreter objects.
struct RubyOutputSnapshot {
    ScriptValue value;  // nil, booleans, Integers, Floats and Strings; other objects nil
    CString text;       // the value's `to_s` (a String's own bytes)
    bool isObject = false;
    // A clone of a Color, Pen, Font or StringFormat the output holds when
    // its pin is of that type; pulls hand out clones of it.
    std::shared_ptr<const RubyDrawingValue> drawing;
    // The elements of an Array held in an Area or array output, as
    // Integers, Floats, Strings, true or nil; null for any other value.
    std::shared_ptr<const ScriptValue::Array> elements;

    bool GetBoolean() const;
    int32_t GetInt() const;
    float GetFloat() const;
    CString GetString() const;
};
// Ruby thread.
RubyOutputSnapshot SnapshotRubyValue(RubyValue value);
// Ruby thread: the elements of an Array for an output of type Area,
// FloatArray, IntArray or StringArray; null otherwise.
std::shared_ptr<const ScriptValue::Array> SnapshotArrayElements(RubyValue value, int pinType);
