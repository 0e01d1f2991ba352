/*
 * Feeds a Wii remote's buttons, tilt and acceleration into the component graph and lets separate
 * infrared and Nunchuk readers share that remote through a number. A successful connect enters the
 * remote in a process-wide slot table, and the readers turn the number on their input 0 back into
 * a pointer with a lookup. Each tick that brings a new report stores the values first and then
 * triggers outputs, and the values are pulled back through the R2L getters. The number output is
 * triggered last in each such pass, so it also serves as the clock that makes linked readers fetch
 * infrared and Nunchuk data.
 */
#include "components/hardware/InstWiimote.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/StringTable.h"

namespace {

// One entry per number given out; the number is the entry's index plus one. The pointer is not
// owned: it points into a CInstWiimote, which must release it before it goes away.
struct Slot {
    // Null while no remote holds the number.
    WiimoteRemote* remote = nullptr;
    // A reader looked this number up after its remote went.
    bool watched = false;
};

std::vector<Slot>& Slots() {
    static std::vector<Slot> slots;
    return slots;
}

void RegisterWiimoteTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto set = [](UINT id, const char* text) { SetResourceString(id, CString(std::string_view(text))); };
        set(26114, "Wii Remote");
        set(26113,
            "Connects to a Wii remote, sets its LEDs and rumble and reads its buttons, tilt and "
            "acceleration every 10 ms. The number output names the remote for the infrared and Nunchuk "
            "components.");
        set(26165, "Wii Remote IR");
        set(26164, "Reads the four infrared dots of the Wii remote with the given number.");
        set(26195, "Wii Nunchuck");
        set(26194, "Reads the Nunchuk of the Wii remote with the given number.");
    });
}

// Bits of the button word for outputs 1 ... 11.
constexpr int kButtonBits[11] = {11, 10, 3, 2, 0, 1, 12, 4, 15, 9, 8};

}  // namespace

namespace wiimote_numbers {

// Reuses the lowest number that is free and unwatched, otherwise appends a new one. With remotes
// on 1 and 2, releasing 1 makes the next remote 1 again; if a reader looked up 1 in between, the
// next remote gets 3, so the reader's old number does not suddenly mean a different remote.
int Take(WiimoteRemote* remote) {
    std::vector<Slot>& slots = Slots();
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].remote == nullptr && !slots[i].watched) {
            slots[i].remote = remote;
            return static_cast<int>(i) + 1;
        }
    }
    slots.push_back({remote, false});
    return static_cast<int>(slots.size());
}

// Empties the slot but leaves it in the table, because erasing it would shift the numbers of later
// remotes. Calling it again, or for a remote without a number, changes nothing.
void Release(WiimoteRemote* remote) {
    for (Slot& slot : Slots()) {
        if (slot.remote == remote) {
            slot.remote = nullptr;
            slot.watched = false;
        }
    }
}

// Returns null for 0, negative and never assigned numbers without reserving them. A lookup of an
// emptied slot marks it watched, and Take then passes it over until Reset clears the table.
WiimoteRemote* Lookup(int number) {
    std::vector<Slot>& slots = Slots();
    if (number < 1 || static_cast<size_t>(number) > slots.size())
        return nullptr;
    Slot& slot = slots[static_cast<size_t>(number) - 1];
    if (slot.remote == nullptr)
        slot.watched = true;
    return slot.remote;
}

void Reset() { Slots().clear(); }

}  // namespace wiimote_numbers

CInstWiimote::CInstWiimote(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstIOComponentTickerBase(primitiveId, engine, parent, x, y) {
    RegisterWiimoteTexts();
    QueueInitAfterLoad();
}

CInstWiimote::~CInstWiimote() {
    // The table holds the address of a member of this object, so the entry must go before the
    // member is destroyed, or a later lookup would return a dangling pointer.
    wiimote_numbers::Release(&m_remote);
    m_remote.Disconnect();
}

CString CInstWiimote::GetTitle() { return LoadResourceString(26114); }

CString CInstWiimote::GetHelpText() { return LoadResourceString(26113); }

void CInstWiimote::OnInit() {
    for (const auto& output : m_outputs)
        output->SendTrigger(NewTriggerId());
}

void CInstWiimote::OnUnplug() {
    CInstIOComponentTickerBase::OnUnplug();
    m_remote.Disconnect();
    // Cleared before output 17 is triggered, so a reader that pulls the number gets 0, which looks
    // up as null.
    m_number = 0;
    wiimote_numbers::Release(&m_remote);
    m_outputs[17]->SendTrigger(NewTriggerId());
}

bool CInstWiimote::TriggerOnLink(int) { return false; }

void CInstWiimote::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == 0)
        Connect();
    else if (pin >= 1 && pin <= 4)
        ApplyLeds(id);
    else if (pin == 5)
        ApplyRumble(id);
}

// Rebuilds the whole mask from inputs 1 to 4 whichever of them triggered, since the LEDs are sent
// as one value. Inputs 1 and 3 true give 1 + 4 = 5.
void CInstWiimote::ApplyLeds(uint32_t id) {
    uint8_t bits = 0;
    for (int led = 0; led < 4; ++led)
        bits = static_cast<uint8_t>(bits | (m_inputs[1 + led]->GetBoolean(id) ? 1 << led : 0));
    m_leds = bits;
    m_remote.SetLeds(bits);
}

void CInstWiimote::ApplyRumble(uint32_t id) { m_remote.SetRumble(m_inputs[5]->GetBoolean(id)); }

void CInstWiimote::Connect() {
    if (m_remote.IsConnected() || !m_remote.Connect())
        return;
    // All four LEDs are lit by default; when input 1 is linked, ApplyLeds below replaces this with
    // the inputs' values.
    m_leds = 15;
    m_remote.SetLeds(15);
    m_connected = true;
    m_number = wiimote_numbers::Take(&m_remote);
    const uint32_t id = NewTriggerId();
    if (m_inputs[1]->GetLinkCount() > 0)
        ApplyLeds(id);
    if (m_inputs[5]->GetLinkCount() > 0)
        ApplyRumble(id);
    // Sent last, so that whatever reacts to the connection finds the number, LEDs and rumble
    // already set.
    m_outputs[0]->SendTrigger(id);
}

bool CInstWiimote::R2L_GetBoolean(uint32_t, int pin) {
    if (pin == 0)
        return m_connected;
    return pin >= 1 && pin <= 11 && m_buttons[pin - 1];
}

float CInstWiimote::R2L_GetFloat(uint32_t, int pin) { return pin >= 12 && pin <= 16 ? m_values[pin - 12] : 0.0f; }

int32_t CInstWiimote::R2L_GetInt(uint32_t, int pin) { return pin == 17 ? m_number : 0; }

void CInstWiimote::Tick() {
    // A read that finds the remote gone is reported in the same tick.
    const bool changed = !m_remote.ConnectionLost() && m_remote.Refresh();
    if (m_remote.ConnectionLost()) {
        // The remote has gone: its number may go to another remote.
        wiimote_numbers::Release(&m_remote);
        // Limits the trigger on output 0 to the first tick that sees the loss.
        if (m_connected) {
            m_connected = false;
            m_outputs[0]->SendTrigger(NewTriggerId());
        }
        return;
    }
    if (!changed || !m_remote.IsConnected())
        return;
    const WiimoteState& state = m_remote.State();
    const uint32_t buttonsId = NewTriggerId();
    for (int i = 0; i < 11; ++i) {
        // The shift binds tighter than the mask, so this tests a single bit. Output 1 uses bit 11,
        // so a button word of 0x0800 sets output 1 alone.
        const bool pressed = (state.buttons >> kButtonBits[i] & 1) != 0;
        if (pressed != m_buttons[i]) {
            // Stored before the trigger, because the receiver reads the state back through
            // R2L_GetBoolean. Unchanged buttons send nothing, unlike the five analog outputs
            // below, which trigger on each new report.
            m_buttons[i] = pressed;
            m_outputs[1 + i]->SendTrigger(buttonsId);
        }
    }
    const float values[5] = {state.pitch, state.roll, state.accelX, state.accelY, state.accelZ};
    std::copy(std::begin(values), std::end(values), m_values);
    const uint32_t id = NewTriggerId();
    for (int pin = 12; pin <= 16; ++pin)
        m_outputs[pin]->SendTrigger(id);
    m_outputs[17]->SendTrigger(NewTriggerId());
}

CInstWiimoteIR::CInstWiimoteIR(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, engine, parent, x, y) {
    RegisterWiimoteTexts();
    QueueInitAfterLoad();
}

CString CInstWiimoteIR::GetTitle() { return LoadResourceString(26165); }

CString CInstWiimoteIR::GetHelpText() { return LoadResourceString(26164); }

void CInstWiimoteIR::OnInit() {
    for (const auto& output : m_outputs)
        output->SendTrigger(NewTriggerId());
}

// Updates only the found state on output 0; the dots keep their values until a trigger arrives on
// input 0.
void CInstWiimoteIR::OnInputLinksChanged(int) {
    m_found = wiimote_numbers::Lookup(m_inputs[0]->GetInt(NewTriggerId()));
    m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstWiimoteIR::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 0)
        return;
    // Looked up afresh on each trigger, so the pointer is never followed after its remote has left
    // the table. Later uses of m_found only compare it with null.
    m_found = wiimote_numbers::Lookup(m_inputs[0]->GetInt(id));
    // All four dots are copied before any output is triggered, so a receiver that pulls several
    // dots sees them from the same report.
    for (int dot = 0; dot < 4; ++dot) {
        m_wasVisible[dot] = m_dots[dot].visible;
        m_dots[dot] = m_found != nullptr ? m_found->State().dots[dot] : WiimoteState::Dot{};
    }
    m_outputs[0]->SendTrigger(id);
    for (int dot = 0; dot < 4; ++dot) {
        // A visible dot triggers each time, and one that has just vanished triggers once more so
        // receivers learn of it. A dot that stays hidden is silent.
        if (m_dots[dot].visible || m_dots[dot].visible != m_wasVisible[dot]) {
            for (int output = 1; output <= 3; ++output)
                m_outputs[3 * dot + output]->SendTrigger(id);
        }
    }
}

bool CInstWiimoteIR::R2L_GetBoolean(uint32_t, int pin) {
    if (pin == 0)
        return m_found != nullptr;
    // Pins 1 to 12 are four groups of visible, x and y. Pin 8 gives (8 - 1) / 3 = 2 and remainder
    // 1, so it is the x of the third dot; remainder 0 marks the visible pins.
    return pin >= 1 && pin <= 12 && (pin - 1) % 3 == 0 && m_dots[(pin - 1) / 3].visible;
}

float CInstWiimoteIR::R2L_GetFloat(uint32_t, int pin) {
    if (pin < 1 || pin > 12 || (pin - 1) % 3 == 0)
        return 0.0f;
    const WiimoteState::Dot& dot = m_dots[(pin - 1) / 3];
    return (pin - 1) % 3 == 1 ? dot.x : dot.y;
}

CInstWiiNunchuck::CInstWiiNunchuck(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, engine, parent, x, y) {
    RegisterWiimoteTexts();
    QueueInitAfterLoad();
}

CString CInstWiiNunchuck::GetTitle() { return LoadResourceString(26195); }

CString CInstWiiNunchuck::GetHelpText() { return LoadResourceString(26194); }

void CInstWiiNunchuck::OnInit() {
    for (const auto& output : m_outputs)
        output->SendTrigger(NewTriggerId());
}

void CInstWiiNunchuck::OnInputLinksChanged(int) {
    m_found = wiimote_numbers::Lookup(m_inputs[0]->GetInt(NewTriggerId()));
    m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstWiiNunchuck::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 0)
        return;
    m_found = wiimote_numbers::Lookup(m_inputs[0]->GetInt(id));
    m_outputs[0]->SendTrigger(id);
    // Without a remote the last readings are zeroed and sent on all nine value outputs, so
    // receivers don't hold on to a stale stick position or pressed button.
    if (m_found == nullptr) {
        m_c = m_z = false;
        std::fill(std::begin(m_values), std::end(m_values), 0.0f);
        for (int output = 1; output <= 9; ++output)
            m_outputs[output]->SendTrigger(id);
        return;
    }
    const WiimoteState& state = m_found->State();
    // The two buttons trigger only when they change, while the stick, tilt and acceleration
    // outputs trigger on each pass.
    if (state.nunchukC != m_c) {
        m_c = state.nunchukC;
        m_outputs[1]->SendTrigger(id);
    }
    if (state.nunchukZ != m_z) {
        m_z = state.nunchukZ;
        m_outputs[2]->SendTrigger(id);
    }
    const float values[7] = {state.stickX, state.stickY, state.nunchukPitch, state.nunchukRoll,
                             state.nunchukAccelX, state.nunchukAccelY, state.nunchukAccelZ};
    std::copy(std::begin(values), std::end(values), m_values);
    for (int output = 3; output <= 9; ++output)
        m_outputs[output]->SendTrigger(id);
}

bool CInstWiiNunchuck::R2L_GetBoolean(uint32_t, int pin) {
    switch (pin) {
        case 0:
            return m_found != nullptr;
        case 1:
            return m_c;
        case 2:
            return m_z;
        default:
            return false;
    }
}

// Pins 3 to 9 map to m_values[0] to m_values[6], in the order L2R_TriggerId fills them: pin 3 is
// the stick's x and pin 9 the acceleration's z.
float CInstWiiNunchuck::R2L_GetFloat(uint32_t, int pin) { return pin >= 3 && pin <= 9 ? m_values[pin - 3] : 0.0f; }
