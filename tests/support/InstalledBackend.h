#pragma once

#include "platform/win/WindowBackend.h"

// The window backend windows made meanwhile bind to. A fixture lists it
// before its window members: a window binds to the backend installed when
// it is constructed, and a display in the environment would be chosen else.
class InstalledBackend {
public:
    explicit InstalledBackend(WindowBackend& backend) { SetWindowBackend(&backend); }
    ~InstalledBackend() { SetWindowBackend(nullptr); }
    InstalledBackend(const InstalledBackend&) = delete;
    InstalledBackend& operator=(const InstalledBackend&) = delete;
};
