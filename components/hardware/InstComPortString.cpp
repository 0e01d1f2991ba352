/*
 * Runs a serial port with two kinds of background thread. Connect starts a thread that opens the
 * port, stores it through AcceptConnectedPort and posts a result; OnConnectResult then configures
 * the line and starts the I/O thread, which alternates between feeding read bytes to the framer
 * and writing one queued text. Both threads report through sync events, which OnSyncEvent turns
 * into outputs and log lines. The connection lock covers handing the port over, the queue lock the
 * waiting texts and their character count. Close raises the generation, so an attempt still
 * opening is recognised as stale.
 */
#include "components/hardware/InstComPortString.h"

#include <cstdlib>
#include <string>

#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/serial/ComPorts.h"

// What the component shares with its connect threads. A thread that finishes
// after its component is gone finds alive cleared under the lock and touches
// nothing of the component.
struct ComPortShared {
    // Held while a port is handed over or taken away, and while a connect thread uses owner, so
    // the destructor cannot get past it in between.
    std::mutex connectionLock;
    bool alive = true;
    // Raised by Close and by the destructor. A connect thread compares it before and after its
    // open: noted 3, found 4 means the attempt was given up meanwhile.
    int32_t generation = 0;
    CInstComPortString* owner = nullptr;
    // Started on the GUI thread; joined there or by the component's
    // destructor, on any thread: taken out under the lock, so each is joined once.
    std::vector<std::thread> connectThreads;
};

namespace {

enum ComPortStringInput {
    kPortIn = 0,
    kBaudIn = 1,
    kStopBitsIn = 2,
    kParityIn = 3,
    kByteSizeIn = 4,
    kComPortStringConnectIn = 5,
    kComPortStringCloseIn = 6,
    kComPortStringDataIn = 7,
    kTerminatorIn = 8,
    kComPortStringSendIn = 9,
    kHexIn = 10,
    kLogSwitchIn = 11,
    kClearLogIn = 12,
    kNoTrailingZeroIn = 13,
    kListIn = 14,
    kClearQueueIn = 15,
};

enum ComPortStringOutput {
    kComPortStringOpenOut = 0,
    kMessageOut = 1,
    kSentOut = 2,
    kLogOut = 3,
    kPortListOut = 4,
    kConnectingOut = 5,
    kComPortStringWaitingOut = 6,
};

constexpr size_t kReadChunk = 4096;
// Bounds one read and the pause after a failed one, so on a quiet port a queued text waits about
// this long before the loop turns to it.
constexpr int kReadWaitMilliseconds = 10;

std::mutex g_seamLock;
std::function<void(int)> g_connectSeam;

void RunConnectSeam(int number) {
    std::function<void(int)> seam;
    {
        // Copied under the lock but run outside it: a seam that holds one attempt must not block
        // SetConnectSeam or other attempts.
        std::lock_guard lock(g_seamLock);
        seam = g_connectSeam;
    }
    if (seam)
        seam(number);
}

void ComPortConnectThread(std::shared_ptr<ComPortShared> shared, int number) {
    int32_t generation = 0;
    {
        std::lock_guard lock(shared->connectionLock);
        generation = shared->generation;
    }
    // Opened without the lock, so Close can go ahead while the system is still opening the port.
    std::unique_ptr<SerialPort> port = SerialPort::Open(ComPortPath(number));
    RunConnectSeam(number);
    std::lock_guard lock(shared->connectionLock);
    if (!shared->alive)
        return;
    // The lock stays held to the end: the destructor must take it to clear alive, so owner stays
    // valid through both the handover and the post.
    CInstComPortString* owner = shared->owner;
    const bool opened = port != nullptr;
    // Given up during the open: the port is destroyed here and never reaches the component. COM5
    // opened in generation 2 is reported as "S:5:2", a failed open as "F:5:2".
    if (shared->generation != generation) {
        port.reset();
        owner->PostSyncEvent(new SyncEventString(FormatText(opened ? "S:%d:%d" : "F:%d:%d", number, generation),
                                                 CInstComPortString::kStaleConnectResult));
        return;
    }
    // Handed over before the event is posted, since OnConnectResult looks for the port in m_port.
    // An empty text means success; a failure carries number and generation, such as "5:2".
    owner->AcceptConnectedPort(std::move(port), number);
    owner->PostSyncEvent(new SyncEventString(opened ? CString() : FormatText("%d:%d", number, generation),
                                             CInstComPortString::kConnectResult));
}

}  // namespace

void CInstComPortString::SetConnectSeam(std::function<void(int)> seam) {
    std::lock_guard lock(g_seamLock);
    g_connectSeam = std::move(seam);
}

CInstComPortString::CInstComPortString(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstComPortBase(kPrimitiveId, engine, parent, x, y), m_shared(std::make_shared<ComPortShared>()) {
    m_shared->owner = this;
    QueueInitAfterLoad();
}

CInstComPortString::~CInstComPortString() {
    // Quietly: nobody reads the log of a component being destroyed.
    std::unique_ptr<SerialPort> port;
    {
        // The port is only moved out here, not destroyed, because the I/O thread may use it
        // through m_ioPort until StopIoThread has joined it.
        std::lock_guard lock(m_shared->connectionLock);
        ++m_shared->generation;
        port = std::move(m_port);
        m_shared->alive = false;
    }
    StopIoThread();
    port.reset();
    // Done without the lock, as a thread still opening its port needs it to see alive cleared and
    // end. This waits for an open in progress.
    JoinConnectThreads();
}

void CInstComPortString::AcceptConnectedPort(std::unique_ptr<SerialPort> port, int number) {
    if (port == nullptr)
        return;
    m_port = std::move(port);
    m_portNumber = number;
}

void CInstComPortString::OnInit() {
    const uint32_t logId = NewTriggerId();
    m_logOn = m_inputs[kLogSwitchIn]->GetBoolean(logId);
    m_log.Clear();
    m_outputs[kLogOut]->SendTrigger(logId);
    const uint32_t id = NewTriggerId();
    m_hex = m_inputs[kHexIn]->GetBoolean(id);
    m_noTrailingZero =
        m_inputs[kNoTrailingZeroIn]->GetLinkCount() > 0 && m_inputs[kNoTrailingZeroIn]->GetBoolean(id);
    // Linked components read the initial state under one trigger id. The sent output is left out:
    // it fires only on a kSent event.
    for (int output : {kComPortStringOpenOut, kMessageOut, kLogOut, kPortListOut, kConnectingOut, kComPortStringWaitingOut})
        m_outputs[output]->SendTrigger(id);
}

void CInstComPortString::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case kComPortStringConnectIn: {
            const int number = m_inputs[kPortIn]->GetInt(id);
            if (!m_open) {
                Connect(number);
            } else if (number == m_portNumber) {
                AddLog(FormatText("COM%d already open\r\n", m_portNumber));
            } else {
                AddLog(FormatText("Close COM%d before opening COM%d\r\n", m_portNumber, number));
            }
            break;
        }
        case kComPortStringCloseIn:
            Close();
            ClearSendQueue();
            break;
        case kTerminatorIn:
            ReadTerminator();
            break;
        case kComPortStringSendIn:
            ReadTerminator();
            if (m_open)
                QueueText(m_inputs[kComPortStringDataIn]->GetString(id));
            else
                AddLog("Cannot send data as port is not open\r\n");
            break;
        case kHexIn:
            m_hex = m_inputs[kHexIn]->GetBoolean(id);
            break;
        case kLogSwitchIn:
            m_logOn = m_inputs[kLogSwitchIn]->GetBoolean(id);
            break;
        case kClearLogIn:
            m_log.Clear();
            m_outputs[kLogOut]->SendTrigger(NewTriggerId());
            break;
        case kNoTrailingZeroIn:
            m_noTrailingZero = m_inputs[kNoTrailingZeroIn]->GetLinkCount() > 0 &&
                               m_inputs[kNoTrailingZeroIn]->GetBoolean(id);
            break;
        case kListIn:
            m_portList = EnumerateComPorts();
            m_outputs[kPortListOut]->SendTrigger(id);
            break;
        case kClearQueueIn:
            ClearSendQueue();
            break;
        // Port, line settings and data only hold values here; they are read when a connect or send
        // needs them, so a new baud rate takes effect at the next ConfigurePort.
        default:
            break;
    }
}

bool CInstComPortString::TriggerOnLink(int pin) {
    return pin == kTerminatorIn || pin == kHexIn || pin == kLogSwitchIn;
}

bool CInstComPortString::R2L_GetBoolean(uint32_t, int pin) {
    if (pin == kComPortStringOpenOut)
        return m_open;
    return pin == kConnectingOut && m_connecting;
}

int32_t CInstComPortString::R2L_GetInt(uint32_t, int pin) { return pin == kComPortStringWaitingOut ? GetCharactersWaiting() : 0; }

CString CInstComPortString::R2L_GetString(uint32_t, int pin) {
    if (pin == kMessageOut)
        return m_lastMessage;
    if (pin == kLogOut)
        return m_log.Text();
    return {};
}

std::vector<int32_t>* CInstComPortString::R2L_GetIntArray(uint32_t, int) {
    // Enumerated anew for each request. The pointer refers to the member, so a later request or
    // the list input changes what it shows.
    m_portList = EnumerateComPorts();
    return &m_portList;
}

void CInstComPortString::OnUnplug() {
    CInstComPortBase::OnUnplug();
    Close();
}

void CInstComPortString::ReadLogSwitch() { m_logOn = m_inputs[kLogSwitchIn]->GetBoolean(NewTriggerId()); }

int CInstComPortString::GetCharactersWaiting() {
    std::lock_guard lock(m_queueLock);
    return m_charactersWaiting;
}

void CInstComPortString::Connect(int number) {
    // One attempt at a time: the flag stays set until the attempt's result is handled, even if
    // Close has made it stale.
    if (m_connecting) {
        AddLog(FormatText("Cannot connect to COM%d while connecting to another port\r\n", number));
        return;
    }
    // Every earlier attempt has reported (connecting is clear), so these
    // joins wait for nothing but the threads' ends.
    JoinConnectThreads();
    // Set before the output is triggered, so a connect linked back to it is refused above instead
    // of starting a second attempt.
    m_connecting = true;
    m_outputs[kConnectingOut]->SendTrigger(NewTriggerId());
    bool hasPort = false;
    {
        // A port can still be held while m_open is false, after a failed Configure. It is closed
        // before the new thread starts, so that thread notes the generation Close has already
        // raised.
        std::lock_guard lock(m_shared->connectionLock);
        hasPort = m_port != nullptr;
    }
    if (hasPort)
        Close();
    AddLog(FormatText("Trying to connect to COM%d\r\n", number));
    std::lock_guard lock(m_shared->connectionLock);
    m_shared->connectThreads.emplace_back(ComPortConnectThread, m_shared, number);
}

void CInstComPortString::JoinConnectThreads() {
    std::vector<std::thread> threads;
    {
        // Swapped out under the lock and joined outside it: a connect thread needs the lock to
        // finish, so joining while holding it would deadlock.
        std::lock_guard lock(m_shared->connectionLock);
        threads.swap(m_shared->connectThreads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

// Outputs are triggered only after the lock is given up: a schematic may
// link them back to close or connect.
void CInstComPortString::Close() {
    std::unique_ptr<SerialPort> port;
    int number = 0;
    {
        // The generation rises even when no port is held, which is how closing during an attempt
        // cancels it. Moving the port out makes a second Close find nothing.
        std::lock_guard lock(m_shared->connectionLock);
        ++m_shared->generation;
        port = std::move(m_port);
        number = m_portNumber;
        if (port != nullptr)
            m_portNumber = -1;
    }
    if (port == nullptr) {
        AddLog("Trying to close but No COM port open\r\n");
        return;
    }
    AddLog(FormatText("Trying to close COM%d\r\n", number));
    // The I/O thread works through a raw pointer to this port, so it is stopped before the port is
    // closed. m_open is cleared before the trigger, because linked components then read it.
    StopIoThread();
    m_open = false;
    m_outputs[kComPortStringOpenOut]->SendTrigger(NewTriggerId());
    AddLog(FormatText(port->Close() ? "COM%d:Closed\r\n" : "COM%d:Failed to close\r\n", number));
}

void CInstComPortString::ReadTerminator() {
    m_terminator = 0;
    // Only whether the input is linked counts, not its value: unlinked turns the zero terminator
    // on, a link or KeepZeroBytes turns it off.
    m_terminatorOn = !m_keepZeroBytes && m_inputs[kTerminatorIn]->GetLinkCount() == 0;
}

void CInstComPortString::QueueText(const CString& text) {
    bool full = false;
    {
        // The count is the sum of the waiting lengths: "AB" and "CDE" give 5. A full queue keeps
        // its older texts and drops the new one. The trigger comes after the lock, since a linked
        // component may read the count, which takes it again.
        std::lock_guard lock(m_queueLock);
        full = m_sendQueue.size() >= kSendQueueLimit;
        if (!full) {
            m_sendQueue.push_back(text);
            m_charactersWaiting += text.GetLength();
        }
    }
    if (full) {
        AddLog("Send queue full: data dropped\r\n");
        return;
    }
    m_outputs[kComPortStringWaitingOut]->SendTrigger(NewTriggerId());
}

void CInstComPortString::ClearSendQueue() {
    {
        std::lock_guard lock(m_queueLock);
        m_sendQueue.clear();
        m_charactersWaiting = 0;
    }
    m_outputs[kComPortStringWaitingOut]->SendTrigger(NewTriggerId());
}

SerialLine CInstComPortString::ReadLine(uint32_t id) {
    SerialLine line;
    // An unlinked baud input gives the default rate, 9600 unless SetDefaultBaudRate changed it,
    // and an unlinked byte size gives 8. Stop bits and parity come from their inputs, linked or
    // not.
    line.baudRate = m_inputs[kBaudIn]->GetLinkCount() > 0 ? m_inputs[kBaudIn]->GetInt(id) : m_defaultBaudRate;
    line.stopBits = m_inputs[kStopBitsIn]->GetInt(id);
    line.parity = m_inputs[kParityIn]->GetInt(id);
    line.byteSize = m_inputs[kByteSizeIn]->GetLinkCount() > 0 ? m_inputs[kByteSizeIn]->GetInt(id) : 8;
    return line;
}

void CInstComPortString::ConfigurePort() {
    ClearSendQueue();
    SerialPort* port = nullptr;
    int number = 0;
    {
        // The port may have been closed between the connect thread's post and this call, or its
        // settings may be unreadable; both end as not open.
        std::lock_guard lock(m_shared->connectionLock);
        port = m_port.get();
        number = m_portNumber;
        if (port != nullptr && !port->CanReadSettings()) {
            m_port.reset();
            port = nullptr;
        }
    }
    if (port == nullptr) {
        AddLog("Closed before complete");
        m_open = false;
        m_outputs[kComPortStringOpenOut]->SendTrigger(NewTriggerId());
        return;
    }
    // A port that fails here stays in m_port with m_open false; the next Connect or Close releases
    // it.
    if (!port->Configure(ReadLine(NewTriggerId()))) {
        AddLog("Failed to set configuration for port\r\n");
        m_open = false;
        m_outputs[kComPortStringOpenOut]->SendTrigger(NewTriggerId());
        return;
    }
    m_open = true;
    m_outputs[kComPortStringOpenOut]->SendTrigger(NewTriggerId());
    ReadTerminator();
    AddLog(FormatText("COM%d:Open\r\n", number));
    ClearSendQueue();
    StartIoThread();
}

void CInstComPortString::StartIoThread() {
    StopIoThread();
    {
        std::lock_guard lock(m_shared->connectionLock);
        m_ioPort = m_port.get();
    }
    // Null when a component linked to the open output closed the port while ConfigurePort was
    // still running.
    if (m_ioPort == nullptr)
        return;
    // Reset before the thread starts: a leftover stop flag would end the new loop at once, a
    // leftover wake would cut its waits short, and the framer must not carry over data from the
    // previous port.
    m_stopIo = false;
    m_wake.Clear();
    m_framer.Clear();
    m_ioThread.Start([this] { IoLoop(); });
}

// Cooperative: the thread's waits end at the wake signal.
void CInstComPortString::StopIoThread() {
    if (!m_ioThread.IsStarted())
        return;
    m_stopIo = true;
    m_wake.Signal();
    // Stopped from its own loop (a linked close): it ends at its next check
    // and is joined by the next stop from elsewhere.
    if (m_ioThread.IsCurrent())
        return;
    m_ioThread.Join();
    m_wake.Clear();
    m_ioPort = nullptr;
}

void CInstComPortString::IoLoop() {
    while (!m_stopIo) {
        // Reading first also paces the loop: with nothing queued, its time goes into the read's
        // bounded wait. One text is taken per pass, so a long queue does not hold up reading.
        ReadBytes();
        if (m_stopIo)
            break;
        CString text;
        bool taken = false;
        {
            std::lock_guard lock(m_queueLock);
            if (!m_sendQueue.empty()) {
                text = std::move(m_sendQueue.front());
                m_sendQueue.pop_front();
                m_charactersWaiting -= text.GetLength();
                taken = true;
            }
        }
        if (taken) {
            PostSyncEvent(new SyncEventBool(true, kQueueTaken));
            WriteText(text);
        }
    }
}

void CInstComPortString::ReadBytes() {
    uint8_t buffer[kReadChunk];
    const ssize_t count = m_ioPort->Read(buffer, sizeof(buffer), kReadWaitMilliseconds, m_wake.Fd());
    if (count < 0) {
        // A port that went away: wait as a read would, without spinning.
        WaitForSocket(m_wake.Fd(), false, -1, kReadWaitMilliseconds);
        return;
    }
    const ComPortFramer::Mode mode{m_hex, m_terminatorOn, m_terminator};
    m_framer.Feed(buffer, static_cast<size_t>(count), mode,
                  [this](const CString& message) { PostSyncEvent(new SyncEventString(message, kReceived)); });
}

void CInstComPortString::WriteText(const CString& text) {
    // One copy of the flag serves both the conversion and the log line, so switching modes during
    // the write cannot make them disagree.
    const bool hex = m_hex;
    const std::vector<uint8_t> bytes = ComPortSendBytes(text, hex, m_noTrailingZero);
    if (!m_ioPort->Write(bytes.data(), bytes.size(), m_wake.Fd())) {
        PostLog("Sending data failed\r\n");
        return;
    }
    PostSyncEvent(new SyncEventBool(true, kSent));
    if (hex)
        PostLog(FormatText("Sent %d bytes of hex : \"", static_cast<int>(bytes.size())) + text + "\"\r\n");
    else
        PostLog(FormatText("Sent %d bytes : \"", text.GetLength()) + text + "\"\r\n");
}

void CInstComPortString::AddLog(const CString& text) {
    if (!m_logOn)
        return;
    m_log.Append(text);
    m_outputs[kLogOut]->SendTrigger(NewTriggerId());
}

void CInstComPortString::PostLog(const CString& text) {
    // Called from the I/O thread, so the text travels as an event instead of touching m_log here;
    // AddLog checks the switch again on arrival.
    if (m_logOn)
        PostSyncEvent(new SyncEventString(text, kLog));
}

void CInstComPortString::OnSyncEvent(SyncEvent* event) {
    const CString* text = event->AsString();
    switch (event->GetCode()) {
        case kConnectResult:
            OnConnectResult(text != nullptr ? *text : CString());
            break;
        case kReceived:
            OnReceived(text != nullptr ? *text : CString());
            break;
        case kLog:
            if (text != nullptr)
                AddLog(*text);
            break;
        case kSent:
            m_outputs[kSentOut]->SendTrigger(NewTriggerId());
            break;
        case kQueueTaken:
            m_outputs[kComPortStringWaitingOut]->SendTrigger(NewTriggerId());
            break;
        case kStaleConnectResult:
            OnStaleConnectResult(text != nullptr ? *text : CString());
            break;
        default:
            break;
    }
}

// The thread that posted this has nothing left to do but end.
void CInstComPortString::OnConnectResult(const CString& text) {
    JoinConnectThreads();
    if (text.IsEmpty()) {
        ConfigurePort();
    } else {
        AddLog(FormatText("Connect Failed on COM%d\r\n", std::atoi(text.GetString())));
        m_open = false;
        m_outputs[kComPortStringOpenOut]->SendTrigger(NewTriggerId());
    }
    // Cleared last, so a connect triggered by the outputs above is refused until this result is
    // fully handled.
    m_connecting = false;
    m_outputs[kConnectingOut]->SendTrigger(NewTriggerId());
}

void CInstComPortString::OnStaleConnectResult(const CString& text) {
    JoinConnectThreads();
    const std::string value(text.GetString(), static_cast<size_t>(text.GetLength()));
    // For "F:5:2" the first colon is at 1: the part before it is "F", so failed is true, and atoi
    // reads 5 from "5:2". Without a colon the number is 0.
    const size_t colon = value.find(':');
    const bool failed = value.substr(0, colon) == "F";
    const int number = colon == std::string::npos ? 0 : std::atoi(value.c_str() + colon + 1);
    AddLog(FormatText(failed ? "Ignored: connect failed COM%d\r\n" : "Ignored: connect success COM%d\r\n", number));
    m_connecting = false;
    m_outputs[kConnectingOut]->SendTrigger(NewTriggerId());
}

void CInstComPortString::OnReceived(const CString& text) {
    m_lastMessage = text;
    if (m_board)
        m_board(text);
    else
        m_outputs[kMessageOut]->SendTrigger(NewTriggerId());
    // Two digits stand for one byte in hex mode: "0A1F" has 4 characters and counts as 2 bytes.
    const int count = m_hex ? text.GetLength() / 2 : text.GetLength();
    if (m_hex)
        AddLog(count == 1 ? FormatText("Received 1 byte of hex : \"%s\"\r\n", text.GetString())
                          : FormatText("Received %d bytes of hex : \"", count) + text + "\"\r\n");
    else
        AddLog(count == 1 ? FormatText("Received 1 byte : \"%s\"\r\n", text.GetString())
                          : FormatText("Received %d bytes : \"", count) + text + "\"\r\n");
}
