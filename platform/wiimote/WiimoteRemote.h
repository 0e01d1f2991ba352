// One Wii remote through the kernel's driver, by way of libxwiimote (bound
// at run time). Events are read without blocking from the GUI thread's tick;
// there are no threads of our own. Values are scaled as the components give
// them (see docs/controllers.md).
#pragma once

#include <cstdint>
#include <string>

struct xwii_iface;

struct WiimoteState {
    // Bits of the remote's button word: left 0, right 1, down 2, up 3, plus
    // 4, two 8, one 9, B 10, A 11, minus 12, home 15.
    uint16_t buttons = 0;
    float accelX = 0, accelY = 0, accelZ = 0;  // g
    float pitch = 0, roll = 0;                 // degrees
    struct Dot {
        bool visible = false;
        float x = 0, y = 0;
        int size = 0;
    } dots[4];
    bool nunchukC = false, nunchukZ = false;
    float stickX = 0, stickY = 0;
    float nunchukPitch = 0, nunchukRoll = 0;
    float nunchukAccelX = 0, nunchukAccelY = 0, nunchukAccelZ = 0;
};

// Pitch and roll estimation from one acceleration reading in g: updated only
// when the squared length stays in 0.8 ... 1.2 for two readings in a row.
struct TiltEstimator {
    void Update(float x, float y, float z, float& pitch, float& roll);
    bool restingBefore = false;
};
// The angles of one reading (degrees), without the rest test.
void TiltFromAcceleration(float x, float y, float z, float& pitch, float& roll);

// Raw camera coordinates (0 ... 1023, 0 ... 767) to 0 ... 1, x mirrored.
float IrX(int32_t raw);
float IrY(int32_t raw);

class WiimoteRemote {
public:
    WiimoteRemote() = default;
    ~WiimoteRemote();
    WiimoteRemote(const WiimoteRemote&) = delete;
    WiimoteRemote& operator=(const WiimoteRemote&) = delete;

    // The first remote the monitor lists that no other object holds.
    bool Connect();
    void Disconnect();
    bool IsConnected() const { return m_iface != nullptr; }
    // The driver reported the remote gone; it is disconnected then.
    bool ConnectionLost() const { return m_lost; }

    void SetLeds(uint8_t bits);
    void SetRumble(bool on);
    // Reads every pending event; true when any arrived.
    bool Refresh();
    const WiimoteState& State() const { return m_state; }

private:
    void Release();

    xwii_iface* m_iface = nullptr;
    std::string m_path;
    bool m_lost = false;
    bool m_nunchukOpen = false;
    WiimoteState m_state;
    TiltEstimator m_tilt;
    TiltEstimator m_nunchukTilt;
};
