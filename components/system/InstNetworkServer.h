// CInstNetworkServer: a TCP server of up to ten clients, or a UDP server that
// answers the peers that wrote to it.
#pragma once

#include <array>
#include <cstdint>

#include "components/system/NetworkText.h"
#include "components/system/SyncInstSocket.h"

class CInstNetworkServer : public CSyncInst {
public:
    static constexpr short kPrimitiveId = 1115;
    static constexpr int kSlotCount = 10;

    // Records the newer id whichever of the pair made it.
    CInstNetworkServer(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstNetworkServer() override;

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnSyncEvent(SyncEvent* event) override;

    bool IsRunning() const { return m_running; }
    bool IsTcp() const { return m_tcp; }
    CSyncInstSocket& Slot(int index) { return m_slots[static_cast<size_t>(index)]; }
    // The index of the current slot, -1 for none.
    int CurrentSlot() const;

private:
    void FindFreeSlot();
    void Start(uint32_t id);
    void Stop();
    void Send(uint32_t id);
    void SendTag(const char* tag);
    void SendToPeers(const uint8_t* data, int length);
    void OnConnectionState(int state, CSyncInstSocket* slot);
    void SetHexMode(bool on);
    void AddStatus(const CString& message);

    CString m_received;
    NetworkStatusLog m_statusLog;
    CString m_portText;
    CString m_addressText;
    bool m_tcp = true;
    bool m_running = false;
    bool m_statusOn = false;
    bool m_hex = false;
    std::array<CSyncInstSocket, kSlotCount> m_slots;
    CSyncInstSocket* m_current = nullptr;
};
