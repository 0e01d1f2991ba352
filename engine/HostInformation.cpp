#include "engine/HostInformation.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/StreamLock.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"

namespace {

// The values, read by pulls on any thread.
std::mutex HostInformationMutex;
HostInformation CurrentHostInformation;

// The host-information components of every engine of the process. Guarded by
// the global stream lock; never destroyed, so a component that outlives the
// statics at unload still finds it.
std::vector<CInst*>& HostInformationComponents() {
    static auto* components = new std::vector<CInst*>();
    return *components;
}

}  // namespace

HostInformation GetHostInformation() {
    std::lock_guard lock(HostInformationMutex);
    return CurrentHostInformation;
}

void ForgetHostInformation() {
    std::lock_guard lock(HostInformationMutex);
    CurrentHostInformation = HostInformation{};
}

void ListHostInformationComponent(CInst* component) {
    StreamLockGuard streamLock;
    std::vector<CInst*>& listed = HostInformationComponents();
    if (std::find(listed.begin(), listed.end(), component) == listed.end())
        listed.push_back(component);
}

void UnlistHostInformationComponent(CInst* component) {
    StreamLockGuard streamLock;
    std::erase(HostInformationComponents(), component);
}

void SetHostInformation(const CString& product, const CString& vendor, int32_t version) {
    StreamLockGuard streamLock;
    {
        std::lock_guard lock(HostInformationMutex);
        CurrentHostInformation = HostInformation{product, vendor, version, true};
    }
    // A trigger may add or remove components (on this thread, under the
    // lock): each one of the snapshot fires only while it is still listed.
    const std::vector<CInst*> snapshot = HostInformationComponents();
    for (CInst* component : snapshot) {
        const std::vector<CInst*>& listed = HostInformationComponents();
        if (std::find(listed.begin(), listed.end(), component) == listed.end())
            continue;
        const uint32_t id = component->NewTriggerId();
        for (int output = 0; output < 3 && output < component->GetOutputCount(); ++output)
            component->m_outputs[output]->SendTrigger(id);
    }
}
