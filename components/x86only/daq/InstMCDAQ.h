// The DAQ board components: each owns its board object, polls it every
// 10 ms and triggers every output whose value changed. Inputs set the board
// number, apply a configuration text, drive digital and analog outputs and
// reset the counter. A digital line has one usable pin: its input pin while
// it is an output, its output pin while it is an input; the other is greyed.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "components/hardware/InstIOComponentBase.h"
#include "components/x86only/daq/MCDAQBoard.h"
#include "components/x86only/daq/MCDAQConfig.h"

class CInstMCDAQ : public CInstIOComponentTickerBase {
public:
    static constexpr int kFirstAnalogOutput = 1;
    static constexpr int kFirstDigitalOutput = 9;
    // Half the width of the band over an unusable pin, in grid units.
    static constexpr float kBandHalfWidth = 1.2f;

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void Tick() override;
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;

    void ApplyConfiguration(std::string_view text);
    // "OK", "NOBOARD" or "ERROR (code)".
    static CString StatusText(int32_t code);
    int32_t GetPublishedStatus() const { return m_status; }

    CMCDAQBoard& Board() { return *m_board; }
    MCDAQModel GetModel() const { return m_model; }
    int LineCount() const { return m_model == MCDAQModel::USB1208FS ? CMCDAQBoard::kLines : MCDAQSettings::kLines; }
    bool IsLineInput(int line) const;

protected:
    struct Layout {
        int firstDigitalInput;
        int counterOutput;      // -1: none
        int counterResetInput;  // -1: none
        std::span<const int> analogTerminals;
        std::span<const int> lineTerminals;
    };

    CInstMCDAQ(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y, MCDAQModel model,
               std::unique_ptr<CMCDAQBoard> board, const Layout& layout);

private:
    MCDAQSettings CurrentSettings() const;
    // Configures the board; true when the pins must be retyped.
    bool Configure(const MCDAQSettings& settings, bool empty);
    void Retype();
    void SetPinType(bool input, int pin, int type);
    void Redraw();
    void PublishChanges();
    void DrawUnusableRows(Gdiplus::Graphics& graphics, float x, float y, float zoom);
    void DrawTerminals(Gdiplus::Graphics& graphics, float x, float y, float zoom);

    MCDAQModel m_model;
    std::unique_ptr<CMCDAQBoard> m_board;
    Layout m_layout;
    int32_t m_status = 0;
    int32_t m_counter = 0;
    float m_analog[CMCDAQBoard::kChannels] = {};
    uint8_t m_digital[CMCDAQBoard::kLines] = {};
};

class CInstMCDAQ1208FS : public CInstMCDAQ {
public:
    static constexpr short kPrimitiveId = 1025;

    CInstMCDAQ1208FS(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetTitle() override;
    CString GetHelpText() override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    CMCDAQBoard1208FS& Board1208() { return static_cast<CMCDAQBoard1208FS&>(Board()); }
};

class CInstMCDAQ1608FS : public CInstMCDAQ {
public:
    static constexpr short kPrimitiveId = 1031;

    CInstMCDAQ1608FS(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetTitle() override;
    CString GetHelpText() override;
};

class CInstMCDAQUSBTEMP : public CInstMCDAQ {
public:
    static constexpr short kPrimitiveId = 1073;

    CInstMCDAQUSBTEMP(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetTitle() override;
    CString GetHelpText() override;

    CMCDAQBoardUSBTEMP& BoardTemp() { return static_cast<CMCDAQBoardUSBTEMP&>(Board()); }
};
