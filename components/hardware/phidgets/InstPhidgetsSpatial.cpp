/*
 * Turns the samples of a spatial board into raw readings, two tilt angles and a heading. The
 * library callback posts a sample as a sync event; OnSyncEvent copies it out and calls TakeSample,
 * which updates the raw values and then lets UpdateOrientation work out and average the angles
 * before outputs 4 to 15 fire. The sample history and the mean heading carry over from one sample
 * to the next, so samples have to be taken in order. Axis counts are read once the board attaches.
 */
#include "components/hardware/phidgets/InstPhidgetsSpatial.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ConnectorIn.h"

namespace {

// The board's angles use these rounded constants, not pi; stored schematics
// and peers expect the same numbers.
constexpr double kPi = 3.14159;
constexpr double kTwoPi = 6.28318;
constexpr double kHalfPi = 1.570795;
constexpr double kThreeHalfPi = 4.712385;
// 180 / 3.14159, so it matches kPi: a heading of kPi comes out as 180 degrees.
constexpr double kDegrees = 57.295827908797776;

// Uses only the first sample of the group the library delivers, and ignores an empty group or a
// null entry.
int OnSpatialData(PhidgetHandle, void* user, PhidgetSpatialSample** samples, int count) {
    auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsSpatial>(user);
    if (self == nullptr || samples == nullptr || count < 1 || samples[0] == nullptr)
        return 0;
    self->PostSyncEvent(new SyncEventSpatial(samples[0], CInstPhidgetsSpatial::kSampleEvent));
    return 0;
}

}  // namespace

void Vec3Set(Vec3& v, double x, double y, double z) {
    v.x = x;
    v.y = y;
    v.z = z;
}

// Expects a vector that is not zero; a zero length would give NaN components.
Vec3 Vec3Normalized(const Vec3& v) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Vec3{v.x / length, v.y / length, v.z / length};
}

// The nine values are row by row: values[5] goes to m[1][2].
void Mat3Copy(Mat3& target, const double values[9]) {
    for (int i = 0; i < 9; ++i)
        target.m[i / 3][i % 3] = values[i];
}

Mat3 Mat3Multiply(const Mat3& a, const Mat3& b) {
    Mat3 product;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            product.m[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j];
    }
    return product;
}

Vec3 Vec3TimesMat3(const Vec3& v, const Mat3& m) {
    return Vec3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

CInstPhidgetsSpatial::CInstPhidgetsSpatial(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24151, 24150, {127, 51}) {}

CInstPhidgetsSpatial::~CInstPhidgetsSpatial() { ReleaseDevice(); }

int CInstPhidgetsSpatial::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetSpatial_create(handle);
}

void CInstPhidgetsSpatial::BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) {
    api.CPhidgetSpatial_set_OnSpatialData_Handler(handle, OnSpatialData, user);
}

int CInstPhidgetsSpatial::DataRate(int32_t milliseconds) {
    const int64_t rate = static_cast<int64_t>(std::trunc(milliseconds * 0.125 + 0.5)) * 8;
    // The largest int32 rounds up to 2147483648, one more than an int can hold; the 64-bit rate
    // lets the clamp bring it back.
    return static_cast<int>(std::clamp<int64_t>(rate, 8, INT32_MAX));
}

// Input 2 sets the data rate and input 3 zeroes the gyro. Both are dropped without a synth, a
// handle or a library.
void CInstPhidgetsSpatial::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 2 && pin != 3) {
        CInstPhidgets::L2R_TriggerId(id, pin);
        return;
    }
    if (GetSynth() == nullptr || Handle() == nullptr)
        return;
    const PhidgetsApi* api = Api();
    if (api == nullptr)
        return;
    if (pin == 2)
        api->CPhidgetSpatial_setDataRate(Handle(), DataRate(m_inputs[2]->GetInt(id)));
    else
        api->CPhidgetSpatial_zeroGyro(Handle());
}

int32_t CInstPhidgetsSpatial::R2L_GetInt(uint32_t, int pin) {
    switch (pin) {
        case 1:
            return m_accelerationAxes;
        case 2:
            return m_gyroAxes;
        case 3:
            return m_compassAxes;
        default:
            return 0;
    }
}

// Three groups of three raw axes, then the averaged angles in degrees. Output 8, for example, is
// the angular rate at index 1.
float CInstPhidgetsSpatial::R2L_GetFloat(uint32_t, int pin) {
    if (pin >= 4 && pin <= 6)
        return static_cast<float>(m_acceleration[pin - 4]);
    if (pin >= 7 && pin <= 9)
        return static_cast<float>(m_angularRate[pin - 7]);
    if (pin >= 10 && pin <= 12)
        return static_cast<float>(m_magneticField[pin - 10]);
    switch (pin) {
        case 13:
            return m_xTilt;
        case 14:
            return m_yTilt;
        case 15:
            return m_heading;
        default:
            return 0.0f;
    }
}

void CInstPhidgetsSpatial::TakeSample(const PhidgetSpatialSample& sample) {
    for (int i = 0; i < 3; ++i) {
        m_acceleration[i] = sample.acceleration[i];
        m_angularRate[i] = sample.angularRate[i];
    }
    // A compass without a reading reports a field of 1000 or more: the last
    // valid field stays.
    if (sample.magneticField[0] < 1000.0 && sample.magneticField[1] < 1000.0 && sample.magneticField[2] < 1000.0) {
        for (int i = 0; i < 3; ++i)
            m_magneticField[i] = sample.magneticField[i];
        m_timeStamp[0] = sample.seconds;
        m_timeStamp[1] = sample.microseconds;
    }
    // Runs even when the field was kept: the heading then combines the new tilt with the last
    // valid field.
    UpdateOrientation();
}

// Takes the tilt from the direction of the acceleration, turns the magnetic field back by that
// tilt, reads the heading from the result and averages all three angles over the history.
void CInstPhidgetsSpatial::UpdateOrientation() {
    Vec3 raw;
    // The sample's third axis becomes y here. A level board reading (0, 0, 1) gives n = (0, 1, 0)
    // and both tilts 0.
    Vec3Set(raw, m_acceleration[0], m_acceleration[2], m_acceleration[1]);
    const Vec3 n = Vec3Normalized(raw);
    double alpha = std::asin(n.x);
    double beta = std::asin(n.z);
    // With the board upside down y is negative and both tilts change sign.
    if (n.y < 0.0) {
        alpha = -alpha;
        beta = -beta;
    }
    Mat3 r1;
    Mat3 r2;
    const double r1Values[9] = {std::cos(alpha), std::sin(alpha), 0.0, -std::sin(alpha), std::cos(alpha), 0.0,
                                0.0, 0.0, 1.0};
    const double r2Values[9] = {1.0, 0.0, 0.0, 0.0, std::cos(beta), std::sin(beta), 0.0, -std::sin(beta),
                                std::cos(beta)};
    Mat3Copy(r1, r1Values);
    Mat3Copy(r2, r2Values);
    // The product is r2·r1, so the row vector below is turned by beta first and by alpha second.
    const Mat3 m = Mat3Multiply(r1, r2);
    Vec3 field;
    Vec3Set(field, m_magneticField[0], m_magneticField[2], -m_magneticField[1]);
    const Vec3 h = Vec3TimesMat3(field, m);
    const double north = -h.x;
    const double down = -h.z;
    // The arctangent covers only half a turn, so the signs of down and north choose the quadrant.
    // On a level board a field of (1, 1, 0) gives north -1 and down 1, so 45 degrees; (1, -1, 0)
    // gives 135. The cases with down at 0 avoid the division, and theta stays 0 when down is
    // positive and north is 0.
    double theta = 0.0;
    if (down < 0.0)
        theta = kPi - std::atan(north / down);
    else if (down > 0.0 && north < 0.0)
        theta = -std::atan(north / down);
    else if (down > 0.0 && north > 0.0)
        theta = kTwoPi - std::atan(north / down);
    else if (down == 0.0 && north < 0.0)
        theta = kHalfPi;
    else if (down == 0.0 && north > 0.0)
        theta = kThreeHalfPi;
    // Upside down the heading runs the other way: 90 degrees becomes 270.
    if (n.y < 0.0)
        theta = std::fabs(theta - kTwoPi);
    // Keeps the average from mixing angles on both sides of north. With a history at 6.2 and a new
    // theta of 0.1, the old samples move down a full turn to about -0.08, and the mean stays near
    // north instead of swinging towards south.
    if (std::fabs(theta - m_meanHeading) > 2.0) {
        const double shift = theta > m_meanHeading ? kTwoPi : -kTwoPi;
        for (Orientation& sample : m_history)
            sample.heading += shift;
    }
    // Added before averaging, so the count below is at least 1. The 21st sample pushes out the
    // oldest.
    m_history.push_back(Orientation{theta, alpha, beta});
    if (m_history.size() > kHistoryCapacity)
        m_history.pop_front();
    double headings = 0.0;
    double xTilts = 0.0;
    double yTilts = 0.0;
    for (const Orientation& sample : m_history) {
        headings += sample.heading;
        xTilts += sample.xTilt;
        yTilts += sample.yTilt;
    }
    const double count = static_cast<double>(m_history.size());
    // Stays in radians and unrounded, as the next sample is compared with it.
    m_meanHeading = headings / count;
    m_heading = static_cast<float>(m_meanHeading * kDegrees);
    m_xTilt = static_cast<float>(xTilts / count * kDegrees);
    m_yTilt = static_cast<float>(yTilts / count * kDegrees);
}

void CInstPhidgetsSpatial::OnSyncEvent(SyncEvent* event) {
    const int code = event->GetCode();
    if (code == kSampleEvent && event->AsSpatial() != nullptr) {
        PhidgetSpatialSample sample;
        std::memcpy(&sample, event->AsSpatial()->data(), sizeof(sample));
        TakeSample(sample);
        // All twelve outputs fire for each sample, the field outputs too when the field was kept.
        for (int output = 4; output <= 15; ++output)
            Fire(output);
        return;
    }
    // The base class handles the attach first; only then are the library and the handle asked for
    // the axis counts. Outputs 1 to 3 fire even if neither is there.
    CInstPhidgets::OnSyncEvent(event);
    if (code == kAttachEvent) {
        const PhidgetsApi* api = Api();
        if (api != nullptr && Handle() != nullptr) {
            api->CPhidgetSpatial_getAccelerationAxisCount(Handle(), &m_accelerationAxes);
            api->CPhidgetSpatial_getGyroAxisCount(Handle(), &m_gyroAxes);
            api->CPhidgetSpatial_getCompassAxisCount(Handle(), &m_compassAxes);
        }
        for (int output = 1; output <= 3; ++output)
            Fire(output);
    }
}
