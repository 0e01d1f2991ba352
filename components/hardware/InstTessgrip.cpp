/*
 * Links a sensor and actuator board to the schematic over HID, through the base class, or over a
 * serial port that an owned helper component drives. Connect picks the transport from the
 * selection text, and the overridden device operations branch on it. Input triggers become queued
 * records; replies reach OnDataReceived, which updates cached readings and triggers the outputs
 * that changed. A connected board has a number in a process-wide list, and the claw outputs pack
 * it with the claw so that a board can be looked up from it. OnPoll watches for stalled links, and
 * Tick paces serial sending and detects an opened port.
 */
#include "components/hardware/InstTessgrip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "base/MessageBoxes.h"
#include "base/Preferences.h"
#include "catalogue/PrimitiveSymbol.h"
#include "components/hardware/InstComPortString.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "drawing/DrawingHelpers.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/StringTable.h"

using namespace Gdiplus;

namespace {

// The handlers test ranges between these starts: inputs 2 to 5 are digital, 6 to 13 are the eight
// channels and 14 is the common value. Moving one start shifts the ranges on both sides of it.
enum TessgripInput {
    kTessgripConnectIn = 0,
    kSelectIn = 1,
    kFirstDigitalIn = 2,
    kFirstChannelIn = 6,
    kCommonIn = 14,
};

// Four outputs follow each start: 2 to 5, 6 to 9, 10 to 13 and 15 to 18.
enum TessgripOutput {
    kTessgripConnectedOut = 0,
    kStatusOut = 1,
    kFirstDigitalLowOut = 2,
    kTessgripFirstAnalogOut = 6,
    kFirstDigitalHighOut = 10,
    kFirstClawOut = 15,
};

constexpr UINT kCatalogueTitleId = 21999;
constexpr UINT kTessgripHelpTextId = 22003;
constexpr UINT kTessgripTitleId = 22004;
constexpr UINT kAttentionTextId = 19225;
constexpr const char* kProductWord = "Tessgrip";
constexpr const char* kMaker = "Kelvrin";
constexpr int kNameLength = 24;
constexpr int kSerialBaudRate = 115200;
// Ticks after a HID connection at which the digital outputs go again.
constexpr int kStartupTicks = 350;
constexpr int kSendPacing = 3;
constexpr int kBatchDelay = 50;

constexpr ARGB kTabFill = 0xFFA01414;
constexpr ARGB kTabOutline = 0xC4FFFFFF;
constexpr ARGB kTabText = 0xFFFFFFFF;

void RegisterTessgripTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetResourceString(kCatalogueTitleId, CString(std::string_view("Board")));
        SetResourceString(kTessgripTitleId, CString(std::string_view("Sensor Board")));
        SetResourceString(kTessgripHelpTextId,
                          CString(std::string_view(
                              "Connects to a sensor and actuator board over USB, or over a Bluetooth serial port "
                              "when the selection is COM and a port number. An empty selection takes the first "
                              "board, one character the board at that place, any other text the board of that "
                              "name. The claw outputs lead to the modules plugged into the board.")));
        SetResourceString(kAttentionTextId,
                          CString(std::string_view(
                              "The board stopped answering and was disconnected. Check its cable and power, then "
                              "trigger the connect input to connect again.")));
    });
}

// The board components alive in the process, and those connected in order
// of joining. Components of two engines are made and deleted on two threads,
// so every reading and change of these lists holds BoardListLock; recursive
// because Join finds numbers through the public look-ups.
std::recursive_mutex& BoardListLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::vector<CInstTessgrip*>& LiveBoards() {
    static std::vector<CInstTessgrip*> boards;
    return boards;
}

std::vector<CInstTessgrip*>& ConnectedBoards() {
    static std::vector<CInstTessgrip*> boards;
    return boards;
}

// Indexed by board number, each entry counting the current holders. Entry 0 stays unused because
// board numbers start at 1.
std::vector<int>& NumberHolds() {
    static std::vector<int> holds;
    return holds;
}

int HoldsOf(int number) {
    std::lock_guard lock(BoardListLock());
    const std::vector<int>& holds = NumberHolds();
    return number >= 0 && static_cast<size_t>(number) < holds.size() ? holds[number] : 0;
}

// Shared by every serial board: send pacing and batch delay.
int g_sendPacing = 0;
int g_batchDelay = 0;

// Does nothing when the board is not in the list, so Leave may run more than once.
void Erase(std::vector<CInstTessgrip*>& list, const CInstTessgrip* board) {
    list.erase(std::remove(list.begin(), list.end(), board), list.end());
}

}  // namespace

void DrawBoardAttentionTab(Graphics& graphics, CInst& component, float x, float y, float z) {
    CPrimitiveSymbol* symbol = component.GetSymbol();
    // The negated comparison also rejects a NaN zoom, which a plain test for zero or less would
    // let through.
    if (symbol == nullptr || !(z > 0.0f) || !std::isfinite(z))
        return;
    const RectF body{x * z, y * z, (symbol->GetWidth() - 2) * z, symbol->GetHeight() * z};
    // Keeps the tab inside the symbol's body, whose lower left corner it sits in.
    ClipScope clip(graphics, body);
    const float left = std::floor(body.X) + z;
    const float bottom = body.Y + body.Height;
    const float right = left + 5.5f * z;
    const float top = bottom - 2 * z;
    GraphicsPath shape;
    shape.AddLine(left, top, right - 1.5f * z, top);
    shape.AddArc(RectF{right - 3 * z, top, 3 * z, 3 * z}, -90, 90);
    shape.AddLine(right, top + 1.5f * z, right, bottom);
    shape.AddLine(right, bottom, left + 0.5f * z, bottom);
    shape.AddArc(RectF{left, bottom - z, z, z}, 90, 90);
    shape.CloseFigure();
    SolidBrush fill(kTabFill);
    graphics.FillPath(fill, shape);
    // A second, open path for the outline: top, rounded corner and right side only, so no line is
    // drawn along the left and bottom edges.
    GraphicsPath edges;
    edges.AddLine(left, top, right - 1.5f * z, top);
    edges.AddArc(RectF{right - 3 * z, top, 3 * z, 3 * z}, -90, 90);
    edges.AddLine(right, top + 1.5f * z, right, bottom);
    Pen outline(kTabOutline, 0.2f * z);
    graphics.DrawPath(outline, edges);
    DrawStringInRectNamedFont(graphics, RectF{left + 0.75f * z, bottom - 1.625f * z, 4.5f * z, 2 * z}, "! Click",
                              u"Arial", 1.1f * z, FontStyleBold, kTabText, 0, 0, false);
}

// The point is in unzoomed units measured from the symbol's corner. With a height of 10, hits have
// X from 0 up to 4.5 and Y from 8 to 10.
bool HitsBoardAttentionTab(CInst& component, const PointF& point) {
    CPrimitiveSymbol* symbol = component.GetSymbol();
    if (symbol == nullptr)
        return false;
    const float height = symbol->GetHeight();
    return point.X >= 0.0f && point.X < 4.5f && point.Y >= height - 2 && point.Y <= height;
}

// The id passed in is ignored; the base always gets kPrimitiveId.
CInstTessgrip::CInstTessgrip(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstHID(kPrimitiveId, engine, parent, x, y) {
    RegisterTessgripTexts();
    // A type of -1 means that no module is known on that claw.
    m_clawTypes.fill(-1);
    {
        std::lock_guard lock(BoardListLock());
        LiveBoards().push_back(this);
    }
    // The helper is made without a parent and used as a plain serial port. It is set up fully
    // before any connection can be started.
    m_serial = std::make_unique<CInstComPortString>(CInstComPortString::kPrimitiveId, engine, nullptr, 0, 0);
    m_serial->SetDefaultBaudRate(kSerialBaudRate);
    m_serial->SetHexMode(true);
    m_serial->SetNoTrailingZero(true);
    // Replies hold zero bytes: every byte comes through, framed here.
    m_serial->KeepZeroBytes();
    // The callback captures this, so the helper must not outlive the members that AppendSerialText
    // writes to.
    m_serial->AttachBoard([this](const CString& text) { AppendSerialText(text); });
    m_serial->ReadLogSwitch();
}

CInstTessgrip::~CInstTessgrip() {
    // Leaves the connected list first, so FindBoard can no longer return a board that is being
    // destroyed.
    Leave();
    {
        std::lock_guard lock(BoardListLock());
        Erase(LiveBoards(), this);
    }
    // Reset by hand while the framer and the counter used by its callback still exist.
    m_serial.reset();
}

CString CInstTessgrip::GetTitle() { return LoadResourceString(kTessgripTitleId); }

CString CInstTessgrip::GetHelpText() { return LoadResourceString(kTessgripHelpTextId); }

// ---------------------------------------------------------------------------
// The board list and numbers.

CInstTessgrip* CInstTessgrip::FindBoard(int number) {
    // A board that has not joined has the number 0, so 0 must never match.
    if (number <= 0)
        return nullptr;
    std::lock_guard lock(BoardListLock());
    for (CInstTessgrip* board : ConnectedBoards())
        if (board->m_boardNumber == number)
            return board;
    return nullptr;
}

bool CInstTessgrip::IsLive(const CInstTessgrip* board) {
    std::lock_guard lock(BoardListLock());
    const std::vector<CInstTessgrip*>& boards = LiveBoards();
    // The address is compared and not dereferenced, so a pointer to a board already deleted may be
    // passed. Null gives false.
    return board != nullptr && std::find(boards.begin(), boards.end(), board) != boards.end();
}

void CInstTessgrip::HoldNumber(int number) {
    if (number <= 0)
        return;
    std::lock_guard lock(BoardListLock());
    std::vector<int>& holds = NumberHolds();
    // The number is used as an index: holding 5 with two entries present grows the list to six,
    // the new ones being 0.
    if (holds.size() <= static_cast<size_t>(number))
        holds.resize(static_cast<size_t>(number) + 1);
    ++holds[number];
}

void CInstTessgrip::ReleaseNumber(int number) {
    std::lock_guard lock(BoardListLock());
    std::vector<int>& holds = NumberHolds();
    // A release without a matching hold is ignored, so a count never goes below 0.
    if (number > 0 && static_cast<size_t>(number) < holds.size() && holds[number] > 0)
        --holds[number];
}

// The lowest number that no connected board has and no peripheral still
// holds, so a number names one board for as long as anyone uses it.
void CInstTessgrip::Join() {
    if (m_boardNumber > 0)
        return;
    std::lock_guard lock(BoardListLock());
    // With boards 1 and 3 connected and 2 still held by a peripheral, the next board gets 4; once
    // 2 is released it can be given out again.
    int number = 1;
    while (FindBoard(number) != nullptr || HoldsOf(number) > 0)
        ++number;
    m_boardNumber = number;
    ConnectedBoards().push_back(this);
}

// The holds are left alone, so the number stays reserved until its peripherals release it,
// although no board answers to it.
void CInstTessgrip::Leave() {
    std::lock_guard lock(BoardListLock());
    Erase(ConnectedBoards(), this);
    m_boardNumber = 0;
}

int32_t CInstTessgrip::ClawAddress(int claw) const {
    // The claw goes into the top eight bits and the board number into the low sixteen: claw 3 on
    // board 2 gives 0x03000002. Before joining, the low part is 0, which FindBoard rejects.
    return static_cast<int32_t>((static_cast<uint32_t>(claw) << 24) | (static_cast<uint32_t>(m_boardNumber) & 0xFFFF));
}

// ---------------------------------------------------------------------------
// Connecting.

void CInstTessgrip::Connect() {
    const uint32_t id = NewTriggerId();
    CString selection = m_inputs[kSelectIn]->GetString(id);
    CString head = selection.Left(3);
    head.MakeUpper();
    // The first three letters decide, in upper or lower case: "com7" selects the serial transport
    // and port 7.
    m_transport = head == "COM" ? kSerial : kHid;
    m_serialPort = -1;
    if (m_transport == kSerial) {
        m_serialPort = std::atoi(selection.Mid(3).GetString());
        // The port may still be opening when this returns, so the rest of the connection work is
        // left to Tick, which runs it once the port is open.
        m_serial->Connect(m_serialPort);
        m_outputs[kStatusOut]->SendTrigger(NewTriggerId());
        return;
    }
    m_device.Enumerate(m_products, m_manufacturers, m_hardwareIds);
    // The two lists are read side by side, so the shorter one sets the limit.
    const size_t count = std::min(m_products.size(), m_manufacturers.size());
    int ordinal = 0;
    int chosen = -1;
    for (size_t i = 0; i < count; ++i) {
        const CString& product = m_products[i];
        // Devices of another kind are passed over without raising the ordinal, so the selection
        // "1" means the second board and not the second device.
        if (product.Left(8) != kProductWord || m_manufacturers[i] != kMaker)
            continue;
        // The name starts after the eight letters of the product word and one separator, and is at
        // most 24 characters long.
        const CString name = product.Mid(9, kNameLength);
        const bool matches = selection.IsEmpty() ||
                             (selection.GetLength() == 1 && std::atoi(selection.GetString()) == ordinal) ||
                             selection == name;
        if (matches) {
            chosen = static_cast<int>(i);
            // From here on the selection is the board's real name, so that name is what gets
            // stored even when the board was found by position or by an empty selection.
            selection = name;
            break;
        }
        ++ordinal;
    }
    if (chosen < 0)
        return;
    // Arms the delayed repeat of the digital outputs that OnPoll counts out.
    m_startupActive = true;
    m_startupCounter = 0;
    Open(chosen);
    if (m_reportedOpen) {
        m_boardName = selection;
        GetPreferences().m_tessgrip = m_boardName;
    }
    AfterConnect();
}

void CInstTessgrip::Disconnect() {
    m_revision = -1;
    if (m_transport == kHid) {
        // CloseDevice calls OnDisconnected itself when the device was open, so the HID path must
        // not call it again.
        CloseDevice();
        return;
    }
    if (m_serial->IsOpen()) {
        m_serial->Close();
        m_serial->ClearSendQueue();
        OnDisconnected();
    }
    // Cleared even when the port was not open, because Tick reports a new serial connection only
    // while this is false.
    m_reportedOpen = false;
    m_outputs[kTessgripConnectedOut]->SendTrigger(NewTriggerId());
}

void CInstTessgrip::AfterConnect() {
    if (!m_reportedOpen)
        return;
    if (m_attention == 1) {
        m_attention = 0;
        RedrawIfViewed();
    }
    QueueSend(board::VersionRecord());
    QueueSend(board::ResetRecord());
    // Has to come before the claw triggers: the addresses pulled from those outputs contain the
    // board number, which is 0 until the board has joined.
    Join();
    const uint32_t claws = NewTriggerId();
    for (int claw = 0; claw < 4; ++claw)
        m_outputs[kFirstClawOut + claw]->SendTrigger(claws);
    // One id for all inputs, so the eight channel pins produce a single message: the first of them
    // sends all channels and the other seven see an id already handled.
    const uint32_t id = NewTriggerId();
    for (int input = kFirstDigitalIn; input < GetInputCount(); ++input)
        L2R_TriggerId(id, input);
}

void CInstTessgrip::RedrawIfViewed() {
    CSynth* synth = GetSynth();
    // Redraws only while the module that holds this component is the one on view.
    if (synth != nullptr && m_parent != nullptr && synth->m_viewedModule == m_parent)
        synth->RedrawSchematic(this, false, nullptr, false, false);
}

// ---------------------------------------------------------------------------
// The device operations.

bool CInstTessgrip::IsDeviceOpen() {
    switch (m_transport) {
        case kHid:
            return m_device.IsOpen();
        case kSerial:
            return m_serial->IsOpen();
    }
    return false;
}

CString CInstTessgrip::GetReceived() {
    if (m_transport == kHid)
        return CInstHID::GetReceived();
    CString message;
    // Bytes gathered by AppendSerialText come out here as framed messages.
    m_framer.Take(message);
    return message;
}

bool CInstTessgrip::QueueSend(const CString& text) {
    if (m_transport == kHid)
        return CInstHID::QueueSend(board::HidMessage(text));
    // A board that never answers must not make the queue grow for ever.
    if (m_serialQueue.size() >= kSerialQueueLimit) {
        OutputDebugStringA("Board send queue full: text dropped\n");
        return false;
    }
    // Serial messages wait in this queue until Tick hands them on one at a time. False from this
    // method means that the text was dropped.
    m_serialQueue.push_back(board::SerialMessage(text));
    return true;
}

void CInstTessgrip::RemoveQueued(const CString& fragment) {
    if (m_transport == kHid) {
        CInstHID::RemoveQueued(fragment);
        return;
    }
    // Lets a caller withdraw records that a newer one makes obsolete: any queued text that
    // contains the fragment goes.
    std::erase_if(m_serialQueue, [&](const CString& text) { return text.Find(fragment.GetString()) >= 0; });
}

void CInstTessgrip::CloseDevice() {
    // Closing a device that is not open does nothing, so the disconnection is not reported twice.
    if (!IsDeviceOpen())
        return;
    CInstHID::CloseDevice();
    OnDisconnected();
}

void CInstTessgrip::AppendSerialText(const CString& text) {
    m_framer.Append(text);
    // Counts arrivals and not complete messages: for the stall check in OnPoll, any received text
    // shows that the board is alive.
    ++m_serialChunks;
}

void CInstTessgrip::OnDisconnected() {
    // Leaving first sets the number to 0, so the claw outputs triggered at the end give addresses
    // without a board, such as 0x01000000 for claw 1, and peripherals can tell that it is gone.
    Leave();
    m_versionMajor = 0;
    m_versionMinor = 0;
    m_clawsSupported = 0;
    m_boardName.Empty();
    // Makes the next serial connection run AfterConnect again.
    m_afterConnectDone = false;
    m_batchFlushing = false;
    for (int claw = 0; claw < 4; ++claw) {
        m_clawInUse[claw] = false;
        m_clawKind[claw] = false;
        m_clawTypes[claw] = -1;
    }
    m_soundClaw = -1;
    m_revision = -1;
    const uint32_t id = NewTriggerId();
    m_outputs[kStatusOut]->SendTrigger(id);
    for (int claw = 0; claw < 4; ++claw)
        m_outputs[kFirstClawOut + claw]->SendTrigger(id);
}

void CInstTessgrip::OnDataReceived(const CString& text) {
    const uint32_t id = NewTriggerId();
    // Types are rebuilt from the replies in this text, so a claw that does not answer in it counts
    // as empty.
    m_clawTypes.fill(-1);
    // Collected per claw and used after the loop, so a claw with several replies in one text is
    // triggered once.
    std::array<bool, board::kClawCount> changed{};
    for (const board::Reply& reply : board::ReadReplies(text)) {
        switch (reply.letter) {
            case 'B':
                for (int bit = 0; bit < 4; ++bit) {
                    // Each bit is one input: the value 5 sets bits 0 and 2. Outputs are triggered
                    // just for the bits that changed.
                    const bool state = (reply.values[0] >> bit) & 1;
                    if (state != m_digitalLow[bit]) {
                        m_digitalLow[bit] = state;
                        m_outputs[kFirstDigitalLowOut + bit]->SendTrigger(id);
                    }
                }
                break;
            case 'D':
                for (int bit = 0; bit < 5; ++bit) {
                    const bool state = (reply.values[0] >> bit) & 1;
                    const bool differs = state != m_digitalHigh[bit];
                    m_digitalHigh[bit] = state;
                    // The fifth bit is stored but has no output to trigger.
                    if (differs && bit < 4)
                        m_outputs[kFirstDigitalHighOut + bit]->SendTrigger(id);
                }
                break;
            case 'A':
                for (int i = 0; i < 5; ++i) {
                    if (reply.values[i] != m_analog[i]) {
                        m_analog[i] = reply.values[i];
                        // For the fifth value this is output 10, the first digital high output,
                        // which also serves that value to Int pulls.
                        m_outputs[kTessgripFirstAnalogOut + i]->SendTrigger(id);
                    }
                }
                break;
            case 'C': {
                const int claw = reply.values[0];
                const int type = reply.values[1];
                // The claw number is used as an index below, and a type without data bytes has
                // nothing to store. The break leaves the switch, so later replies are still read.
                if (claw < 1 || claw > board::kClawCount || board::DataByteCount(type) == 0)
                    break;
                m_clawTypes[claw - 1] = type;
                // Type 9 counts as changed on each reply, even when its data is the same.
                changed[claw - 1] = reply.data != m_clawData[claw - 1] || type == 9;
                m_clawData[claw - 1] = reply.data;
                break;
            }
            case 'Z':
                // This reply carries no claw number, so its data goes to the claw that has claimed
                // sound; without a claim it is dropped.
                if (m_soundClaw >= 1 && m_soundClaw <= 4) {
                    changed[m_soundClaw - 1] = reply.data != m_clawData[m_soundClaw - 1];
                    m_clawData[m_soundClaw - 1] = reply.data;
                }
                break;
            case 'V':
                m_versionMajor = reply.values[0];
                m_versionMinor = reply.values[1];
                m_clawsSupported = reply.values[2];
                // The version reply asks for the revision, which comes back as an H reply. A
                // disconnection resets the stored revision to -1, so the first answer after it
                // normally triggers the status output.
                QueueSend(board::RevisionRecord());
                break;
            case 'H':
                if (reply.values[0] != m_revision) {
                    m_revision = reply.values[0];
                    m_outputs[kStatusOut]->SendTrigger(id);
                }
                break;
            default:
                break;
        }
    }
    for (int claw = 0; claw < 4; ++claw)
        if (changed[claw] || (m_outputLinksChanged && m_clawTypes[claw] != 9))
            m_outputs[kFirstClawOut + claw]->SendTrigger(id);
    if (m_clawTypes[board::kExtensionClaw - 1] != -1)
        m_outputs[kStatusOut]->SendTrigger(id);
    m_outputLinksChanged = false;
}

void CInstTessgrip::QueueDigitalOutputs() { QueueSend(board::DigitalOutputRecord(m_digitalMask)); }

void CInstTessgrip::OnPoll() {
    // HID sends the gathered batch at each poll; for serial boards Tick does it after a delay.
    // Emptying the batch lets the same texts be added again.
    if (m_transport == kHid && !m_batch.IsEmpty()) {
        QueueSend(m_batch);
        m_batch.Empty();
    }
    if (m_transport == kHid) {
        const int32_t loops = m_device.GetLoopCount();
        // A loop count that has not moved since the last poll adds one to the stall count, and any
        // movement sets it back to 0. Passing the limit marks the device as failed and raises the
        // attention tab.
        m_stallCount = loops == m_lastLoopCount ? m_stallCount + 1 : 0;
        m_lastLoopCount = loops;
        if (m_stallCount > kHidStallLimit) {
            m_device.SetFailed();
            m_attention = 1;
            RedrawIfViewed();
        }
    } else if (m_reportedOpen) {
        m_stallCount = m_serialChunks == m_lastLoopCount ? m_stallCount + 1 : 0;
        m_lastLoopCount = m_serialChunks;
        // A port that is still connecting is left alone, since silence is expected then. Otherwise
        // the link is closed and opened again, with the stall count back at 0 so that the new link
        // gets the full time.
        if (m_stallCount > kSerialStallLimit && m_serial->IsOpen() && !m_serial->IsConnecting()) {
            Disconnect();
            m_stallCount = 0;
            m_startupActive = false;
            Connect();
        }
    }
    if (m_startupActive) {
        // The counter rises by one per poll from 0. At 350 the outputs are sent and it becomes -1;
        // the next poll sends them once more and ends the startup.
        if (m_startupCounter == kStartupTicks) {
            m_startupCounter = -1;
            QueueDigitalOutputs();
        } else if (m_startupCounter == -1) {
            m_startupActive = false;
            QueueDigitalOutputs();
        } else {
            ++m_startupCounter;
        }
    }
}

void CInstTessgrip::Tick() {
    CInstHID::Tick();
    if (m_transport != kSerial)
        return;
    // Every fourth count opens a slot that either retries a closed port or passes on one queued
    // text. The count is shared, so ticks of several serial boards advance it together.
    if (++g_sendPacing > kSendPacing) {
        g_sendPacing = 0;
        if (m_serialPort >= 0 && !m_serial->IsOpen()) {
            if (!m_serial->IsConnecting())
                m_serial->Connect(m_serialPort);
        } else if (m_serial->IsOpen() && !m_serialQueue.empty()) {
            m_serial->QueueText(m_serialQueue.front());
            m_serialQueue.pop_front();
        }
    }
    // The delay is set back only when a connection is made. Once 50 has been passed, a batch is
    // queued at the tick that finds it.
    if (++g_batchDelay > kBatchDelay && m_batchFlushing && !m_batch.IsEmpty()) {
        QueueSend(m_batch);
        m_batch.Empty();
    }
    if (!m_reportedOpen && IsDeviceOpen()) {
        // Set before AfterConnect, which returns at once while this is false.
        m_reportedOpen = true;
        if (!m_afterConnectDone) {
            AfterConnect();
            m_afterConnectDone = true;
            m_batchFlushing = true;
            // Restarts both counts, so the records just queued wait for a full slot.
            g_sendPacing = 0;
            g_batchDelay = 0;
        }
        const uint32_t id = NewTriggerId();
        m_outputs[kTessgripConnectedOut]->SendTrigger(id);
        m_outputs[kStatusOut]->SendTrigger(id);
    }
}

// ---------------------------------------------------------------------------
// Pins.

void CInstTessgrip::OnUnplug() {
    CInstHID::OnUnplug();
    // Leaves the list whatever the base class did, so an unplugged component cannot be found by
    // number.
    Leave();
}

bool CInstTessgrip::TriggerOnLink(int pin) { return pin >= kFirstDigitalIn; }

void CInstTessgrip::OnInputLinksChanged(int pin) {
    // A changed link takes the same path as a trigger, so the board gets the value that the pin
    // has now.
    if (pin >= kFirstDigitalIn && pin < GetInputCount())
        L2R_TriggerId(NewTriggerId(), pin);
}

void CInstTessgrip::OnOutputLinksChanged(int pin) {
    CInstHID::OnOutputLinksChanged(pin);
    // Picked up and cleared by the next OnDataReceived.
    m_outputLinksChanged = true;
}

int32_t CInstTessgrip::CommonValue(uint32_t id) {
    // An unlinked common input stands for 99; a linked one is held to 0 to 100, so 150 gives 100.
    if (m_inputs[kCommonIn]->GetLinkCount() == 0)
        return 99;
    return std::clamp(m_inputs[kCommonIn]->GetInt(id), 0, 100);
}

void CInstTessgrip::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == kTessgripConnectIn) {
        // A trigger here always closes what is open first, so it also serves to reconnect or to
        // change to another selection.
        Disconnect();
        m_stallCount = 0;
        m_startupActive = false;
        Connect();
    } else if (pin >= kFirstDigitalIn && pin < kFirstChannelIn) {
        // Pin 4 maps to bit 2 and so changes 4 in the mask. The mask also keeps the state of the
        // other three pins.
        const int bit = pin - kFirstDigitalIn;
        if (m_inputs[pin]->GetBoolean(id))
            m_digitalMask |= 1 << bit;
        else
            m_digitalMask &= ~(1 << bit);
        // The record carries the whole mask, so digital records still waiting are out of date and
        // are taken out of the queue.
        RemoveQueued(board::kDigitalOutputHead);
        QueueDigitalOutputs();
    } else if (pin >= kFirstChannelIn && pin < kCommonIn) {
        // A trigger that reaches several channel pins comes in once for each pin. The first call
        // reads and sends all eight channels, the rest return here.
        if (id == m_lastChannelTrigger)
            return;
        std::array<int32_t, 8> channels{};
        for (int channel = 0; channel < 8; ++channel)
            channels[channel] = std::clamp(m_inputs[kFirstChannelIn + channel]->GetInt(id), 0, 999);
        const CString message = board::ChannelMessage(CommonValue(id), channels);
        RemoveQueued(board::kChannelHead);
        QueueSend(message);
        m_lastChannelTrigger = id;
    } else if (pin == kCommonIn) {
        QueueSend(board::CommonValueRecord(CommonValue(id)));
    }
}

bool CInstTessgrip::R2L_GetBoolean(uint32_t, int pin) {
    if (pin == kTessgripConnectedOut)
        return m_reportedOpen;
    if (pin >= kFirstDigitalLowOut && pin < kFirstDigitalLowOut + 4)
        return m_digitalLow[pin - kFirstDigitalLowOut];
    if (pin >= kFirstDigitalHighOut && pin < kFirstDigitalHighOut + 4)
        return m_digitalHigh[pin - kFirstDigitalHighOut];
    return false;
}

int32_t CInstTessgrip::R2L_GetInt(uint32_t, int pin) {
    // The status output doubles as the address of the extension claw when pulled as an integer.
    if (pin == kStatusOut)
        return ClawAddress(board::kExtensionClaw);
    // Outputs count from 0 and claws from 1: output 15 gives the address of claw 1.
    if (pin >= kFirstClawOut && pin < kFirstClawOut + 4)
        return ClawAddress(pin - kFirstClawOut + 1);
    // The fifth analog value has no Int output: pulls of output 10 read it.
    if (pin >= kTessgripFirstAnalogOut && pin <= kTessgripFirstAnalogOut + 4)
        return m_analog[pin - kTessgripFirstAnalogOut];
    return 0;
}

float CInstTessgrip::R2L_GetFloat(uint32_t, int) { return 0.0f; }

CString CInstTessgrip::R2L_GetString(uint32_t, int pin) {
    if (pin != kStatusOut)
        return CString();
    // The details come from the V and H replies, so right after connecting they still show the
    // reset values.
    if (m_reportedOpen && m_transport == kHid) {
        CString text;
        text.Format(", version %d.%d rev %d, %d claws supported, extid %d", m_versionMajor, m_versionMinor, m_revision,
                    m_clawsSupported, ClawAddress(board::kExtensionClaw));
        return m_boardName + text;
    }
    if (m_reportedOpen && m_transport == kSerial)
        return CString("Bluetooth Acquired (no other version info available when using Bluetooth)");
    if (m_transport == kSerial && m_serial->IsConnecting())
        return CString("Bluetooth connecting...");
    return CString();
}

std::vector<CString>* CInstTessgrip::R2L_GetStringArray(uint32_t, int) { return nullptr; }

void CInstTessgrip::Draw(Graphics& graphics, float x, float y, float zoom) {
    CInstHID::Draw(graphics, x, y, zoom);
    // Drawn after the base class so that the tab lies on top of the symbol.
    if (m_attention > 0)
        DrawBoardAttentionTab(graphics, *this, x, y, zoom);
}

GuiItem* CInstTessgrip::GetGuiItemAt(const PointF& point) {
    if (!HitsBoardAttentionTab(*this, point))
        return nullptr;
    // The editor hands the item back unread.
    m_guiItem = -1;
    return reinterpret_cast<GuiItem*>(&m_guiItem);
}

void CInstTessgrip::OnGuiMouse(GuiMouseEvent* event) {
    // The message stays available until AfterConnect clears the attention flag on the next
    // successful connection.
    if (event != nullptr && event->kind == GuiMouseEvent::kLeftDown && m_attention == 1)
        AfxMessageBox(LoadResourceString(kAttentionTextId), MB_OK);
}

// ---------------------------------------------------------------------------
// Peripherals.

CString CInstTessgrip::GetClawData(int index) const {
    return index >= 0 && index < board::kClawCount ? m_clawData[index] : CString();
}

void CInstTessgrip::AppendBatch(const CString& text) {
    // A text already contained in the batch is not added again, so repeated requests before a
    // flush go out once.
    if (m_batch.Find(text.GetString()) < 0)
        m_batch += text;
}

bool CInstTessgrip::ClaimClaw(int claw, bool kind) {
    if (claw < 1 || claw > 4)
        return false;
    // Claws work in pairs, 1 with 2 and 3 with 4: claw 3 gives index 3 for claw 4, and claw 2
    // gives index 0 for claw 1. When the partner is in use, the claim succeeds only if both claims
    // have kind set.
    const int partner = (claw % 2 == 1 ? claw + 1 : claw - 1) - 1;
    if (m_clawInUse[partner] && (!m_clawKind[partner] || !kind))
        return false;
    m_clawInUse[claw - 1] = true;
    m_clawKind[claw - 1] = kind;
    return true;
}

// Takes an index from 0, whereas ClaimClaw takes a number from 1, so claw 3 is released with 2.
// The kind may stay behind, because it is read only while the claw is in use.
void CInstTessgrip::ReleaseClaw(int index) {
    if (index >= 0 && index < 4)
        m_clawInUse[index] = false;
}

bool CInstTessgrip::ClaimSoundClaw(int claw) {
    // One claw at a time can have sound; the claw that already holds it may claim it again.
    if (m_soundClaw != -1 && m_soundClaw != claw)
        return false;
    m_soundClaw = claw;
    return true;
}

void CInstTessgrip::ReleaseSoundClaw(int claw) {
    // A release by a claw that is not the holder changes nothing, so it cannot end another claw's
    // claim.
    if (m_soundClaw == claw)
        m_soundClaw = -1;
}
