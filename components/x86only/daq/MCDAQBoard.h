// One USB data-acquisition board: its configuration and the values last
// read. The owning component polls it every 10 ms and writes through it when
// inputs arrive; the board schedules nothing itself. Every channel, line and
// port index is checked against the board's tables before a library call,
// and without the library no call is made and the board reports NOBOARD.
#pragma once

#include <cstdint>

struct CbwApi;

class CMCDAQBoard {
public:
    static constexpr int kChannels = 8;
    static constexpr int kLines = 16;

    CMCDAQBoard();
    virtual ~CMCDAQBoard() = default;
    CMCDAQBoard(const CMCDAQBoard&) = delete;
    CMCDAQBoard& operator=(const CMCDAQBoard&) = delete;

    // One reading pass: digital, analog, counter.
    virtual void Poll();
    virtual void ReadDigital() {}
    virtual void ReadAnalog();
    virtual void ReadCounter();
    virtual void WriteBit(int bit, bool value);

    void SetAnalogConfig(const int32_t (&ranges)[kChannels], bool singleEnded);

    // False, and the output untouched, for an index the board has no value
    // for (in differential mode only even analog indexes hold one).
    bool GetAnalog(int index, float& value) const;
    bool GetDigital(int index, bool& state) const;

    int32_t GetBoardNumber() const { return m_boardNumber; }
    void SetBoardNumber(int32_t board) { m_boardNumber = board; }
    bool IsSingleEnded() const { return m_singleEnded; }
    int32_t GetRange(int channel) const { return m_ranges[channel]; }
    const int32_t (&GetRanges() const)[kChannels] { return m_ranges; }
    int32_t GetCounter() const { return m_counter; }
    void RequestCounterReset() { m_counterReset = true; }
    bool IsCounterResetRequested() const { return m_counterReset; }
    int32_t GetLastError() const { return m_lastError; }
    void SetLastError(int32_t code) { m_lastError = code; }

protected:
    // The bound library, or null (and no call may be made).
    static const CbwApi* Api();
    static float Reading(float value);
    void StorePort(uint16_t value, int firstLine);
    void ReadVoltage(const CbwApi& api, int channel, int index);

    int32_t m_boardNumber = 0;
    uint8_t m_digital[kLines] = {};
    float m_analog[kChannels] = {};
    bool m_singleEnded = true;
    int32_t m_ranges[kChannels];
    int32_t m_counter = 0;
    bool m_counterReset = false;
    int32_t m_lastError = 0;
};

// USB-1208FS: ports A (lines 0..7) and B (8..15), each all input or all
// output; 8 single-ended or 4 differential channels; two analog outputs.
class CMCDAQBoard1208FS : public CMCDAQBoard {
public:
    void ReadDigital() override;
    void WriteBit(int bit, bool value) override;
    void WriteAnalog(int channel, int32_t value);
    void Configure(bool portAInput, bool portBInput, bool singleEnded, const int32_t (&ranges)[kChannels]);

    bool IsPortAInput() const { return m_portAInput; }
    bool IsPortBInput() const { return m_portBInput; }

private:
    bool m_portAInput = true;
    bool m_portBInput = true;
};

// USB-1608FS: 8 lines on the auxiliary port, each its own direction; always
// 8 single-ended channels.
class CMCDAQBoard1608FS : public CMCDAQBoard {
public:
    static constexpr int kBoardLines = 8;

    void ReadDigital() override;
    void WriteBit(int bit, bool value) override;
    void Configure(const bool (&lineInputs)[kBoardLines], const int32_t (&ranges)[kChannels]);

    bool IsLineInput(int line) const { return line >= 0 && line < kBoardLines && m_lineInputs[line]; }

protected:
    void ConfigureLines(const bool (&lineInputs)[kBoardLines]);

    bool m_lineInputs[kBoardLines] = {true, true, true, true, true, true, true, true};
};

// USB-TEMP: lines as the USB-1608FS; channels read temperatures in their
// scales, or in voltage mode channels 4..7 voltages; no counter.
class CMCDAQBoardUSBTEMP : public CMCDAQBoard1608FS {
public:
    void ReadAnalog() override;
    void ReadCounter() override {}
    void Configure(const bool (&lineInputs)[kBoardLines], const int32_t (&scales)[kChannels],
                   const int32_t (&ranges)[kChannels], bool voltageMode);

    int32_t GetScale(int channel) const { return m_scales[channel]; }
    bool IsVoltageMode() const { return m_voltageMode; }

private:
    int32_t m_scales[kChannels] = {};
    bool m_voltageMode = false;
};
