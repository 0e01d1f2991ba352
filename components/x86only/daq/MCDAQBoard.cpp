/*
 * Keeps the configuration and last readings of a DAQ board and makes the library calls for it. The
 * base class runs a reading pass as digital, analog, counter, and the derived boards override the
 * steps that differ. Configuring sends only changed directions and modes to the library. Readings
 * land in m_digital, m_analog and m_counter, which the getters return without touching the
 * hardware. The result codes that are kept go into m_lastError, where a later call in the same
 * pass overwrites an earlier one.
 */
#include "components/x86only/daq/MCDAQBoard.h"

#include <algorithm>
#include <cmath>

#include "platform/vendor/daq/CbwLibrary.h"

CMCDAQBoard::CMCDAQBoard() { std::fill(std::begin(m_ranges), std::end(m_ranges), cbw::kBip10Volts); }

const CbwApi* CMCDAQBoard::Api() { return GetCbwApi(); }

// The library's readings are outside input: not-a-number reads 0, so an
// unchanged reading is never published as a change.
float CMCDAQBoard::Reading(float value) { return std::isnan(value) ? 0.0f : value; }

void CMCDAQBoard::Poll() {
    if (Api() == nullptr) {
        m_lastError = cbw::kBadBoard;
        return;
    }
    ReadDigital();
    ReadAnalog();
    ReadCounter();
}

// The channel picks the input and its range, the index the slot that receives the volts; the two
// differ in differential mode. volts starts as the old value, so that value survives if the
// conversion writes nothing.
void CMCDAQBoard::ReadVoltage(const CbwApi& api, int channel, int index) {
    uint16_t raw = 0;
    m_lastError = api.aIn(m_boardNumber, channel, m_ranges[channel], &raw);
    float volts = m_analog[index];
    api.toEngUnits(m_boardNumber, m_ranges[channel], raw, &volts);
    m_analog[index] = Reading(volts);
}

void CMCDAQBoard::ReadAnalog() {
    const CbwApi* api = Api();
    if (api == nullptr)
        return;
    if (m_singleEnded) {
        for (int channel = 0; channel < kChannels; ++channel)
            ReadVoltage(*api, channel, channel);
        return;
    }
    // Pairs 0 to 3 go to slots 0, 2, 4 and 6, the even ones that GetAnalog accepts in this mode.
    for (int channel = 0; channel < kChannels / 2; ++channel)
        ReadVoltage(*api, channel, 2 * channel);
}

void CMCDAQBoard::ReadCounter() {
    const CbwApi* api = Api();
    if (api == nullptr)
        return;
    // A reset asked for between polls is carried out here: this pass loads 0 instead of reading,
    // and reading resumes with the next.
    if (m_counterReset) {
        m_counterReset = false;
        m_counter = 0;
        api->cLoad(m_boardNumber, cbw::kLoadRegister1, 0);
        return;
    }
    uint16_t count = 0;
    api->cIn(m_boardNumber, cbw::kCounter1, &count);
    m_counter = count;
}

void CMCDAQBoard::WriteBit(int bit, bool value) {
    const CbwApi* api = Api();
    if (api == nullptr || bit < 0 || bit >= kLines)
        return;
    api->dBitOut(m_boardNumber, cbw::kAuxPort, bit, value ? 1 : 0);
}

// The library is told only when the mode changes; the ranges are merely stored because each read
// passes its own.
void CMCDAQBoard::SetAnalogConfig(const int32_t (&ranges)[kChannels], bool singleEnded) {
    if (singleEnded != m_singleEnded) {
        m_singleEnded = singleEnded;
        if (const CbwApi* api = Api())
            api->setConfig(cbw::kBoardInfo, m_boardNumber, 0, cbw::kAdChannels, singleEnded ? 8 : 4);
    }
    std::copy(std::begin(ranges), std::end(ranges), m_ranges);
}

bool CMCDAQBoard::GetAnalog(int index, float& value) const {
    if (index < 0 || index >= kChannels || (!m_singleEnded && index % 2 != 0))
        return false;
    value = m_analog[index];
    return true;
}

bool CMCDAQBoard::GetDigital(int index, bool& state) const {
    if (index < 0 || index >= kLines)
        return false;
    state = m_digital[index] != 0;
    return true;
}

void CMCDAQBoard::StorePort(uint16_t value, int firstLine) {
    for (int bit = 0; bit < 8; ++bit)
        m_digital[firstLine + bit] = (value >> bit) & 1;
}

void CMCDAQBoard1208FS::ReadDigital() {
    const CbwApi* api = Api();
    if (api == nullptr)
        return;
    uint16_t value = 0;
    if (m_portAInput) {
        m_lastError = api->dIn(m_boardNumber, cbw::kFirstPortA, &value);
        StorePort(value, 0);
    }
    if (m_portBInput) {
        value = 0;
        m_lastError = api->dIn(m_boardNumber, cbw::kFirstPortB, &value);
        StorePort(value, 8);
    }
}

// The library numbers port B's bits 8..15 on from port A.
void CMCDAQBoard1208FS::WriteBit(int bit, bool value) {
    const CbwApi* api = Api();
    if (api == nullptr || bit < 0 || bit >= kLines)
        return;
    // The direction is per port, so a bit on an input port is dropped.
    const bool portOutput = bit < 8 ? !m_portAInput : !m_portBInput;
    if (portOutput)
        api->dBitOut(m_boardNumber, cbw::kFirstPortA, bit, value ? 1 : 0);
}

void CMCDAQBoard1208FS::WriteAnalog(int channel, int32_t value) {
    const CbwApi* api = Api();
    if (api == nullptr || (channel != 0 && channel != 1))
        return;
    // Clamping comes before the narrowing cast: -1 becomes 0 rather than 65535, and 5000 becomes
    // 4095.
    api->aOut(m_boardNumber, channel, cbw::kUni4Volts, static_cast<uint16_t>(std::clamp(value, 0, 4095)));
}

void CMCDAQBoard1208FS::Configure(bool portAInput, bool portBInput, bool singleEnded,
                                  const int32_t (&ranges)[kChannels]) {
    const CbwApi* api = Api();
    auto configurePort = [&](bool& current, bool input, int port, int firstLine) {
        if (current == input)
            return;
        current = input;
        if (api != nullptr)
            api->dConfigPort(m_boardNumber, port, input ? cbw::kDigitalIn : cbw::kDigitalOut);
        // An output port is no longer read, so its old input bits would otherwise stay in
        // m_digital.
        if (!input)
            std::fill(m_digital + firstLine, m_digital + firstLine + 8, 0);
    };
    configurePort(m_portAInput, portAInput, cbw::kFirstPortA, 0);
    configurePort(m_portBInput, portBInput, cbw::kFirstPortB, 8);
    SetAnalogConfig(ranges, singleEnded);
}

void CMCDAQBoard1608FS::ReadDigital() {
    const CbwApi* api = Api();
    if (api == nullptr)
        return;
    uint16_t value = 0;
    m_lastError = api->dIn(m_boardNumber, cbw::kAuxPort, &value);
    StorePort(value, 0);
}

// The base accepts bits up to 15, but this board has only 8 lines.
void CMCDAQBoard1608FS::WriteBit(int bit, bool value) {
    if (bit >= 0 && bit < kBoardLines)
        CMCDAQBoard::WriteBit(bit, value);
}

void CMCDAQBoard1608FS::ConfigureLines(const bool (&lineInputs)[kBoardLines]) {
    const CbwApi* api = Api();
    for (int line = 0; line < kBoardLines; ++line) {
        if (m_lineInputs[line] == lineInputs[line])
            continue;
        m_lineInputs[line] = lineInputs[line];
        if (api != nullptr)
            m_lastError = api->dConfigBit(m_boardNumber, cbw::kAuxPort, line,
                                          lineInputs[line] ? cbw::kDigitalIn : cbw::kDigitalOut);
    }
}

void CMCDAQBoard1608FS::Configure(const bool (&lineInputs)[kBoardLines], const int32_t (&ranges)[kChannels]) {
    ConfigureLines(lineInputs);
    SetAnalogConfig(ranges, true);
}

void CMCDAQBoardUSBTEMP::ReadAnalog() {
    const CbwApi* api = Api();
    if (api == nullptr)
        return;
    for (int channel = 0; channel < kChannels; ++channel) {
        float value = m_analog[channel];
        // Channels 0 to 3 stay temperatures in either mode.
        if (m_voltageMode && channel >= 4)
            m_lastError = api->vIn(m_boardNumber, channel, m_ranges[channel], &value, 0);
        else
            m_lastError = api->tIn(m_boardNumber, channel, m_scales[channel], &value, 0);
        m_analog[channel] = Reading(value);
    }
}

// The ranges are copied directly, without SetAnalogConfig, so m_singleEnded keeps its default of
// true and GetAnalog serves all 8 channels.
void CMCDAQBoardUSBTEMP::Configure(const bool (&lineInputs)[kBoardLines], const int32_t (&scales)[kChannels],
                                   const int32_t (&ranges)[kChannels], bool voltageMode) {
    ConfigureLines(lineInputs);
    std::copy(std::begin(scales), std::end(scales), m_scales);
    std::copy(std::begin(ranges), std::end(ranges), m_ranges);
    m_voltageMode = voltageMode;
}
