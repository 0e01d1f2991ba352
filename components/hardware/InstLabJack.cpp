/*
 * Turns comma-separated texts into line masks and timer settings for a 20-line LabJack U3 and
 * shows the result by retyping the pins of a schematic component. A trigger on input 0 opens the
 * device and sends the output values again; the other triggers reach m_link only while
 * m_reportedConnected is set. The tick first reports a changed connection, then Poll compares
 * fresh readings with cached copies and triggers the outputs that differ. The getters read m_link
 * and not those caches. The LV model shares all this code and differs by a constructor flag that
 * moves the line pins.
 */
#include "components/hardware/InstLabJack.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/PrimitiveSymbol.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "drawing/LabelBox.h"
#include "engine/Synth.h"
#include "platform/crt/Format.h"
#include "platform/crt/Parse.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/win/StringTable.h"

namespace {

void RegisterLabJackTexts() {
    // The constructor calls this for each component, so the once flag lets the first call alone
    // write the texts, even when components are made on several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        SetResourceString(22649, "LabJack U3-HV");
        SetResourceString(22650,
                          "Reads and drives a LabJack U3: two analog outputs, the temperature and 20 lines that the "
                          "line and timer texts make analog inputs, digital inputs or outputs, timers or counters. "
                          "Polled every 10 ms.");
        SetResourceString(22748, "LabJack U3-LV");
    });
}

// Splits at commas and keeps empty tokens, so "a,,b" gives three and "a," gives two, while an
// empty text gives none. The tokens are views into the text, which has to outlive them.
std::vector<std::string_view> Tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    if (text.empty())
        return tokens;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        tokens.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return tokens;
}

// The copy gives the number a terminator: a view into the middle of a text has none of its own.
int32_t Atol(std::string_view text) { return CrtAtol(std::string(text).c_str()); }

// The characters from position 2: every token has two leading characters.
std::string_view AfterTwo(std::string_view token) { return token.size() > 2 ? token.substr(2) : std::string_view(); }

// The position in this table is the mode number that LabJackTimerMode returns, so the order must
// not change: PWM16 is 0, FREQOUT is 7, FALLINGEDGES16 is 13.
constexpr const char* kModeNames[] = {"PWM16", "PWM8", "RISINGEDGES32", "FALLINGEDGES32",
                                      "DUTYCYCLE", "FIRMCOUNTER", "FIRMCOUNTERDEBOUNCE", "FREQOUT",
                                      "QUAD", "TIMERSTOP", "SYSTIMERLOW", "SYSTIMERHIGH",
                                      "RISINGEDGES16", "FALLINGEDGES16"};

}  // namespace

// Bit n of each mask stands for line n. Tokens are applied from left to right on top of the values
// passed in, so lines that are not named keep their setting and a later token overrides an earlier
// one for the same line.
void ParseLabJackLines(std::string_view text, bool hvModel, int32_t& analogMask, int32_t& inputMask,
                       int16_t (&negativeChannels)[LabJackDevice::kAnalogLines]) {
    const std::vector<std::string_view> tokens = Tokens(text);
    // An empty text means the defaults: 15 sets bits 0 to 3, the fixed analog lines of the HV
    // model, and 0xFFFFF makes all 20 lines inputs. The negative channels stay as they were.
    if (tokens.empty()) {
        analogMask = hvModel ? 15 : 0;
        inputMask = 0xFFFFF;
        return;
    }
    for (std::string_view token : tokens) {
        if (!token.empty() && token[0] == 'D') {
            const int32_t line = Atol(AfterTwo(token));
            if (line < 0 || line >= LabJackDevice::kLines)
                continue;
            analogMask &= ~(1 << line);
            if (token.size() > 1 && token[1] == 'I')
                inputMask |= 1 << line;
            else
                inputMask &= ~(1 << line);
        } else if (const size_t dash = token.find('-'); dash != std::string_view::npos) {
            // The digits between position 2 and the dash name the line: "AI3-SP" has its dash at
            // 3, so one character is taken and the line is 3.
            const int32_t line = std::min(dash > 2 ? Atol(token.substr(2, dash - 2)) : 0, 15);
            if (line < 0)
                continue;
            const std::string_view negative = token.substr(dash + 1);
            // Three words stand for the channels 32, 31 and 30; other text is read as a channel
            // number, so "AI3-5" stores 5. With nothing after the dash the stored channel stays,
            // but the line still becomes analog below.
            if (negative == "SP") {
                negativeChannels[line] = 32;
            } else if (negative == "SE") {
                negativeChannels[line] = 31;
            } else if (negative == "VR") {
                negativeChannels[line] = 30;
            } else if (!negative.empty()) {
                const int32_t channel = Atol(negative);
                if (channel >= INT16_MIN && channel <= INT16_MAX)
                    negativeChannels[line] = static_cast<int16_t>(channel);
            }
            analogMask |= 1 << line;
            inputMask |= 1 << line;
        } else {
            // A plain token such as "AI7" makes the line analog and leaves its negative channel
            // alone. An analog line carries both bits, because a cleared input bit means a digital
            // output.
            const int32_t line = Atol(AfterTwo(token));
            if (line < 0 || line > 15)
                continue;
            analogMask |= 1 << line;
            inputMask |= 1 << line;
        }
    }
}

long LabJackTimerMode(std::string_view token) {
    long mode = 0;
    size_t longest = 0;
    for (size_t i = 0; i < std::size(kModeNames); ++i) {
        const std::string_view name = kModeNames[i];
        // Some names begin with another one: "FIRMCOUNTERDEBOUNCE" matches entry 5 as well as
        // entry 6, and the length test lets the longer one win whatever the table order.
        if (token.starts_with(name) && name.size() > longest) {
            longest = name.size();
            mode = static_cast<long>(i);
        }
    }
    return mode;
}

// The text holds the timer count, the clock, then a mode and a value for each timer.
// "2,48MHz/10,PWM16,100,FREQOUT,5" gives two timers, clock base 26 with divisor 10, modes 0 and 7
// and values 100 and 5.
LabJackTimerSetup ParseLabJackTimers(std::string_view text, int counters, int pinOffset) {
    LabJackTimerSetup setup;
    setup.counters = std::clamp(counters, 0, 2);
    const std::vector<std::string_view> tokens = Tokens(text);
    if (!tokens.empty()) {
        int timers = std::min(Atol(tokens[0]), 2);
        if (timers < 1)
            timers = 0;
        // Count and clock take two tokens and each timer two more, so two timers need six. With
        // four or five tokens one timer is kept, with fewer than four none, which keeps the
        // indexing below inside the list.
        if (timers >= 1 && tokens.size() < static_cast<size_t>(2 * timers + 2)) {
            --timers;
            if (tokens.size() < static_cast<size_t>(2 * timers + 2))
                timers = 0;
        }
        setup.timers = timers;
        if (timers >= 1) {
            const std::string_view clock = tokens[1];
            const size_t slash = clock.find('/', 1);
            const bool divided = slash != std::string_view::npos;
            if (divided) {
                const std::string_view digits = clock.substr(slash + 1);
                if (!digits.empty() && digits[0] >= '0' && digits[0] <= '9') {
                    // The divisor is held to 0 to 255, so "/300" gives 255.
                    setup.divisor = std::clamp(Atol(digits), 0, 255);
                    setup.divisorClock = true;
                }
            }
            // The longer prefixes are tested first: "48MHz" also begins with "4" and "12MHz" with
            // "1", and would get the wrong base in another order. A clock that matches none keeps
            // the default 20.
            if (clock.starts_with("48"))
                setup.clockBase = divided ? 26 : 22;
            else if (clock.starts_with("4"))
                setup.clockBase = divided ? 24 : 20;
            else if (clock.starts_with("12"))
                setup.clockBase = divided ? 25 : 21;
            else if (clock.starts_with("1"))
                setup.clockBase = divided ? 23 : 20;
            for (int i = 0; i < timers; ++i) {
                setup.modes[i] = LabJackTimerMode(tokens[2 + 2 * i]);
                setup.values[i] = Atol(tokens[3 + 2 * i]);
            }
        }
    }
    // With a divided clock at most one counter is left, so a request for two is cut to one.
    if (setup.divisorClock && setup.counters == 2)
        setup.counters = 1;
    setup.pinOffset = std::clamp(pinOffset, 4, 8);
    return setup;
}

CInstLabJack::CInstLabJack(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstLabJack(primitiveId, engine, parent, x, y, true) {}

CInstLabJack::CInstLabJack(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y, bool hvModel)
    : CInstIOComponentTickerBase(primitiveId, engine, parent, x, y), m_link(hvModel) {
    RegisterLabJackTexts();
    QueueInitAfterLoad();
}

CString CInstLabJack::GetTitle() { return LoadResourceString(22649); }

CString CInstLabJack::GetHelpText() { return LoadResourceString(22650); }

void CInstLabJack::OnInit() {
    const uint32_t id = NewTriggerId();
    for (const auto& output : m_outputs)
        output->SendTrigger(id);
}

// The flag is cleared here together with the link, so a later tick finds no difference to report
// for this disconnection.
void CInstLabJack::OnUnplug() {
    CInstIOComponentTickerBase::OnUnplug();
    m_link.Close();
    m_reportedConnected = false;
}

bool CInstLabJack::TriggerOnLink(int pin) { return pin != 0; }

// Does nothing when already connected or when the libraries cannot be loaded. A failed open
// returns before the flag is set and before anything is triggered.
void CInstLabJack::Connect() {
    if (m_link.IsConnected() || !EnsureLabJackDlls(true, true))
        return;
    const uint32_t id = NewTriggerId();
    m_link.Close();
    if (!m_link.Open(m_inputs[1]->GetString(id).Bytes()))
        return;
    // Has to be set before the triggers below, because L2R_TriggerId ignores each pin but 0 while
    // it is false. It also keeps the next tick from seeing a change, so output 0 is triggered
    // here.
    m_reportedConnected = true;
    // The analog and digital outputs are applied again.
    for (int pin = 9; pin <= LastInput() && pin < static_cast<int>(m_inputs.size()); ++pin)
        m_inputs[pin]->SendTrigger(id);
    m_outputs[0]->SendTrigger(id);
}

void CInstLabJack::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == 0) {
        Connect();
        return;
    }
    // Values that arrive without a connection are dropped, not stored. Connect sends again from
    // pin 9 on, so the line and timer settings need a new trigger on pin 3 or 7 after connecting.
    if (!m_reportedConnected)
        return;
    // Pins 2, 4, 5 and 6 have no branch of their own: they are read when pin 3 or 7 is triggered,
    // so a changed text alone configures nothing.
    if (pin == 3) {
        ConfigureLines(m_inputs[2]->GetString(id).Bytes());
    } else if (pin == 7) {
        ConfigureTimers(m_inputs[5]->GetString(id).Bytes(), m_inputs[6]->GetInt(id), m_inputs[4]->GetInt(id));
    } else if (pin == 8) {
        const int32_t v = m_inputs[8]->GetInt(id);
        // The numbers 1 to 4 each set one of the four flags; any other number passes four times
        // false.
        m_link.RequestReset(v == 1, v == 2, v == 3, v == 4);
    } else if (pin == 9 || pin == 10) {
        m_link.SetDac(pin - 9, m_inputs[pin]->GetFloat(id));
    } else if (pin >= 11 && pin <= LastInput() && pin < static_cast<int>(m_inputs.size())) {
        // Of the types set by RetypeLine, plain Boolean marks a line that is a digital output. The
        // test stops writes to analog inputs, digital inputs and timer lines, whose input pins are
        // grey.
        if (m_inputs[pin]->GetType() == ConnectorType::Boolean)
            m_link.SetDigital(pin - LineInputOffset(), m_inputs[pin]->GetBoolean(id));
    }
}

void CInstLabJack::RetypeLine(int line, int inputType, int outputType) {
    const int input = line + LineInputOffset();
    const int output = line + 2;
    if (input >= 0 && input < static_cast<int>(m_inputs.size()) && m_inputs[input]->GetType() != inputType)
        m_inputs[input]->SetType(inputType);
    if (output < static_cast<int>(m_outputs.size()) && m_outputs[output]->GetType() != outputType)
        m_outputs[output]->SetType(outputType);
}

void CInstLabJack::Redraw() {
    CSynth* engine = GetSynth();
    // Redraws only when the component sits directly in the root module.
    if (engine != nullptr && GetParent() == engine->GetRootModule())
        engine->RedrawSchematic(this, false, nullptr, false, false);
}

void CInstLabJack::ConfigureLines(std::string_view text) {
    int32_t analog = m_link.AnalogMask();
    int32_t input = m_link.InputMask();
    // Filled from the device first, because the parser writes just the channels its tokens name;
    // the others would be indeterminate when the array is applied.
    int16_t negative[LabJackDevice::kAnalogLines];
    for (int line = 0; line < LabJackDevice::kAnalogLines; ++line)
        negative[line] = m_link.NegativeChannel(line);
    ParseLabJackLines(text, m_link.IsHvModel(), analog, input, negative);
    if (analog == m_link.AnalogMask() && input == m_link.InputMask())
        return;
    m_link.ApplyLines(analog, input, negative);
    // The unused side of each line turns grey: an output line keeps its input pin, the other kinds
    // their output pin. Timer and counter lines are skipped because ConfigureTimers has made their
    // outputs Int.
    for (int line = FirstPinnedLine(); line < LabJackDevice::kLines; ++line) {
        if (m_link.IsTimerCounterLine(line))
            continue;
        if ((input >> line & 1) == 0)
            RetypeLine(line, ConnectorType::Boolean, ConnectorType::GreyBoolean);
        else if ((analog >> line & 1) != 0)
            RetypeLine(line, ConnectorType::GreyFloat, ConnectorType::Float);
        else
            RetypeLine(line, ConnectorType::GreyBoolean, ConnectorType::Boolean);
    }
    Redraw();
}

void CInstLabJack::ConfigureTimers(std::string_view text, int counters, int pinOffset) {
    const LabJackTimerSetup setup = ParseLabJackTimers(text, counters, pinOffset);
    m_link.ApplyTimers(setup.timers, setup.counters, setup.pinOffset, setup.clockBase, setup.divisor, setup.modes,
                       setup.values, setup.divisorClock);
    // On the HV model the loop can stop at 11, the last line that a block of timers and counters
    // can reach.
    const int last = m_link.IsHvModel() ? 11 : LabJackDevice::kLines - 1;
    const int32_t analog = m_link.AnalogMask();
    const int32_t input = m_link.InputMask();
    for (int line = FirstPinnedLine(); line <= last; ++line) {
        const bool free = line < setup.pinOffset || line >= setup.pinOffset + setup.timers + setup.counters;
        if ((input >> line & 1) != 0 && (analog >> line & 1) != 0)
            RetypeLine(line, ConnectorType::GreyFloat, free ? ConnectorType::Float : ConnectorType::Int);
        else if ((input >> line & 1) != 0)
            RetypeLine(line, ConnectorType::GreyBoolean, free ? ConnectorType::Boolean : ConnectorType::Int);
        else if (free)
            RetypeLine(line, ConnectorType::Boolean, ConnectorType::GreyBoolean);
        else
            RetypeLine(line, ConnectorType::GreyBoolean, ConnectorType::Int);
    }
    Redraw();
}

void CInstLabJack::Tick() {
    // Catches a connection that changes outside Connect, such as a lost device, and reports it
    // once on output 0.
    if (m_link.IsConnected() != m_reportedConnected) {
        m_reportedConnected = m_link.IsConnected();
        m_outputs[0]->SendTrigger(NewTriggerId());
    }
    if (m_reportedConnected)
        Poll();
}

void CInstLabJack::Poll() {
    m_link.Poll();
    // One id serves the whole round, so the changes found in one poll belong to the same trigger.
    const uint32_t id = NewTriggerId();
    if (m_link.GetTemperature() != m_temperature) {
        m_temperature = m_link.GetTemperature();
        m_outputs[1]->SendTrigger(id);
    }
    for (int line = 0; line < LabJackDevice::kLines; ++line) {
        const int output = line + 2;
        if (output >= static_cast<int>(m_outputs.size()))
            break;
        bool state = false;
        float volts = 0;
        const int timerCounter = m_link.TimerCounterOfLine(line);
        // At most one branch runs for a line, so its output is triggered once per poll at the
        // most. The new reading is cached before the trigger goes out.
        if (m_link.GetDigital(line, state) && state != m_states[line]) {
            m_states[line] = state;
            m_outputs[output]->SendTrigger(id);
        } else if (m_link.GetAnalog(line, volts) && volts != m_analog[line]) {
            m_analog[line] = volts;
            m_outputs[output]->SendTrigger(id);
        } else if (timerCounter >= 0 && m_link.GetTimerCounter(timerCounter) != m_timerCounter[timerCounter]) {
            m_timerCounter[timerCounter] = m_link.GetTimerCounter(timerCounter);
            m_outputs[output]->SendTrigger(id);
        }
    }
}

bool CInstLabJack::R2L_GetBoolean(uint32_t, int pin) {
    if (pin == 0)
        return m_reportedConnected;
    bool state = false;
    const int firstLineOutput = FirstPinnedLine() + 2;
    return pin >= firstLineOutput && pin <= 21 && m_link.GetDigital(pin - 2, state) && state;
}

float CInstLabJack::R2L_GetFloat(uint32_t, int pin) {
    if (pin == 1)
        return m_link.GetTemperature();
    float volts = 0;
    // A line without an analog reading gives 0.
    return pin >= 2 && m_link.GetAnalog(pin - 2, volts) ? volts : 0.0f;
}

int32_t CInstLabJack::R2L_GetInt(uint32_t, int pin) {
    const int timerCounter = pin >= 2 ? m_link.TimerCounterOfLine(pin - 2) : -1;
    return timerCounter >= 0 ? m_link.GetTimerCounter(timerCounter) : 0;
}

void CInstLabJack::Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    if (m_symbol == nullptr || zoom == 0.0f || !std::isfinite(zoom))
        return;
    using Gdiplus::RectF;
    DrawSymbolAt(graphics, x, y, zoom);
    m_symbol->Draw(graphics, zoom, x, y, false);
    const int firstLine = FirstPinnedLine();
    const int firstPin = firstLine + LineInputOffset();
    if (firstPin >= static_cast<int>(m_inputs.size()))
        return;
    const float left = x + m_symbol->GetOriginX();
    const float right = left + m_symbol->GetWidth() - 2;
    // Rows are two units apart and a marker is 1.9 high, so starting 0.95 above the pin centres
    // the marker on it.
    const float firstRow = y + m_inputs[firstPin]->m_y - 0.95f;
    const Gdiplus::FontFamily family(u"Arial");
    const Gdiplus::Font font(family, 1.1f * zoom, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::StringFormat centred;
    centred.SetAlignment(Gdiplus::StringAlignmentCenter);
    centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    const Gdiplus::SolidBrush marker(0xA0606060);
    const Gdiplus::SolidBrush box(0xFF808080);
    const Gdiplus::SolidBrush white(0xFFFFFFFF);
    const Gdiplus::SolidBrush number(0xFF8C8C8C);
    // Positions are worked out in schematic units and multiplied by the zoom in this one place.
    auto scaled = [zoom](float l, float t, float w, float h) { return RectF{l * zoom, t * zoom, w * zoom, h * zoom}; };
    for (int line = firstLine; line < LabJackDevice::kLines; ++line) {
        const float top = firstRow + 2.0f * static_cast<float>(line - firstLine);
        const int timerCounter = m_link.TimerCounterOfLine(line);
        const bool input = (m_link.InputMask() >> line & 1) != 0;
        if (input || timerCounter >= 0)
            graphics.FillRectangle(marker, scaled(left, top, 5, 1.9f));
        else
            graphics.FillRectangle(marker, scaled(right - 7, top, 5, 1.9f));
        if (timerCounter < 0)
            continue;
        const float boxLeft = right - 7;
        const float height = 1.6f;
        const float boxTop = top + 0.15f;
        Gdiplus::GraphicsPath path;
        // The arc runs from the bottom over the left side to the top and makes the round end. The
        // two lines add the top and right edges, and closing the figure adds the bottom.
        path.AddArc(scaled(boxLeft, boxTop, height, height), 90, 180);
        path.AddLine((boxLeft + height / 2) * zoom, boxTop * zoom, right * zoom, boxTop * zoom);
        path.AddLine(right * zoom, boxTop * zoom, right * zoom, (boxTop + height) * zoom);
        path.CloseFigure();
        graphics.FillPath(box, path);
        // Indices 0 and 1 are timers, 2 and 3 are counters, so index 3 is shown as CTR1.
        const int index = timerCounter < 2 ? timerCounter : timerCounter - 2;
        const std::string text = CrtFormat(timerCounter < 2 ? "TIM%d" : "CTR%d", index);
        graphics.DrawString(std::u16string(text.begin(), text.end()), font,
                            scaled(boxLeft, boxTop, right - boxLeft, height), &centred, white);
    }
    // The HV model has no pins for its first four lines, so their numbers start four rows, or 8
    // units, above the first pin row.
    const float numbersTop = m_link.IsHvModel() ? firstRow - 8.0f : firstRow;
    for (int line = 0; line < LabJackDevice::kLines; ++line) {
        const std::string text = CrtFormat("%d", line);
        graphics.DrawString(std::u16string(text.begin(), text.end()), font,
                            scaled(left, numbersTop + 2.0f * static_cast<float>(line), right - left, 2), &centred,
                            number);
    }
    DrawPins(graphics, x, y, zoom, false);
    DrawLabelBox(graphics, m_label, Gdiplus::PointF{x + m_symbol->GetOriginX(), y + m_symbol->GetOriginY() - 1.5f},
                 m_symbol->GetWidth(), zoom);
}

CInstLabJackLV::CInstLabJackLV(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstLabJack(primitiveId, engine, parent, x, y, false) {}

CString CInstLabJackLV::GetTitle() { return LoadResourceString(22748); }
