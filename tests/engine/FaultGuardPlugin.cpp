// A small plug-in holding the fault guard, loaded with dlopen by the tests as
// a host loads the real one.
#include "platform/exec/FaultGuard.h"

extern "C" __attribute__((visibility("default"))) int TkArmFaultGuardOnce() {
    CodeFaultRecord record;
    return RunGuardedBlock([](void*) {}, nullptr, record) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) void TkUninstallFaultGuard() { UninstallFaultGuard(); }
