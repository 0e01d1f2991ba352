/*
 * Counts the living holds in one atomic shared by all threads; the end of the last one shows the
 * queued errors of both device kinds, at once if there is no GUI loop.
 */
#include "stream/devices/DeviceErrorHold.h"

#include <atomic>

#include "platform/win/RunLoop.h"
#include "stream/devices/AsioDriverLayer.h"
#include "stream/devices/DirectSoundLayer.h"

namespace {

std::atomic<int> g_holds{0};

void ShowDeviceErrors() {
    ShowAsioErrors();
    ShowDirectSoundErrors();
}

}  // namespace

DeviceErrorHold::DeviceErrorHold() { ++g_holds; }

DeviceErrorHold::~DeviceErrorHold() {
    if (--g_holds > 0)
        return;
    if (RunLoop* loop = FindGuiRunLoop())
        loop->Post([] { ShowDeviceErrors(); });
    else
        ShowDeviceErrors();
}

bool AreDeviceErrorsHeld() { return g_holds.load() > 0; }
