/*
 * Runs text message traffic as small state machines that advance one step per trigger on the
 * module input. Step looks up the link, reports the connection state, then calls ReceiveStep,
 * SendStep and StatusStep in that order; each starts new work only when the link's
 * BeginTransaction returns nonzero. The receive and send phases are kept in the EmacsysDevice,
 * while the queues, step counters and last reported values are kept here. Messages to send wait in
 * two parallel queues and received ones collect in two parallel lists, so both halves of a pair
 * must be added and removed together.
 */
#include "components/hardware/InstEmacsysGSM.h"

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

namespace {

enum EmacsysGSMInput {
    kModuleIn = 0,
    kNumberIn = 1,
    kTextIn = 2,
    kQueueIn = 3,
    kRemoveOldestIn = 4,
    kRemoveAllIn = 5,
};

enum EmacsysGSMOutput {
    kConnectionOut = 0,
    kSignalOut = 1,
    kSendStateOut = 2,
    kWaitingOut = 3,
    kTextsOut = 4,
    kNumbersOut = 5,
};

// The modem's signal value for "no reading".
constexpr int32_t kNoSignal = 99;

CString Prefixed(const char* prefix, const CString& text) {
    return CString(std::string(prefix) + std::string(text.View()));
}

}  // namespace

CInstEmacsysGSM::CInstEmacsysGSM(short, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(kPrimitiveId, engine, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstEmacsysGSM::OnInit() {
    for (const auto& output : m_outputs)
        output->SendTrigger(NewTriggerId());
}

bool CInstEmacsysGSM::TriggerOnLink(int pin) { return pin == kModuleIn; }

void CInstEmacsysGSM::OnInputLinksChanged(int) {
    SelectModule(NewTriggerId());
    m_outputs[kConnectionOut]->SendTrigger(NewTriggerId());
}

EmacsysDevice* CInstEmacsysGSM::SelectModule(uint32_t id) {
    return EmacsysModuleList::Find(m_inputs[kModuleIn]->GetInt(id));
}

void CInstEmacsysGSM::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case kModuleIn:
            Step(id);
            break;
        // Without a module, or with an empty number or text, the request is dropped and nothing is
        // queued. Pushing to both queues together keeps each number at the same position as its
        // text.
        case kQueueIn: {
            if (SelectModule(id) == nullptr)
                break;
            const CString number = m_inputs[kNumberIn]->GetString(id);
            const CString text = m_inputs[kTextIn]->GetString(id);
            if (number.IsEmpty() || text.IsEmpty())
                break;
            m_outgoingNumbers.push_back(number);
            m_outgoingTexts.push_back(text);
            m_outputs[kWaitingOut]->SendTrigger(id);
            break;
        }
        case kRemoveOldestIn:
            // The number list has the same length as the text list, so this one test covers both
            // erasures.
            if (!m_receivedTexts.empty()) {
                m_receivedTexts.erase(m_receivedTexts.begin());
                m_receivedNumbers.erase(m_receivedNumbers.begin());
                m_outputs[kTextsOut]->SendTrigger(id);
                m_outputs[kNumbersOut]->SendTrigger(id);
            }
            break;
        case kRemoveAllIn:
            if (!m_receivedTexts.empty()) {
                m_receivedTexts.clear();
                m_receivedNumbers.clear();
                m_outputs[kTextsOut]->SendTrigger(id);
                m_outputs[kNumbersOut]->SendTrigger(id);
            }
            break;
        default:
            break;
    }
}

void CInstEmacsysGSM::Step(uint32_t id) {
    // Looked up on every step: the module may have been unplugged or deleted
    // since the last one.
    EmacsysDevice* link = SelectModule(id);
    // Gives 0 without a module, 1 when only one of the two conditions holds, and 2 when the link
    // is both connected and registered.
    const int32_t state = link == nullptr ? 0 : (link->IsRegistered() ? 1 : 0) + (link->IsConnected() ? 1 : 0);
    if (state != m_connectionState) {
        m_connectionState = state;
        m_outputs[kConnectionOut]->SendTrigger(id);
    }
    if (link == nullptr)
        return;
    ReceiveStep(*link);
    SendStep(*link);
    StatusStep(*link);
}

// A waiting message starts a transaction and ends the step; later steps follow the link's phase,
// asking for the message part at 2 and the sender at 3. Phase 1111 stores the finished message and
// -1 stores an entry marked with ERROR, so a failed reception is still visible to the schematic.
void CInstEmacsysGSM::ReceiveStep(EmacsysDevice& link) {
    const uint32_t id = NewTriggerId();
    if (link.IsMessageWaiting() && link.BeginTransaction(EmacsysDevice::kReceiving) != 0) {
        link.BeginReceive();
        return;
    }
    switch (link.GetReceivePhase()) {
        case 2:
            link.RequestMessagePart();
            break;
        case 3:
            link.RequestSender();
            break;
        case 1111:
            m_receivedTexts.push_back(link.GetReceivedMessage());
            m_receivedNumbers.push_back(link.GetSenderNumber());
            m_outputs[kTextsOut]->SendTrigger(id);
            m_outputs[kNumbersOut]->SendTrigger(id);
            // The text and number are copied before ClearMessage. Phase 9999 matches no case here,
            // so the next step does not store the same message again.
            link.SetReceivePhase(9999);
            link.ClearMessage();
            break;
        case -1:
            m_receivedTexts.push_back(Prefixed("ERROR:", link.GetReceivedMessage()));
            m_receivedNumbers.push_back(Prefixed("ERROR:", link.GetSenderNumber()));
            m_outputs[kTextsOut]->SendTrigger(id);
            m_outputs[kNumbersOut]->SendTrigger(id);
            link.SetReceivePhase(0);
            break;
        default:
            break;
    }
}

void CInstEmacsysGSM::SetSendState(int32_t state, uint32_t id) {
    if (state == m_sendState)
        return;
    m_sendState = state;
    m_outputs[kSendStateOut]->SendTrigger(id);
}

void CInstEmacsysGSM::SendStep(EmacsysDevice& link) {
    const uint32_t id = NewTriggerId();
    if (!m_outgoingNumbers.empty() && !m_outgoingTexts.empty()) {
        // Asked also while a send runs, so that its waits are counted.
        if (link.BeginTransaction(EmacsysDevice::kSending) != 0 && m_sendState != 1) {
            link.SetSendPhase(1);
            m_sendWait = 0;
            m_sendState = 1;
            m_outputs[kSendStateOut]->SendTrigger(id);
            return;
        }
    }
    switch (link.GetSendPhase()) {
        case 1:
            link.PrepareSend();
            break;
        case 3:
            // The counter starts at 0 and rises while it is at most 50, so 51 steps pass and the
            // next one sends. It then stays at 51, which R2L_GetInt uses to tell that the message
            // has left the queue.
            if (m_sendWait <= kSendWaitSteps) {
                ++m_sendWait;
            } else if (m_outgoingNumbers.empty() || m_outgoingTexts.empty()) {
                link.SetSendPhase(-1);
            } else {
                const CString number = m_outgoingNumbers.front();
                const CString text = m_outgoingTexts.front();
                m_outgoingNumbers.pop_front();
                m_outgoingTexts.pop_front();
                link.BeginSend(number, text);
            }
            break;
        case 5:
            if (link.HasTextToSend()) {
                link.SendNextChunk();
            } else {
                // StatusStep may have changed the state to 2 while the chunks were going out; this
                // puts it back to 1 and triggers only if it differs.
                SetSendState(1, id);
                link.FinishSend();
            }
            break;
        case 1111:
            link.SetSendPhase(2222);
            link.RequestStatus();
            m_statusSteps = 0;
            break;
        case 2222:
            // After the text is sent, the result is polled: status 1 means ask again, and any
            // other number ends the send and becomes the send state.
            if (link.IsStatusPending())
                break;
            if (link.GetStatusNumber() == 1) {
                link.RequestStatus();
                m_statusSteps = 0;
            } else {
                // The state changes before the waiting output is triggered, because the count read
                // back still includes the message while the state is 1.
                SetSendState(link.GetStatusNumber(), id);
                link.SetSendPhase(0);
                m_outputs[kWaitingOut]->SendTrigger(id);
            }
            break;
        case -2:
        case -1:
            // An error reply reports as a time-out does: send state 2.
            SetSendState(2, id);
            link.SetSendPhase(0);
            m_outputs[kWaitingOut]->SendTrigger(id);
            break;
        default:
            break;
    }
}

// Asks for the signal after 200 steps and the status after 20, which is 2 s and 200 ms at 10 ms a
// step. A counter restarts only when its request is made or a pending signal request ends, so a
// refused transaction is tried again on the next step.
void CInstEmacsysGSM::StatusStep(EmacsysDevice& link) {
    const uint32_t id = NewTriggerId();
    bool statusDue = false;
    if (m_signalSteps >= kSignalSteps || link.IsSignalPending()) {
        // Read before BeginTransaction so that the test below can notice a signal request that
        // stopped pending during the call. The status then becomes due without waiting for its 20
        // steps.
        const bool wasPending = link.IsSignalPending();
        if (link.BeginTransaction(EmacsysDevice::kSignal) != 0) {
            link.RequestSignal();
            m_signalSteps = 0;
        }
        if (wasPending && !link.IsSignalPending()) {
            m_signalSteps = 0;
            statusDue = true;
        }
    }
    if ((m_statusSteps >= kStatusSteps || statusDue) && link.BeginTransaction(EmacsysDevice::kStatus) != 0) {
        link.RequestStatus();
        m_statusSteps = 0;
    }
    if (link.GetStatusNumber() == 2 && m_sendState != 2) {
        m_sendState = 2;
        m_outputs[kSendStateOut]->SendTrigger(id);
    }
    if (link.GetSignal() != m_signal) {
        m_signal = link.GetSignal();
        m_outputs[kSignalOut]->SendTrigger(id);
    }
    ++m_statusSteps;
    ++m_signalSteps;
}

int32_t CInstEmacsysGSM::R2L_GetInt(uint32_t, int pin) {
    switch (pin) {
        case kConnectionOut:
            return m_connectionState;
        case kSignalOut:
            return m_signal == kNoSignal ? -1 : m_signal;
        case kSendStateOut:
            return m_sendState;
        case kWaitingOut: {
            // A message being sent has already been popped but still counts as waiting: with two
            // left in the queue and one on its way the result is 3.
            const bool sending = m_sendState == 1 && m_sendWait > kSendWaitSteps;
            return static_cast<int32_t>(m_outgoingNumbers.size()) + (sending ? 1 : 0);
        }
        default:
            return 0;
    }
}

CString CInstEmacsysGSM::R2L_GetString(uint32_t, int) { return CString(); }

// Returns the component's own lists, not copies, so a reader sees later additions and removals;
// any other pin gives null.
std::vector<CString>* CInstEmacsysGSM::R2L_GetStringArray(uint32_t, int pin) {
    if (pin == kTextsOut)
        return &m_receivedTexts;
    if (pin == kNumbersOut)
        return &m_receivedNumbers;
    return nullptr;
}
