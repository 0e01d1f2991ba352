// The base of every device component of the Phidgets family: one library
// handle, opened locally or through a Phidgets server by the address text,
// attach and detach turned into SyncEvents, the accepted device ids, and the
// values of linked inputs sent again after each attach.
//
// The library calls handlers on threads of its own. Their user value is the
// component's SyncOwnerHandle (one reference held for the library); they
// reach the component only while its self cell is set, and only read the
// handle and the selected index, call getters and post events. Destruction
// clears the self cell, then closes and deletes the handle; close waits for a
// running handler, so none runs afterwards, and queued events are dropped by
// the owner handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "components/hardware/InstIOComponentBase.h"
#include "components/hardware/phidgets/PhidgetsApi.h"

// What the address text of input 1 opens.
struct PhidgetAddress {
    enum class Kind { Local,
                      Server,
                      Address,
                      Refused };
    Kind kind = Kind::Local;
    int serial = -1;
    // The server id, or the address.
    std::string where;
    int port = 0;
    std::string password;
};

// serial; then a server id, or an address by the dot rule; port; password;
// further fields ignored. A port outside 1 to 65535 is refused.
PhidgetAddress ParsePhidgetAddress(const CString& text);
// True for a text that the open treats as a network address.
bool LooksLikePhidgetAddress(const std::string& field);

class CInstPhidgets : public CInstIOComponentBase {
public:
    // Event codes of the family; device classes use 1 and up.
    static constexpr int32_t kAttachEvent = 0;
    static constexpr int32_t kDetachEvent = -1;

    CInstPhidgets(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y, UINT titleId,
                  UINT helpId, std::initializer_list<int> deviceIds);
    ~CInstPhidgets() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    int GetDeviceCategory() override { return 2; }
    void OnInit() override;
    bool TriggerOnLink(int pin) override;
    void OnUnplug() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

    void OpenDevice();
    bool IsAttached() const { return m_attached; }
    PhidgetHandle Handle() const { return m_handle.load(); }
    int32_t Selected() const { return m_selected.load(); }

    // On a library thread: the live component of a handler's user value, or
    // null once its destruction has begun.
    static CInstPhidgets* FromUser(void* user);
    template <typename T>
    static T* LiveFromUser(void* user) {
        return static_cast<T*>(FromUser(user));
    }

protected:
    // The device class's create call.
    virtual int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) = 0;
    // The device class's event handlers, registered before attach and
    // detach; `user` goes to each.
    virtual void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user);
    virtual bool AcceptsDeviceId(int id) const;
    // After an accepted attach: the linked inputs again.
    virtual void ResendLinkedInputs();

    // Reads the device id and closes a device of another kind.
    bool CheckAttachedDevice(const PhidgetsApi& api);
    // Every linked input from 2 whose type is not Trigger, in pin order.
    void ResendInputsFrom(int first);
    // The table when the library is present (telling the user once).
    const PhidgetsApi* Api() const;
    // The table for GUI-thread calls while a device is attached.
    const PhidgetsApi* AttachedApi() const;
    // Closes and deletes the handle; each leaf class calls it first in its
    // destructor, so that no handler runs while any part is torn down.
    void ReleaseDevice();
    void Fire(int output, uint32_t id);
    void Fire(int output) { Fire(output, NewTriggerId()); }

    // Sensors whose change trigger is set to 1 before the attach is posted.
    int m_sensorTriggers = 0;
    // The selected motor, encoder or LED, read by library threads.
    std::atomic<int32_t> m_selected{0};

private:
    void CreateDevice(const PhidgetsApi& api);
    static int OnAttachThunk(PhidgetHandle handle, void* user);
    static int OnDetachThunk(PhidgetHandle handle, void* user);

    UINT m_titleId;
    UINT m_helpId;
    std::vector<int> m_deviceIds;
    std::atomic<PhidgetHandle> m_handle{nullptr};
    std::atomic<CInstPhidgets*> m_self;
    SyncOwnerHandle* m_libraryUser = nullptr;
    bool m_attached = false;
};

// The titles and help texts of the family, registered once.
void RegisterPhidgetsTexts();
