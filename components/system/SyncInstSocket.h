// A socket that reports to the component owning it through worker events,
// delivered on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "components/system/SocketComm.h"
#include "engine/SyncEvent.h"

class CSyncInstSocket;

// The worker event codes a socket posts.
enum SocketEventCode : int32_t {
    kSocketEventConnected = 0,
    kSocketEventData = 2,
    kSocketEventStatus = 3,
    kSocketEventState = 4,
    kSocketEventTrying = 5,
};

struct SocketStateRecord {
    int32_t type;
    CSyncInstSocket* socket;
};

// Code 4: the payload is the address of its record, which the event owns, so
// that an event dropped for a destroyed component frees it too.
class SyncEventSocketState : public SyncEventInt {
public:
    SyncEventSocketState(std::unique_ptr<SocketStateRecord> record, int32_t code)
        : SyncEventInt(reinterpret_cast<intptr_t>(record.get()), code), m_record(std::move(record)) {}
    const SocketStateRecord& Record() const { return *m_record; }

private:
    std::unique_ptr<SocketStateRecord> m_record;
};

// The record of a code-4 event.
const SocketStateRecord* GetSocketStateRecord(const SyncEvent& event);

// Received bytes as a component shows them: the bytes themselves, or in hex
// mode two upper-case hexadecimal digits per byte.
CString SocketBytesToText(const uint8_t* data, int count, bool hex);

// The status text of a state change.
const char* SocketStateText(int type, bool serverMode);

class CSyncInstSocket : public CSocketComm {
public:
    CSyncInstSocket() = default;
    ~CSyncInstSocket() override;

    void SetOwner(CSyncInst* owner) { m_owner = owner; }
    CSyncInst* GetOwner() const { return m_owner; }
    void SetHexMode(bool on) { m_hexMode = on; }
    bool IsHexMode() const { return m_hexMode; }

    bool BeginConnect() override;

protected:
    void RunConnect() override;
    void OnReceived(const uint8_t* data, int count) override;
    void OnStateChange(int type, const SocketAddress* address) override;

private:
    void Post(SyncEvent* event);

    CSyncInst* m_owner = nullptr;
    std::atomic<bool> m_hexMode{false};
};
