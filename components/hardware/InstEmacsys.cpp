/*
 * Joins an EmacsysDevice link to schematic pins through stored copies of its state. A trigger on
 * input 0 runs Connect, which opens the link and enters it in EmacsysModuleList; Tick then watches
 * the connection and calls Poll while it holds. Triggers on inputs 1 to 16 only change
 * m_outputBits, which Poll sends. Receivers read back through R2L_GetBoolean and R2L_GetInt, which
 * answer from the stored copies and not from the device, so a copy has to be updated before its
 * output is triggered.
 */
#include "components/hardware/InstEmacsys.h"

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

namespace {

constexpr int kConnectIn = 0;
constexpr int kConnectedOut = 0;
constexpr int kFirstAnalogOut = 17;
constexpr int kModuleNumberOut = 25;

}  // namespace

CInstEmacsys::CInstEmacsys(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstIOComponentTickerBase(kPrimitiveId, engine, parent, x, y) {
    QueueInitAfterLoad();
}

// The link leaves the list before it closes, so a lookup by number cannot return a closed or
// destroyed link.
CInstEmacsys::~CInstEmacsys() {
    EmacsysModuleList::Remove(&m_link);
    m_link.Close();
}

void CInstEmacsys::OnInit() {
    const uint32_t id = NewTriggerId();
    for (const auto& output : m_outputs)
        output->SendTrigger(id);
}

void CInstEmacsys::OnUnplug() {
    CInstIOComponentTickerBase::OnUnplug();
    m_outputBits = 0;
    EmacsysModuleList::Remove(&m_link);
    m_link.Close();
    m_moduleNumber = 0;
    m_reportedConnected = false;
}

bool CInstEmacsys::TriggerOnLink(int pin) { return pin != kConnectIn; }

void CInstEmacsys::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == kConnectIn) {
        Connect();
        return;
    }
    if (pin < 1 || pin > 16)
        return;
    // Pin 1 maps to bit 0, so pin 5 gives 1 << 4 = 0x10. The changed mask goes out with the next
    // Poll.
    const auto bit = static_cast<uint16_t>(1u << (pin - 1));
    if (m_inputs[static_cast<size_t>(pin)]->GetBoolean(id))
        m_outputBits |= bit;
    else
        m_outputBits &= static_cast<uint16_t>(~bit);
}

bool CInstEmacsys::R2L_GetBoolean(uint32_t, int pin) {
    if (pin == kConnectedOut)
        return m_reportedConnected;
    if (pin >= 1 && pin <= 16)
        return m_reportedInputs[static_cast<size_t>(pin - 1)];
    return false;
}

int32_t CInstEmacsys::R2L_GetInt(uint32_t, int pin) {
    if (pin >= kFirstAnalogOut && pin < kFirstAnalogOut + 8)
        return m_reportedAnalogs[static_cast<size_t>(pin - kFirstAnalogOut)];
    if (pin == kModuleNumberOut)
        return m_moduleNumber;
    return 0;
}

void CInstEmacsys::Connect() {
    if (m_link.IsConnected())
        return;
    const uint32_t id = NewTriggerId();
    m_link.Close();
    if (!m_link.Open())
        return;
    m_reportedConnected = true;
    m_moduleNumber = EmacsysModuleList::Append(&m_link);
    // Inputs that are already true are picked up here without waiting for a trigger of their own.
    // The loop only sets bits; clearing one is left to L2R_TriggerId.
    for (int i = 1; i <= 16; ++i) {
        if (m_inputs[static_cast<size_t>(i)]->GetBoolean(id))
            m_outputBits |= static_cast<uint16_t>(1u << (i - 1));
    }
    m_outputs[kConnectedOut]->SendTrigger(id);
}

void CInstEmacsys::Tick() {
    const bool connected = m_link.IsConnected();
    if (connected != m_reportedConnected) {
        m_reportedConnected = connected;
        m_outputs[kConnectedOut]->SendTrigger(NewTriggerId());
        if (!connected) {
            // A lost link leaves the list at once, so no GSM component reaches
            // it and a reconnect lists it again in one place.
            EmacsysModuleList::Remove(&m_link);
            m_moduleNumber = 0;
            m_outputs[kModuleNumberOut]->SendTrigger(NewTriggerId());
            return;
        }
    }
    if (connected) {
        // Sent on every connected tick, changed or not, because this trigger is the clock that
        // steps a linked GSM component.
        m_outputs[kModuleNumberOut]->SendTrigger(NewTriggerId());
        Poll();
    }
}

void CInstEmacsys::Poll() {
    m_link.SendOutputs(m_outputBits);
    const uint32_t id = NewTriggerId();
    for (int i = 1; i <= 16; ++i) {
        const bool state = m_link.GetInput(i);
        if (state != m_reportedInputs[static_cast<size_t>(i - 1)]) {
            m_reportedInputs[static_cast<size_t>(i - 1)] = state;
            m_outputs[static_cast<size_t>(i)]->SendTrigger(id);
        }
    }
    for (int j = 1; j <= 8; ++j) {
        const int32_t value = m_link.GetAnalog(j);
        if (value != m_reportedAnalogs[static_cast<size_t>(j - 1)]) {
            m_reportedAnalogs[static_cast<size_t>(j - 1)] = value;
            // Analog values count from 1 and follow the sixteen inputs: j = 1 is stored at index 0
            // and reported on output 17.
            m_outputs[static_cast<size_t>(16 + j)]->SendTrigger(id);
        }
    }
}
