// What the host said about itself, shared by every plug-in instance of the
// process: the last instance constructed wins. Unknown until a plug-in sets
// it. The host-information components (components/system/InstHostInfo.h)
// list themselves here to be fired when it is set.
#pragma once

#include <cstdint>

#include "platform/mfc/String.h"

class CInst;

struct HostInformation {
    CString product;
    CString vendor;
    int32_t version = 0;
    bool known = false;
};
HostInformation GetHostInformation();
// Back to unknown, as a new process finds it (tests reset it between cases).
void ForgetHostInformation();

// Called by the plug-in's construction, on its thread: stores the values and
// fires outputs 0, 1 and 2 of every listed component (one fresh id each),
// holding the global stream lock, under which components join and leave the
// list.
void SetHostInformation(const CString& product, const CString& vendor, int32_t version);
// Each takes the global stream lock.
void ListHostInformationComponent(CInst* component);
void UnlistHostInformationComponent(CInst* component);
