// CInstHID: a schematic's USB HID device. Lists the present devices, opens
// one by list index, sends hexadecimal text as reports and delivers each new
// report as text. Polled every 10 ms; the embedded HidDevice's worker does
// the device I/O. The board component derives from it and overrides the
// device operations.
#pragma once

#include <vector>

#include "components/hardware/HidDevice.h"
#include "components/hardware/InstIOComponentBase.h"

class CInstHID : public CInstIOComponentTickerBase {
public:
    static constexpr short kPrimitiveId = 1065;

    CInstHID(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstHID() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    void OnInit() override;
    void OnUnplug() override;
    bool TriggerOnLink(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void Tick() override;

    virtual void CloseDevice();
    virtual void OnDataReceived(const CString& text);
    virtual bool QueueSend(const CString& text);
    virtual void OnDisconnected();
    virtual void RemoveQueued(const CString& fragment);
    virtual bool IsDeviceOpen();
    virtual CString GetReceived();
    virtual void OnPoll();

    bool Open(int index);
    void Poll();

    HidDevice& Device() { return m_device; }

protected:
    HidDevice m_device;
    bool m_reportedOpen = false;
    CString m_received;
    std::vector<CString> m_products;
    std::vector<CString> m_manufacturers;
    std::vector<CString> m_hardwareIds;
};
