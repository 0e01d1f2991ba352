/*
 * Adds the readings and commands of four kinds of device to CInstNetvox, which does the
 * connecting. A device report reaches ReadDevice, which copies values from the held end point into
 * members and then triggers outputs; the R2L getters answer from those members without asking the
 * device. Without an end point ReadDevice clears the members, so the outputs fall back to their
 * defaults. Trigger pins that a class does not handle itself are left to the base.
 */
#include "components/x86only/zigbee/NetvoxDevices.h"

#include <algorithm>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/StringTable.h"

namespace {

// The result has 16 bits, so the value is clamped first: 70000 becomes 65535 and -5 becomes 0. A
// bare cast would turn 70000 into 4464.
uint16_t Interval(int32_t value) { return static_cast<uint16_t>(std::clamp<int32_t>(value, 0, 0xFFFF)); }

// Inputs 3, 4 and 5 of the light and temperature sensors configure the report.
void ConfigureReport(CInst& component, CDevice* endPoint, uint32_t id, int cluster, uint8_t dataType) {
    if (endPoint == nullptr)
        return;
    // The three inputs are read together whichever of them was triggered, so a change on pin 4
    // also sends the current values of pins 3 and 5.
    const TagConfigureData record =
        MakeReportConfiguration(dataType, component.m_inputs[3]->GetInt(id), component.m_inputs[4]->GetInt(id),
                                component.m_inputs[5]->GetInt(id));
    endPoint->ConfigureReport(cluster, 1, &record);
}

}  // namespace

TagConfigureData MakeReportConfiguration(uint8_t dataType, int32_t minimumInterval, int32_t maximumInterval,
                                         int32_t reportableChange) {
    TagConfigureData record{};
    record.direction = 0;
    record.attributeId = 0;
    record.dataType = dataType;
    record.minimumInterval = Interval(minimumInterval);
    record.maximumInterval = Interval(maximumInterval);
    record.reportableChange = static_cast<uint32_t>(reportableChange);
    return record;
}

const char* ZoneTypeText(int zoneType) {
    static constexpr const char* kTexts[] = {
        "Standard CIE", "Motion Sensor", "Contact Switch", "Fire Sensor", "Water Sensor",
        "Gas Sensor", "Personal Emergence", "Movement Sensor", "Remote Control", "Key Fob",
        "KeyPad", "Standard Warning", "Invalid"};
    // The table has 13 entries, so 12 gives "Invalid", while 13 or a negative type gives null.
    if (zoneType < 0 || zoneType >= static_cast<int>(std::size(kTexts)))
        return nullptr;
    return kTexts[zoneType];
}

// ---------------------------------------------------------------------------
// Alarm zone.

CString CInstNetvoxAlarmSecurity::GetTitle() { return LoadResourceString(23700); }

CString CInstNetvoxAlarmSecurity::GetHelpText() { return LoadResourceString(23701); }

void CInstNetvoxAlarmSecurity::OnSyncEvent(SyncEvent* event) {
    // kReadEvent is -1, so this test sends device reports to the base along with the connect
    // codes; the base then reaches this class's ReadDevice through the virtual call.
    if (event->GetCode() <= kConnectAndTestEvent) {
        CInstNetvox::OnSyncEvent(event);
        return;
    }
    // Input 3 is read when the event is handled, not when the trigger arrived, and without a zone
    // nothing is written.
    if (event->GetCode() == kHeartbeatEvent && Zone() != nullptr)
        Zone()->WriteHeartBeatPeriod(m_inputs[3]->GetInt(NewTriggerId()));
}

void CInstNetvoxAlarmSecurity::ClearValues() {
    CInstNetvox::ClearValues();
    m_zoneType = "Unknown";
    std::fill(std::begin(m_flags), std::end(m_flags), false);
    m_heartbeat = 0;
}

void CInstNetvoxAlarmSecurity::ReadDevice() {
    if (CIASZone* zone = Zone()) {
        // A type without a text leaves m_zoneType at its earlier value.
        if (const char* text = ZoneTypeText(zone->GetdType()))
            m_zoneType = text;
        const TagIASStatus status = zone->GetZoneStatus();
        // Members 0, 2 and 6 feed the flags, and just the value 1 counts as set. The power level
        // is the low byte of member 8: 0x132 gives 0x32, that is 50.
        m_flags[0] = status.members[0] == 1;
        m_flags[1] = status.members[2] == 1;
        m_flags[2] = status.members[6] == 1;
        m_powerLevel = status.members[8] & 0xFF;
        m_heartbeat = zone->GetHeartBeatPeriod();
    } else {
        ClearValues();
    }
    // The base ReadDevice is not called here, as the power level comes from the zone status, so
    // the triggers have to start at output 0.
    SendFrom(0);
}

int32_t CInstNetvoxAlarmSecurity::R2L_GetInt(uint32_t id, int pin) {
    return pin == 3 ? m_heartbeat : CInstNetvox::R2L_GetInt(id, pin);
}

CString CInstNetvoxAlarmSecurity::R2L_GetString(uint32_t id, int pin) {
    return pin == 2 ? m_zoneType : CInstNetvox::R2L_GetString(id, pin);
}

bool CInstNetvoxAlarmSecurity::R2L_GetBoolean(uint32_t, int pin) {
    // Pins 4 to 6 map to flags 0 to 2, so pin 5 answers m_flags[1], taken from status member 2.
    return pin >= 4 && pin <= 6 ? m_flags[pin - 4] : false;
}

// ---------------------------------------------------------------------------
// Light sensor.

CString CInstNetvoxLightSensor::GetTitle() { return LoadResourceString(23721); }

CString CInstNetvoxLightSensor::GetHelpText() { return LoadResourceString(23722); }

void CInstNetvoxLightSensor::L2R_TriggerId(uint32_t id, int pin) {
    if (pin >= 3 && pin <= 5) {
        ConfigureReport(*this, GetEndPoint(), id, kZBClusterIlluminance, kDataType);
        return;
    }
    CInstNetvox::L2R_TriggerId(id, pin);
}

void CInstNetvoxLightSensor::ClearValues() {
    CInstNetvox::ClearValues();
    m_brightness = 0;
}

void CInstNetvoxLightSensor::ReadDevice() {
    // The base reads the power level and triggers outputs 0 and 1, so SendFrom(2) below reaches
    // the remaining outputs without a second trigger on those two.
    CInstNetvox::ReadDevice();
    if (auto* sensor = static_cast<CLightSensor*>(GetEndPoint()))
        m_brightness = sensor->GetBrightness();
    else
        ClearValues();
    SendFrom(2);
}

int32_t CInstNetvoxLightSensor::R2L_GetInt(uint32_t id, int pin) {
    return pin == 2 ? m_brightness : CInstNetvox::R2L_GetInt(id, pin);
}

// ---------------------------------------------------------------------------
// Mains outlet.

CString CInstNetvoxPowerOutlet::GetTitle() { return LoadResourceString(23748); }

CString CInstNetvoxPowerOutlet::GetHelpText() { return LoadResourceString(23749); }

void CInstNetvoxPowerOutlet::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == 3 || pin == 4) {
        CMainsPowerOutlet* outlet = Outlet();
        if (outlet == nullptr)
            return;
        // Pin 4 toggles whatever its input holds, while pin 3 reads its input and sets that state.
        // m_on does not change here but in the next ReadDevice, which also triggers the outputs.
        if (pin == 4)
            outlet->Toggle();
        else if (m_inputs[3]->GetBoolean(NewTriggerId()))
            outlet->TurnOn();
        else
            outlet->TurnOff();
        return;
    }
    CInstNetvox::L2R_TriggerId(id, pin);
}

void CInstNetvoxPowerOutlet::ClearValues() {
    CInstNetvox::ClearValues();
    m_on = false;
    m_current = m_voltage = m_power = 0;
    m_energy = 0.0f;
}

void CInstNetvoxPowerOutlet::ReadDevice() {
    CInstNetvox::ReadDevice();
    if (CMainsPowerOutlet* outlet = Outlet()) {
        m_on = outlet->GetStatus() == 1;
        m_current = outlet->GetCurrent();
        m_voltage = outlet->GetVoltage();
        m_power = outlet->GetPower();
        m_energy = outlet->GetEnergy();
    } else {
        ClearValues();
    }
    SendFrom(2);
}

bool CInstNetvoxPowerOutlet::R2L_GetBoolean(uint32_t, int pin) { return pin == 2 && m_on; }

int32_t CInstNetvoxPowerOutlet::R2L_GetInt(uint32_t id, int pin) {
    switch (pin) {
        case 3:
            return m_current;
        case 4:
            return m_voltage;
        case 5:
            return m_power;
        default:
            return CInstNetvox::R2L_GetInt(id, pin);
    }
}

float CInstNetvoxPowerOutlet::R2L_GetFloat(uint32_t, int pin) { return pin == 6 ? m_energy : 0.0f; }

// ---------------------------------------------------------------------------
// Temperature sensor.

CString CInstNetvoxTempSensor::GetTitle() { return LoadResourceString(23773); }

CString CInstNetvoxTempSensor::GetHelpText() { return LoadResourceString(23774); }

void CInstNetvoxTempSensor::L2R_TriggerId(uint32_t id, int pin) {
    if (pin >= 3 && pin <= 5) {
        ConfigureReport(*this, GetEndPoint(), id, kZBClusterTemperature, kDataType);
        return;
    }
    CInstNetvox::L2R_TriggerId(id, pin);
}

void CInstNetvoxTempSensor::ClearValues() {
    CInstNetvox::ClearValues();
    m_temperature = m_humidity = 0.0f;
    m_ultraviolet = 0;
}

void CInstNetvoxTempSensor::ReadDevice() {
    // Without an end point the base already calls this class's ClearValues through the virtual
    // call, before it triggers outputs 0 and 1.
    CInstNetvox::ReadDevice();
    if (auto* sensor = static_cast<CTemperatureSensor*>(GetEndPoint())) {
        m_temperature = sensor->GetTemperature();
        m_humidity = sensor->GetHumidity();
        m_ultraviolet = sensor->GetUltraViolet();
    } else {
        ClearValues();
    }
    SendFrom(2);
}

int32_t CInstNetvoxTempSensor::R2L_GetInt(uint32_t id, int pin) {
    return pin == 4 ? m_ultraviolet : CInstNetvox::R2L_GetInt(id, pin);
}

float CInstNetvoxTempSensor::R2L_GetFloat(uint32_t, int pin) {
    // The readings are split by type: pins 2 and 3 answer as floats here, while pin 4 answers
    // through R2L_GetInt.
    switch (pin) {
        case 2:
            return m_temperature;
        case 3:
            return m_humidity;
        default:
            return 0.0f;
    }
}
