/*
 * Turns the pins of a schematic component into calls on a data-acquisition board, and board
 * readings into output triggers. One base class serves three models: each derived constructor
 * supplies the model tag, the matching board object and a pin layout. Configuration text passes
 * through CurrentSettings, ApplyMCDAQText and Configure, and then Retype greys the pins that the
 * new directions make unusable. Tick polls the board and triggers only the outputs whose value
 * differs from the last one recorded; the R2L methods supply the values.
 */
#include "components/x86only/daq/InstMCDAQ.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/PrimitiveSymbol.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "drawing/LabelBox.h"
#include "engine/Synth.h"
#include "platform/crt/Format.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/vendor/daq/CbwLibrary.h"
#include "platform/win/StringTable.h"

namespace {

// Runs from every component constructor, but call_once lets only the first do the work. The texts
// must be registered before GetTitle or GetHelpText looks them up.
void RegisterTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::pair<UINT, const char*> texts[] = {
            {23286, "USB-1208FS"},
            {23287,
             "Reads and drives a USB-1208FS board: 8 single-ended or 4 differential analog inputs, 2 analog "
             "outputs, ports A and B of 8 digital lines each, and a counter. Polled every 10 ms."},
            {23288, "USB-1608FS"},
            {23289,
             "Reads and drives a USB-1608FS board: 8 analog inputs, 8 digital lines and a counter. Polled "
             "every 10 ms."},
            {23290, "USB-TEMP"},
            {23291,
             "Reads a USB-TEMP board: 8 temperature inputs (channels 4 to 7 may measure voltage) and 8 "
             "digital lines. Polled every 10 ms."},
        };
        for (const auto& [id, text] : texts) {
            if (LoadResourceString(id).IsEmpty())
                SetResourceString(id, text);
        }
    });
}

// Screw terminal numbers beside the rows.
constexpr int k1208Analog[] = {1, 2, 4, 5, 7, 8, 10, 11};
constexpr int k1208Lines[] = {21, 22, 23, 24, 25, 26, 27, 28, 32, 33, 34, 35, 36, 37, 38, 39};
constexpr int k1608Analog[] = {1, 3, 5, 7, 9, 11, 13, 15};
constexpr int k1608Lines[] = {21, 23, 25, 27, 29, 31, 33, 35};
constexpr int kTempLines[] = {23, 24, 25, 26, 52, 51, 50, 49};

}  // namespace

// The board must be of the class that belongs to the model, because the static_casts below choose
// the type from m_model alone.
CInstMCDAQ::CInstMCDAQ(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y, MCDAQModel model,
                       std::unique_ptr<CMCDAQBoard> board, const Layout& layout)
    : CInstIOComponentTickerBase(primitiveId, engine, parent, x, y),
      m_model(model),
      m_board(std::move(board)),
      m_layout(layout) {
    RegisterTexts();
    QueueInitAfterLoad();
}

CString CInstMCDAQ::StatusText(int32_t code) {
    if (code == cbw::kNoError)
        return "OK";
    if (code == cbw::kBadBoard)
        return "NOBOARD";
    return CString(CrtFormat("ERROR (%d)", code).c_str());
}

bool CInstMCDAQ::IsLineInput(int line) const {
    switch (m_model) {
        case MCDAQModel::USB1208FS: {
            const auto& board = static_cast<const CMCDAQBoard1208FS&>(*m_board);
            return line < 8 ? board.IsPortAInput() : board.IsPortBInput();
        }
        case MCDAQModel::USB1608FS:
        case MCDAQModel::USBTEMP:
            return static_cast<const CMCDAQBoard1608FS&>(*m_board).IsLineInput(line);
    }
    return true;
}

// Configures first, so the pin types are settled, and then triggers every output under one id,
// whether or not its value has changed.
void CInstMCDAQ::OnInit() {
    ApplyConfiguration(m_inputs[1]->GetString(NewTriggerId()).Bytes());
    const uint32_t id = NewTriggerId();
    for (const auto& output : m_outputs)
        output->SendTrigger(id);
}

void CInstMCDAQ::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == 0) {
        m_board->SetBoardNumber(m_inputs[0]->GetInt(id));
    } else if (pin == 2) {
        ApplyConfiguration(m_inputs[1]->GetString(id).Bytes());
    } else if (pin >= m_layout.firstDigitalInput && pin < m_layout.firstDigitalInput + LineCount()) {
        // A greyed pin belongs to a line that is an input: it writes nothing.
        if (m_inputs[pin]->GetType() == ConnectorType::Boolean)
            m_board->WriteBit(pin - m_layout.firstDigitalInput, m_inputs[pin]->GetBoolean(id));
    } else if (pin == m_layout.counterResetInput) {
        m_board->RequestCounterReset();
    }
}

// Reads the configuration back from the board so that a new text is laid over it. voltageMode is
// left at its default, as ApplyMCDAQText clears it anyway.
MCDAQSettings CInstMCDAQ::CurrentSettings() const {
    MCDAQSettings settings;
    settings.singleEnded = m_board->IsSingleEnded();
    std::copy(std::begin(m_board->GetRanges()), std::end(m_board->GetRanges()), settings.ranges);
    if (m_model == MCDAQModel::USB1208FS) {
        const auto& board = static_cast<const CMCDAQBoard1208FS&>(*m_board);
        settings.portAInput = board.IsPortAInput();
        settings.portBInput = board.IsPortBInput();
        return settings;
    }
    const auto& board = static_cast<const CMCDAQBoard1608FS&>(*m_board);
    for (int line = 0; line < MCDAQSettings::kLines; ++line)
        settings.lineInputs[line] = board.IsLineInput(line);
    if (m_model == MCDAQModel::USBTEMP) {
        const auto& temp = static_cast<const CMCDAQBoardUSBTEMP&>(*m_board);
        for (int channel = 0; channel < MCDAQSettings::kChannels; ++channel)
            settings.scales[channel] = temp.GetScale(channel);
    }
    return settings;
}

bool CInstMCDAQ::Configure(const MCDAQSettings& settings, bool empty) {
    // The old settings must be read before the board is changed, as the result compares the two. A
    // change of ranges or scales alone returns false because no pin type depends on it.
    const MCDAQSettings before = CurrentSettings();
    switch (m_model) {
        case MCDAQModel::USB1208FS:
            static_cast<CMCDAQBoard1208FS&>(*m_board)
                .Configure(settings.portAInput, settings.portBInput, settings.singleEnded, settings.ranges);
            return settings.portAInput != before.portAInput || settings.portBInput != before.portBInput ||
                   settings.singleEnded != before.singleEnded;
        case MCDAQModel::USB1608FS:
            static_cast<CMCDAQBoard1608FS&>(*m_board).Configure(settings.lineInputs, settings.ranges);
            break;
        case MCDAQModel::USBTEMP:
            static_cast<CMCDAQBoardUSBTEMP&>(*m_board)
                .Configure(settings.lineInputs, settings.scales, settings.ranges, settings.voltageMode);
            // A return to the defaults retypes the USB-TEMP pins even when no line direction
            // changed.
            if (empty)
                return true;
            break;
    }
    return !std::equal(std::begin(settings.lineInputs), std::end(settings.lineInputs),
                       std::begin(before.lineInputs));
}

void CInstMCDAQ::ApplyConfiguration(std::string_view text) {
    MCDAQSettings settings = CurrentSettings();
    const bool empty = ApplyMCDAQText(m_model, text, settings);
    if (!Configure(settings, empty))
        return;
    Retype();
    Redraw();
}

void CInstMCDAQ::SetPinType(bool input, int pin, int type) {
    auto retype = [pin, type](auto& pins) {
        if (pin >= 0 && pin < static_cast<int>(pins.size()) && pins[pin]->GetType() != type)
            pins[pin]->SetType(type);
    };
    if (input)
        retype(m_inputs);
    else
        retype(m_outputs);
}

void CInstMCDAQ::Retype() {
    for (int line = 0; line < LineCount(); ++line) {
        const bool input = IsLineInput(line);
        SetPinType(true, m_layout.firstDigitalInput + line, input ? ConnectorType::GreyBoolean : ConnectorType::Boolean);
        SetPinType(false, kFirstDigitalOutput + line, input ? ConnectorType::Boolean : ConnectorType::GreyBoolean);
    }
    if (m_model != MCDAQModel::USB1208FS)
        return;
    // A differential reading takes two inputs, so only analog outputs 0, 2, 4 and 6 carry values,
    // matching the even indexes that CMCDAQBoard fills; the odd ones turn grey.
    const bool differential = !m_board->IsSingleEnded();
    for (int channel = 0; channel < CMCDAQBoard::kChannels; ++channel)
        SetPinType(false, kFirstAnalogOutput + channel,
                   differential && channel % 2 != 0 ? ConnectorType::GreyFloat : ConnectorType::Float);
}

void CInstMCDAQ::Redraw() {
    CSynth* engine = GetSynth();
    if (engine != nullptr && GetParent() == engine->GetRootModule())
        engine->RedrawSchematic(this, false, nullptr, false, false);
}

void CInstMCDAQ::Tick() {
    // The status is compared before polling, so an error raised by this tick's poll goes out on
    // the next tick, and a code that is replaced before then is never sent.
    if (m_board->GetLastError() != m_status) {
        m_status = m_board->GetLastError();
        m_outputs[0]->SendTrigger(NewTriggerId());
    }
    // Without the library the board makes no call: it reports NOBOARD, and
    // the user is told once.
    if (EnsureCbwDll(true, true))
        m_board->Poll();
    else
        m_board->SetLastError(cbw::kBadBoard);
    PublishChanges();
}

// Stores each new value before triggering, so one change gives one trigger. The comparison is
// exact: the smallest step in an analog reading counts as a change.
void CInstMCDAQ::PublishChanges() {
    if (m_layout.counterOutput >= 0 && m_board->GetCounter() != m_counter) {
        m_counter = m_board->GetCounter();
        m_outputs[m_layout.counterOutput]->SendTrigger(NewTriggerId());
    }
    for (int channel = 0; channel < CMCDAQBoard::kChannels; ++channel) {
        float value = 0;
        if (m_board->GetAnalog(channel, value) && value != m_analog[channel]) {
            m_analog[channel] = value;
            m_outputs[kFirstAnalogOutput + channel]->SendTrigger(NewTriggerId());
        }
    }
    for (int line = 0; line < LineCount(); ++line) {
        // The 8-line boards read back their output lines too, so these must be skipped. On the
        // USB-1208FS a port turned to output is zeroed instead, and lines that were high send one
        // last trigger reading false.
        if (m_model != MCDAQModel::USB1208FS && !IsLineInput(line))
            continue;
        bool state = false;
        if (m_board->GetDigital(line, state) && state != (m_digital[line] != 0)) {
            m_digital[line] = state ? 1 : 0;
            m_outputs[kFirstDigitalOutput + line]->SendTrigger(NewTriggerId());
        }
    }
}

CString CInstMCDAQ::R2L_GetString(uint32_t, int pin) { return pin == 0 ? StatusText(m_status) : CString(); }

int32_t CInstMCDAQ::R2L_GetInt(uint32_t, int pin) {
    if (pin == 0)
        return m_status;
    return pin == m_layout.counterOutput ? m_board->GetCounter() : 0;
}

float CInstMCDAQ::R2L_GetFloat(uint32_t, int pin) {
    float value = 0;
    return m_board->GetAnalog(pin - kFirstAnalogOutput, value) ? value : 0.0f;
}

bool CInstMCDAQ::R2L_GetBoolean(uint32_t, int pin) {
    const int line = pin - kFirstDigitalOutput;
    bool state = false;
    return line >= 0 && line < LineCount() && m_board->GetDigital(line, state) && state;
}

// The band greys the pin of the unusable side of a row, over the pin.
void CInstMCDAQ::DrawUnusableRows(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    // The top byte is alpha, so the pin stays faintly visible under the band.
    const Gdiplus::SolidBrush band(0xA0606060);
    // Both sides take the row height from the output pin, and the input side takes its x from the
    // first digital input, so these pins must line up.
    auto fill = [&](bool inputSide, int output) {
        const float pinX = inputSide ? m_inputs[m_layout.firstDigitalInput]->m_x : m_outputs[output]->m_x;
        const float row = m_outputs[output]->m_y;
        graphics.FillRectangle(band, Gdiplus::RectF{(x + pinX - kBandHalfWidth) * zoom, (y + row - 0.95f) * zoom,
                                                    2 * kBandHalfWidth * zoom, 1.9f * zoom});
    };
    for (int line = 0; line < LineCount(); ++line)
        fill(IsLineInput(line), kFirstDigitalOutput + line);
    if (m_board->IsSingleEnded())
        return;
    for (int channel = 1; channel < CMCDAQBoard::kChannels; channel += 2)
        fill(false, kFirstAnalogOutput + channel);
}

// Centred between the input and the output pins of the row.
void CInstMCDAQ::DrawTerminals(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    const Gdiplus::FontFamily family(u"Arial");
    const Gdiplus::Font font(family, 1.1f * zoom, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::StringFormat centred;
    centred.SetAlignment(Gdiplus::StringAlignmentCenter);
    centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    const Gdiplus::SolidBrush grey(0xFF8C8C8C);
    const float left = x + m_inputs[0]->m_x;
    const float width = m_outputs[0]->m_x - m_inputs[0]->m_x;
    auto number = [&](int terminal, int output) {
        const std::string text = CrtFormat("%d", terminal);
        const float row = y + m_outputs[output]->m_y;
        graphics.DrawString(std::u16string(text.begin(), text.end()), font,
                            Gdiplus::RectF{left * zoom, (row - 1) * zoom, width * zoom, 2 * zoom}, &centred, grey);
    };
    for (size_t channel = 0; channel < m_layout.analogTerminals.size(); ++channel)
        number(m_layout.analogTerminals[channel], kFirstAnalogOutput + static_cast<int>(channel));
    for (size_t line = 0; line < m_layout.lineTerminals.size(); ++line)
        number(m_layout.lineTerminals[line], kFirstDigitalOutput + static_cast<int>(line));
}

// A zero, infinite or NaN zoom would give degenerate coordinates and font sizes, so nothing is
// drawn. The greying bands must follow DrawPins because they are painted over the pins.
void CInstMCDAQ::Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    if (m_symbol == nullptr || zoom == 0.0f || !std::isfinite(zoom))
        return;
    DrawSymbolAt(graphics, x, y, zoom);
    m_symbol->Draw(graphics, zoom, x, y, false);
    DrawPins(graphics, x, y, zoom, false);
    if (m_model == MCDAQModel::USB1208FS)
        DrawUnusableRows(graphics, x, y, zoom);
    DrawTerminals(graphics, x, y, zoom);
    DrawLabelBox(graphics, m_label, Gdiplus::PointF{x + m_symbol->GetOriginX(), y + m_symbol->GetOriginY() - 1.5f},
                 m_symbol->GetWidth(), zoom);
}

// Inputs 5 to 20 are the 16 lines and 21 the counter reset; on the output side the lines take 9 to
// 24, which puts the counter at 25.
CInstMCDAQ1208FS::CInstMCDAQ1208FS(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstMCDAQ(primitiveId, engine, parent, x, y, MCDAQModel::USB1208FS, std::make_unique<CMCDAQBoard1208FS>(),
                 Layout{5, 25, 21, k1208Analog, k1208Lines}) {}

CString CInstMCDAQ1208FS::GetTitle() { return LoadResourceString(23286); }

CString CInstMCDAQ1208FS::GetHelpText() { return LoadResourceString(23287); }

void CInstMCDAQ1208FS::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == 3 || pin == 4)
        Board1208().WriteAnalog(pin - 3, m_inputs[pin]->GetInt(id));
    else
        CInstMCDAQ::L2R_TriggerId(id, pin);
}

CInstMCDAQ1608FS::CInstMCDAQ1608FS(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstMCDAQ(primitiveId, engine, parent, x, y, MCDAQModel::USB1608FS, std::make_unique<CMCDAQBoard1608FS>(),
                 Layout{3, 17, 11, k1608Analog, k1608Lines}) {}

CString CInstMCDAQ1608FS::GetTitle() { return LoadResourceString(23288); }

CString CInstMCDAQ1608FS::GetHelpText() { return LoadResourceString(23289); }

// There is no counter, so both its pins are -1, which PublishChanges tests before indexing the
// outputs. The empty analog list leaves the temperature rows without terminal numbers.
CInstMCDAQUSBTEMP::CInstMCDAQUSBTEMP(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstMCDAQ(primitiveId, engine, parent, x, y, MCDAQModel::USBTEMP, std::make_unique<CMCDAQBoardUSBTEMP>(),
                 Layout{3, -1, -1, {}, kTempLines}) {}

CString CInstMCDAQUSBTEMP::GetTitle() { return LoadResourceString(23290); }

CString CInstMCDAQUSBTEMP::GetHelpText() { return LoadResourceString(23291); }
