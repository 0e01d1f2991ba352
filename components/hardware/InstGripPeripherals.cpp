/*
 * Connects peripheral components to the claws of a CInstTessgrip board, with the shared work in
 * CInstGripBase and a thin class per module. A trigger on input 0 carries the claw address:
 * AttachToClaw finds the board and claims the claw, Announce tells the board the device type, and
 * OnClawData reads the claw's latest data. Triggers on other inputs build hexadecimal records that
 * SendClawRecord queues on the board. Derived L2R_TriggerId methods call the base first, so
 * attachment and announcement come before their own record. Input modules store decoded values and
 * trigger outputs, and receivers read the stored values back.
 */
#include "components/hardware/InstGripPeripherals.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/MessageBoxes.h"
#include "components/hardware/InstTessgrip.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "engine/Synth.h"
#include "platform/win/StringTable.h"

using namespace Gdiplus;

namespace {

constexpr UINT kPairMessageId = 19204;
constexpr UINT kAnyClawMessageId = 19237;
constexpr UINT kSoundTakenMessageId = 19238;
constexpr UINT kBuzzerClawMessageId = 19239;

void SetText(UINT id, const char* text) { SetResourceString(id, CString(std::string_view(text))); }

// Each component's constructor calls this, and the once flag makes the registration run a single
// time. A new module needs a row in the table whose title and help numbers match the m_titleId and
// m_helpId set in its constructor.
void RegisterGripPeripheralsTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetText(kPairMessageId,
                "This module cannot share its pair of claws with the module on the neighbouring claw (claws 1 and "
                "2 form one pair, claws 3 and 4 the other). Plug it into a claw of the other pair.");
        SetText(kAnyClawMessageId, "This module cannot be used on this claw of the board.");
        SetText(kSoundTakenMessageId,
                "Another buzzer already uses the board's sound function. A board drives one buzzer at a time.");
        SetText(kBuzzerClawMessageId,
                "On this revision of the board the buzzer works only on claws 3 and 4. Plug it into one of those.");
        struct Texts {
            UINT title;
            const char* titleText;
            UINT help;
            const char* helpText;
        };
        static constexpr Texts kTexts[] = {
            {23903, "Board 7-Segment Display", 23902, "Shows a number and a point on a claw's seven-segment display."},
            {23909, "Board Buzzer", 23908,
             "Sounds a tone (values below 50 are silence) or plays a numbered tune on the board's buzzer."},
            {23911, "Board Touch Sensor", 23910, "Reports the two touch buttons and the value of a touch module."},
            {23905, "Board 8x8 Display", 23904,
             "Shows a character, a pattern of eight bytes given as hexadecimal, or a scrolling text."},
            {23925, "Board Proximity Sensor", 23924, "Reports the nearness measured by a proximity module."},
            {23935, "Board Infrared Thermometer", 23934, "Reports the object and ambient temperatures."},
            {23927, "Board Relays", 23926, "Switches the two relays of a relay module."},
            {23907, "Board Accelerometer", 23906, "Reports the three axes of an accelerometer module, -1 to 1."},
            {23913, "Board Digital I/O", 23912, "Drives four digital outputs and reports three digital inputs."},
            {23933, "Board Speech Recogniser", 23932, "Reports the number of each command the module recognises."},
            {23917, "Board Gyroscope", 23916, "Reports the three axes of a gyroscope module."},
            {23929, "Board RFID Reader", 23928, "Reports the tag each time the reader reads one."},
            {23931, "Board Balancer", 23930,
             "Drives a balancing module on the extension socket and reports its reading."},
            {23921, "Board LED Strip", 23920, "Sets the colours and pattern of an LED strip module."},
        };
        for (const Texts& t : kTexts) {
            SetText(t.title, t.titleText);
            SetText(t.help, t.helpText);
        }
    });
}

}  // namespace

// ---------------------------------------------------------------------------
// The base.

CInstGripBase::CInstGripBase(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, engine, parent, x, y) {
    RegisterGripPeripheralsTexts();
}

// Gives back the hold on the board number taken in AttachToClaw; m_heldNumber is 0 while nothing
// is held.
CInstGripBase::~CInstGripBase() { CInstTessgrip::ReleaseNumber(m_heldNumber); }

CString CInstGripBase::GetTitle() { return LoadResourceString(m_titleId); }

CString CInstGripBase::GetHelpText() { return LoadResourceString(m_helpId); }

// The board is another component and may be deleted while this one still points to it, so m_board
// has to be read through this check before it is used.
CInstTessgrip* CInstGripBase::Board() const { return CInstTessgrip::IsLive(m_board) ? m_board : nullptr; }

void CInstGripBase::OnInit() {
    const uint32_t id = NewTriggerId();
    for (const auto& output : m_outputs)
        output->SendTrigger(id);
}

bool CInstGripBase::TriggerOnLink(int pin) { return pin == 0; }

void CInstGripBase::OnInputLinksChanged(int pin) {
    if (pin != 0 || GetInputCount() == 0)
        return;
    // Runs the normal attach path, which also detaches when the address now reads 0.
    L2R_TriggerId(NewTriggerId(), 0);
    // AttachToClaw leaves m_refused as it was when it finds no board, so removing the last link
    // has to clear the mark here.
    if (m_inputs[0]->GetLinkCount() == 0)
        m_refused = false;
}

// Input 0 attaches again on every trigger, since the address may have changed, and then handles
// the claw's data. Any other input only makes sure that the announcement has been made before a
// derived class sends its record.
void CInstGripBase::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == 0) {
        AttachToClaw();
        Announce();
        if (IsAttached())
            OnClawData(id);
    } else {
        Announce();
    }
}

bool CInstGripBase::R2L_GetBoolean(uint32_t, int pin) { return pin == 0 && IsAttached(); }

void CInstGripBase::Draw(Graphics& graphics, float x, float y, float zoom) {
    CInst::Draw(graphics, x, y, zoom);
    if (m_refused)
        DrawBoardAttentionTab(graphics, *this, x, y, zoom);
}

GuiItem* CInstGripBase::GetGuiItemAt(const PointF& point) {
    if (!m_refused || !HitsBoardAttentionTab(*this, point))
        return nullptr;
    m_guiItem = -1;
    // The pointer refers to m_guiItem and not to a real GuiItem object; it marks the hit and stays
    // valid as long as the component does.
    return reinterpret_cast<GuiItem*>(&m_guiItem);
}

void CInstGripBase::OnGuiMouse(GuiMouseEvent* event) {
    if (event != nullptr && event->kind == GuiMouseEvent::kLeftDown)
        ShowHelpMessage();
}

void CInstGripBase::ShowHelpMessage() { AfxMessageBox(LoadResourceString(m_messageId), MB_OK); }

// Accepts every claw by default. An override may claim resources on the board, and AttachToClaw
// releases those claims before it asks again.
bool CInstGripBase::AcceptsClaw(CInstTessgrip*, int) { return true; }

// Releases the old attachment completely and then builds it anew from the address on input 0, even
// when nothing has changed. The claw is in the top byte and the board number in the low 16 bits:
// 0x02000005 is claw 2 of board 5 and gives m_clawIndex 1.
void CInstGripBase::AttachToClaw() {
    const int32_t address = GetInputCount() > 0 ? m_inputs[0]->GetInt(NewTriggerId()) : 0;
    CInstTessgrip* previous = Board();
    const int previousClaw = m_clawIndex;
    if (previous != nullptr) {
        // Released before AcceptsClaw runs, so the component's own earlier claim cannot make the
        // board refuse it. ReleaseClaw takes the zero-based index, ReleaseSoundClaw the claw
        // number counted from 1.
        previous->ReleaseClaw(m_clawIndex);
        previous->ReleaseSoundClaw(m_clawIndex + 1);
    }
    const bool wasRefused = m_refused;
    m_board = nullptr;
    // Holds are paired: the old number is released here, and a number is held again only after the
    // claw has been accepted.
    CInstTessgrip::ReleaseNumber(m_heldNumber);
    m_heldNumber = 0;
    const int claw = address >> 24;
    const int number = address & 0xFFFF;
    CInstTessgrip* candidate = address != 0 ? CInstTessgrip::FindBoard(number) : nullptr;
    if (candidate != nullptr) {
        if (AcceptsClaw(candidate, claw)) {
            m_board = candidate;
            m_clawIndex = claw - 1;
            m_refused = false;
            m_heldNumber = number;
            CInstTessgrip::HoldNumber(number);
        } else {
            m_refused = true;
        }
        // Redraws only when the refusal changes, because this method runs on every trigger of
        // input 0 and the attention tab depends on nothing else here.
        if (m_refused != wasRefused) {
            if (CSynth* synth = GetSynth())
                synth->RedrawSchematic(this, false, nullptr, false, false);
        }
    }
    // Clearing m_announced makes the next attachment announce itself again. The previous board is
    // passed on because m_board is already null; it is null too if there was none.
    if (m_board == nullptr) {
        m_clawIndex = 0;
        m_announced = false;
        OnBoardReleased(previous, previousClaw);
    }
    // Acts only on a change of board. A new board gets the current inputs, a lost one resets the
    // outputs, and the usual repeated trigger that finds the same board does neither.
    if (m_board != previous) {
        if (m_board != nullptr)
            ResendInputs();
        else
            OnDetached();
    }
}

void CInstGripBase::OnDetached() {
    // The values are reset before the triggers go out, so receivers read the reset state and not
    // the last reading.
    ResetValues();
    const uint32_t id = NewTriggerId();
    for (const auto& output : m_outputs)
        output->SendTrigger(id);
}

void CInstGripBase::ResendInputs() {
    const uint32_t id = NewTriggerId();
    // Starts at 1 because input 0 would enter AttachToClaw again. The call is virtual, so each
    // module builds its records just as it does for a real trigger.
    for (int input = 1; input < GetInputCount(); ++input)
        L2R_TriggerId(id, input);
}

void CInstGripBase::ResetValues() {}

void CInstGripBase::OnBoardReleased(CInstTessgrip*, int) {}

int CInstGripBase::GetDeviceType() { return 8; }

void CInstGripBase::OnClawData(uint32_t) {}

CString CInstGripBase::AddressHex() {
    if (!IsAttached())
        return CString();
    return board::ByteHex(m_clawIndex + 1) + board::ByteHex(GetDeviceType());
}

// Sends the announcement once and remembers it in m_announced, so calling this on every trigger
// costs nothing more until the flag is cleared.
void CInstGripBase::Announce() {
    CInstTessgrip* board = Board();
    if (board == nullptr || m_announced)
        return;
    board->AppendBatch(board::AnnounceRecord(m_clawIndex + 1, GetDeviceType()));
    m_announced = true;
}

bool CInstGripBase::SendToBoard(const CString& text) {
    CInstTessgrip* board = Board();
    return board != nullptr && board->QueueSend(text);
}

// Wraps the bytes with the claw number and device type. Returns false when the module is not
// attached, so callers need not check that first.
bool CInstGripBase::SendClawRecord(const CString& bytes) {
    if (!IsAttached())
        return false;
    return SendToBoard(board::ClawRecord(m_clawIndex + 1, GetDeviceType(), bytes));
}

// The kind is handed to the board with each claim and decides which modules may share a pair of
// claws. The touch, proximity and infrared modules pass false, the accelerometer and gyroscope
// true.
CInstGripPaired::CInstGripPaired(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y, bool kind)
    : CInstGripBase(primitiveId, engine, parent, x, y), m_kind(kind) {
    m_messageId = kPairMessageId;
}

bool CInstGripPaired::AcceptsClaw(CInstTessgrip* board, int claw) { return board->ClaimClaw(claw, m_kind); }

// ---------------------------------------------------------------------------
// Output modules.

CInstGrip7SegLED::CInstGrip7SegLED(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripBase(kPrimitiveId, engine, parent, x, y) {
    m_titleId = 23903;
    m_helpId = 23902;
}

void CInstGrip7SegLED::L2R_TriggerId(uint32_t id, int pin) {
    CInstGripBase::L2R_TriggerId(id, pin);
    // Either input sends both values, because one record carries the number and the point
    // together.
    if ((pin == 1 || pin == 2) && IsAttached())
        SendClawRecord(board::ByteHex(m_inputs[1]->GetInt(id)) + board::ByteHex(m_inputs[2]->GetBoolean(id) ? 1 : 0));
}

CInstGripBuzzer::CInstGripBuzzer(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripBase(kPrimitiveId, engine, parent, x, y) {
    m_titleId = 23909;
    m_helpId = 23908;
}

// Claims the board's sound function first and then checks the claw: revision 0 accepts only claws
// 3 and 4. m_clawTaken records which test failed so that ShowHelpMessage can give the right
// reason.
bool CInstGripBuzzer::AcceptsClaw(CInstTessgrip* board, int claw) {
    m_clawTaken = false;
    if (!board->ClaimSoundClaw(claw)) {
        m_clawTaken = true;
        return false;
    }
    if (board->GetRevision() != 0 || claw == 3 || claw == 4)
        return true;
    // The claim has just succeeded, so it must be given back before refusing; otherwise this
    // unattached buzzer would block the others.
    board->ReleaseSoundClaw(claw);
    return false;
}

void CInstGripBuzzer::ShowHelpMessage() {
    AfxMessageBox(LoadResourceString(m_clawTaken ? kSoundTakenMessageId : kBuzzerClawMessageId), MB_OK);
}

void CInstGripBuzzer::L2R_TriggerId(uint32_t id, int pin) {
    CInstGripBase::L2R_TriggerId(id, pin);
    if (!IsAttached())
        return;
    if (pin == 1) {
        const int32_t tone = m_inputs[1]->GetInt(id);
        // Tones and tunes share one word in the record, with values below 50 reserved for tunes. A
        // tone of 440 is sent as it is, while 30 is sent as 0.
        const bool silent = tone < 50;
        SendClawRecord(board::WordHex(silent ? 0 : tone));
        if (m_sounding != !silent) {
            m_sounding = !silent;
            m_outputs[0]->SendTrigger(id);
        }
    } else if (pin == 3) {
        // Caps the tune number at 49 so that it cannot be taken for a tone: 60 is sent as 49.
        SendClawRecord(board::WordHex(std::min(m_inputs[2]->GetInt(id), 49)));
    }
}

// Repeats only the tone. Resending input 3 as the base does would start the tune each time the
// buzzer is attached.
void CInstGripBuzzer::ResendInputs() { L2R_TriggerId(NewTriggerId(), 1); }

void CInstGripBuzzer::ResetValues() { m_sounding = false; }

// Silences the buzzer on the board it has left. SendClawRecord would do nothing here because the
// module is already detached, so the record is built from the old index and queued on that board
// directly.
void CInstGripBuzzer::OnBoardReleased(CInstTessgrip* previous, int previousClawIndex) {
    if (previous != nullptr)
        previous->QueueSend(board::ClawRecord(previousClawIndex + 1, 1, board::WordHex(0)));
}

// The first two hexadecimal digits tell whether the board is playing, and 1 means it is. This lets
// the output follow a tune that starts or ends on the board itself; shorter data is ignored.
void CInstGripBuzzer::OnClawData(uint32_t id) {
    CInstTessgrip* board = Board();
    if (board == nullptr)
        return;
    const CString data = board->GetClawData(m_clawIndex);
    if (data.GetLength() < 2)
        return;
    const bool playing = board::HexToInt(data.View().substr(0, 2)) == 1;
    if (playing != m_sounding) {
        m_sounding = playing;
        m_outputs[0]->SendTrigger(id);
    }
}

// Output 0 reports sounding here, in place of the attached state that the base gives.
bool CInstGripBuzzer::R2L_GetBoolean(uint32_t, int pin) { return pin == 0 && m_sounding; }

CInstGrip8x8LED::CInstGrip8x8LED(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripBase(kPrimitiveId, engine, parent, x, y) {
    m_titleId = 23905;
    m_helpId = 23904;
}

void CInstGrip8x8LED::L2R_TriggerId(uint32_t id, int pin) {
    CInstGripBase::L2R_TriggerId(id, pin);
    CInstTessgrip* board = Board();
    // Only input 3 sends; the mode and text inputs are read at that moment.
    if (pin != 3 || board == nullptr)
        return;
    CString text = m_inputs[2]->GetString(id);
    if (text.IsEmpty())
        return;
    // The record's head takes six bytes of a 64-byte HID report.
    text = text.Left(board->GetTransport() == CInstTessgrip::kHid ? CInstTessgrip::kHidDisplayText
                                                                  : CInstTessgrip::kSerialDisplayText);
    const int32_t mode = m_inputs[1]->GetInt(id);
    // The mode byte comes first. Mode 1 adds the first character, mode 2 adds up to 16 digits
    // unchanged, which are the eight pattern bytes, and any other mode adds the length and then
    // the text. The length is taken after the cut above, so it matches what is sent.
    CString bytes = board::ByteHex(mode);
    if (mode == 1)
        bytes += board::TextHex(text.Left(1));
    else if (mode == 2)
        bytes += text.Left(16);
    else
        bytes += board::ByteHex(text.GetLength()) + board::TextHex(text);
    SendClawRecord(bytes);
}

CInstGripRelay::CInstGripRelay(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripBase(kPrimitiveId, engine, parent, x, y) {
    m_titleId = 23927;
    m_helpId = 23926;
}

void CInstGripRelay::L2R_TriggerId(uint32_t id, int pin) {
    CInstGripBase::L2R_TriggerId(id, pin);
    if (pin != 1 && pin != 2)
        return;
    const int bit = 1 << (pin - 1);
    // The mask keeps both relays because each record sets them together: with relay 1 on,
    // switching on relay 2 turns 1 into 3. It is updated while detached as well, when the send
    // does nothing.
    m_mask = m_inputs[pin]->GetBoolean(id) ? (m_mask | bit) : (m_mask & ~bit);
    SendClawRecord(board::ByteHex(m_mask));
}

CInstGripDigitalIO::CInstGripDigitalIO(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripBase(kPrimitiveId, engine, parent, x, y) {
    m_titleId = 23913;
    m_helpId = 23912;
}

void CInstGripDigitalIO::L2R_TriggerId(uint32_t id, int pin) {
    CInstGripBase::L2R_TriggerId(id, pin);
    if (pin < 1 || pin > 4)
        return;
    // Inputs 1 to 4 map to bits 0 to 3, so input 4 gives 8, and each record carries all four
    // outputs.
    const int bit = 1 << (pin - 1);
    m_mask = m_inputs[pin]->GetBoolean(id) ? (m_mask | bit) : (m_mask & ~bit);
    SendClawRecord(board::ByteHex(m_mask));
}

void CInstGripDigitalIO::OnClawData(uint32_t id) {
    CInstTessgrip* board = Board();
    // The local pointer does not hide the namespace of the same name, since a name before :: is
    // looked up only among namespaces, types and templates. Without a board an empty string is
    // decoded.
    const board::ClawReading reading = board::DecodeClawData(8, board ? board->GetClawData(m_clawIndex) : CString());
    if (!reading.valid)
        return;
    for (int i = 0; i < 3; ++i) {
        if (reading.flags[i] != m_inputs3[i]) {
            m_inputs3[i] = reading.flags[i];
            m_outputs[1 + i]->SendTrigger(id);
        }
    }
}

bool CInstGripDigitalIO::R2L_GetBoolean(uint32_t id, int pin) {
    if (pin >= 1 && pin <= 3)
        return m_inputs3[pin - 1];
    return CInstGripBase::R2L_GetBoolean(id, pin);
}

CInstGripLEDStrip::CInstGripLEDStrip(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripBase(kPrimitiveId, engine, parent, x, y) {
    m_titleId = 23921;
    m_helpId = 23920;
}

void CInstGripLEDStrip::L2R_TriggerId(uint32_t id, int pin) {
    CInstGripBase::L2R_TriggerId(id, pin);
    // Inputs 1 to 5 can change without any effect until input 6 triggers, so a full setting goes
    // out as one record. Attaching to a board resends input 6 as well and so applies the current
    // setting.
    if (pin != 6)
        return;
    SendClawRecord(board::ByteHex(m_inputs[1]->GetInt(id)) + board::ByteHex(m_inputs[2]->GetInt(id)) +
                   board::ByteHex(m_inputs[3]->GetInt(id)) + board::WordHex(m_inputs[4]->GetInt(id)) +
                   board::ByteHex(m_inputs[5]->GetInt(id)));
}

CInstGripSegway::CInstGripSegway(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripBase(kPrimitiveId, engine, parent, x, y) {
    m_titleId = 23931;
    m_helpId = 23930;
}

void CInstGripSegway::L2R_TriggerId(uint32_t id, int pin) {
    CInstGripBase::L2R_TriggerId(id, pin);
    // Speed and mode are only stored here, already clamped; a trigger on inputs 11 to 13 sends
    // them.
    if (pin == 8) {
        m_speed = std::clamp(m_inputs[8]->GetFloat(id), 0.0f, 1.0f);
    } else if (pin == 10) {
        m_mode = std::clamp(m_inputs[10]->GetInt(id), 0, 255);
    } else if (pin >= 11 && pin <= 13) {
        // The speed goes out in thousandths with the top bit flipped: 0.5 gives 500, or 0x01F4,
        // and is sent as 0x81F4. The clamp to 0 to 1 keeps the word between 0x8000 and 0x83E8.
        const auto thousandths = static_cast<int32_t>(m_speed * 1000.0f);
        SendClawRecord(board::WordHex(thousandths ^ 0x8000) + board::ByteHex(m_mode));
    }
}

void CInstGripSegway::ResendInputs() {
    const uint32_t id = NewTriggerId();
    // Stops at input 10 so that attaching restores the stored speed and mode without sending a
    // drive record, which inputs 11 to 13 would do.
    for (int input = 1; input <= 10 && input < GetInputCount(); ++input)
        L2R_TriggerId(id, input);
}

void CInstGripSegway::ResetValues() {
    m_speed = 0.0f;
    m_mode = 0;
    m_output = 0.0f;
}

void CInstGripSegway::OnClawData(uint32_t id) {
    CInstTessgrip* board = Board();
    const board::ClawReading reading = board::DecodeClawData(12, board ? board->GetClawData(m_clawIndex) : CString());
    if (!reading.valid)
        return;
    // Each valid reading triggers the output, even when the value is the same as before.
    m_output = reading.values[0];
    m_outputs[1]->SendTrigger(id);
}

float CInstGripSegway::R2L_GetFloat(uint32_t, int pin) { return pin == 1 ? m_output : 0.0f; }

// ---------------------------------------------------------------------------
// Input modules.

CInstGripCapSense::CInstGripCapSense(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripPaired(kPrimitiveId, engine, parent, x, y, false) {
    m_titleId = 23911;
    m_helpId = 23910;
}

void CInstGripCapSense::ResetValues() {
    m_buttons = {};
    m_value = 0;
}

// Compares each button and the value separately, so only outputs whose reading changed are
// triggered. Invalid data leaves the last reading in place.
void CInstGripCapSense::OnClawData(uint32_t id) {
    CInstTessgrip* board = Board();
    const board::ClawReading reading = board::DecodeClawData(2, board ? board->GetClawData(m_clawIndex) : CString());
    if (!reading.valid)
        return;
    for (int i = 0; i < 2; ++i) {
        if (reading.flags[i] != m_buttons[i]) {
            m_buttons[i] = reading.flags[i];
            m_outputs[1 + i]->SendTrigger(id);
        }
    }
    if (reading.numbers[0] != m_value) {
        m_value = reading.numbers[0];
        m_outputs[3]->SendTrigger(id);
    }
}

bool CInstGripCapSense::R2L_GetBoolean(uint32_t, int pin) {
    return pin == 1 || pin == 2 ? m_buttons[pin - 1] : false;
}

int32_t CInstGripCapSense::R2L_GetInt(uint32_t, int pin) { return pin == 3 ? m_value : 0; }

CInstGripProximity::CInstGripProximity(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripPaired(kPrimitiveId, engine, parent, x, y, false) {
    m_titleId = 23925;
    m_helpId = 23924;
}

void CInstGripProximity::OnClawData(uint32_t id) {
    CInstTessgrip* board = Board();
    const board::ClawReading reading = board::DecodeClawData(4, board ? board->GetClawData(m_clawIndex) : CString());
    // The raw number is compared and stored; R2L_GetFloat converts it with ProximityValue when it
    // is read.
    if (!reading.valid || reading.numbers[0] == m_raw)
        return;
    m_raw = reading.numbers[0];
    m_outputs[1]->SendTrigger(id);
}

float CInstGripProximity::R2L_GetFloat(uint32_t, int pin) { return pin == 1 ? board::ProximityValue(m_raw) : 0.0f; }

CInstGripTempIR::CInstGripTempIR(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripPaired(kPrimitiveId, engine, parent, x, y, false) {
    m_titleId = 23935;
    m_helpId = 23934;
}

void CInstGripTempIR::OnClawData(uint32_t id) {
    CInstTessgrip* board = Board();
    const board::ClawReading reading = board::DecodeClawData(5, board ? board->GetClawData(m_clawIndex) : CString());
    if (!reading.valid)
        return;
    for (int i = 0; i < 2; ++i) {
        // The comparison is exact, so the smallest change in a decoded temperature triggers its
        // output.
        if (reading.values[i] != m_values[i]) {
            m_values[i] = reading.values[i];
            m_outputs[1 + i]->SendTrigger(id);
        }
    }
}

float CInstGripTempIR::R2L_GetFloat(uint32_t, int pin) { return pin == 1 || pin == 2 ? m_values[pin - 1] : 0.0f; }

CInstGripAccel::CInstGripAccel(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripPaired(kPrimitiveId, engine, parent, x, y, true) {
    m_titleId = 23907;
    m_helpId = 23906;
}

void CInstGripAccel::OnClawData(uint32_t id) {
    CInstTessgrip* board = Board();
    const board::ClawReading reading = board::DecodeClawData(7, board ? board->GetClawData(m_clawIndex) : CString());
    if (!reading.valid)
        return;
    for (int i = 0; i < 3; ++i) {
        // Axis i is reported on output 1 + i, and only the axes that moved are triggered.
        if (reading.values[i] != m_axes[i]) {
            m_axes[i] = reading.values[i];
            m_outputs[1 + i]->SendTrigger(id);
        }
    }
}

float CInstGripAccel::R2L_GetFloat(uint32_t, int pin) { return pin >= 1 && pin <= 3 ? m_axes[pin - 1] : 0.0f; }

CInstGripSpeakup::CInstGripSpeakup(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripBase(kPrimitiveId, engine, parent, x, y) {
    m_titleId = 23933;
    m_helpId = 23932;
}

void CInstGripSpeakup::OnClawData(uint32_t id) {
    CInstTessgrip* board = Board();
    const board::ClawReading reading = board::DecodeClawData(9, board ? board->GetClawData(m_clawIndex) : CString());
    if (!reading.valid)
        return;
    // Not compared with the last value, because the same command spoken twice has to be reported
    // twice.
    m_value = reading.numbers[0];
    m_outputs[1]->SendTrigger(id);
}

int32_t CInstGripSpeakup::R2L_GetInt(uint32_t, int pin) { return pin == 1 ? m_value : -1; }

CInstGripGyro::CInstGripGyro(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripPaired(kPrimitiveId, engine, parent, x, y, true) {
    m_titleId = 23917;
    m_helpId = 23916;
}

void CInstGripGyro::OnClawData(uint32_t id) {
    CInstTessgrip* board = Board();
    const board::ClawReading reading = board::DecodeClawData(10, board ? board->GetClawData(m_clawIndex) : CString());
    if (!reading.valid)
        return;
    for (int i = 0; i < 3; ++i) {
        // The gyroscope uses the whole numbers of the reading, unlike the accelerometer, which
        // uses its floating-point values.
        if (reading.numbers[i] != m_axes[i]) {
            m_axes[i] = reading.numbers[i];
            m_outputs[1 + i]->SendTrigger(id);
        }
    }
}

int32_t CInstGripGyro::R2L_GetInt(uint32_t, int pin) { return pin >= 1 && pin <= 3 ? m_axes[pin - 1] : 0; }

CInstGripRFID::CInstGripRFID(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstGripBase(kPrimitiveId, engine, parent, x, y) {
    m_titleId = 23929;
    m_helpId = 23928;
}

void CInstGripRFID::OnClawData(uint32_t id) {
    CInstTessgrip* board = Board();
    const board::ClawReading reading = board::DecodeClawData(11, board ? board->GetClawData(m_clawIndex) : CString());
    if (!reading.valid)
        return;
    // The output is triggered for each valid reading, so presenting the same tag again is reported
    // too. The tag stays readable until another one replaces it.
    m_tag = reading.text;
    m_outputs[1]->SendTrigger(id);
}

CString CInstGripRFID::R2L_GetString(uint32_t, int pin) { return pin == 1 ? m_tag : CString(); }
