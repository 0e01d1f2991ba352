// One exporting process of the concurrent-export test: exports the fixture
// module as an application named NAME to TARGET, with the install folder's
// packer, and exits 0 when the export succeeded.
//
//   tk_export_child INSTALL TARGET NAME
#include <cstdio>

#include "base/Folders.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "editor/export/ExportSupport.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/win/WindowBackend.h"
#include "tools/plugrt64/PluginFixture.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tk_export_child INSTALL TARGET NAME\n");
        return 2;
    }
    HeadlessWindowBackend backend;
    SetWindowBackend(&backend);
    RunMode.store(0);
    OverrideInstallFolder(argv[1]);
    bool written = false;
    {
        PluginBuilder builder(LowPassShape());
        ExeExportTarget options;
        options.m_name = argv[3];
        options.m_iconPath = "";
        options.m_applyUpxCompression = true;
        written = builder.Root().ExportApplication(argv[2], options, kBuildArchitecture == 2);
    }
    SetWindowBackend(nullptr);
    return written ? 0 : 1;
}
