// Interface kits and the text LCD.
#pragma once

#include <array>

#include "components/hardware/phidgets/InstPhidgets.h"

// Which I/O a member serves: digital outputs on inputs 2 and up; sensors
// and digital inputs shown from their first output pins.
struct PhidgetsIfKitLayout {
    int digitalOutputs;
    int sensors;
    int sensorOutput;
    int digitalInputs;
    int inputOutput;
};

class CInstPhidgetsIfKit : public CInstPhidgets {
public:
    static constexpr int kMaxInputs = 16;
    static constexpr int kMaxSensors = 8;

    CInstPhidgetsIfKit(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y, UINT titleId,
                       UINT helpId, std::initializer_list<int> deviceIds, PhidgetsIfKitLayout layout);
    ~CInstPhidgetsIfKit() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) override;

private:
    static int OnSensorChange(PhidgetHandle handle, void* user, int index, int value);
    static int OnInputChange(PhidgetHandle handle, void* user, int index, int state);

    const PhidgetsIfKitLayout m_layout;
    std::array<bool, kMaxInputs> m_inputStates{};
    std::array<int32_t, kMaxSensors> m_sensorValues{};
};

#define TK_PHIDGETS_IFKIT(Class, id)                                                     \
    class Class : public CInstPhidgetsIfKit {                                            \
    public:                                                                              \
        static constexpr short kPrimitiveId = id;                                        \
        Class(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y); \
    };
TK_PHIDGETS_IFKIT(CInstPhidgets0_0_4, 566)
TK_PHIDGETS_IFKIT(CInstPhidgets0_0_8, 565)
TK_PHIDGETS_IFKIT(CInstPhidgets0_16_16, 564)
TK_PHIDGETS_IFKIT(CInstPhidgets2_2_2, 1026)
TK_PHIDGETS_IFKIT(CInstPhidgets8_8_8, 645)
TK_PHIDGETS_IFKIT(CInstPhidgetsTouch, 568)
#undef TK_PHIDGETS_IFKIT

class CInstPhidgets8_8_8LCD : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 567;

    CInstPhidgets8_8_8LCD(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgets8_8_8LCD() override;

    void L2R_TriggerId(uint32_t id, int pin) override;

    int GetColumns() const;
    int GetRows() const;
    int GetScreenSize() const { return m_screenSize; }
    // "rows x columns" of a size the display knows; false leaves the code.
    bool ParseScreenSize(const CString& text);
    void ShowText(const PhidgetsApi& api, const CString& text, int position);

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    bool AcceptsDeviceId(int id) const override;
    void ResendLinkedInputs() override;

private:
    int32_t m_screenSize = 7;
};
