/*
 * Drives the RFID reader, the GPS receiver, the infrared board and the LED board. For the first
 * three, library callbacks post sync events, and OnSyncEvent stores their values and fires
 * outputs; the LED board binds no handlers and changes its state from inputs and on attach.
 * Infrared codes travel as text: a learned code is posted as hex digits, a comma and its timing
 * fields, which is the form Transmit parses again, so FormatCodeInfo and ParseCodeInfo must keep
 * the same field order.
 */
#include "components/hardware/phidgets/InstPhidgetsText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "platform/crt/HexText.h"
#include "platform/crt/Parse.h"

// RFID.

namespace {

// Reads five bytes from the tag, so the text has ten hex digits. Presence is posted ahead of the
// text, as codes 2 and 3, the numbers of their outputs.
int OnTag(PhidgetHandle, void* user, unsigned char* tag, int) {
    auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsRFID>(user);
    if (self == nullptr || tag == nullptr)
        return 0;
    self->PostSyncEvent(new SyncEventBool(true, 2));
    self->PostSyncEvent(
        new SyncEventString(CString(BytesToHexText(std::span<const unsigned char>(tag, 5), HexCase::Lower)), 3));
    return 0;
}

// Clears both outputs again: absent, with an empty text.
int OnTagLost(PhidgetHandle, void* user, unsigned char*, int) {
    if (auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsRFID>(user)) {
        self->PostSyncEvent(new SyncEventBool(false, 2));
        self->PostSyncEvent(new SyncEventString(CString(), 3));
    }
    return 0;
}

}  // namespace

CInstPhidgetsRFID::CInstPhidgetsRFID(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24149, 24148, {48, 49}) {}

CInstPhidgetsRFID::~CInstPhidgetsRFID() { ReleaseDevice(); }

int CInstPhidgetsRFID::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetRFID_create(handle);
}

void CInstPhidgetsRFID::BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) {
    api.CPhidgetRFID_set_OnTag2_Handler(handle, OnTag, user);
    api.CPhidgetRFID_set_OnTagLost2_Handler(handle, OnTagLost, user);
}

// Inputs 2 and 3 switch the antenna and the LED, inputs 4 and 5 the digital outputs 0 and 1.
void CInstPhidgetsRFID::L2R_TriggerId(uint32_t id, int pin) {
    if (pin < 2 || pin > 5) {
        CInstPhidgets::L2R_TriggerId(id, pin);
        return;
    }
    if (GetSynth() == nullptr || Handle() == nullptr)
        return;
    const PhidgetsApi* api = Api();
    if (api == nullptr)
        return;
    const int value = m_inputs[pin]->GetBoolean(id) ? 1 : 0;
    switch (pin) {
        case 2:
            // Holds the state asked for, and is set before Fire so that output 1 already shows it.
            // OnSyncEvent reads the board's own state on attach and detach.
            m_antennaOn = value != 0;
            api->CPhidgetRFID_setAntennaOn(Handle(), value);
            Fire(1);
            break;
        case 3:
            api->CPhidgetRFID_setLEDOn(Handle(), value);
            break;
        default:
            api->CPhidgetRFID_setOutputState(Handle(), pin - 4, value);
            break;
    }
}

bool CInstPhidgetsRFID::R2L_GetBoolean(uint32_t id, int pin) {
    if (pin == 1)
        return m_antennaOn;
    if (pin == 2)
        return m_tagPresent;
    return CInstPhidgets::R2L_GetBoolean(id, pin);
}

CString CInstPhidgetsRFID::R2L_GetString(uint32_t, int pin) { return pin == 3 ? m_tag : CString(); }

void CInstPhidgetsRFID::OnSyncEvent(SyncEvent* event) {
    const int code = event->GetCode();
    if (code == 2 && event->AsBool() != nullptr) {
        m_tagPresent = *event->AsBool();
        Fire(2);
    } else if (code == 3 && event->AsString() != nullptr) {
        m_tag = *event->AsString();
        Fire(3);
    } else {
        CInstPhidgets::OnSyncEvent(event);
        // After the base class has handled the event the antenna state is read anew. Without a
        // library or a handle it counts as off, and only the value 1 counts as on.
        if (code == kAttachEvent || code == kDetachEvent) {
            const PhidgetsApi* api = Api();
            int on = 0;
            if (api != nullptr && Handle() != nullptr)
                api->CPhidgetRFID_getAntennaOn(Handle(), &on);
            m_antennaOn = on == 1;
            Fire(1);
        }
    }
}

// GPS.

namespace {

constexpr int32_t kFixEvent = 1;
constexpr int32_t kPositionEvent = 2;

// The library hands over only the position, so heading and velocity are fetched through the same
// handle. All five go into one record and one event, so that they are stored together.
int OnPosition(PhidgetHandle handle, void* user, double latitude, double longitude, double altitude) {
    auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsGPS>(user);
    if (self == nullptr)
        return 0;
    auto record = std::make_unique<GpsPositionRecord>(GpsPositionRecord{latitude, longitude, altitude, 0.0, 0.0});
    const PhidgetsApi* api = BoundPhidgets();
    api->CPhidgetGPS_getHeading(handle, &record->heading);
    api->CPhidgetGPS_getVelocity(handle, &record->velocity);
    self->PostSyncEvent(new SyncEventGpsPosition(std::move(record), kPositionEvent));
    return 0;
}

int OnFix(PhidgetHandle, void* user, int status) {
    // Only a status of 1 counts as a fix.
    if (auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsGPS>(user))
        self->PostSyncEvent(new SyncEventBool(status == 1, kFixEvent));
    return 0;
}

}  // namespace

CInstPhidgetsGPS::CInstPhidgetsGPS(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24141, 24140, {121}) {}

CInstPhidgetsGPS::~CInstPhidgetsGPS() { ReleaseDevice(); }

int CInstPhidgetsGPS::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetGPS_create(handle);
}

void CInstPhidgetsGPS::BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) {
    api.CPhidgetGPS_set_OnPositionChange_Handler(handle, OnPosition, user);
    api.CPhidgetGPS_set_OnPositionFixStatusChange_Handler(handle, OnFix, user);
}

bool CInstPhidgetsGPS::R2L_GetBoolean(uint32_t id, int pin) {
    return pin == 1 ? m_fix : CInstPhidgets::R2L_GetBoolean(id, pin);
}

// Outputs 2 to 6 are latitude, longitude, altitude, velocity and heading, in the order in which
// OnSyncEvent fills m_values.
float CInstPhidgetsGPS::R2L_GetFloat(uint32_t, int pin) { return pin >= 2 && pin <= 6 ? m_values[pin - 2] : 0.0f; }

void CInstPhidgetsGPS::OnSyncEvent(SyncEvent* event) {
    const int code = event->GetCode();
    if (code == kFixEvent && event->AsBool() != nullptr) {
        m_fix = *event->AsBool();
        Fire(1);
    } else if (auto* position = dynamic_cast<SyncEventGpsPosition*>(event); position != nullptr) {
        const GpsPositionRecord& record = position->Record();
        m_values[0] = static_cast<float>(record.latitude);
        m_values[1] = static_cast<float>(record.longitude);
        m_values[2] = static_cast<float>(record.altitude);
        m_values[3] = static_cast<float>(record.velocity);
        m_values[4] = static_cast<float>(record.heading);
        // One trigger id for all five outputs marks them as parts of the same change. They fire
        // only after every value is stored.
        const uint32_t id = NewTriggerId();
        for (int output = 2; output <= 6; ++output)
            Fire(output, id);
    } else {
        CInstPhidgets::OnSyncEvent(event);
    }
}

// IR.

namespace {

// A received code has no timing data, so it passes null, which makes PostCode post the repeat
// value.
int OnCode(PhidgetHandle, void* user, unsigned char* data, int length, int, int repeat) {
    if (auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsIR>(user))
        self->PostCode(data, length, repeat, nullptr);
    return 0;
}

// A learned code brings its timing data, and PostCode then posts the full text instead of a repeat
// value.
int OnLearn(PhidgetHandle, void* user, unsigned char* data, int length, PhidgetIrCodeInfo* info) {
    if (auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsIR>(user))
        self->PostCode(data, length, 0, info);
    return 0;
}

}  // namespace

CInstPhidgetsIR::CInstPhidgetsIR(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24143, 24142, {77}) {}

CInstPhidgetsIR::~CInstPhidgetsIR() { ReleaseDevice(); }

int CInstPhidgetsIR::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetIR_create(handle);
}

void CInstPhidgetsIR::BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) {
    api.CPhidgetIR_set_OnCode_Handler(handle, OnCode, user);
    api.CPhidgetIR_set_OnLearn_Handler(handle, OnLearn, user);
}

// Writes eleven numbers, the repeat list, then the minimum repeat, toggle mask, carrier frequency
// and duty cycle.
CString CInstPhidgetsIR::FormatCodeInfo(const PhidgetIrCodeInfo& info) {
    CString text = FormatText("%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", info.bitCount, info.encoding, info.length, info.gap,
                              info.trail, info.header[0], info.header[1], info.one[0], info.one[1], info.zero[0],
                              info.zero[1]);
    for (int32_t repeat : info.repeat) {
        // The first 0 ends the repeat list and is written as a bar: repeats 900, 200, 0 become
        // ",900,200,|". A list without a 0 gets no bar, and ParseCodeInfo then stops after 26
        // entries.
        if (repeat == 0) {
            text += ",|";
            break;
        }
        text += FormatText(",%d", repeat);
    }
    // The mask may fill its whole array with no terminating zero, so its length is bounded by the
    // array size.
    const std::string mask(reinterpret_cast<const char*>(info.toggleMask),
                           strnlen(reinterpret_cast<const char*>(info.toggleMask), sizeof(info.toggleMask)));
    text += FormatText(",%d,%s,%d,%d", info.minRepeat, mask.c_str(), info.carrierFrequency, info.dutyCycle);
    return text;
}

// Reads what FormatCodeInfo writes and returns false when fields are missing. Extra fields at the
// end are ignored. On failure info may be partly filled.
bool CInstPhidgetsIR::ParseCodeInfo(const CString& text, PhidgetIrCodeInfo& info) {
    // Clearing first leaves the repeat entries after the bar at 0 and pads a short toggle mask
    // with zeros.
    info = PhidgetIrCodeInfo{};
    std::vector<CString> fields;
    SplitString(text, fields, ",", false, false);
    // Sixteen is the shortest form: eleven numbers, a bar for an empty repeat list and four
    // closing fields.
    if (fields.size() < 16)
        return false;
    int32_t* leading[11] = {&info.bitCount, &info.encoding, &info.length, &info.gap, &info.trail, &info.header[0],
                            &info.header[1], &info.one[0], &info.one[1], &info.zero[0], &info.zero[1]};
    for (int i = 0; i < 11; ++i)
        *leading[i] = CrtAtol(fields[i].GetString());
    size_t next = 11;
    for (int r = 0; r < 26; ++r) {
        if (next >= fields.size())
            return false;
        if (fields[next].Compare("|") == 0) {
            ++next;
            break;
        }
        info.repeat[r] = CrtAtol(fields[next++].GetString());
    }
    // The loop never moves next past the end, so this unsigned difference cannot wrap.
    if (fields.size() - next < 4)
        return false;
    info.minRepeat = CrtAtol(fields[next].GetString());
    const CString& mask = fields[next + 1];
    std::memcpy(info.toggleMask, mask.GetString(), std::min<size_t>(mask.GetLength(), sizeof(info.toggleMask)));
    info.carrierFrequency = CrtAtol(fields[next + 2].GetString());
    info.dutyCycle = CrtAtol(fields[next + 3].GetString());
    return true;
}

// Splits the text at the first comma: hex data in front, timing fields behind. Line breaks may
// stand in for commas, so a code can be written over several lines.
bool CInstPhidgetsIR::ParseCodeText(const CString& input, unsigned char (&data)[kPhidgetIrMaxData], int& length,
                                    PhidgetIrCodeInfo& info) {
    CString text = input;
    // Has to come before the plain line break: otherwise a comma at the end of a line would turn
    // into two commas.
    text.Replace(",\r\n", ",");
    text.Replace("\r\n", ",");
    text.Trim();
    const int comma = text.Find(',');
    if (comma < 0)
        return false;
    if (!ParseCodeInfo(text.Mid(comma + 1), info))
        return false;
    // The library reads its code from a buffer of its own size: no more
    // bytes, and a bit count that stays inside them.
    if (info.bitCount < 1 || info.bitCount > 8 * kPhidgetIrMaxData)
        return false;
    // Bytes the text does not supply stay 0, even when the bit count reaches beyond them.
    std::memset(data, 0, sizeof(data));
    const std::vector<uint8_t> bytes =
        HexPairsToBytes(text.View().substr(0, static_cast<size_t>(comma)),
                        {HexPairRead::Digits, BadHexPair::ZeroDigits}, kPhidgetIrMaxData);
    std::copy(bytes.begin(), bytes.end(), data);
    length = static_cast<int>(bytes.size());
    return true;
}

// Posts the code itself as event 1, then either the full learned text as event 2 or the repeat
// value as event 3, depending on whether info is given.
void CInstPhidgetsIR::PostCode(const unsigned char* data, int length, int repeat, const PhidgetIrCodeInfo* info) {
    // Null data or a negative length gives an empty text, and a length above the maximum is cut to
    // it.
    const int count = data == nullptr ? 0 : std::clamp(length, 0, kPhidgetIrMaxData);
    const CString hex(
        BytesToHexText(std::span<const unsigned char>(data, static_cast<size_t>(count)), HexCase::Lower));
    PostSyncEvent(new SyncEventString(hex, 1));
    if (info != nullptr)
        PostSyncEvent(new SyncEventString(hex + "," + FormatCodeInfo(*info), 2));
    else
        PostSyncEvent(new SyncEventInt(repeat, 3));
}

// Sends the code described by the text at input 2. Text that cannot be parsed sends nothing.
void CInstPhidgetsIR::Transmit() {
    const PhidgetsApi* api = AttachedApi();
    if (api == nullptr)
        return;
    unsigned char data[kPhidgetIrMaxData];
    int length = 0;
    PhidgetIrCodeInfo info;
    if (ParseCodeText(m_inputs[2]->GetString(NewTriggerId()), data, length, info))
        api->CPhidgetIR_Transmit(Handle(), data, &info);
}

// Only input 3 transmits. A trigger there is used up even without a synth; input 2 is just read by
// Transmit, and its own triggers go to the base class.
void CInstPhidgetsIR::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == 3) {
        if (GetSynth() != nullptr)
            Transmit();
        return;
    }
    CInstPhidgets::L2R_TriggerId(id, pin);
}

int32_t CInstPhidgetsIR::R2L_GetInt(uint32_t, int pin) { return pin == 3 ? m_repeatCount : 0; }

CString CInstPhidgetsIR::R2L_GetString(uint32_t, int pin) {
    if (pin == 1)
        return m_lastCode;
    return pin == 2 ? m_lastLearned : CString();
}

void CInstPhidgetsIR::OnSyncEvent(SyncEvent* event) {
    const int code = event->GetCode();
    if (code == 1 && event->AsString() != nullptr) {
        m_lastCode = *event->AsString();
        Fire(1);
    } else if (code == 2 && event->AsString() != nullptr) {
        m_lastLearned = *event->AsString();
        Fire(2);
    } else if (code == 3 && event->AsInt() != nullptr) {
        // Adds up repeats until a value of 0 or less starts again: 0, 1, 1 gives 0, 1, 2. The sum
        // is made in 64 bits and stops at the largest int32 instead of overflowing.
        const int64_t repeat = *event->AsInt();
        m_repeatCount =
            repeat <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(int64_t{m_repeatCount} + repeat, INT32_MAX));
        Fire(3);
    } else {
        CInstPhidgets::OnSyncEvent(event);
    }
}

// LED.

CInstPhidgetsLED::CInstPhidgetsLED(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24145, 24144, {74, 76}) {}

CInstPhidgetsLED::~CInstPhidgetsLED() { ReleaseDevice(); }

int CInstPhidgetsLED::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetLED_create(handle);
}

// Input 2 selects an LED and input 3 sets the brightness of the selected one, so the selection
// must come first. Inputs 4 and 5 set the voltage and current limit with no LED number.
void CInstPhidgetsLED::L2R_TriggerId(uint32_t id, int pin) {
    if (pin < 2 || pin > 5) {
        CInstPhidgets::L2R_TriggerId(id, pin);
        return;
    }
    const PhidgetsApi* api = GetSynth() != nullptr ? AttachedApi() : nullptr;
    if (api == nullptr)
        return;
    // The inputs count from 0 and the library is given 1 to 4: 0 gives 1, 3 or more gives 4 and
    // negatives give 1. Adding in 64 bits keeps the largest int32 from overflowing. The input is
    // read only when the setting is used.
    const auto setting = [&] { return static_cast<int>(std::clamp<int64_t>(int64_t{m_inputs[pin]->GetInt(id)} + 1, 1, 4)); };
    switch (pin) {
        case 2:
            m_selected.store(m_inputs[2]->GetInt(id));
            // Reads the brightness of the newly selected LED, so output 2 shows that LED and not
            // the one before.
            api->CPhidgetLED_getBrightness(Handle(), Selected(), &m_brightness);
            Fire(2, id);
            break;
        case 3:
            // Limited to 0 to 100 before it is stored, so output 2 shows the value that was sent.
            m_brightness = std::clamp(m_inputs[3]->GetInt(id), 0, 100);
            api->CPhidgetLED_setBrightness(Handle(), Selected(), m_brightness);
            Fire(2, id);
            break;
        case 4:
            api->CPhidgetLED_setVoltage(Handle(), setting());
            break;
        default:
            api->CPhidgetLED_setCurrentLimit(Handle(), setting());
            break;
    }
}

int32_t CInstPhidgetsLED::R2L_GetInt(uint32_t, int pin) {
    if (pin == 1)
        return m_ledCount;
    // NaN must be caught ahead of the clamp, which would let it through to a conversion that has
    // no defined result.
    if (pin != 2 || std::isnan(m_brightness))
        return 0;
    // The library's value: kept within int range before truncating.
    return static_cast<int32_t>(std::clamp(m_brightness, double{INT32_MIN}, double{INT32_MAX}));
}

void CInstPhidgetsLED::OnSyncEvent(SyncEvent* event) {
    // The base class sees every event, and on attach it goes first; the LED count is asked for
    // afterwards. Output 1 fires even if the count could not be read.
    CInstPhidgets::OnSyncEvent(event);
    if (event->GetCode() == kAttachEvent) {
        const PhidgetsApi* api = Api();
        if (api != nullptr && Handle() != nullptr)
            api->CPhidgetLED_getLEDCount(Handle(), &m_ledCount);
        Fire(1);
    }
}
