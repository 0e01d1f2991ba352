// CInstNetvox: the base of the four ZigBee device components. It finds one
// device by its IEEE address on the started network, searching once a second
// for up to 31 seconds, shows its progress as a status text, and turns the
// library's device notifications into value updates on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "components/hardware/InstIOComponentBase.h"
#include "platform/mfc/String.h"
#include "platform/vendor/zigbee/ZBDevice.h"

struct ZigBeeApi;

class CInstNetvox : public CInstIOComponentBase {
public:
    // Event codes: the connect inputs' pin indexes, and a device report.
    static constexpr int32_t kConnectEvent = 1;
    static constexpr int32_t kConnectAndTestEvent = 2;
    static constexpr int32_t kReadEvent = -1;
    static constexpr int kSearchSteps = 31;
    static constexpr double kSearchPeriod = 1.0;

    CInstNetvox(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstNetvox() override;

    int GetDeviceCategory() override { return 64; }
    bool TriggerOnLink(int pin) override { return pin > 2; }
    void OnInit() override;
    void OnUnplug() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void T_Event(CTimedEventBase* event, int32_t pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

    virtual void ClearValues();
    virtual void ReadDevice();

    void Connect();
    void CheckAlive();
    void SetStatus(const CString& text);

    const CString& GetStatus() const { return m_status; }
    int GetSearchCount() const { return m_searchCount; }
    // The held end point; one from before the network's last start or
    // shutdown is dropped unused (the library may have freed it).
    CDevice* GetEndPoint();

    // Called on a library thread: posts a read for the component.
    static uint32_t DeviceCallback(void* context, uint32_t, uint32_t, uint32_t value, uint32_t);

protected:
    // A fresh trigger id from each output from `first` on.
    void SendFrom(size_t first);

    CString m_status = "Not Connected";
    int32_t m_powerLevel = 0;

private:
    // Input 0's text as the library's address form; false for text that is
    // no address, which is logged once per text.
    bool ReadAddress(std::string& address);
    // Holds the end point (or none); the callback stays registered with the
    // held end point only, so no end point calls back into a component that
    // dropped it.
    void HoldEndPoint(CDevice* endPoint);
    void QueueSearchStep();
    void SearchStep();

    CDevice* m_endPoint = nullptr;
    uint32_t m_endPointGeneration = 0;
    int16_t m_searchCount = 0;
    CString m_reportedAddress;
    bool m_addressReported = false;
};
