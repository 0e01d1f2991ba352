/*
 * Runs one Phidgets device from open to close and turns the library's callbacks into events for
 * the component. A trigger on input 0 reaches OpenDevice, which creates the handle on first use,
 * reads the address text and starts an open. The attach and detach thunks later run on library
 * threads and only post; OnSyncEvent then updates the attached flag, fires output 0 and, after an
 * accepted attach, sends the linked inputs again. Device classes supply the create call and their
 * own handlers, and must call ReleaseDevice first in their destructors.
 */
#include "components/hardware/phidgets/InstPhidgets.h"

#include <algorithm>
#include <mutex>

#include "base/StringHelpers.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/crt/Parse.h"
#include "platform/win/StringTable.h"

namespace {

// Inputs and outputs are numbered separately, so 0 is both the open input and the attached output.
enum : int { kPhidgetsOpenIn = 0,
             kAddressIn = 1,
             kAttachedOut = 0 };

struct Text {
    UINT id;
    const char* text;
};

// Each title is followed by its help text, whose id is one lower: 24117 and 24116. Constructors
// pass the same pairs, so an id changed here must change there too.
constexpr Text kTexts[] = {
    {24117, "Phidgets 0/0/4 Interface Kit"},
    {24116, "Drives the four digital outputs of a 0/0/4 interface kit."},
    {24119, "Phidgets 0/0/8 Interface Kit"},
    {24118, "Drives the eight digital outputs of a 0/0/8 interface kit."},
    {24121, "Phidgets 0/16/16 Interface Kit"},
    {24120, "Drives sixteen digital outputs and reports sixteen digital inputs of a 0/16/16 interface kit."},
    {24123, "Phidgets 2/2/2 Interface Kit"},
    {24122, "Drives two digital outputs and reports two sensors and two digital inputs of a 2/2/2 interface kit."},
    {24125, "Phidgets 8/8/8 Interface Kit"},
    {24124,
     "Drives eight digital outputs and reports eight sensors and eight digital inputs of an 8/8/8 "
     "interface kit."},
    {24127, "Phidgets Text LCD"},
    {24126,
     "Writes text to a character display and sets its cursor, backlight, contrast, brightness, screen and "
     "screen size."},
    {24129, "Phidgets Accelerometer"},
    {24128, "Reports the acceleration of each axis of an accelerometer."},
    {24131, "Phidgets Advanced Servo"},
    {24130, "Drives one servo motor of an advanced servo controller, chosen by its index."},
    {24133, "Phidgets Analog Output"},
    {24132, "Enables the four outputs of an analog output board and sets their voltages."},
    {24135, "Phidgets Bridge"},
    {24134, "Reports the four bridge (load cell) inputs of a bridge board and sets their gains and data rate."},
    {24137, "Phidgets Encoder"},
    {24136, "Reports the position of the encoders of an encoder board and its digital inputs."},
    {24139, "Phidgets Frequency Counter"},
    {24138, "Reports frequency, total time and total count of both channels of a frequency counter."},
    {24141, "Phidgets GPS"},
    {24140, "Reports position, altitude, velocity, heading and fix of a GPS board."},
    {24143, "Phidgets IR"},
    {24142, "Receives, learns and transmits infrared remote-control codes."},
    {24145, "Phidgets LED"},
    {24144, "Sets the brightness of the LEDs of an LED board, one chosen by its index."},
    {24147, "Phidgets Motor Control"},
    {24146, "Drives one DC motor of a motor controller, chosen by its index, and reports its inputs and sensors."},
    {24149, "Phidgets RFID"},
    {24148, "Reads RFID tags and drives the reader's antenna, LED and digital outputs."},
    {24151, "Phidgets Spatial"},
    {24150,
     "Reports acceleration, angular rate and magnetic field of a spatial board, with tilt and compass "
     "heading averaged over the last 20 samples."},
    {24153, "Phidgets Stepper"},
    {24152, "Drives one stepper motor of a stepper controller, chosen by its index."},
    {24155, "Phidgets Temperature Sensor"},
    {24154, "Reports the ambient temperature and four thermocouple temperatures of a temperature sensor board."},
    {24157, "Phidgets Touch Sensor"},
    {24156, "Reports the touch inputs and the sensor value of a touch sensor."},
};

}  // namespace

void RegisterPhidgetsTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const Text& text : kTexts)
            SetResourceString(text.id, CString(std::string_view(text.text)));
    });
}

// Only the places of the first three dots count, not digits: the first at index 1 or later, the
// second at 3 or later, the third at 5 or later. "a.b.c.d" has them at 1, 3 and 5 and passes; a
// name with two dots does not.
bool LooksLikePhidgetAddress(const std::string& field) {
    const size_t first = field.find('.');
    if (first == std::string::npos || first == 0)
        return false;
    const size_t second = field.find('.', first + 1);
    if (second == std::string::npos || second < 3)
        return false;
    const size_t third = field.find('.', second + 1);
    return third != std::string::npos && third >= 5;
}

// "12" is a local serial number, "12,den" a server id and "12,den,pw" a server id with password.
// "12,a.b.c.d,5001" is an address with port 5001, and four or more fields are an address whatever
// the second looks like. An address without a port counts as a server id. With no fields the
// serial stays -1, which the library takes as any device.
PhidgetAddress ParsePhidgetAddress(const CString& text) {
    std::vector<CString> fields;
    SplitString(text, fields, ",", true, false);
    PhidgetAddress address;
    if (fields.empty())
        return address;
    address.serial = CrtAtol(fields[0].GetString());
    if (fields.size() == 1)
        return address;
    address.where = fields[1].GetString();
    const bool byAddress = fields.size() >= 4 || (fields.size() == 3 && LooksLikePhidgetAddress(address.where));
    if (!byAddress) {
        address.kind = PhidgetAddress::Kind::Server;
        if (fields.size() == 3)
            address.password = fields[2].GetString();
        return address;
    }
    address.kind = PhidgetAddress::Kind::Address;
    address.port = CrtAtol(fields[2].GetString());
    if (fields.size() >= 4)
        address.password = fields[3].GetString();
    if (address.port < 1 || address.port > 65535)
        address.kind = PhidgetAddress::Kind::Refused;
    return address;
}

CInstPhidgets::CInstPhidgets(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y, UINT titleId,
                             UINT helpId, std::initializer_list<int> deviceIds)
    : CInstIOComponentBase(primitiveId, engine, parent, x, y),
      m_titleId(titleId),
      m_helpId(helpId),
      m_deviceIds(deviceIds),
      m_self(this) {
    RegisterPhidgetsTexts();
    QueueInitAfterLoad();
}

CInstPhidgets::~CInstPhidgets() { ReleaseDevice(); }

// The order matters. Clearing m_self first makes handlers that start from now on give up, closing
// the handle comes next, and the library's reference goes last because a running handler may still
// use it. A second call, as from the base destructor, finds handle and reference null and does
// nothing more with them.
void CInstPhidgets::ReleaseDevice() {
    m_self.store(nullptr);
    const PhidgetHandle handle = m_handle.exchange(nullptr);
    if (handle != nullptr) {
        // Bound before the handle was made. Close also for a device not
        // attached yet: the library's threads serve an open handle.
        const PhidgetsApi* api = BoundPhidgets();
        api->CPhidget_close(handle);
        api->CPhidget_delete(handle);
    }
    m_attached = false;
    if (m_libraryUser != nullptr) {
        m_libraryUser->Release();
        m_libraryUser = nullptr;
    }
}

CString CInstPhidgets::GetTitle() { return LoadResourceString(m_titleId); }

CString CInstPhidgets::GetHelpText() { return LoadResourceString(m_helpId); }

void CInstPhidgets::OnInit() {
    for (auto& output : m_outputs)
        output->SendTrigger(NewTriggerId());
}

bool CInstPhidgets::TriggerOnLink(int pin) { return pin != kPhidgetsOpenIn; }

// The handle is closed but not deleted, so a later OpenDevice can reuse it with its handlers still
// registered.
void CInstPhidgets::OnUnplug() {
    CInstIOComponentBase::OnUnplug();
    if (!m_attached)
        return;
    const PhidgetsApi* api = Api();
    if (api == nullptr)
        return;
    m_attached = false;
    api->CPhidget_close(Handle());
}

// Pins other than the open input have no effect here; device classes handle theirs before calling
// down. A new address on input 1 is therefore read at the next open.
void CInstPhidgets::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kPhidgetsOpenIn && GetSynth() != nullptr)
        OpenDevice();
}

bool CInstPhidgets::R2L_GetBoolean(uint32_t, int pin) { return pin == kAttachedOut && m_attached; }

const PhidgetsApi* CInstPhidgets::Api() const { return BindPhidgets(); }

// One null test in a device class thus covers both a missing library and a device that is not
// attached.
const PhidgetsApi* CInstPhidgets::AttachedApi() const { return m_attached ? Api() : nullptr; }

void CInstPhidgets::Fire(int output, uint32_t id) {
    if (output >= 0 && output < GetOutputCount())
        m_outputs[output]->SendTrigger(id);
}

// Runs once per handle. The null handle, not the create call's return code, marks failure, and the
// next OpenDevice then tries again. Handlers are registered before the open, so an early attach is
// not missed.
void CInstPhidgets::CreateDevice(const PhidgetsApi& api) {
    PhidgetHandle handle = nullptr;
    CreateHandle(api, &handle);
    if (handle == nullptr)
        return;
    m_handle.store(handle);
    // The library keeps this raw pointer as its user value, so the reference must last until the
    // handle is closed.
    m_libraryUser = GetOwnerHandle()->AddRef();
    BindDeviceHandlers(api, handle, m_libraryUser);
    api.CPhidget_set_OnDetach_Handler(handle, OnDetachThunk, m_libraryUser);
    api.CPhidget_set_OnAttach_Handler(handle, OnAttachThunk, m_libraryUser);
}

void CInstPhidgets::BindDeviceHandlers(const PhidgetsApi&, PhidgetHandle, void*) {}

// An empty id list accepts no device, so a class that passes one must override this.
bool CInstPhidgets::AcceptsDeviceId(int id) const {
    return std::find(m_deviceIds.begin(), m_deviceIds.end(), id) != m_deviceIds.end();
}

// Starts an open and returns; success shows up later as an attach event. The same steps serve the
// first open and a reopen, which is why the handle is closed before the address is read.
void CInstPhidgets::OpenDevice() {
    const PhidgetsApi* api = Api();
    if (api == nullptr)
        return;
    if (Handle() == nullptr)
        CreateDevice(*api);
    const PhidgetHandle handle = Handle();
    if (handle == nullptr)
        return;
    // Cleared before the output fires, so that a component reading output 0 in response gets
    // false.
    m_attached = false;
    api->CPhidget_close(handle);
    // One id serves both the output trigger and the read of the address, so they count as the same
    // event.
    const uint32_t id = NewTriggerId();
    Fire(kAttachedOut, id);
    const PhidgetAddress address = ParsePhidgetAddress(m_inputs[kAddressIn]->GetString(id));
    // The password goes to the library only; it is never logged.
    switch (address.kind) {
        case PhidgetAddress::Kind::Local:
            api->CPhidget_open(handle, address.serial);
            break;
        case PhidgetAddress::Kind::Server:
            api->CPhidget_openRemote(handle, address.serial, address.where.c_str(), address.password.c_str());
            break;
        case PhidgetAddress::Kind::Address:
            api->CPhidget_openRemoteIP(handle, address.serial, address.where.c_str(), address.port,
                                       address.password.c_str());
            break;
        // Nothing is opened, and the handle stays closed after the close above.
        case PhidgetAddress::Kind::Refused:
            break;
    }
}

bool CInstPhidgets::CheckAttachedDevice(const PhidgetsApi& api) {
    // Starts at 0, so AcceptsDeviceId gets a defined number even if the call writes nothing.
    int id = 0;
    api.CPhidget_getDeviceID(Handle(), &id);
    if (AcceptsDeviceId(id))
        return true;
    api.CPhidget_close(Handle());
    return false;
}

// Goes through the virtual L2R_TriggerId, so each device class sends its own values. Trigger
// inputs are left out because repeating one would carry out an action nobody asked for.
void CInstPhidgets::ResendInputsFrom(int first) {
    for (int pin = first; pin < GetInputCount(); ++pin) {
        if (m_inputs[pin]->GetType() != ConnectorType::Trigger && m_inputs[pin]->GetLinkCount() > 0)
            L2R_TriggerId(NewTriggerId(), pin);
    }
}

// Starts at 2 because inputs 0 and 1 are the open trigger and the address.
void CInstPhidgets::ResendLinkedInputs() { ResendInputsFrom(2); }

void CInstPhidgets::OnSyncEvent(SyncEvent* event) {
    switch (event->GetCode()) {
        case kAttachEvent: {
            bool accepted = false;
            const PhidgetsApi* api = Api();
            // The event was queued, so the handle is checked again here. A device of the wrong
            // kind is closed, and the output still fires, reading false.
            if (api != nullptr && Handle() != nullptr)
                accepted = CheckAttachedDevice(*api);
            m_attached = accepted;
            Fire(kAttachedOut);
            // Comes after m_attached is set, since AttachedApi returns null before that and the
            // values would be lost.
            if (m_attached)
                ResendLinkedInputs();
            break;
        }
        case kDetachEvent:
            // The handle stays open, so the library can report the same device again when it
            // returns.
            m_attached = false;
            Fire(kAttachedOut);
            break;
        default:
            break;
    }
}

// Null in two cases: the owner has let go of its handle, or ReleaseDevice has cleared the self
// cell.
CInstPhidgets* CInstPhidgets::FromUser(void* user) {
    CSyncInst* owner = static_cast<SyncOwnerHandle*>(user)->GetOwner();
    return owner != nullptr ? static_cast<CInstPhidgets*>(owner)->m_self.load() : nullptr;
}

int CInstPhidgets::OnAttachThunk(PhidgetHandle handle, void* user) {
    CInstPhidgets* self = FromUser(user);
    if (self == nullptr)
        return 0;
    const PhidgetsApi* api = BoundPhidgets();
    // Done on the library thread with the handle it passes in, so sensors report changes of 1
    // before the component learns of the attach.
    for (int sensor = 0; sensor < self->m_sensorTriggers; ++sensor)
        api->CPhidgetInterfaceKit_setSensorChangeTrigger(handle, sensor, 1);
    // Only the event code is read on arrival; the bool is a filler, and the detach event also
    // carries true.
    self->PostSyncEvent(new SyncEventBool(true, kAttachEvent));
    return 0;
}

int CInstPhidgets::OnDetachThunk(PhidgetHandle, void* user) {
    CInstPhidgets* self = FromUser(user);
    if (self != nullptr)
        self->PostSyncEvent(new SyncEventBool(true, kDetachEvent));
    return 0;
}
