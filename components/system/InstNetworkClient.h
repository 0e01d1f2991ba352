// CInstNetworkClient: a TCP or UDP client of one server.
#pragma once

#include <cstdint>

#include "components/system/NetworkText.h"
#include "components/system/SyncInstSocket.h"

// Pins start work on the socket and OnSyncEvent takes in its results, so a method such as Connect
// returns before its outcome is known.
class CInstNetworkClient : public CSyncInst {
public:
    static constexpr short kPrimitiveId = 1116;

    // Records the newer id whichever of the pair made it.
    CInstNetworkClient(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstNetworkClient() override;

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnSyncEvent(SyncEvent* event) override;

    // Set from the start of the watch thread, so it is still false while a first connect attempt
    // is pending.
    bool IsConnected() const { return m_connected; }
    bool IsTcp() const { return m_tcp; }
    CSyncInstSocket& Socket() { return m_socket; }

private:
    void Connect(uint32_t id);
    void OnConnected();
    void Send(uint32_t id);
    void Disconnect();
    void AddStatus(const CString& message);
    void ReadPinTexts(uint32_t id, CString& address, CString& protocol);

    // The latest data only: each data event replaces it.
    CString m_received;
    NetworkStatusLog m_statusLog;
    CString m_portText;
    bool m_connected = false;
    bool m_statusOn = false;
    // Decided by the protocol pin at Connect; changing the pin later has no effect until the next
    // Connect.
    bool m_tcp = true;
    bool m_hex = false;
    // Declared last, so it is destroyed before the texts and the log above it.
    CSyncInstSocket m_socket;
};
