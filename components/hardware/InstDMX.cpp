/*
 * Drives one DMX adapter through m_sender on input triggers. Pin 1 opens the adapter whose index
 * is at input 0, pin 2 closes it, and pin 4 passes on the channel values read as hexadecimal text
 * from input 3. Opening and closing set the status text before triggering output 0, where linked
 * components read it.
 */
#include "components/hardware/InstDMX.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/crt/HexText.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/StringTable.h"

namespace {

void RegisterTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetResourceString(21318, "DMX512");
        SetResourceString(21319,
                          "Sends a DMX512 universe through an FTDI USB adapter, chosen by index. The channel "
                          "values are hexadecimal digit pairs, channel 1 first; the adapter repeats them about 19 "
                          "times a second until disconnected.");
    });
}

}  // namespace

DmxSender::Frame DmxChannelsFromText(std::string_view text) {
    // Starts at zero, so a short text also sets the channels it does not reach: "FF80" gives 255
    // for channel 1, 128 for channel 2 and 0 for the rest.
    DmxSender::Frame channels{};
    const std::vector<uint8_t> values =
        HexPairsToBytes(text, {HexPairRead::Scan, BadHexPair::Zero}, DmxSender::kChannels);
    std::copy(values.begin(), values.end(), channels.begin());
    return channels;
}

CInstDMX::CInstDMX(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, engine, parent, x, y) {
    RegisterTexts();
    QueueInitAfterLoad();
}

CInstDMX::~CInstDMX() { m_sender.Close(); }

CString CInstDMX::GetTitle() { return LoadResourceString(21318); }

CString CInstDMX::GetHelpText() { return LoadResourceString(21319); }

void CInstDMX::OnInit() {
    const uint32_t id = NewTriggerId();
    for (const auto& output : m_outputs)
        output->SendTrigger(id);
}

void CInstDMX::OnUnplug() { m_sender.Close(); }

void CInstDMX::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 1 && pin != 2 && pin != 4)
        return;
    // Without the library nothing changes: the status stays as it was and no output is triggered.
    if (!EnsureFtdiDll(true, true))
        return;
    if (pin == 1) {
        const int index = m_inputs[0]->GetInt(id);
        // The adapter held so far is released first, so reconnecting to the same index does not
        // find it in use by this component.
        m_sender.Close();
        m_status = m_sender.Open(index) > 0 ? "Connected" : "Not found or In Use";
        m_outputs[0]->SendTrigger(id);
    } else if (pin == 2) {
        m_sender.Close();
        m_status = "Not Connected";
        m_outputs[0]->SendTrigger(id);
    } else {
        m_sender.SetChannels(DmxChannelsFromText(m_inputs[3]->GetString(id).Bytes()));
    }
}

CString CInstDMX::R2L_GetString(uint32_t, int pin) { return pin == 0 ? m_status : CString(); }
