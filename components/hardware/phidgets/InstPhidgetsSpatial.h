// The spatial board: raw acceleration, angular rate and magnetic field, and
// two tilt angles with a tilt-compensated compass heading, each averaged
// over the last 20 samples.
#pragma once

#include <array>
#include <deque>

#include "components/hardware/phidgets/InstPhidgets.h"

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct Mat3 {
    double m[3][3] = {};
};

void Vec3Set(Vec3& v, double x, double y, double z);
Vec3 Vec3Normalized(const Vec3& v);
void Mat3Copy(Mat3& target, const double values[9]);
// B·A: the second argument on the left.
Mat3 Mat3Multiply(const Mat3& a, const Mat3& b);
// The row vector v·M.
Vec3 Vec3TimesMat3(const Vec3& v, const Mat3& m);

class CInstPhidgetsSpatial : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 579;
    static constexpr size_t kHistoryCapacity = 20;
    static constexpr int32_t kSampleEvent = 4;

    struct Orientation {
        double heading;
        double xTilt;
        double yTilt;
    };

    CInstPhidgetsSpatial(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsSpatial() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

    // Takes one sample as the GUI thread does and recomputes the angles.
    void TakeSample(const PhidgetSpatialSample& sample);
    const std::deque<Orientation>& History() const { return m_history; }
    // Milliseconds rounded to a multiple of 8, at least 8.
    static int DataRate(int32_t milliseconds);

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) override;

private:
    void UpdateOrientation();

    int32_t m_accelerationAxes = 0;
    int32_t m_gyroAxes = 0;
    int32_t m_compassAxes = 0;
    std::array<double, 3> m_acceleration{};
    std::array<double, 3> m_angularRate{};
    std::array<double, 3> m_magneticField{};
    int32_t m_timeStamp[2] = {};
    float m_xTilt = 0.0f;
    float m_yTilt = 0.0f;
    float m_heading = 0.0f;
    double m_meanHeading = 0.0;
    std::deque<Orientation> m_history;
};
