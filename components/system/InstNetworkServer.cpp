/*
 * Runs a server on a fixed array of socket slots, with m_current pointing at the slot that listens
 * or, for UDP, carries all the traffic. When a TCP slot accepts a client it keeps that connection,
 * and OnConnectionState picks the next free slot and calls Start again to go on listening. Socket
 * events arrive through OnSyncEvent, while the pins start, stop and send. m_running is the shared
 * gate: sending and connection reports are ignored or refused while it is false.
 */
#include "components/system/InstNetworkServer.h"

#include <cstring>
#include <vector>

#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

namespace {

enum NetworkServerPin {
    kNetworkServerAddressPin = 0,
    kNetworkServerPortPin = 1,
    kNetworkServerProtocolPin = 2,
    kNetworkServerStartPin = 3,
    kNetworkServerStopPin = 4,
    kNetworkServerDataPin = 5,
    kNetworkServerHexPin = 6,
    kNetworkServerSendPin = 7,
    kNetworkServerStatusSwitchPin = 8,
    kNetworkServerClearPin = 9,
};

enum NetworkServerOutput { kRunningOut = 0,
                           kAddressOut = 1,
                           kNetworkServerReceivedOut = 2,
                           kNetworkServerSentOut = 3,
                           kNetworkServerStatusOut = 4 };

// Plain texts sent over the same connection as the data. An incoming handshake is answered with
// the running tag and does not reach the received output.
constexpr char kHandshakeTag[] = "@TK:HANDSHAKE@";
constexpr char kRunningTag[] = "@TK:RUNNING@";
constexpr char kNotRunningTag[] = "@TK:NOTRUNNING@";
constexpr int kNameBufferSize = 257;

}  // namespace

CInstNetworkServer::CInstNetworkServer(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CSyncInst(kPrimitiveId, synth, parent, x, y) {
    for (CSyncInstSocket& slot : m_slots) {
        slot.SetOwner(this);
        slot.SetServerMode(true);
    }
    QueueInitAfterLoad();
    RegisterWithModule();
    // No slot is open yet, so this makes the first one current.
    FindFreeSlot();
}

CInstNetworkServer::~CInstNetworkServer() {
    for (CSyncInstSocket& slot : m_slots)
        slot.Close();
    UnregisterFromModule();
}

// The distance from the start of the array is the index: a pointer to the fourth slot gives 3.
int CInstNetworkServer::CurrentSlot() const {
    return m_current != nullptr ? static_cast<int>(m_current - m_slots.data()) : -1;
}

void CInstNetworkServer::OnInit() {
    const uint32_t id = NewTriggerId();
    m_statusOn = m_inputs[kNetworkServerStatusSwitchPin]->GetBoolean(id);
    SetHexMode(m_inputs[kNetworkServerHexPin]->GetBoolean(id));
    for (int output : {kRunningOut, kAddressOut, kNetworkServerReceivedOut, kNetworkServerSentOut})
        m_outputs[output]->SendTrigger(NewTriggerId());
}

void CInstNetworkServer::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case kNetworkServerStartPin:
            m_statusOn = m_inputs[kNetworkServerStatusSwitchPin]->GetBoolean(id);
            Start(id);
            break;
        case kNetworkServerStopPin:
            Stop();
            break;
        case kNetworkServerHexPin:
            SetHexMode(m_inputs[kNetworkServerHexPin]->GetBoolean(id));
            break;
        case kNetworkServerSendPin:
            Send(id);
            break;
        case kNetworkServerStatusSwitchPin:
            m_statusOn = m_inputs[kNetworkServerStatusSwitchPin]->GetBoolean(id);
            break;
        case kNetworkServerClearPin:
            m_statusLog.Clear();
            // The clear pin wipes the last received text along with the log, so both outputs have
            // to fire.
            m_received.Empty();
            m_outputs[kNetworkServerReceivedOut]->SendTrigger(id);
            m_outputs[kNetworkServerStatusOut]->SendTrigger(id);
            break;
        default:
            break;
    }
}

bool CInstNetworkServer::R2L_GetBoolean(uint32_t, int pin) { return pin == kRunningOut && m_running; }

CString CInstNetworkServer::R2L_GetString(uint32_t, int pin) {
    switch (pin) {
        case kAddressOut:
            return m_addressText;
        case kNetworkServerReceivedOut:
            return m_received;
        case kNetworkServerStatusOut:
            // Switching the status off hides the log without erasing it; the old lines can be read
            // again once it is back on.
            return m_statusOn ? m_statusLog.Text() : CString();
        default:
            return {};
    }
}

bool CInstNetworkServer::TriggerOnLink(int pin) { return pin == kNetworkServerDataPin || pin == kNetworkServerSendPin; }

void CInstNetworkServer::Unplug() {
    CSyncInst::Unplug();
    UnregisterFromModule();
}

void CInstNetworkServer::Replug() {
    CSyncInst::Replug();
    RegisterWithModule();
}

void CInstNetworkServer::OnUnplug() {
    Stop();
    CSyncInst::OnUnplug();
}

// Goes to each slot, not just the current one, because the others may hold clients or become the
// listener later.
void CInstNetworkServer::SetHexMode(bool on) {
    m_hex = on;
    for (CSyncInstSocket& slot : m_slots)
        slot.SetHexMode(on);
}

// Takes the first closed slot. When all are open m_current stays null: existing clients go on, but
// nobody listens until a slot is closed.
void CInstNetworkServer::FindFreeSlot() {
    m_current = nullptr;
    for (CSyncInstSocket& slot : m_slots) {
        if (!slot.IsOpen()) {
            m_current = &slot;
            return;
        }
    }
    AddStatus(FormatText("Exceeded max number of sockets (%d)", kSlotCount));
}

void CInstNetworkServer::Start(uint32_t id) {
    if (m_current == nullptr)
        FindFreeSlot();
    if (m_current == nullptr)
        return;
    // A start while the current slot is open would only fail to bind and
    // drop the running flag under open sockets: it does nothing.
    if (m_current->IsOpen())
        return;
    // The pins are read on each call, so a listener opened after an accept uses the address, port
    // and protocol they hold at that time.
    const CString address = m_inputs[kNetworkServerAddressPin]->GetString(id);
    m_portText = FormatText("%d", m_inputs[kNetworkServerPortPin]->GetInt(id));
    CString protocol = m_inputs[kNetworkServerProtocolPin]->GetString(id);
    protocol.MakeLower();
    m_tcp = protocol.Compare("udp") != 0;

    // In UDP mode each block written to the slot must begin with a socket address; SendToPeers
    // builds its datagrams that way.
    m_current->SetAddressPrefixMode(!m_tcp);
    // Every server socket reuses the address: the next slot listens on the
    // port while accepted connections still hold it.
    const int options = CSocketComm::kOptionReuseAddress | (m_tcp ? 0 : CSocketComm::kOptionBroadcast);
    const bool bound = m_current->CreateBoundSocket(address, m_portText, kAddressFamilyIPv4,
                                                    m_tcp ? kSocketStream : kSocketDatagram, options);
    const bool wasRunning = m_running;
    // A bound socket counts as running only when its watch thread has started too. Otherwise it is
    // closed below, which makes the slot free for another try.
    m_running = bound && m_current->StartWatchThread();
    if (bound && !m_running)
        m_current->Close();
    m_outputs[kRunningOut]->SendTrigger(NewTriggerId());

    // Only for the step from stopped to running. Start also runs after each accept, and the
    // address and message would be repeated for each new client.
    if (m_running && !wasRunning) {
        char addressText[kNameBufferSize] = {};
        char hostName[kNameBufferSize] = {};
        GetLocalAddressText(addressText, sizeof(addressText));
        GetLocalHostName(hostName, sizeof(hostName));
        m_addressText = addressText;
        AddStatus(CString("Server now running on: ") + hostName + ", IP: " + m_addressText + " Port: " + m_portText);
    }
    if (!m_running)
        AddStatus("Could not start server, port may already be in use");
    if (m_running != wasRunning)
        SendTag(m_running ? kRunningTag : kNotRunningTag);
    m_outputs[kAddressOut]->SendTrigger(NewTriggerId());
}

void CInstNetworkServer::Stop() {
    if (!m_running)
        return;
    // Must come first: SendTag refuses once m_running is false, and the peers cannot be reached
    // once their slots are closed.
    SendTag(kNotRunningTag);
    for (CSyncInstSocket& slot : m_slots)
        slot.Close();
    // Cleared before the trigger, so that whoever pulls the output reads false. It also makes
    // OnConnectionState ignore reports still in the queue.
    m_running = false;
    m_outputs[kRunningOut]->SendTrigger(NewTriggerId());
    m_addressText.Empty();
    m_outputs[kAddressOut]->SendTrigger(NewTriggerId());
    AddStatus("Server stopped running");
}

void CInstNetworkServer::SendToPeers(const uint8_t* data, int length) {
    if (m_tcp) {
        for (CSyncInstSocket& slot : m_slots) {
            // The current slot is the listener and has no peer. When every slot holds a client
            // m_current is null, and none is skipped.
            if (&slot != m_current && slot.IsOpen())
                slot.Write(data, length, -1);
        }
        return;
    }
    if (m_current == nullptr)
        return;
    // The all-ones address stands for every peer that wrote to us.
    SocketAddress everyone;
    MakeSockAddr(&everyone, "255.255.255.255", m_portText, kAddressFamilyIPv4);
    // The address goes first and the payload right behind it. For 5 bytes of data the block is
    // sizeof(everyone) + 5 long, and Write gets that full length.
    std::vector<uint8_t> datagram(sizeof(everyone) + static_cast<size_t>(length));
    std::memcpy(datagram.data(), &everyone, sizeof(everyone));
    if (length > 0)
        std::memcpy(datagram.data() + sizeof(everyone), data, static_cast<size_t>(length));
    m_current->Write(datagram.data(), static_cast<int>(datagram.size()), -1);
}

void CInstNetworkServer::SendTag(const char* tag) {
    if (!m_running) {
        AddStatus("No connection - cannot send data");
        return;
    }
    // The length leaves out the closing zero, so peers receive just the characters of the tag.
    SendToPeers(reinterpret_cast<const uint8_t*>(tag), static_cast<int>(std::strlen(tag)));
}

void CInstNetworkServer::Send(uint32_t id) {
    if (!m_running) {
        AddStatus("No connection - cannot send data");
        return;
    }
    const CString data = m_inputs[kNetworkServerDataPin]->GetString(id);
    const std::vector<uint8_t> bytes = NetworkSendBytes(data, m_hex);
    // Hence the sent output stays silent when there was nothing to send.
    if (bytes.empty())
        return;
    SendToPeers(bytes.data(), static_cast<int>(bytes.size()));
    m_outputs[kNetworkServerSentOut]->SendTrigger(NewTriggerId());
    if (m_statusOn)
        AddStatus(FormatText("Sent %d bytes : \"", static_cast<int>(bytes.size())) + data + "\"");
}

void CInstNetworkServer::OnConnectionState(int state, CSyncInstSocket* slot) {
    // A report that was queued before a stop must not start the server again.
    if (!m_tcp || !m_running)
        return;
    if (state == CSocketComm::kAccepted) {
        // The accepting slot is open and now belongs to the client, so the search passes over it:
        // if slot 0 accepts while the others are closed, slot 1 becomes the listener. After the
        // tenth client none is left, and Start returns without changing the running flag.
        FindFreeSlot();
        Start(NewTriggerId());
        return;
    }
    if (state != CSocketComm::kAcceptFailed && state != CSocketComm::kConnectionEnded)
        return;
    slot->Close();
    // A null m_current means that all slots were taken and nobody listened. The slot just closed
    // is then the free one: if slot 4 of ten loses its client, slot 4 starts listening. With a
    // listener in place, closing the slot is enough.
    if (m_current == nullptr) {
        FindFreeSlot();
        Start(NewTriggerId());
    }
}

void CInstNetworkServer::AddStatus(const CString& message) {
    if (!m_statusOn)
        return;
    m_statusLog.Append(message);
    m_outputs[kNetworkServerStatusOut]->SendTrigger(NewTriggerId());
}

void CInstNetworkServer::OnSyncEvent(SyncEvent* event) {
    switch (event->GetCode()) {
        case kSocketEventData: {
            const CString& text = *event->AsString();
            if (text.View() == kHandshakeTag) {
                SendTag(kRunningTag);
                break;
            }
            // Stored before the trigger below, because R2L_GetString answers from this member. In
            // hex mode two characters stand for one byte, hence the halved count.
            m_received = text;
            const int count = m_hex ? m_received.GetLength() / 2 : m_received.GetLength();
            AddStatus(FormatText("Received %d bytes : \"", count) + m_received + "\"");
            m_outputs[kNetworkServerReceivedOut]->SendTrigger(NewTriggerId());
            break;
        }
        case kSocketEventStatus:
            AddStatus(*event->AsString());
            break;
        case kSocketEventState: {
            const SocketStateRecord* record = GetSocketStateRecord(*event);
            if (record != nullptr)
                OnConnectionState(record->type, record->socket);
            break;
        }
        default:
            break;
    }
}
