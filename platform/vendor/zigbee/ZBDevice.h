// What the ZigBee components need of the coordinator's device library
// libZBDevice.so: six C calls bound by name, and the library's node and
// device objects, which the calls hand out and the components only call
// through these abstract classes (the library owns and deletes them). A
// library built against this header works; no Linux build of the vendor's
// library is known, and its Windows build cannot be loaded here.
#pragma once

#include <cstddef>
#include <cstdint>

// The start parameters, passed by value: members 1 and 2 come from the
// network component's inputs, the rest are 0.
struct ZBInitRecord {
    static constexpr size_t kMemberCount = 51;
    int32_t members[kMemberCount];
};
static_assert(sizeof(ZBInitRecord) == 204);

// A Configure Reporting attribute record, little-endian as the library sends it.
struct TagConfigureData {
    uint8_t direction;
    uint8_t padding;
    uint16_t attributeId;
    uint8_t dataType;
    uint8_t reserved1;
    uint16_t minimumInterval;
    uint16_t maximumInterval;
    uint16_t reserved2;
    uint32_t reportableChange;
    uint32_t reserved3;
};
static_assert(sizeof(TagConfigureData) == 20);
static_assert(offsetof(TagConfigureData, dataType) == 4 && offsetof(TagConfigureData, minimumInterval) == 6 &&
              offsetof(TagConfigureData, maximumInterval) == 8 && offsetof(TagConfigureData, reportableChange) == 12);

// An IAS zone's status; members 0, 2, 6 and 8 are read.
struct TagIASStatus {
    static constexpr size_t kMemberCount = 9;
    int32_t members[kMemberCount];
};

// Called on a library thread when a device reports: (context, four values) -> 0.
using ZBDeviceCallback = uint32_t (*)(void* context, uint32_t, uint32_t, uint32_t, uint32_t);

// Cluster numbers of ConfigureReport.
constexpr int kZBClusterIlluminance = 1024;
constexpr int kZBClusterTemperature = 1026;

// One end point of a node. The library hands out end points of the kind the
// device is (zone, light sensor, outlet, temperature sensor); a component
// asks only for the kind it drives.
// The destructor comes first in each class, as in the library's objects.
class CEndPoint {
protected:
    virtual ~CEndPoint() = default;

public:
    // Asks the device for fresh values (mode 0); they arrive through the callback.
    virtual void Refresh(int mode) = 0;
    // The end point's IEEE address as text; owned by the end point.
    virtual const char* GetIEEE() = 0;
    virtual void ConfigureReport(int cluster, int count, const TagConfigureData* records) = 0;
};

class CDevice : public CEndPoint {
public:
    virtual void AddCallBack(void* context, ZBDeviceCallback callback) = 0;
    // No call for the context after this returns.
    virtual void DelCallBack(void* context) = 0;

protected:
    ~CDevice() override = default;
};

class CIASZone : public CDevice {
public:
    virtual int GetdType() = 0;
    virtual TagIASStatus GetZoneStatus() = 0;
    virtual int GetHeartBeatPeriod() = 0;
    virtual void WriteHeartBeatPeriod(int period) = 0;

protected:
    ~CIASZone() override = default;
};

class CLightSensor : public CDevice {
public:
    virtual int GetBrightness() = 0;

protected:
    ~CLightSensor() override = default;
};

class CMainsPowerOutlet : public CDevice {
public:
    virtual void TurnOn() = 0;
    virtual void TurnOff() = 0;
    virtual void Toggle() = 0;
    // 1 when on.
    virtual int GetStatus() = 0;
    virtual int GetCurrent() = 0;
    virtual int GetVoltage() = 0;
    virtual int GetPower() = 0;
    virtual float GetEnergy() = 0;

protected:
    ~CMainsPowerOutlet() override = default;
};

class CTemperatureSensor : public CDevice {
public:
    virtual float GetTemperature() = 0;
    virtual float GetHumidity() = 0;
    virtual int GetUltraViolet() = 0;

protected:
    ~CTemperatureSensor() override = default;
};

class CZBNode {
protected:
    virtual ~CZBNode() = default;

public:
    virtual int GetCount() = 0;
    virtual CEndPoint* GetEndPointByIndex(int index) = 0;
    virtual int GetCurPowerSourcelevel() = 0;
};

// The C calls, in the order the loader binds them.
extern "C" {
// 0 started; -1 the library's own files are missing; -2 no coordinator.
using ZBDevInitializeCall = int (*)(ZBInitRecord record, void* context);
using ZBClearNodeCall = void (*)();
using ZBDevInvalidateCall = void (*)();
// Sets *node to the node of the address, or leaves it null.
using ZBGetZBNodeByIEEECall = int (*)(const char* address, CZBNode** node);
using AddDeviceByIEEECall = int (*)(const char* address);
// 0 when the device answered.
using ZBCheckDeviceAliveCall = int (*)(CZBNode* node, int tries);
}
