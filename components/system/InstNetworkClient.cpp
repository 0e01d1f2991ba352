/*
 * Runs one socket as a TCP or UDP client, driven by pins on one side and socket events on the
 * other. Connect only begins an attempt; its outcome comes back through OnSyncEvent to
 * OnConnected, which starts the watch thread and sets m_connected. That flag then gates Send and
 * Disconnect. Incoming data and status texts are stored first and announced by a trigger, after
 * which the linked side pulls them with R2L_GetString.
 */
#include "components/system/InstNetworkClient.h"

#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

namespace {

enum NetworkClientPin {
    kAddressPin = 0,
    kPortPin = 1,
    kLocalPortPin = 2,
    kProtocolPin = 3,
    kConnectPin = 4,
    kDisconnectPin = 5,
    kDataPin = 6,
    kHexPin = 7,
    kNetworkClientSendPin = 8,
    kStatusSwitchPin = 9,
    kClearPin = 10,
};

enum NetworkClientOutput { kConnectedOut = 0,
                           kReceivedOut = 1,
                           kSentOut = 2,
                           kStatusOut = 3 };

}  // namespace

CInstNetworkClient::CInstNetworkClient(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CSyncInst(kPrimitiveId, synth, parent, x, y) {
    m_socket.SetOwner(this);
    QueueInitAfterLoad();
    RegisterWithModule();
}

CInstNetworkClient::~CInstNetworkClient() {
    m_socket.Close();
    UnregisterFromModule();
}

void CInstNetworkClient::OnInit() {
    const uint32_t id = NewTriggerId();
    // Both switches are read here because their members start as false, whatever the pins hold.
    // The triggers that follow let linked inputs pick up the starting state.
    m_statusOn = m_inputs[kStatusSwitchPin]->GetBoolean(id);
    m_hex = m_inputs[kHexPin]->GetBoolean(id);
    m_socket.SetHexMode(m_hex);
    for (int output : {kConnectedOut, kReceivedOut, kSentOut, kStatusOut})
        m_outputs[output]->SendTrigger(NewTriggerId());
}

void CInstNetworkClient::L2R_TriggerId(uint32_t id, int pin) {
    // Read on each trigger, whichever pin it came in on, so the status switch needs no case of its
    // own below.
    m_statusOn = m_inputs[kStatusSwitchPin]->GetBoolean(id);
    switch (pin) {
        case kConnectPin:
            Connect(id);
            break;
        case kDisconnectPin:
            Disconnect();
            break;
        case kHexPin:
            // The mode is held twice and both must change together: m_hex governs the sent bytes
            // and the byte counts, while the socket has its own setting.
            m_hex = m_inputs[kHexPin]->GetBoolean(id);
            m_socket.SetHexMode(m_hex);
            break;
        case kNetworkClientSendPin:
            Send(id);
            break;
        case kClearPin:
            m_statusLog.Clear();
            m_outputs[kStatusOut]->SendTrigger(id);
            break;
        default:
            break;
    }
}

bool CInstNetworkClient::R2L_GetBoolean(uint32_t, int pin) { return pin == kConnectedOut && m_connected; }

CString CInstNetworkClient::R2L_GetString(uint32_t, int pin) {
    if (pin == kReceivedOut)
        return m_received;
    if (pin == kStatusOut)
        return m_statusLog.Text();
    return {};
}

bool CInstNetworkClient::TriggerOnLink(int pin) { return pin == kAddressPin || pin == kDataPin || pin == kNetworkClientSendPin; }

void CInstNetworkClient::Unplug() {
    CSyncInst::Unplug();
    UnregisterFromModule();
}

void CInstNetworkClient::Replug() {
    CSyncInst::Replug();
    RegisterWithModule();
}

void CInstNetworkClient::OnUnplug() {
    Disconnect();
    CSyncInst::OnUnplug();
}

// Hands back the address and protocol, but leaves the port in m_portText as a side effect. The
// protocol is lowered so that "UDP" and "udp" compare alike.
void CInstNetworkClient::ReadPinTexts(uint32_t id, CString& address, CString& protocol) {
    address = m_inputs[kAddressPin]->GetString(id);
    m_portText = FormatText("%d", m_inputs[kPortPin]->GetInt(id));
    protocol = m_inputs[kProtocolPin]->GetString(id);
    protocol.MakeLower();
}

void CInstNetworkClient::Connect(uint32_t id) {
    CString address;
    CString protocol;
    ReadPinTexts(id, address, protocol);
    const CString localPort = FormatText("%d", m_inputs[kLocalPortPin]->GetInt(id));
    // Anything but "udp" means TCP, an empty text included. The choice is kept in m_tcp, because
    // the later event handlers depend on it.
    m_tcp = protocol.Compare("udp") != 0;
    // m_connected is not touched here; it changes when the connected event reaches OnConnected.
    m_socket.StartConnect(address, m_portText, localPort, kAddressFamilyIPv4, m_tcp ? kSocketStream : kSocketDatagram);
}

void CInstNetworkClient::OnConnected() {
    CString address;
    CString protocol;
    // The pins are pulled again for the status text only. The protocol read here goes unused,
    // since m_tcp still holds the choice made in Connect.
    ReadPinTexts(NewTriggerId(), address, protocol);
    // Being connected means that the watch thread runs. If it does not start, the output still
    // fires, and whoever pulls it reads false.
    m_connected = m_socket.StartWatchThread();
    m_outputs[kConnectedOut]->SendTrigger(NewTriggerId());
    if (!m_connected) {
        AddStatus("Couldn't find server - no connection made");
        return;
    }
    if (m_tcp) {
        AddStatus("Connection established with server: " + address + " on port " + m_portText);
        return;
    }
    // A UDP socket has no established connection to report, so the local end is shown instead.
    SocketAddress local;
    m_socket.GetSocketAddress(&local);
    // The address is in network order, so its bytes in memory are already the four parts from left
    // to right. The port has to be swapped: 8080 is 0x1F90 and would read as 36895 on a
    // little-endian machine.
    const uint8_t* ip = reinterpret_cast<const uint8_t*>(&local.address);
    AddStatus(CString("Socket created ") + FormatText("IP: %u.%u.%u.%u, Port: %d", ip[0], ip[1], ip[2], ip[3],
                                                      static_cast<int>(NetworkToHost16(local.port))));
}

void CInstNetworkClient::Send(uint32_t id) {
    if (!m_connected) {
        AddStatus("No connection - cannot send data");
        return;
    }
    const CString data = m_inputs[kDataPin]->GetString(id);
    const std::vector<uint8_t> bytes = NetworkSendBytes(data, m_hex);
    // With no bytes to send, neither the socket nor the sent output is touched.
    if (bytes.empty())
        return;
    m_socket.Write(bytes.data(), static_cast<int>(bytes.size()), -1);
    m_outputs[kSentOut]->SendTrigger(NewTriggerId());
    // AddStatus tests the switch too; testing it here saves building the text when it is off.
    if (m_statusOn)
        AddStatus(FormatText("Sent %d bytes : \"", static_cast<int>(bytes.size())) + data + "\"");
}

void CInstNetworkClient::Disconnect() {
    // Makes a second call harmless, for instance when the report of an ended connection arrives
    // after the disconnect pin has already closed the socket.
    if (!m_connected)
        return;
    m_socket.Close();
    // The flag is taken from the socket rather than simply cleared, and "Socket closed" is logged
    // only if the socket agrees.
    m_connected = m_socket.IsOpen();
    m_outputs[kConnectedOut]->SendTrigger(NewTriggerId());
    if (!m_connected)
        AddStatus("Socket closed");
}

// Messages that come while the switch is off are dropped, not kept for later.
void CInstNetworkClient::AddStatus(const CString& message) {
    if (!m_statusOn)
        return;
    m_statusLog.Append(message);
    m_outputs[kStatusOut]->SendTrigger(NewTriggerId());
}

void CInstNetworkClient::OnSyncEvent(SyncEvent* event) {
    switch (event->GetCode()) {
        case kSocketEventConnected:
            OnConnected();
            break;
        case kSocketEventData: {
            // Copied out of the event before any trigger, since the received output is answered
            // from this member.
            m_received = *event->AsString();
            // Hex text uses two characters a byte, so "48656C" counts as 3 bytes.
            const int count = m_hex ? m_received.GetLength() / 2 : m_received.GetLength();
            AddStatus(FormatText("Received %d bytes : \"", count) + m_received + "\"");
            m_outputs[kReceivedOut]->SendTrigger(NewTriggerId());
            break;
        }
        case kSocketEventStatus:
            AddStatus(*event->AsString());
            break;
        case kSocketEventState: {
            const SocketStateRecord* record = GetSocketStateRecord(*event);
            // Only TCP has a connection that can end; for UDP such a record is ignored and the
            // socket stays open.
            if (m_tcp && record != nullptr && record->type == CSocketComm::kConnectionEnded)
                Disconnect();
            break;
        }
        case kSocketEventTrying:
            if (m_tcp)
                AddStatus(*event->AsString());
            break;
        default:
            break;
    }
}
