// CInstTessgrip: a schematic's sensor and actuator board, found over USB HID
// by its product and manufacturer names or reached over a serial port
// ("COMn"). It speaks the board's record protocol (BoardProtocol.h), turns
// the board's replies into outputs and serves the peripheral components
// (InstGripPeripherals.h) through claw addresses on its claw outputs. The HID
// side reuses CInstHID; the serial side is a hidden COM port component.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "components/hardware/BoardProtocol.h"
#include "components/hardware/InstHID.h"

class CInstComPortString;

// The attention tab drawn at the bottom left of a board or peripheral symbol,
// and its hit test in grid units relative to the component.
void DrawBoardAttentionTab(Gdiplus::Graphics& graphics, CInst& component, float x, float y, float zoom);
bool HitsBoardAttentionTab(CInst& component, const Gdiplus::PointF& point);

class CInstTessgrip : public CInstHID {
public:
    static constexpr short kPrimitiveId = 1074;
    enum Transport { kHid = 0,
                     kSerial = 1 };
    // Ticks without a new report before the watchdog acts.
    static constexpr int kHidStallLimit = 50;
    static constexpr int kSerialStallLimit = 200;
    // The 8x8 display's longest text on each transport: a HID report holds
    // 64 bytes, six of which are the record's head.
    static constexpr int kHidDisplayText = 58;
    static constexpr int kSerialDisplayText = 60;

    CInstTessgrip(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstTessgrip() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    void OnUnplug() override;
    bool TriggerOnLink(int pin) override;
    void OnInputLinksChanged(int pin) override;
    void OnOutputLinksChanged(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point) override;
    void OnGuiMouse(GuiMouseEvent* event) override;
    void Tick() override;

    void CloseDevice() override;
    void OnDataReceived(const CString& text) override;
    // False when the serial queue is full and the text is dropped.
    bool QueueSend(const CString& text) override;
    static constexpr size_t kSerialQueueLimit = 256;
    void OnDisconnected() override;
    void RemoveQueued(const CString& fragment) override;
    bool IsDeviceOpen() override;
    CString GetReceived() override;
    void OnPoll() override;

    void Connect();
    void Disconnect();
    // The serial component's received text.
    void AppendSerialText(const CString& text);

    // What peripherals call.
    CString GetClawData(int index) const;
    void AppendBatch(const CString& text);
    bool ClaimClaw(int claw, bool kind);
    void ReleaseClaw(int index);
    bool ClaimSoundClaw(int claw);
    void ReleaseSoundClaw(int claw);
    int32_t GetRevision() const { return m_revision; }
    Transport GetTransport() const { return m_transport; }
    // The address of claw 1 to 4 or the extension socket (5): the claw in
    // bits 24 to 31, the board number in bits 0 to 15.
    int32_t ClawAddress(int claw) const;

    // The connected board that holds a board number; null for none.
    static CInstTessgrip* FindBoard(int number);
    // Whether the board is a live board component (peripherals check the
    // board they hold before they use it).
    static bool IsLive(const CInstTessgrip* board);
    // A peripheral attached with a board number holds it: no other board is
    // given the number until every holder lets it go.
    static void HoldNumber(int number);
    static void ReleaseNumber(int number);

    // State for tests and the drawing.
    int GetBoardNumber() const { return m_boardNumber; }
    int GetAttention() const { return m_attention; }
    int GetStallCount() const { return m_stallCount; }
    const CString& GetPendingBatch() const { return m_batch; }
    const std::deque<CString>& GetSerialQueue() const { return m_serialQueue; }
    CInstComPortString& SerialComponent() { return *m_serial; }
    const CString& GetBoardName() const { return m_boardName; }
    int GetClawType(int index) const { return m_clawTypes[index]; }
    int GetSerialPortNumber() const { return m_serialPort; }

private:
    void AfterConnect();
    void Join();
    void Leave();
    int32_t CommonValue(uint32_t id);
    void RedrawIfViewed();
    void QueueDigitalOutputs();

    int m_boardNumber = 0;
    Transport m_transport = kHid;
    CString m_batch;
    int32_t m_guiItem = -1;
    int32_t m_digitalMask = 0;
    std::array<bool, 4> m_digitalLow{};
    std::array<bool, 5> m_digitalHigh{};
    std::array<int32_t, 5> m_analog{};
    std::array<CString, board::kClawCount> m_clawData;
    std::array<int32_t, board::kClawCount> m_clawTypes;
    uint32_t m_lastChannelTrigger = 0;
    CString m_boardName;
    bool m_outputLinksChanged = false;
    int m_stallCount = 0;
    int m_attention = 0;
    int32_t m_versionMajor = 0;
    int32_t m_revision = -1;
    int32_t m_versionMinor = 0;
    int32_t m_clawsSupported = 0;
    int32_t m_lastLoopCount = 0;
    std::array<bool, 4> m_clawInUse{};
    std::array<bool, 4> m_clawKind{};
    int m_soundClaw = -1;
    int m_startupCounter = 0;
    bool m_startupActive = false;
    std::unique_ptr<CInstComPortString> m_serial;
    int m_serialPort = -1;
    std::deque<CString> m_serialQueue;
    bool m_afterConnectDone = false;
    bool m_batchFlushing = false;
    board::SerialFramer m_framer;
    int32_t m_serialChunks = 0;
};
