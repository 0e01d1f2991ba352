/*
 * Connects a schematic to one HID device through m_device. Input triggers open, close, write and
 * refresh the lists, while Tick watches for a lost device and polls for new reports. Outputs are
 * pulled: a trigger only announces a change, and the reader then fetches the value through an R2L
 * getter, so the code stores new state before it sends the trigger. m_reportedOpen holds what the
 * schematic was last told and may differ from the device's real state until the next Tick.
 */
#include "components/hardware/InstHID.h"

#include <mutex>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/StringTable.h"

namespace {

enum HIDInput {
    kIndexIn = 0,
    kOpenIn = 1,
    kCloseIn = 2,
    kDataIn = 3,
    kSendIn = 4,
    kRefreshIn = 5,
};

enum HIDOutput {
    kOpenOut = 0,
    kProductsOut = 1,
    kManufacturersOut = 2,
    kHardwareIdsOut = 3,
    kReceivedOut = 4,
};

constexpr UINT kHelpTextId = 22436;
constexpr UINT kTitleId = 22437;

// Each constructor calls this, but call_once lets the texts be registered a single time per
// process, even if components are created on several threads.
void RegisterHIDTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetResourceString(kTitleId, CString(std::string_view("HID Device")));
        SetResourceString(kHelpTextId,
                          CString(std::string_view(
                              "Talks to a USB HID device that exchanges 64-byte reports. The device lists give the "
                              "product, manufacturer and hardware id of each device that can be opened; the index "
                              "input picks one to open. Data to send and the last report received are hexadecimal "
                              "text, two digits a byte.")));
    });
}

}  // namespace

CInstHID::CInstHID(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstIOComponentTickerBase(primitiveId, engine, parent, x, y) {
    RegisterHIDTexts();
    QueueInitAfterLoad();
}

CInstHID::~CInstHID() { m_device.Close(); }

CString CInstHID::GetTitle() { return LoadResourceString(kTitleId); }

CString CInstHID::GetHelpText() { return LoadResourceString(kHelpTextId); }

void CInstHID::OnInit() {
    const uint32_t id = NewTriggerId();
    // The lists must be filled before the triggers go out, since a triggered reader fetches them
    // at once.
    m_device.Enumerate(m_products, m_manufacturers, m_hardwareIds);
    for (const auto& output : m_outputs)
        output->SendTrigger(id);
}

// Clears the state without a trigger, unlike CloseDevice: the links are already detached when this
// runs.
void CInstHID::OnUnplug() {
    CInstIOComponentTickerBase::OnUnplug();
    m_device.Close();
    m_reportedOpen = false;
    m_received.Empty();
}

bool CInstHID::TriggerOnLink(int) { return false; }

void CInstHID::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case kOpenIn:
            Open(-1);
            break;
        case kCloseIn:
            CloseDevice();
            m_outputs[kReceivedOut]->SendTrigger(id);
            break;
        case kSendIn:
            if (IsDeviceOpen())
                m_device.Write(m_inputs[kDataIn]->GetString(id));
            break;
        case kRefreshIn:
            m_device.Enumerate(m_products, m_manufacturers, m_hardwareIds);
            for (int output : {kProductsOut, kManufacturersOut, kHardwareIdsOut})
                m_outputs[output]->SendTrigger(id);
            break;
        default:
            break;
    }
}

// Answers from m_reportedOpen and not from the device, so the value agrees with the last trigger
// sent on this output.
bool CInstHID::R2L_GetBoolean(uint32_t, int pin) { return pin == kOpenOut && m_reportedOpen; }

CString CInstHID::R2L_GetString(uint32_t, int pin) { return pin == kReceivedOut ? m_received : CString(); }

// Hands out pointers to the component's own lists. The caller must not delete them, and the next
// refresh changes their contents.
std::vector<CString>* CInstHID::R2L_GetStringArray(uint32_t, int pin) {
    switch (pin) {
        case kProductsOut:
            return &m_products;
        case kManufacturersOut:
            return &m_manufacturers;
        case kHardwareIdsOut:
            return &m_hardwareIds;
        default:
            return nullptr;
    }
}

void CInstHID::Tick() {
    // Runs first so that a failed device is seen as closed in this same tick. CloseDevice clears
    // m_reportedOpen itself, so OnDisconnected runs for a lost device and not for a requested
    // close.
    m_device.CloseIfFailed();
    if (m_reportedOpen && !IsDeviceOpen()) {
        m_reportedOpen = false;
        m_outputs[kOpenOut]->SendTrigger(NewTriggerId());
        OnDisconnected();
    }
    if (IsDeviceOpen())
        Poll();
}

void CInstHID::CloseDevice() {
    if (!IsDeviceOpen())
        return;
    const uint32_t id = NewTriggerId();
    m_device.Close();
    m_reportedOpen = false;
    m_received.Empty();
    m_outputs[kOpenOut]->SendTrigger(id);
}

void CInstHID::OnDataReceived(const CString&) { m_outputs[kReceivedOut]->SendTrigger(NewTriggerId()); }

bool CInstHID::QueueSend(const CString& text) {
    if (!IsDeviceOpen())
        return false;
    m_device.QueueSend(text);
    return true;
}

void CInstHID::OnDisconnected() {}

void CInstHID::RemoveQueued(const CString& fragment) { m_device.RemoveQueued(fragment); }

bool CInstHID::IsDeviceOpen() { return m_device.IsOpen(); }

CString CInstHID::GetReceived() { return m_device.GetReceived(); }

void CInstHID::OnPoll() {}

// A negative index means reading the index input. The index counts within the lists of the last
// enumeration, so a refresh can change which device it picks; with three devices, 2 is accepted
// and 3 is refused. The current device is closed first, even when the new index turns out to be
// invalid.
bool CInstHID::Open(int index) {
    const uint32_t id = NewTriggerId();
    CloseDevice();
    if (index < 0) {
        index = m_inputs[kIndexIn]->GetInt(id);
        if (index < 0)
            return m_reportedOpen;
    }
    if (static_cast<size_t>(index) >= m_hardwareIds.size())
        return m_reportedOpen;
    m_device.Start(index);
    if (IsDeviceOpen()) {
        m_reportedOpen = true;
        m_outputs[kOpenOut]->SendTrigger(id);
    }
    return m_reportedOpen;
}

void CInstHID::Poll() {
    const CString text = GetReceived();
    // Only a changed text counts as new: a device that sends the same report twice in a row causes
    // one trigger. The handler gets a separate CString, which stays intact if its trigger leads to
    // CloseDevice emptying m_received.
    if (text.View() != m_received.View()) {
        m_received = text;
        OnDataReceived(CString(m_received));
    }
    OnPoll();
}
