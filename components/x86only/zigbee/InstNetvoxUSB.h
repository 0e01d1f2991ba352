// CInstNetvoxUSB (1037): starts the process-wide ZigBee network through the
// USB coordinator; every device component of the process uses that network.
#pragma once

#include "components/hardware/InstIOComponentBase.h"
#include "platform/mfc/String.h"
#include "platform/vendor/zigbee/ZBDevice.h"

// One per process, touched on the GUI thread only.
struct ZigBeeNetwork {
    bool ready = false;
    CString status = "Not Connected";
    ZBInitRecord record{};
    // Counts starts and shutdowns: either may free the library's nodes, so
    // end points handed out before are not touched again.
    uint32_t generation = 0;
};

ZigBeeNetwork& GetZigBeeNetwork();

class CInstNetvoxUSB : public CInstIOComponentBase {
public:
    static constexpr short kPrimitiveId = 1037;

    CInstNetvoxUSB(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetTitle() override;
    CString GetHelpText() override;
    int GetDeviceCategory() override { return 64; }
    bool TriggerOnLink(int pin) override { return pin > 0; }
    void OnInit() override;
    void OnUnplug() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;

    void Initialize();
};
