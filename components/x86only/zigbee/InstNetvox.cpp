/*
 * Connects one component to one device and keeps its status text and values current. Triggers and
 * library callbacks are both turned into sync events, so OnSyncEvent starts the connecting,
 * testing and reading. When the device is not known yet, Connect asks the library to add it and
 * queues a timed event; T_Event and SearchStep then repeat Connect until an end point is held, the
 * status changes or the steps run out. HoldEndPoint is the one place that registers and removes
 * the callback, and the network's generation tells whether a held end point may still be touched.
 */
#include "components/x86only/zigbee/InstNetvox.h"

#include <memory>

#include "components/x86only/zigbee/InstNetvoxUSB.h"
#include "components/x86only/zigbee/TimedEventString.h"
#include "components/x86only/zigbee/ZigBeeAddress.h"
#include "components/x86only/zigbee/ZigBeeLibrary.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/win/Diagnostics.h"

namespace {

// Enough of a rejected text to recognise it in the log.
constexpr int kLoggedTextLength = 40;

CZBNode* FindNode(const ZigBeeApi& api, const char* address) {
    CZBNode* node = nullptr;
    api.nodeByAddress(address, &node);
    return node;
}

}  // namespace

CInstNetvox::CInstNetvox(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstIOComponentBase(primitiveId, engine, parent, x, y) {
    QueueInitAfterLoad();
}

CInstNetvox::~CInstNetvox() { HoldEndPoint(nullptr); }

void CInstNetvox::OnInit() { SendFrom(0); }

void CInstNetvox::OnUnplug() {
    CInstIOComponentBase::OnUnplug();
    HoldEndPoint(nullptr);
}

void CInstNetvox::SendFrom(size_t first) {
    for (size_t output = first; output < m_outputs.size(); ++output)
        m_outputs[output]->SendTrigger(NewTriggerId());
}

// Connecting calls the library, so it runs on the GUI thread whatever thread
// the trigger came on.
void CInstNetvox::L2R_TriggerId(uint32_t, int pin) { PostSyncEvent(new SyncEventInt(0, pin)); }

void CInstNetvox::OnSyncEvent(SyncEvent* event) {
    // A trigger's pin number is the event code, so pins 1 and 2 select the two connect cases; pin
    // 0 and other codes do nothing here.
    switch (event->GetCode()) {
        case kConnectEvent:
            Connect();
            break;
        case kConnectAndTestEvent:
            Connect();
            CheckAlive();
            break;
        case kReadEvent:
            ReadDevice();
            break;
        default:
            break;
    }
}

uint32_t CInstNetvox::DeviceCallback(void* context, uint32_t, uint32_t, uint32_t value, uint32_t) {
    if (context == nullptr)
        return 0;
    if (CSyncInst* owner = static_cast<SyncOwnerHandle*>(context)->GetOwner())
        owner->PostSyncEvent(new SyncEventInt(value, kReadEvent));
    return 0;
}

void CInstNetvox::SetStatus(const CString& text) {
    if (text == m_status)
        return;
    m_status = text;
    m_outputs[0]->SendTrigger(NewTriggerId());
}

CDevice* CInstNetvox::GetEndPoint() {
    if (m_endPoint != nullptr && m_endPointGeneration != GetZigBeeNetwork().generation)
        m_endPoint = nullptr;
    return m_endPoint;
}

void CInstNetvox::HoldEndPoint(CDevice* endPoint) {
    // GetEndPoint makes an end point from an older generation count as none, so it gets no
    // DelCallBack. If it was taken at generation 4 and the network restarts to 5, the pointer is
    // forgotten without a call. Holding the same end point again returns early and keeps a single
    // registration.
    CDevice* held = GetEndPoint();
    if (endPoint == held)
        return;
    if (held != nullptr)
        held->DelCallBack(GetOwnerHandle());
    m_endPoint = endPoint;
    m_endPointGeneration = GetZigBeeNetwork().generation;
    if (m_endPoint != nullptr)
        m_endPoint->AddCallBack(GetOwnerHandle(), DeviceCallback);
}

bool CInstNetvox::ReadAddress(std::string& address) {
    const CString text = m_inputs[0]->GetString(NewTriggerId());
    // The whole text: a NUL inside it does not end the address.
    const std::string_view whole(text.GetString(), static_cast<size_t>(text.GetLength()));
    if (std::optional<std::string> normal = NormaliseZigBeeAddress(whole)) {
        address = *normal;
        return true;
    }
    // The flag tells "nothing reported yet" from a reported empty text: m_reportedAddress starts
    // empty, so without the flag an empty input would not be logged.
    if (!m_addressReported || text != m_reportedAddress) {
        m_addressReported = true;
        m_reportedAddress = text;
        const CString shown = text.Left(kLoggedTextLength);
        OutputDebugStringA(("ZigBee device: \"" + std::string(shown.GetString()) +
                            "\" is not an IEEE address of 16 hexadecimal digits; the device is not searched.\n")
                               .c_str());
    }
    return false;
}

void CInstNetvox::Connect() {
    CString status = m_status;
    CSynth* engine = GetSynth();
    if (engine == nullptr) {
        HoldEndPoint(nullptr);
        return;
    }
    const ZigBeeApi* api = GetZigBeeApi();
    if (!GetZigBeeNetwork().ready || api == nullptr) {
        m_status = "No Network Found";
        ClearValues();
        m_outputs[0]->SendTrigger(NewTriggerId());
        HoldEndPoint(nullptr);
        return;
    }
    std::string address;
    if (!ReadAddress(address)) {
        HoldEndPoint(nullptr);
        SetStatus("Not Found");
        return;
    }
    CZBNode* node = FindNode(*api, address.c_str());
    // A running search keeps the status "Searching", so its later steps do not add the device
    // again, queue a second timer or reset the count. The lookup after addDevice catches a device
    // the library knows at once.
    if (node == nullptr && status != "Searching") {
        api->addDevice(address.c_str());
        QueueSearchStep();
        status = "Searching";
        m_searchCount = 0;
        node = FindNode(*api, address.c_str());
    }
    CDevice* found = nullptr;
    if (node != nullptr) {
        CEndPoint* endPoint = node->GetCount() >= 1 ? node->GetEndPointByIndex(0) : nullptr;
        if (endPoint == nullptr) {
            status = "Not Found";
        } else {
            // The library hands out end points of the device's own kind.
            found = static_cast<CDevice*>(endPoint);
            // The end point is held before the alive check, so the callback is registered while
            // the check runs. If the check fails, found becomes null and the last HoldEndPoint
            // removes it again.
            HoldEndPoint(found);
            if (status == "Lost Connection") {
                SetStatus("Reconnecting");
                if (api->checkAlive(node, 3) != 0) {
                    status = "Lost Connection";
                    found = nullptr;
                } else {
                    status = "Connected";
                }
            } else {
                status = "Connected";
            }
        }
    }
    SetStatus(status);
    HoldEndPoint(found);
}

void CInstNetvox::CheckAlive() {
    const ZigBeeApi* api = GetZigBeeApi();
    CDevice* endPoint = GetEndPoint();
    if (endPoint == nullptr || api == nullptr)
        return;
    CZBNode* node = FindNode(*api, endPoint->GetIEEE());
    if (node != nullptr && api->checkAlive(node, 3) == 0) {
        endPoint->Refresh(0);
        return;
    }
    // The end point stays held, and this status makes the next Connect take the reconnect branch
    // if the node is still listed.
    SetStatus("Lost Connection");
}

void CInstNetvox::QueueSearchStep() {
    // The engine must exist here: Connect returns early without one, and SearchStep tests for it
    // before queuing.
    CSynth* engine = GetSynth();
    auto event = std::make_unique<CTimedEventString>(this);
    event->m_time = engine->GetCurrentTime() + kSearchPeriod;
    event->m_code = 0;
    engine->QueueGuiEvent(event.release());
}

void CInstNetvox::T_Event(CTimedEventBase* event, int32_t pin) {
    if (event != nullptr && event->GetKind() == CTimedEventString::kKindString && pin == 0)
        SearchStep();
}

void CInstNetvox::SearchStep() {
    if (m_status != "Searching")
        return;
    Connect();
    if (GetEndPoint() != nullptr) {
        m_searchCount = 0;
        return;
    }
    // The first 30 misses queue another step and the 31st ends the search. If Connect has changed
    // the status, for example to "No Network Found", a queued step stops at the test above.
    if (++m_searchCount >= kSearchSteps) {
        SetStatus("Not Found");
        return;
    }
    if (GetSynth() != nullptr)
        QueueSearchStep();
}

void CInstNetvox::ReadDevice() {
    const ZigBeeApi* api = GetZigBeeApi();
    CDevice* endPoint = GetEndPoint();
    if (endPoint != nullptr && api != nullptr) {
        // If the node is not found while the end point is still held, the last power level stays.
        if (CZBNode* node = FindNode(*api, endPoint->GetIEEE()))
            m_powerLevel = node->GetCurPowerSourcelevel();
    } else {
        ClearValues();
    }
    m_outputs[0]->SendTrigger(NewTriggerId());
    m_outputs[1]->SendTrigger(NewTriggerId());
}

void CInstNetvox::ClearValues() { m_powerLevel = 0; }

int32_t CInstNetvox::R2L_GetInt(uint32_t, int pin) { return pin == 1 ? m_powerLevel : 0; }

CString CInstNetvox::R2L_GetString(uint32_t, int pin) { return pin == 0 ? m_status : CString(); }
