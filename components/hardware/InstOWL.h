// CInstOWL: an OWL device read through its .NET bridge: start calls "init",
// a query checks "available" and parses the "query" reply into ids, values
// and one selected value. Everything runs on the triggering thread.
#pragma once

#include <vector>

#include "components/hardware/InstIOComponentBase.h"
#include "components/hardware/OwlBridge.h"

class CInstOWL : public CInstIOComponentBase {
public:
    static constexpr short kPrimitiveId = 1032;

    CInstOWL(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstOWL() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    int GetDeviceCategory() override { return 128; }
    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;

    void Start();
    void Query();
    OwlBridge& Bridge() { return m_bridge; }

private:
    bool TestConnection();
    // Sets the status after a failed call and drops the bridge.
    void Failed(OwlBridge::Outcome outcome);

    OwlBridge m_bridge;
    bool m_connected = false;
    bool m_started = false;
    CString m_status = "Not Started";
    std::vector<int32_t> m_ids;
    std::vector<float> m_values;
    float m_selected = 0;
};
