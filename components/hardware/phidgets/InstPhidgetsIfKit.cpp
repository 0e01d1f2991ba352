/*
 * Drives the interface kit boards and the character display on top of the shared open and attach
 * logic. The boards share one class and differ only in a layout that says how many outputs,
 * sensors and inputs there are and at which output pins they begin. Board changes arrive on
 * library threads, are posted with the output pin as event code, then stored and fired by
 * OnSyncEvent. The display only receives: its inputs become library calls while a device is
 * attached, and its screen size decides how text is split into rows.
 */
#include "components/hardware/phidgets/InstPhidgetsIfKit.h"

#include <algorithm>
#include <string>

#include "core/ConnectorIn.h"
#include "platform/crt/Parse.h"

CInstPhidgetsIfKit::CInstPhidgetsIfKit(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y,
                                       UINT titleId, UINT helpId, std::initializer_list<int> deviceIds,
                                       PhidgetsIfKitLayout layout)
    : CInstPhidgets(primitiveId, engine, parent, x, y, titleId, helpId, deviceIds), m_layout(layout) {
    // Read by the base attach handler, which sets the change trigger of that many sensors. It must
    // be set before the device is opened.
    m_sensorTriggers = layout.sensors;
}

// Released here, not left to the base, because the handlers read m_layout, which is gone once this
// destructor ends.
CInstPhidgetsIfKit::~CInstPhidgetsIfKit() { ReleaseDevice(); }

int CInstPhidgetsIfKit::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetInterfaceKit_create(handle);
}

void CInstPhidgetsIfKit::BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) {
    api.CPhidgetInterfaceKit_set_OnSensorChange_Handler(handle, OnSensorChange, user);
    api.CPhidgetInterfaceKit_set_OnInputChange_Handler(handle, OnInputChange, user);
}

// Indexes come from the device: only those the member shows pass.
int CInstPhidgetsIfKit::OnSensorChange(PhidgetHandle, void* user, int index, int value) {
    auto* self = static_cast<CInstPhidgetsIfKit*>(FromUser(user));
    // The event code is the output pin itself: on the 8/8/8 board, whose sensors begin at output
    // 1, sensor 3 posts code 4.
    if (self != nullptr && index >= 0 && index < self->m_layout.sensors)
        self->PostSyncEvent(new SyncEventInt(value, self->m_layout.sensorOutput + index));
    return 0;
}

int CInstPhidgetsIfKit::OnInputChange(PhidgetHandle, void* user, int index, int state) {
    auto* self = static_cast<CInstPhidgetsIfKit*>(FromUser(user));
    // Digital inputs use their own first pin: on the 8/8/8 board they begin at output 9, so input
    // 3 posts code 12.
    if (self != nullptr && index >= 0 && index < self->m_layout.digitalInputs)
        self->PostSyncEvent(new SyncEventBool(state == 1, self->m_layout.inputOutput + index));
    return 0;
}

void CInstPhidgetsIfKit::L2R_TriggerId(uint32_t id, int pin) {
    // Input pins 2 and up map to digital outputs from 0, so pin 5 sets output 3. Without a device
    // the change is dropped here; a linked input is sent again after the next attach.
    if (pin >= 2 && pin < 2 + m_layout.digitalOutputs) {
        if (const PhidgetsApi* api = AttachedApi())
            api->CPhidgetInterfaceKit_setOutputState(Handle(), pin - 2, m_inputs[pin]->GetBoolean(id) ? 1 : 0);
        return;
    }
    CInstPhidgets::L2R_TriggerId(id, pin);
}

bool CInstPhidgetsIfKit::R2L_GetBoolean(uint32_t id, int pin) {
    const int input = pin - m_layout.inputOutput;
    // Pin 0 is kept for the attached state whatever the layout says, and goes to the base class.
    if (pin > 0 && input >= 0 && input < m_layout.digitalInputs)
        return m_inputStates[input];
    return CInstPhidgets::R2L_GetBoolean(id, pin);
}

int32_t CInstPhidgetsIfKit::R2L_GetInt(uint32_t, int pin) {
    const int sensor = pin - m_layout.sensorOutput;
    return pin > 0 && sensor >= 0 && sensor < m_layout.sensors ? m_sensorValues[sensor] : 0;
}

// Codes 0 and -1 are attach and detach, so only positive codes are matched against the layout, and
// the payload type must fit as well. Everything else goes to the base. The value is stored before
// Fire, because a linked component reads it back through the R2L getters.
void CInstPhidgetsIfKit::OnSyncEvent(SyncEvent* event) {
    const int code = event->GetCode();
    const int sensor = code - m_layout.sensorOutput;
    const int input = code - m_layout.inputOutput;
    if (code > 0 && sensor >= 0 && sensor < m_layout.sensors && event->AsInt() != nullptr) {
        m_sensorValues[sensor] = static_cast<int32_t>(*event->AsInt());
        Fire(code);
    } else if (code > 0 && input >= 0 && input < m_layout.digitalInputs && event->AsBool() != nullptr) {
        m_inputStates[input] = *event->AsBool();
        Fire(code);
    } else {
        CInstPhidgets::OnSyncEvent(event);
    }
}

// Commas inside braces would split a macro argument. The id list is therefore wrapped in TK_IDS,
// whose parentheses hold it together, and the layout is taken as the variadic rest.
#define TK_PHIDGETS_IFKIT_CTOR(Class, title, help, ids, ...)                               \
    Class::Class(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y) \
        : CInstPhidgetsIfKit(primitiveId, engine, parent, x, y, title, help, ids, __VA_ARGS__) {}
#define TK_IDS(...) \
    { __VA_ARGS__ }
// Pin ranges in a layout must not overlap each other or output 0. The 2/2/2 board has sensors on
// outputs 1 and 2 and digital inputs on 3 and 4; the touch sensor has its inputs on 1 and 2 and
// the sensor on 3.
TK_PHIDGETS_IFKIT_CTOR(CInstPhidgets0_0_4, 24117, 24116, TK_IDS(64), PhidgetsIfKitLayout{4, 0, 0, 0, 0})
TK_PHIDGETS_IFKIT_CTOR(CInstPhidgets0_0_8, 24119, 24118, TK_IDS(129), PhidgetsIfKitLayout{8, 0, 0, 0, 0})
TK_PHIDGETS_IFKIT_CTOR(CInstPhidgets0_16_16, 24121, 24120, TK_IDS(68), PhidgetsIfKitLayout{16, 0, 0, 16, 1})
TK_PHIDGETS_IFKIT_CTOR(CInstPhidgets2_2_2, 24123, 24122, TK_IDS(54), PhidgetsIfKitLayout{2, 2, 1, 2, 3})
TK_PHIDGETS_IFKIT_CTOR(CInstPhidgets8_8_8, 24125, 24124, TK_IDS(69, 125), PhidgetsIfKitLayout{8, 8, 1, 8, 9})
TK_PHIDGETS_IFKIT_CTOR(CInstPhidgetsTouch, 24157, 24156, TK_IDS(118, 119), PhidgetsIfKitLayout{0, 1, 3, 2, 1})
#undef TK_IDS
#undef TK_PHIDGETS_IFKIT_CTOR

// Text LCD.

namespace {

// L2R_TriggerId tests the range from the first to the last of these, so they must stay contiguous.
enum : int {
    kIfKitTextIn = 2,
    kPositionIn = 3,
    kCursorIn = 4,
    kBacklightIn = 5,
    kContrastIn = 6,
    kBrightnessIn = 7,
    kScreenIn = 8,
    kScreenSizeIn = 9,
};

// Takes 64 bits so that 255 minus a very negative int cannot overflow before the clamp.
int Clamp255(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, 0, 255)); }

}  // namespace

CInstPhidgets8_8_8LCD::CInstPhidgets8_8_8LCD(short primitiveId, CSynth* engine, CInstCustom* parent, short x,
                                             short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24127, 24126, {}) {}

CInstPhidgets8_8_8LCD::~CInstPhidgets8_8_8LCD() { ReleaseDevice(); }

int CInstPhidgets8_8_8LCD::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetTextLCD_create(handle);
}

// The constructor passes an empty id list, which the base test would answer with false for every
// display.
bool CInstPhidgets8_8_8LCD::AcceptsDeviceId(int) const { return true; }

// Must agree with the size table in ParseScreenSize, as must GetRows. Codes 7 and 8, the 20-column
// sizes, fall to the default, as does a code outside the table.
int CInstPhidgets8_8_8LCD::GetColumns() const {
    switch (m_screenSize) {
        case 2:
        case 3:
            return 8;
        case 4:
        case 5:
        case 6:
            return 16;
        case 9:
            return 24;
        case 10:
        case 11:
        case 12:
            return 40;
        default:
            return 20;
    }
}

int CInstPhidgets8_8_8LCD::GetRows() const {
    switch (m_screenSize) {
        case 2:
        case 4:
        case 10:
            return 1;
        case 6:
        case 8:
        case 12:
            return 4;
        default:
            return 2;
    }
}

// Accepts one digit, an x and the columns, in either case: " 4X20 " gives 4 rows, 20 columns and
// code 8. "10x2" fails because the x is not at index 1, "3x20" because it is not in the table. On
// failure the earlier size is kept.
bool CInstPhidgets8_8_8LCD::ParseScreenSize(const CString& text) {
    CString clean = text;
    clean.MakeLower();
    clean.Trim();
    if (clean.IsEmpty() || clean.Find('x') != 1)
        return false;
    const int rows = CrtAtol(clean.Left(1).GetString());
    const int columns = CrtAtol(clean.Mid(2).GetString());
    struct Size {
        int rows, columns, code;
    };
    static constexpr Size kSizes[] = {{1, 8, 2}, {1, 16, 4}, {1, 40, 10}, {2, 8, 3}, {2, 16, 5}, {2, 20, 7}, {2, 24, 9}, {2, 40, 11}, {4, 16, 6}, {4, 20, 8}, {4, 40, 12}};
    for (const Size& size : kSizes) {
        if (size.rows == rows && size.columns == columns) {
            m_screenSize = size.code;
            return true;
        }
    }
    return false;
}

// Position -1 lays out the whole text; any other position writes only the first character, into
// one cell.
void CInstPhidgets8_8_8LCD::ShowText(const PhidgetsApi& api, const CString& input, int position) {
    const PhidgetHandle handle = Handle();
    if (input.IsEmpty()) {
        api.CPhidgetTextLCD_setDisplayString(handle, 0, "");
        api.CPhidgetTextLCD_setDisplayString(handle, 1, "");
        return;
    }
    std::string text = input.GetString();
    // The row splitting below looks for a line feed alone, and a carriage return left in front of
    // it would end up on the display.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.replace(at, 2, "\n");
    const int rows = GetRows();
    const size_t cols = static_cast<size_t>(GetColumns());
    // Cells are counted row by row: with 2 rows of 20, position 25 is row 1, column 5, and 40 is
    // already outside.
    if (position != -1) {
        // A negative position has no cell either.
        if (position < 0 || static_cast<int64_t>(position) >= static_cast<int64_t>(rows) * static_cast<int64_t>(cols))
            return;
        if (!text.empty())
            api.CPhidgetTextLCD_setDisplayCharacter(handle, position / static_cast<int>(cols),
                                                    position % static_cast<int>(cols),
                                                    static_cast<unsigned char>(text[0]));
        return;
    }
    std::string row[4];
    if (rows == 1) {
        row[0] = text;
    } else if (rows == 2) {
        // A line break takes priority over the width, and only the first one splits. Without a
        // break, 25 characters on 20 columns give rows of 20 and 5.
        const size_t br = text.find('\n');
        if (br != std::string::npos) {
            row[0] = text.substr(0, br);
            row[1] = text.substr(br + 1);
        } else if (text.size() <= cols) {
            row[0] = text;
        } else {
            row[0] = text.substr(0, cols);
            row[1] = text.substr(cols);
        }
    } else if (text.find('\n') != std::string::npos) {
        row[0] = text;
        // Each pass moves what follows the first break into the next row: "A\nB\nC" becomes "A"
        // and "B\nC", then "B" and "C". The tail is copied before the resize cuts it off. Row 3
        // keeps any further breaks.
        for (int i = 0; i < 3; ++i) {
            const size_t br = row[i].find('\n');
            if (row[i].empty() || br == std::string::npos)
                continue;
            row[i + 1] = row[i].substr(br + 1);
            row[i].resize(br);
        }
    } else {
        row[0] = text;
        // Wraps at the width: 50 characters on 20 columns give 20, 20 and 10. The last row takes
        // whatever is left, even if longer.
        for (int i = 0; i < 3 && row[i].size() > cols; ++i) {
            row[i + 1] = row[i].substr(cols);
            row[i].resize(cols);
        }
    }
    // Rows that got no text are written as empty strings, which clears what they showed before.
    for (int i = 0; i < rows; ++i)
        api.CPhidgetTextLCD_setDisplayString(handle, i, row[i].c_str());
}

void CInstPhidgets8_8_8LCD::L2R_TriggerId(uint32_t id, int pin) {
    if (pin < kIfKitTextIn || pin > kScreenSizeIn) {
        CInstPhidgets::L2R_TriggerId(id, pin);
        return;
    }
    if (GetSynth() == nullptr)
        return;
    const PhidgetsApi* api = AttachedApi();
    if (api == nullptr)
        return;
    const PhidgetHandle handle = Handle();
    switch (pin) {
        case kIfKitTextIn: {
            const CString text = m_inputs[kIfKitTextIn]->GetString(id);
            int position = m_inputs[kPositionIn]->GetInt(id);
            // An unlinked position reading 0 means the whole text. To write into cell 0, the
            // position input must be linked.
            if (position == 0 && m_inputs[kPositionIn]->GetLinkCount() == 0)
                position = -1;
            ShowText(*api, text, position);
            break;
        }
        case kCursorIn: {
            // 0 hides the cursor, 1 shows it and 2 or more makes it blink too. A negative mode
            // shows it without blinking.
            const int mode = m_inputs[kCursorIn]->GetInt(id);
            api->CPhidgetTextLCD_setCursorOn(handle, mode != 0 ? 1 : 0);
            api->CPhidgetTextLCD_setCursorBlink(handle, mode > 1 ? 1 : 0);
            break;
        }
        case kBacklightIn:
            api->CPhidgetTextLCD_setBacklight(handle, m_inputs[kBacklightIn]->GetBoolean(id) ? 1 : 0);
            break;
        case kContrastIn:
            // The scale is reversed: input 0 sends 255, 255 sends 0, and 300 gives -45, which is
            // clamped to 0.
            api->CPhidgetTextLCD_setContrast(handle, Clamp255(255 - int64_t{m_inputs[kContrastIn]->GetInt(id)}));
            break;
        case kBrightnessIn:
            api->CPhidgetTextLCD_setBrightness(handle, Clamp255(m_inputs[kBrightnessIn]->GetInt(id)));
            break;
        case kScreenIn:
            api->CPhidgetTextLCD_setScreen(handle, m_inputs[kScreenIn]->GetInt(id));
            break;
        case kScreenSizeIn:
            // Text that does not parse changes neither the stored size nor the display.
            if (ParseScreenSize(m_inputs[kScreenSizeIn]->GetString(id)))
                api->CPhidgetTextLCD_setScreenSize(handle, m_screenSize);
            break;
        // The position input ends up here: a change has no effect by itself and is read with the
        // next text.
        default:
            break;
    }
}

// The screen and its size first, so that text lands on the right layout.
void CInstPhidgets8_8_8LCD::ResendLinkedInputs() {
    for (int pin : {kScreenIn, kScreenSizeIn}) {
        if (m_inputs[pin]->GetLinkCount() > 0)
            L2R_TriggerId(NewTriggerId(), pin);
    }
    // Covers the remaining inputs in pin order and includes the two screen inputs once more.
    ResendInputsFrom(2);
}
