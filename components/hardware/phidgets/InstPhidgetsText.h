// Boards that deal in texts and records: RFID reader, GPS, infrared
// transceiver, and the LED board.
#pragma once

#include <memory>

#include "components/hardware/phidgets/InstPhidgets.h"

class CInstPhidgetsRFID : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 580;

    CInstPhidgetsRFID(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsRFID() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) override;

private:
    CString m_tag;
    bool m_antennaOn = false;
    bool m_tagPresent = false;
};

// Latitude, longitude, altitude, heading, velocity.
struct GpsPositionRecord {
    double latitude;
    double longitude;
    double altitude;
    double heading;
    double velocity;
};

// A position handed from a library thread; the event owns it, so a dropped
// event frees it too.
class SyncEventGpsPosition : public SyncEvent {
public:
    SyncEventGpsPosition(std::unique_ptr<GpsPositionRecord> record, int32_t code)
        : SyncEvent(code), m_record(std::move(record)) {}
    const GpsPositionRecord& Record() const { return *m_record; }

private:
    std::unique_ptr<GpsPositionRecord> m_record;
};

class CInstPhidgetsGPS : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 1027;

    CInstPhidgetsGPS(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsGPS() override;

    bool R2L_GetBoolean(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) override;

private:
    // Latitude, longitude, altitude, velocity, heading: outputs 2 to 6.
    float m_values[5] = {};
    bool m_fix = false;
};

class CInstPhidgetsIR : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 571;

    CInstPhidgetsIR(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsIR() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

    static CString FormatCodeInfo(const PhidgetIrCodeInfo& info);
    // The code information after the data's hex digits; false for a text
    // with too few fields.
    static bool ParseCodeInfo(const CString& text, PhidgetIrCodeInfo& info);
    // A code text split into its data bytes (at most the library's buffer)
    // and record; false when it holds nothing to transmit.
    static bool ParseCodeText(const CString& text, unsigned char (&data)[kPhidgetIrMaxData], int& length,
                              PhidgetIrCodeInfo& info);
    // Any thread: posts a received or learned code.
    void PostCode(const unsigned char* data, int length, int repeat, const PhidgetIrCodeInfo* info);
    void Transmit();

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) override;

private:
    CString m_lastCode;
    CString m_lastLearned;
    int32_t m_repeatCount = 0;
};

class CInstPhidgetsLED : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 576;

    CInstPhidgetsLED(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsLED() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;

private:
    int32_t m_ledCount = 0;
    double m_brightness = 0.0;
};
