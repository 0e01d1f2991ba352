/*
 * Reads an OWL device by calling "init", "available" and "query" on a bridge object and keeps the
 * results in members that the getters hand out. A trigger on pin 0 starts the device; one on pin 1
 * or 2 runs a query, which tests the connection first. A query gets no further than that test
 * until a start has succeeded. Any failed call drops the bridge and is reflected in the status
 * text.
 */
#include "components/hardware/InstOWL.h"

#include <mutex>
#include <string>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/StringTable.h"

namespace {

constexpr UINT kBridgeMissing = 19235;

void RegisterOWLTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetResourceString(23837, "OWL Device");
        SetResourceString(23838,
                          "Reads an OWL device through its .NET bridge: start, then query for the numbered values; "
                          "the selected id picks one of them.");
        // A text that is already in the table is kept; this one is the fallback.
        if (LoadResourceString(kBridgeMissing).IsEmpty())
            SetResourceString(kBridgeMissing,
                              "The OWL bridge (type owl.Bridge of the assembly theowl.dll) could not be created.");
    });
}

}  // namespace

CInstOWL::CInstOWL(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstIOComponentBase(primitiveId, engine, parent, x, y) {
    RegisterOWLTexts();
    QueueInitAfterLoad();
}

CInstOWL::~CInstOWL() { m_bridge.Drop(); }

CString CInstOWL::GetTitle() { return LoadResourceString(23837); }

CString CInstOWL::GetHelpText() { return LoadResourceString(23838); }

void CInstOWL::OnInit() {
    for (const auto& output : m_outputs)
        output->SendTrigger(NewTriggerId());
}

void CInstOWL::Failed(OwlBridge::Outcome outcome) {
    // When the bridge cannot be created, its message stays as the status. Start, TestConnection
    // and Query return right after that outcome, as going on would overwrite the message.
    if (outcome == OwlBridge::Outcome::CreateFailed) {
        m_status = LoadResourceString(kBridgeMissing);
        ShowMessageBox(m_status.GetString(), "", MB_OK);
    } else {
        m_status = m_started ? "Not Connected" : "Not Started";
    }
    m_bridge.Drop();
}

void CInstOWL::Start() {
    // Old results go before the call, so a failed start leaves no readings from an earlier
    // session.
    m_ids.clear();
    m_values.clear();
    m_selected = 0;
    m_connected = false;
    m_started = false;
    int32_t result = 0;
    const OwlBridge::Outcome outcome = m_bridge.InvokeInt("init", result);
    if (outcome == OwlBridge::Outcome::Ok) {
        // Only the answer 1 counts as started.
        m_started = result == 1;
    } else {
        Failed(outcome);
        if (outcome == OwlBridge::Outcome::CreateFailed)
            return;
    }
    m_status = m_started ? "Started" : "Not Started";
}

bool CInstOWL::TestConnection() {
    // Without a successful start the bridge is not called at all.
    if (!m_started) {
        m_connected = false;
        return false;
    }
    int32_t result = 0;
    const OwlBridge::Outcome outcome = m_bridge.InvokeInt("available", result);
    if (outcome == OwlBridge::Outcome::Ok) {
        m_connected = result == 1;
    } else {
        Failed(outcome);
        if (outcome == OwlBridge::Outcome::CreateFailed)
            return m_connected;
    }
    m_status = m_connected ? "Connected" : "Not Connected";
    return m_connected;
}

void CInstOWL::Query() {
    // Cleared before the connection test, so a query that fails gives empty arrays and a selected
    // value of 0.
    m_ids.clear();
    m_values.clear();
    m_selected = 0;
    if (!TestConnection())
        return;
    std::string reply;
    const OwlBridge::Outcome outcome = m_bridge.InvokeText("query", reply);
    if (outcome != OwlBridge::Outcome::Ok) {
        Failed(outcome);
        return;
    }
    // An empty reply and "0" both count as waiting for data, but only the empty one skips the
    // parsing below.
    m_status = !reply.empty() && reply != "0" ? "Connected - Data read successfully"
                                              : "Connected - Waiting for OWL data";
    if (reply.empty())
        return;
    const int32_t selector = m_inputs[2]->GetInt(NewTriggerId());
    ParseOwlReply(reply, selector, m_ids, m_values, m_selected);
}

void CInstOWL::L2R_TriggerId(uint32_t id, int pin) {
    if (GetSynth() == nullptr)
        return;
    if (pin == 0) {
        if (!EnsureOwlDlls(true, true))
            return;
        Start();
        for (const auto& output : m_outputs)
            output->SendTrigger(id);
    } else if (pin == 1 || pin == 2) {
        // The connection output is triggered only on a change, while the others are triggered
        // after each query because their values have been rebuilt.
        const bool wasConnected = m_connected;
        Query();
        if (m_connected != wasConnected)
            m_outputs[0]->SendTrigger(id);
        for (size_t output = 1; output < m_outputs.size(); ++output)
            m_outputs[output]->SendTrigger(id);
    }
}

bool CInstOWL::R2L_GetBoolean(uint32_t, int) { return m_connected; }

CString CInstOWL::R2L_GetString(uint32_t, int pin) { return pin == 1 ? m_status : CString(); }

// The caller gets a pointer to the member, whose contents are replaced by the next start or query.
std::vector<int32_t>* CInstOWL::R2L_GetIntArray(uint32_t, int pin) { return pin == 2 ? &m_ids : nullptr; }

std::vector<float>* CInstOWL::R2L_GetFloatArray(uint32_t, int pin) { return pin == 3 ? &m_values : nullptr; }

float CInstOWL::R2L_GetFloat(uint32_t, int pin) { return pin == 4 ? m_selected : 0.0f; }
