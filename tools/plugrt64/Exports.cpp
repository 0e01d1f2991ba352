// The plug-in library's only exports. The host looks up VSTPluginMain (older
// hosts look up main); the linker version script hides everything else.
#include <dlfcn.h>

#include "platform/arch/BuildArchitecture.h"
#include "plugin/PluginEntry.h"

namespace {

// Runs at load, before any host call: the library's own path, where the
// appended archive is read from.
// Nothing may leave it: there is no caller to catch, and dlopen would abort.
__attribute__((constructor)) TK_OUTSIDE_ENTRY void StoreLibraryPath() {
    try {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&StoreLibraryPath), &info) != 0 && info.dli_fname != nullptr)
            SetPluginLibraryPath(info.dli_fname);
    } catch (...) {
        // Without its path the library finds no archive: start-up then answers null.
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TK_OUTSIDE_ENTRY AEffect* VSTPluginMain(audioMasterCallback host) {
    return PluginMain(host);
}

// The same entry under the name older hosts look up; a label, since a
// function may not be called main.
__attribute__((visibility("default"))) TK_OUTSIDE_ENTRY AEffect* LegacyPluginMain(audioMasterCallback host) __asm__("main");
TK_OUTSIDE_ENTRY AEffect* LegacyPluginMain(audioMasterCallback host) {
    return PluginMain(host);
}
}
