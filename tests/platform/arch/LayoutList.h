// The offsets and sizes of every structure whose layout is fixed from
// outside (stored records, other programs' and libraries' records, records
// native code fills), one "Structure.field offset" line each. Both builds
// must produce the same list.
#pragma once

#include <cstddef>
#include <string>

#include "asm/templates/SpanGlue.h"
#include "base/Preferences.h"
#include "components/hardware/phidgets/PhidgetsApi.h"
#include "engine/ScriptValue.h"
#include "platform/input/Joystick.h"
#include "platform/net/SocketAddress.h"
#include "platform/vst/Vst.h"
#include "ruby/ScriptDumpTexts.h"

// Appends one line to a std::string that must be called list in the calling scope. The names are
// turned into text as written, so TK_LAYOUT_FIELD(SocketAddress, port) adds "SocketAddress.port "
// and the offset in bytes. Renaming a structure or field therefore changes the list even if the
// layout stays the same.
#define TK_LAYOUT_FIELD(type, field) \
    list += std::string(#type "." #field " ") + std::to_string(offsetof(type, field)) + "\n"
// The size also covers padding after the last field, which no field offset would show.
#define TK_LAYOUT_SIZE(type) list += std::string(#type ".size ") + std::to_string(sizeof(type)) + "\n"

// LayoutTest compares this text with tests/data/fixed_layouts.txt as one string, so the order of
// the lines counts as well: adding, removing or moving a line here needs the same change in that
// file.
inline std::string FixedLayoutList() {
    std::string list;
    TK_LAYOUT_FIELD(ScriptFrameRecord, count);
    TK_LAYOUT_FIELD(ScriptFrameRecord, samples);
    TK_LAYOUT_SIZE(ScriptFrameRecord);
    TK_LAYOUT_FIELD(FrameRecord, count);
    TK_LAYOUT_FIELD(FrameRecord, samples);
    TK_LAYOUT_FIELD(StreamSpanRecord, remaining);
    TK_LAYOUT_FIELD(StreamSpanRecord, frameStep);
    TK_LAYOUT_FIELD(StreamSpanRecord, framePosition);
    TK_LAYOUT_FIELD(StreamSpanRecord, destinations);
    TK_LAYOUT_FIELD(StoredWindowPlacement, showCommand);
    TK_LAYOUT_FIELD(StoredWindowPlacement, normalLeft);
    TK_LAYOUT_SIZE(StoredWindowPlacement);
    TK_LAYOUT_FIELD(DiJoyState, rgdwPOV);
    TK_LAYOUT_FIELD(DiJoyState, rgbButtons);
    TK_LAYOUT_SIZE(DiJoyState);
    TK_LAYOUT_FIELD(PhidgetSpatialSample, magneticField);
    TK_LAYOUT_FIELD(PhidgetSpatialSample, seconds);
    TK_LAYOUT_SIZE(PhidgetSpatialSample);
    TK_LAYOUT_FIELD(PhidgetIrCodeInfo, toggleMask);
    TK_LAYOUT_FIELD(PhidgetIrCodeInfo, dutyCycle);
    TK_LAYOUT_SIZE(PhidgetIrCodeInfo);
    TK_LAYOUT_FIELD(SocketAddress, port);
    TK_LAYOUT_FIELD(SocketAddress, address);
    TK_LAYOUT_SIZE(SocketAddress);
    TK_LAYOUT_FIELD(VstEvent, deltaFrames);
    TK_LAYOUT_SIZE(VstEvent);
    TK_LAYOUT_FIELD(VstMidiEvent, noteOffset);
    TK_LAYOUT_FIELD(VstMidiEvent, midiData);
    TK_LAYOUT_FIELD(VstMidiEvent, noteOffVelocity);
    TK_LAYOUT_SIZE(VstMidiEvent);
    // A field's offset depends on everything declared before it, so a few fields spread over a
    // long record also catch changes to the ones between them.
    TK_LAYOUT_FIELD(VstTimeInfo, tempo);
    TK_LAYOUT_FIELD(VstTimeInfo, cycleEndPos);
    TK_LAYOUT_FIELD(VstTimeInfo, timeSigNumerator);
    TK_LAYOUT_FIELD(VstTimeInfo, flags);
    TK_LAYOUT_SIZE(VstTimeInfo);
    TK_LAYOUT_SIZE(ERect);
    TK_LAYOUT_FIELD(VstPinProperties, flags);
    TK_LAYOUT_SIZE(VstPinProperties);
    TK_LAYOUT_FIELD(VstParameterProperties, label);
    TK_LAYOUT_FIELD(VstParameterProperties, categoryLabel);
    TK_LAYOUT_SIZE(VstParameterProperties);
    TK_LAYOUT_SIZE(VstSpeakerProperties);
    TK_LAYOUT_FIELD(VstSpeakerArrangement, speakers);
    TK_LAYOUT_SIZE(VstSpeakerArrangement);
    return list;
}
