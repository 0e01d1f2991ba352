/*
 * Starts the ZigBee network from a trigger on pin 0 and shuts it down on unplug, keeping the
 * outcome in one shared record that the outputs read. The record belongs to the process, not to a
 * component, so each CInstNetvoxUSB shows and changes the same state.
 */
#include "components/x86only/zigbee/InstNetvoxUSB.h"

#include "components/x86only/zigbee/ZigBeeLibrary.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/StringTable.h"

ZigBeeNetwork& GetZigBeeNetwork() {
    static ZigBeeNetwork network;
    return network;
}

CInstNetvoxUSB::CInstNetvoxUSB(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstIOComponentBase(primitiveId, engine, parent, x, y) {
    QueueInitAfterLoad();
}

CString CInstNetvoxUSB::GetTitle() { return LoadResourceString(23776); }

CString CInstNetvoxUSB::GetHelpText() { return LoadResourceString(23777); }

void CInstNetvoxUSB::OnInit() {
    for (const auto& output : m_outputs)
        output->SendTrigger(NewTriggerId());
}

void CInstNetvoxUSB::OnUnplug() {
    CInstIOComponentBase::OnUnplug();
    ZigBeeNetwork& network = GetZigBeeNetwork();
    // A network that is not ready is left alone. Otherwise the generation moves on below, so
    // device components drop end points they got before the shutdown.
    if (!network.ready)
        return;
    if (const ZigBeeApi* api = GetZigBeeApi())
        api->invalidate();
    ++network.generation;
    network.ready = false;
    network.status = "Not Connected";
}

void CInstNetvoxUSB::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 0 || GetSynth() == nullptr || !EnsureZBDeviceDll(true, true))
        return;
    Initialize();
    for (const auto& output : m_outputs)
        output->SendTrigger(id);
}

void CInstNetvoxUSB::Initialize() {
    const int32_t first = m_inputs[1]->GetInt(NewTriggerId());
    const int32_t second = m_inputs[2]->GetInt(NewTriggerId());
    ZigBeeNetwork& network = GetZigBeeNetwork();
    // Cleared before the inputs are checked, so a restart with unusable values leaves the network
    // marked as not ready.
    network.ready = false;
    const ZigBeeApi* api = GetZigBeeApi();
    if (second < 1 || first < 0 || api == nullptr)
        return;
    network.record.members[0] = 0;
    network.record.members[1] = first;
    network.record.members[2] = second;
    // The count moves before the call and whatever its result, so end points from the earlier
    // start are dropped even when the new start fails.
    ++network.generation;
    switch (api->initialize(network.record, this)) {
        case 0:
            network.status = "Connected";
            network.ready = true;
            api->clearNode();
            break;
        case -1:
            network.status = "ZigBee DLLs Missing";
            break;
        case -2:
            network.status = "Device Not Found";
            break;
        default:
            break;
    }
}

bool CInstNetvoxUSB::R2L_GetBoolean(uint32_t, int) { return GetZigBeeNetwork().ready; }

CString CInstNetvoxUSB::R2L_GetString(uint32_t, int pin) { return pin == 1 ? GetZigBeeNetwork().status : CString(); }
